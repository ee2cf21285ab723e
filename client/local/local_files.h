// Opening local files safely for the file side of a copy: a file is read
// or written only when it is a regular file, and written only when it is a
// regular file of its own (no symbolic link in the last part of its name,
// no second name), so that nothing outside the name is ever written
// through it and a FIFO or a device never blocks or swallows the data.
// Each refusal says why in a "[-]" comment of the control window.
#pragma once

// Why an open failed: the errno the system gave (0 when the name is there
// but is no regular file of its own), and whether a write failed rather
// than the open.
struct LocalFileFailure {
    int err = 0;
    bool write = false;
};

// Opens an existing regular file with flags (O_RDONLY or O_RDWR, plus e.g.
// O_NOFOLLOW) without ever blocking on a FIFO or a device.  The
// descriptor (close-on-exec, blocking), or -1.
int open_regular_local(const char* name, int flags, LocalFileFailure* why);
// Opens an existing file for writing when it is a regular file of its own.
// The descriptor, or -1.
int open_own_local(const char* name, LocalFileFailure* why);
// Empties an open file.  False when it could not be.
bool empty_local(int fd, const char* name, LocalFileFailure* why);
// Creates the file anew (mode 0666 filtered by the umask), empty; one made
// meanwhile by someone else is taken only as a file of its own, emptied.
// A symbolic link in its place, dangling or not, is refused.  The
// descriptor, or -1.
int create_local_file(const char* name, LocalFileFailure* why);
// Removes the name (a link, or one of several names of a file) and creates
// a new file in its place.  The descriptor, or -1.
int replace_local_link(const char* name, LocalFileFailure* why);
