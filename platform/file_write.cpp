// The whole-buffer write (see file_write.h).
#include "platform/file_write.h"

#include <cerrno>
#include <unistd.h>

// A len of 0 succeeds without a write. After a failure, bytes already written stay, so the file
// may hold part of buf.
bool file_write_all(int fd, const void* buf, std::size_t len)
{
    const char* p = static_cast<const char*>(buf);
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= (std::size_t)n;
    }
    return true;
}
