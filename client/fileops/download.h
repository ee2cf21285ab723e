// Downloading one remote file (see download.cpp).
#pragma once
#include <cstdint>

#include "client/records/dirlist.h"

struct FtpSession;

// The part of a remote name after its last '/', '\' or drive colon: the
// name a download is stored under in the current local directory.
const char* local_name_of(const char* remote);

// Opens the local file a download of remote_size bytes writes to, asking
// what to do when it exists.  *offset gets the bytes to keep (continue);
// -1 when declined or when the file cannot be opened or created.
int open_download_target(const char* name, uint64_t remote_size, uint64_t* offset);

// Fetches the entry into fd from offset on (REST when offset is not 0),
// with the status screen and the keys S, Q and Space.  0 when the whole file
// arrived and was written, the server confirmed it and (binary mode, a known
// size) the file is as long as the entry says; -1 otherwise (with a
// "[-]" comment saying why).  shown_name is the local name for comments.
int download_into(FtpSession& s, const FileEntry* entry, int fd, uint64_t offset, const char* shown_name);

// The whole download of one remote entry: 0 done, -1 declined, failed or
// skipped.  The caller prepares the transfer statistics.
int download_file(FtpSession& s, const FileEntry* entry);
