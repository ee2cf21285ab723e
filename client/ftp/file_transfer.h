// What a download and an upload of one file over FTP share around the
// hand-over sequence: the start (flags, semaphores, transfer type), the
// verdict on the outcome with its "[-]" comment, and the check of what a
// binary download came to against the listed size.
#pragma once
#include <cstddef>
#include <cstdint>

#include "client/ftp/handover.h"
#include "client/records/dirlist.h"
#include "client/vfs/vfs.h"

// Clears SkipFile and StopBatch, resets the semaphores and sends TYPE when
// the server's type is not the wanted one.  False when TYPE could not be sent.
bool ftp_transfer_begin(FtpSession& s);

// ok when the transfer of name really succeeded: the data phase ran to its
// end, no local read or write failed, the user did not skip it and the
// final reply is of class 2.  Otherwise a "[-]" comment says why (nothing
// more when the connection is gone, which has been said already) and why
// gets its words: refused, aborted (S or Q), local_error or lost.
//
// want: the bytes a binary download has to bring (0 when unknown).  S or Q
// pressed once all of them had arrived skips nothing: with the data
// connection ended by itself and a final reply of class 2 the file is
// complete.
VfsResult ftp_transfer_verdict(FtpSession& s, const TransferOutcome* out, const TransferBlock* block,
                               const char* name, bool download, uint64_t want, char* why, std::size_t size);

// Holds what the local file fd became against the size the listing gave,
// so that a server that took REST and then sent from another offset, or
// sent less than the file and said 226, is not believed.  Binary transfers
// only (text mode changes the line ends and so the size); an unknown size
// (0) and a link's size (the link's own, not its target's) are not checked.
// True, or false after a "[-]" comment whose words go to why.
bool ftp_size_verdict(const FileEntry* entry, int fd, const TransferBlock* block, const char* name, char* why,
                      std::size_t size);
