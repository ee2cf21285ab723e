// Copying one entry from the current folder of one back end into the
// current folder of another: the one routine behind downloads and uploads
// (and, through the walk over marked entries, behind batches).  One side is
// the plain-file side (the local back end, VFS_FILE_SIDE) and the other
// moves the data (get or put).
#pragma once
#include "client/records/dirlist.h"
#include "client/vfs/vfs.h"

// The part of a remote name after its last '/', '\' or drive colon: the
// name a download is stored under in the current local directory.
const char* local_name_of(const char* remote);

// Copies entry (of from's current folder) into to's current folder: the
// existing-file questions in either direction (with the server's exact
// size, and the two ends compared before a file is continued when
// verify-resume is on), the transfer with the status screen and the keys
// (and the back end's check of what came against the listed size), the date
// and time of the local copy, and the transfer-log line.  0 when the file
// arrived whole, or was whole already under a batch's "continue for all"
// (no log line; its bytes count as resumed); -1 when it was declined,
// failed or skipped (a "[-]" comment says why).  The caller prepares the
// transfer statistics.
int copy_file(Vfs& from, Vfs& to, const FileEntry* entry);

// Around a batch of copies (marked entries, a tree): an answer given for
// all the remaining existing files of the batch ("Fortsätt för alla",
// "Ersätt alla", "Hoppa över alla"; offered inside a batch unless the
// statistics' FilesTotal is 1) holds until the outermost batch ends.
// Calls nest.
void copy_batch_begin();
void copy_batch_end();

// Opens the file a download of remote_size bytes writes on the plain-file
// side to, asking what to do when name exists there (continue from its end,
// overwrite, rename it away; replace a link or skip; nothing is compared).
// *offset gets the bytes kept (continue); entry, when given, dates the file
// even when a signal ends the program.  0 with block open, or -1 when declined or the
// file cannot be opened (a "[-]" comment says why).
int open_copy_target(Vfs& to, const char* name, uint64_t remote_size, const FileEntry* entry, uint64_t* offset,
                     TransferBlock* block);

// The side of a copy that moves the data and talks to a server (the one
// that is not the plain-file side).
Vfs& moving_side(Vfs& from, Vfs& to);

// Whether the last copy_file ended because the plain-file side's disk (or
// the user's quota there) was full: a batch stops there.
bool copy_disk_full();
