// Writing a whole buffer to a file descriptor: the one loop that settings,
// the transfer log and the bookmark file share.
#pragma once
#include <cstddef>

// Writes all of buf, continuing after partial writes and interruptions;
// false when it could not (errno says why; a write of 0 bytes is a failure).
bool file_write_all(int fd, const void* buf, std::size_t len);
