// What a download and an upload of one file share around the hand-over
// sequence: the start (flags, semaphores, transfer type), opening local
// files safely, the verdict on the outcome, and the transfer-log line.
#pragma once
#include <cstddef>

#include "client/records/dirlist.h"
#include "client/ftp/handover.h"

// Clears SkipFile and StopBatch, resets the semaphores and sends TYPE when
// the server's type is not the wanted one.  False when TYPE could not be sent.
bool transfer_file_begin(FtpSession& s);

// One file's transfer: its own copy of the entry and of the remote path,
// since a lost connection releases the listing they come from while the
// transfer still needs them.  Lives where it is made (the entry points into
// itself).
struct FileJob {
    OwnedEntry own;
    char remote_path[DIR_PATH_SIZE];
};
// Fills job from the entry and the remote panel, then transfer_file_begin.
bool file_job_begin(FtpSession& s, FileJob* job, const FileEntry* entry);

// Opens an existing local file with flags (O_RDONLY or O_RDWR, plus e.g.
// O_TRUNC); only a regular file is taken, since a FIFO or a device would
// block or swallow the data.  The descriptor, or -1 after a "[-]" comment.
int open_regular_file(const char* name, int flags);

// The remote panel's path, for the transfer log ("" without a listing).
void remote_folder(char* out, std::size_t size);

// 0 when the transfer of name really succeeded: the data phase ran to its
// end, no local read or write failed, the user did not skip it and the final
// reply is of class 2.  Otherwise -1 after a "[-]" comment that says why.
int transfer_verdict(FtpSession& s, const TransferOutcome* out, const TransferBlock* block, const char* name,
                     bool download);

// The transfer-log line of a finished file: '-' for a download, '+' for an
// upload.
void log_file_transfer(FtpSession& s, char direction, const FileEntry* entry, const char* remote_path);
