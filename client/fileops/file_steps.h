// What every copy shares around its transfer: the remote folder it names
// and the transfer-log line of a finished file.
#pragma once
#include <cstddef>

#include "client/records/dirlist.h"
#include "client/vfs/vfs.h"

// The path of side's working folder (the folder it shows, outside a
// walk), for the transfer log ("" without a listing).
void remote_folder(Vfs& side, char* out, std::size_t size);

// The transfer-log line of a finished file: '-' for a download, '+' for an
// upload; remote is the side that moved it, remote_path its folder.
void log_file_transfer(Vfs& remote, char direction, const FileEntry* entry, const char* remote_path);
