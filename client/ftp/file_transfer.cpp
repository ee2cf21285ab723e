// Shared steps of one file's download or upload (see file_transfer.h).
#include "client/ftp/file_transfer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "client/base/control_store.h"
#include "client/ftp/session.h"
#include "platform/cp850.h"

// Frames the transfer of one file: the start clears what the last file left in the session, the
// caller runs the transfer, and two verdicts then judge it, first by outcome, flags and reply,
// then by the local file's size. The semaphores are reset before the data thread starts, or a post
// left from the previous file could end a wait at once.
bool ftp_transfer_begin(FtpSession& s)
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

// The comment in the control window, and its words (without the "[-]") in why.
static void say(char* why, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
static void say(char* why, std::size_t size, const char* format, ...)
{
    // Formatted once so that the window and why get the same words; a size of 0 leaves why alone.
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    control_message("[-]%s", text);
    if (size > 0)
        std::snprintf(why, size, "%s", text);
}

VfsResult ftp_transfer_verdict(FtpSession& s, const TransferOutcome* out, const TransferBlock* block,
                               const char* name, bool download, uint64_t want, char* why, std::size_t size)
{
    if (size > 0)
        why[0] = 0;
    if (out->status != TRANSFER_DONE) {
        if (!s.Connected)
            return VfsResult::lost; // the lost connection has said so already
        if (out->status == TRANSFER_REFUSED)
            say(why, size, download ? "Värddatorn vägrar skicka %s"_cp : "Värddatorn tar inte emot %s"_cp, name);
        else if (out->status == TRANSFER_NOT_SENT)
            say(why, size, "Filnamnet '%s' kan inte skickas till värddatorn"_cp, name);
        return VfsResult::refused;
    }
    // A class 2 reply is not enough: the data connection must also have ended by itself, without
    // failing.
    bool confirmed = out->reply == 2 && out->data_ended && !out->data_failed;
    // With want 1000 and 1000 bytes moved, a late S is ignored if the transfer is confirmed; at
    // 999 the file counts as aborted. With want 0 or in text mode the count proves nothing, so the
    // skip stands.
    bool all_arrived = download && want != 0 && s.BytesMoved.load() >= want && !block->text_mode;
    if (s.SkipFile && !(all_arrived && confirmed)) {
        // Written with its own format, by which the panels know it for the
        // user's own stop rather than a failure.
        control_message("[-]Överföringen av %s avbröts"_cp, name);
        if (size > 0)
            std::snprintf(why, size, "Överföringen av %s avbröts"_cp, name);
        return VfsResult::aborted;
    }
    if (block->write_error) {
        say(why, size, download ? "Kunde inte skriva %s: %s"_cp : "Kunde inte läsa %s: %s"_cp, name,
            std::strerror(block->io_errno));
        return VfsResult::local_error;
    }
    if (!confirmed) {
        say(why, size, "Överföringen av %s misslyckades"_cp, name);
        return s.Connected ? VfsResult::refused : VfsResult::lost;
    }
    return VfsResult::ok;
}

bool ftp_size_verdict(const FileEntry* entry, int fd, const TransferBlock* block, const char* name, char* why,
                      std::size_t size)
{
    if (block->text_mode || entry->size == 0 || (entry->flags & ENTRY_LINK))
        return true;
    struct stat st;
    // The whole local file is measured, the resumed part included: with 400 of 1000 bytes held, a
    // server that sends everything again after REST leaves 1400 and fails. When fstat fails there
    // is nothing to compare, and the file passes.
    if (fstat(fd, &st) != 0 || (uint64_t)st.st_size == entry->size)
        return true;
    say(why, size, "Den lokala filen %s blev %llu bytes, värddatorns fil har %llu bytes"_cp, name,
        (unsigned long long)st.st_size, (unsigned long long)entry->size);
    return false;
}
