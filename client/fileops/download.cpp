// Downloading one remote file into the current local directory: the local
// name (never outside that directory), the questions when a file of that
// name exists (continue with REST, overwrite, rename it away; a link is
// only replaced, never written through), the transfer itself through the
// one hand-over sequence, the remote date and time on the local copy, and
// the transfer log.
//
// A download is a success only when it really is one: the data arrived to
// their end, every byte was written, the server's final reply is of class
// 2, and a binary file came out as long as the listing said.  Anything
// else keeps the partial file, says why in a "[-]" comment and writes no
// log line.
#include "client/fileops/download.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/ftp/control.h"
#include "client/ftp/data.h"
#include "client/ftp/engine_hooks.h"
#include "client/ftp/session.h"
#include "client/ftp/handover.h"
#include "client/fileops/file_steps.h"
#include "client/fileops/transfer_stats.h"
#include "client/ui/dialogs.h"
#include "client/ui/editfield.h"
#include "platform/clock.h"
#include "platform/cp850.h"
#include "platform/terminal.h"

const char* local_name_of(const char* remote)
{
    const char* base = remote;
    for (const char* p = remote; *p; p++)
        if (*p == '/' || *p == '\\' || *p == ':')
            base = p + 1;
    return base;
}

// The local name for a remote entry, or nullptr (with its comment) when the
// name leaves nothing that may be written.
static const char* checked_local_name(const char* remote)
{
    const char* name = local_name_of(remote);
    if (name[0] == 0 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        control_message("[-]Filnamnet '%s' kan inte sparas lokalt"_cp, remote);
        return nullptr;
    }
    return name;
}

// Opens an existing local file for writing only when it is a regular file
// of its own: reached without a symbolic link in the last part of its name
// and with no second name (a hard link), so that nothing outside the name
// is ever written through it.  The descriptor, or -1 after a comment.
static int open_own_file(const char* name)
{
    int fd = open_regular_file(name, O_RDWR | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_nlink != 1) {
        control_message("[-]%s är ingen vanlig fil"_cp, name);
        close(fd);
        return -1;
    }
    return fd;
}

// Empties an open local file.  False after a comment.
static bool empty_file(int fd, const char* name)
{
    if (ftruncate(fd, 0) == 0)
        return true;
    control_message("[-]Kunde inte skriva %s: %s"_cp, name, std::strerror(errno));
    return false;
}

// Creates the local file anew (empty).  The descriptor, or -1 after a comment.
static int create_local(const char* name)
{
    // O_EXCL also refuses a symbolic link, dangling or not.
    int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0)
        return fd;
    if (errno == EEXIST) {
        // Made meanwhile by someone else: taken only as a file of its own.
        fd = open_own_file(name);
        if (fd >= 0 && !empty_file(fd, name)) {
            close(fd);
            fd = -1;
        }
        return fd;
    }
    control_message("[-]Kan inte skapa %s: %s"_cp, name, std::strerror(errno));
    return -1;
}

enum { CHOICE_CONTINUE = 1, CHOICE_OVERWRITE = 2, CHOICE_RENAME = 3 };

// Asks what to do with an existing local file of local_size bytes against
// the remote size.  The choice, or 0 for Esc.
static int ask_existing(const char* name, uint64_t local_size, uint64_t remote_size)
{
    unsigned long long l = local_size, r = remote_size;
    if (remote_size > local_size) {
        return Choose(1,
                      "\n Filen '%s' finns redan! \n Den är MINDRE än värddatorns fil. \n (Befintlig fil: %llu bytes, "
                      "värddatorns fil: %llu bytes) \n Välj \"Fortsätt\" för att återuppta överföringen \n Esc - "
                      "avbryter överföringen \n"_cp,
                      " Fortsätt \n Ersätt befintlig fil \n Byt namn på befintlig fil "_cp, name, l, r);
    }
    const char* question =
        remote_size == local_size
            ? "\n Filen '%s' finns redan!\n Den har samma storlek som värddatorns fil. \n (Befintliga fil: %llu bytes, "
              "värddatorns fil: %llu bytes) \n Esc - avbryt överföring \n"_cp
            : "\n Filen '%s' finns redan!\n Den är STÖRRE än värddatorns fil. \n (Befintliga fil: %llu bytes, "
              "värddatorns fil: %llu bytes) \n Esc - avbryt överföring \n"_cp;
    int answer = Choose(1, question, " Skriv över befintlig fil \n Byt namn på befintlig fil "_cp, name, l, r);
    return answer == 0 ? 0 : answer + 1; // 1 overwrite, 2 rename
}

// Moves the existing file out of the way under a name the user gives.
// True when it moved.
static bool rename_existing(const char* name)
{
    char answer[512];
    std::snprintf(answer, sizeof answer, "%s", name);
    if (AskString(" Var god byt namn på befintlig fil : "_cp, answer, 0) == FIELD_ESC)
        return false;
    if (answer[0] == 0 || std::rename(name, answer) != 0) {
        control_message("[-]Kan inte byta namn på %s till %s"_cp, name, answer);
        return false;
    }
    return true;
}

// The name leads to another file (a symbolic link, or one of several names
// of a file): asks whether to replace the link itself by a new file or to
// skip the download.  The new file's descriptor, or -1.
static int replace_link(const char* name)
{
    int answer = Choose(1,
                        "\n '%s' är en länk till en annan fil! \n qarv skriver inte genom länken. \n Välj \"Ersätt\" "
                        "för att ta bort länken och skapa en ny fil \n Esc - avbryt överföring \n"_cp,
                        " Ersätt länken med en ny fil \n Hoppa över filen "_cp, name);
    if (answer != 1)
        return -1;
    if (unlink(name) != 0) {
        control_message("[-]Kan inte ta bort länken %s: %s"_cp, name, std::strerror(errno));
        return -1;
    }
    return create_local(name);
}

int open_download_target(const char* name, uint64_t remote_size, uint64_t* offset)
{
    *offset = 0;
    struct stat st;
    bool found = lstat(name, &st) == 0;
    if (!found && errno == ENOENT)
        return create_local(name);
    Bell(BELL_ALERT);
    if (found && (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1)))
        return replace_link(name);
    int fd = open_own_file(name);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return -1;
    }
    uint64_t local_size = (uint64_t)st.st_size;
    switch (ask_existing(name, local_size, remote_size)) {
    case CHOICE_CONTINUE:
        *offset = local_size;
        return fd;
    case CHOICE_OVERWRITE:
        // The file already open is emptied: no second open that a link
        // put in its place meanwhile could lead elsewhere.
        if (empty_file(fd, name))
            return fd;
        close(fd);
        return -1;
    case CHOICE_RENAME:
        // rename moves the name itself, never what it leads to.
        close(fd);
        if (!rename_existing(name))
            return -1;
        return create_local(name);
    default:
        close(fd);
        return -1;
    }
}

// The entry's local date and time as access and modification times.  False
// for an entry without a usable date.
static bool entry_times(const FileEntry* e, struct timespec times[2])
{
    if (e->month < 1 || e->month > 12 || e->day < 1 || e->day > 31 || e->year < 0 || e->year > 8099)
        return false;
    struct tm tm{};
    tm.tm_year = e->year; // years from 1900
    tm.tm_mon = e->month - 1;
    tm.tm_mday = e->day;
    tm.tm_hour = e->hour >= 0 && e->hour < 24 ? e->hour : 0;
    tm.tm_min = e->minute >= 0 && e->minute < 60 ? e->minute : 0;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    if (t == (time_t)-1)
        return false;
    times[0] = times[1] = timespec{t, 0};
    return true;
}

// Sets the local file's access and modification times to the entry's local
// date and time.  Entries without a usable date keep the file's own times.
static void set_file_times(int fd, const FileEntry* e)
{
    struct stat st;
    int rc = fstat(fd, &st);
    debug_log("rc from fstat is %d\n", rc);
    if (rc != 0)
        return;
    struct timespec times[2];
    rc = entry_times(e, times) ? futimens(fd, times) : -1;
    debug_log("setting timestamp, rc=%d\n", rc);
}

// What download_into does between preparing the data connection and RETR.
struct RestStep {
    FtpSession* session;
    int fd;
    uint64_t offset;
};

static int before_retr(void* context)
{
    RestStep* r = (RestStep*)context;
    FtpSession& s = *r->session;
    if (r->offset != 0) {
        char arg[32];
        std::snprintf(arg, sizeof arg, "%llu", (unsigned long long)r->offset);
        if (set_command(s, "REST ", arg) != 0 || WriteControlConnection(s) != 0)
            return -1;
        if (ReadControlConnection(s) == RESULT_INTERMEDIATE) {
            lseek(r->fd, (off_t)r->offset, SEEK_SET);
            transfer_stats().ResumedBytes += r->offset;
        } else {
            // Refused: the whole file comes and is written from the start.
            lseek(r->fd, 0, SEEK_SET);
        }
    }
    engine_show_transfer_screen();
    return 0;
}

// Holds what the local file became against the size the listing gave, so
// that a server that took REST and then sent from another offset, or sent
// less than the file and said 226, is not believed.  Binary transfers only
// (text mode changes the line ends and so the size); an unknown size (0)
// and a link's size (the link's own, not its target's) are not checked.
// 0, or -1 after a comment.
static int check_local_size(const FileEntry* entry, int fd, const TransferBlock* block, const char* shown_name)
{
    if (block->text_mode || entry->size == 0 || (entry->flags & ENTRY_LINK))
        return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || (uint64_t)st.st_size == entry->size)
        return 0;
    control_message("[-]Den lokala filen %s blev %llu bytes, värddatorns fil har %llu bytes"_cp, shown_name,
                    (unsigned long long)st.st_size, (unsigned long long)entry->size);
    return -1;
}

int download_into(FtpSession& s, const FileEntry* entry, int fd, uint64_t offset, const char* shown_name)
{
    TransferBlock block{};
    block.handler = file_sink;
    block.handle = fd;
    block.progress = 0;
    block.expected = entry->size;
    block.text_mode = s.ServerType == TYPE_ASCII;
    RestStep rest{&s, fd, offset};
    TransferPlan plan{};
    plan.receiver = true;
    plan.verb = "RETR ";
    plan.arg = entry->name;
    plan.block = &block;
    plan.monitor = true;
    plan.before_command = before_retr;
    plan.context = &rest;
    TransferOutcome out = transfer_run(s, &plan);
    int rc = transfer_verdict(s, &out, &block, shown_name, true);
    if (rc == 0)
        rc = check_local_size(entry, fd, &block, shown_name);
    return rc;
}

int download_file(FtpSession& s, const FileEntry* e)
{
    FileJob job;
    if (!file_job_begin(s, &job, e))
        return -1;
    const FileEntry& entry = job.own.entry;
    const char* name = checked_local_name(entry.name);
    if (!name)
        return -1;
    uint64_t offset = 0;
    // The time a question about an existing file stays open is not
    // transfer time: the batch's clock start moves on by it, which keeps
    // it out of "Tid använd" and the speed.
    uint32_t asked = ms_count();
    int fd = open_download_target(name, entry.size, &offset);
    transfer_stats().BatchStart += ms_count() - asked;
    if (fd < 0)
        return -1;
    // A partial file keeps the remote date too, so that it is recognised
    // as the same file when the download is continued: also when a signal
    // ends the program in the middle of the transfer.
    struct timespec times[2];
    if (entry_times(&entry, times))
        term_times_at_end(fd, times);
    int rc = download_into(s, &entry, fd, offset, name);
    term_times_at_end(-1, nullptr);
    set_file_times(fd, &entry);
    if (close(fd) != 0 && rc == 0) {
        control_message("[-]Kunde inte skriva %s: %s"_cp, name, std::strerror(errno));
        rc = -1;
    }
    if (rc == 0)
        log_file_transfer(s, '-', &entry, job.remote_path);
    return rc;
}
