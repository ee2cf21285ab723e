// The local back end as the plain-file side of a copy: opening the file a
// copy reads or writes as a transfer block, reading a range of one to
// compare it with the other side's copy, and finishing it (the remote
// time, or the entry's date and time, on a written file, also when an
// ending signal cuts the copy short).
#include "client/local/local_vfs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/local/local_files.h"
#include "client/local/local_times.h"
#include "platform/cp850.h"
#include "platform/terminal.h"

VfsResult LocalVfs::open_failed(const char* name, int err, bool write)
{
    if (err != 0)
        return outcome(err, write ? VfsResult::local_error : VfsResult::refused);
    char shown[ENTRY_NAME_SIZE * 2];
    cp850::display_copy(name, std::strlen(name), shown, sizeof shown);
    std::snprintf(error_, sizeof error_, "%s är ingen vanlig fil"_cp, shown);
    return VfsResult::refused;
}

// The block as a fresh one for the file: no failure, text state or time
// left from an earlier file.
static void take_file(TransferBlock* block, DataHandler handler, int fd)
{
    block->handler = handler;
    block->handle = fd;
    block->write_error = 0;
    block->io_errno = 0;
    block->pending_cr = 0;
    block->mtime = 0;
}

VfsResult LocalVfs::open_source(const char* name, uint64_t offset, TransferBlock* block)
{
    LocalFileFailure why;
    int fd = open_regular_local(name, O_RDONLY, &why);
    if (fd < 0)
        return open_failed(name, why.err, why.write);
    if (offset != 0 && lseek(fd, (off_t)offset, SEEK_SET) < 0) {
        int err = errno;
        ::close(fd);
        return outcome(err, VfsResult::local_error);
    }
    take_file(block, file_source, fd);
    return outcome(0);
}

VfsResult LocalVfs::read_range(const char* name, uint64_t offset, char* out, std::size_t n, std::size_t* got)
{
    *got = 0;
    LocalFileFailure why;
    int fd = open_regular_local(name, O_RDONLY, &why);
    if (fd < 0)
        return open_failed(name, why.err, why.write);
    int err = 0;
    while (*got < n) {
        ssize_t r = pread(fd, out + *got, n - *got, (off_t)(offset + *got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            err = errno;
        if (r <= 0)
            break;
        *got += (std::size_t)r;
    }
    ::close(fd);
    return outcome(err, VfsResult::local_error);
}

VfsResult LocalVfs::open_sink(const char* name, SinkMode mode, const FileEntry* entry, uint64_t* offset,
                              TransferBlock* block)
{
    LocalFileFailure why;
    uint64_t start = 0;
    int fd = -1;
    switch (mode) {
    case SinkMode::create:
        fd = create_local_file(name, &why);
        break;
    case SinkMode::overwrite:
        // The file is emptied once open: no second open that a link put in
        // its place meanwhile could lead elsewhere.
        fd = open_own_local(name, &why);
        if (fd >= 0 && !empty_local(fd, name, &why)) {
            ::close(fd);
            fd = -1;
        }
        break;
    case SinkMode::resume: {
        fd = open_own_local(name, &why);
        if (fd < 0)
            break;
        struct stat st;
        off_t end = fstat(fd, &st) == 0 ? lseek(fd, st.st_size, SEEK_SET) : -1;
        if (end < 0) {
            why = {errno, true};
            ::close(fd);
            fd = -1;
            break;
        }
        start = (uint64_t)end;
        break;
    }
    case SinkMode::replace_link:
        fd = replace_local_link(name, &why);
        break;
    }
    if (offset)
        *offset = start;
    if (fd < 0)
        return open_failed(name, why.err, why.write);
    take_file(block, file_sink, fd);
    // A partial file keeps the entry's date too, so that it is recognised
    // as the same file when the copy is continued: also when a signal ends
    // the program in the middle of it.
    struct timespec times[2];
    if (entry && entry_file_times(entry, times))
        term_times_at_end(fd, times);
    return outcome(0);
}

VfsResult LocalVfs::finish_block(TransferBlock* block, const FileEntry* entry)
{
    bool sink = block->handler == file_sink;
    if (!sink && block->handler != file_source)
        return outcome(0);
    int fd = block->handle;
    block->handler = nullptr;
    block->handle = -1;
    if (!sink) {
        ::close(fd);
        return outcome(0);
    }
    term_times_at_end(-1, nullptr);
    if (block->mtime) {
        // The other side knew the file's time to the second.
        struct timespec times[2] = {{block->mtime, 0}, {block->mtime, 0}};
        futimens(fd, times);
    } else if (entry) {
        set_entry_times(fd, entry);
    }
    return outcome(::close(fd) == 0 ? 0 : errno, VfsResult::local_error);
}
