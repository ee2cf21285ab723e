// Shared steps of single-file downloads and uploads (see file_steps.h).
#include "client/fileops/file_steps.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/base/control_store.h"
#include "client/ftp/session.h"
#include "client/fileops/transfer_log.h"
#include "client/fileops/transfer_stats.h"
#include "platform/clock.h"
#include "platform/cp850.h"

bool transfer_file_begin(FtpSession& s)
{
    s.StopBatch = 0;
    s.SkipFile = 0;
    s.DataReadySem.reset();
    s.DataDoneSem.reset();
    if (s.ServerType != s.WantedType) {
        s.ServerType = s.WantedType;
        if (SetTransferMode(s) != 0)
            return false;
    }
    return true;
}

bool file_job_begin(FtpSession& s, FileJob* job, const FileEntry* entry)
{
    own_entry(&job->own, entry);
    remote_folder(job->remote_path, sizeof job->remote_path);
    return transfer_file_begin(s);
}

int open_regular_file(const char* name, int flags)
{
    int fd = open(name, flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        control_message("[-]Kan inte öppna %s: %s"_cp, name, std::strerror(errno));
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        control_message("[-]%s är ingen vanlig fil"_cp, name);
        close(fd);
        return -1;
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0)
        fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

void remote_folder(char* out, std::size_t size)
{
    const DirList* l = current_remote_list();
    std::snprintf(out, size, "%s", l ? l->path : "");
}

int transfer_verdict(FtpSession& s, const TransferOutcome* out, const TransferBlock* block, const char* name,
                     bool download)
{
    if (out->status != TRANSFER_DONE) {
        if (!s.Connected)
            return -1; // the lost connection has said so already
        if (out->status == TRANSFER_REFUSED)
            control_message(download ? "[-]Värddatorn vägrar skicka %s"_cp : "[-]Värddatorn tar inte emot %s"_cp,
                            name);
        else if (out->status == TRANSFER_NOT_SENT)
            control_message("[-]Filnamnet '%s' kan inte skickas till värddatorn"_cp, name);
        return -1;
    }
    if (s.SkipFile) {
        control_message("[-]Överföringen av %s avbröts"_cp, name);
        return -1;
    }
    if (block->write_error) {
        control_message(download ? "[-]Kunde inte skriva %s: %s"_cp : "[-]Kunde inte läsa %s: %s"_cp, name,
                        std::strerror(block->io_errno));
        return -1;
    }
    if (out->reply != 2 || !out->data_ended || out->data_failed) {
        control_message("[-]Överföringen av %s misslyckades"_cp, name);
        return -1;
    }
    return 0;
}

void log_file_transfer(FtpSession& s, char direction, const FileEntry* entry, const char* remote_path)
{
    // The file's own speed, from the milliseconds since its data began to
    // flow: a transfer shorter than a second has a speed too.
    uint64_t speed = bytes_per_second(s.BytesMoved.load(), ms_count() - s.TransferStart.load());
    log_transfer("%8llu (%6llu B/s) %c %s:%s/%s\n", (unsigned long long)entry->size, (unsigned long long)speed,
                 direction, s.SessionHost, remote_path, entry->name);
}
