// The data handlers that a transfer calls with each block: the file sink
// and source (binary, or text with the network's CR LF turned into LF and
// back), the fixed memory sink and the growing one.
#include "client/vfs/transfer_block.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/memory.h"
#include "platform/terminal.h"

// Writes all of bytes to the block's file.  True when done; on a failure
// the block records it (write_error, io_errno).
static bool write_all(TransferBlock* block, const char* bytes, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        // An ending signal may be setting the file's times: no write after.
        if (!term_times_write_enter()) {
            block->write_error = 1;
            block->io_errno = EINTR;
            return false;
        }
        ssize_t n = write(block->handle, bytes + done, length - done);
        term_times_write_leave();
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            block->write_error = 1;
            block->io_errno = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += (std::size_t)n;
    }
    return true;
}

// Text from the network: every CR LF becomes LF, a lone CR stays.  A CR at
// the end of one block waits for the next block (or the end) to decide.
static int text_sink(TransferBlock* block, char* bytes, int length)
{
    if (length <= 0) {
        // The end of the data: a CR still waiting was a lone one.
        if (block->pending_cr) {
            block->pending_cr = 0;
            if (!write_all(block, "\r", 1))
                return -1;
        }
        return 0;
    }
    char* out = bytes;
    int o = 0;
    int i = 0;
    if (block->pending_cr) {
        block->pending_cr = 0;
        if (bytes[0] != '\n' && !write_all(block, "\r", 1))
            return -1;
    }
    for (; i < length; i++) {
        char c = bytes[i];
        if (c == '\r') {
            if (i + 1 == length) {
                block->pending_cr = 1;
                continue;
            }
            if (bytes[i + 1] == '\n')
                continue;
        }
        out[o++] = c; // o <= i: the text only shrinks in place
    }
    return write_all(block, out, (std::size_t)o) ? length : -1;
}

int file_sink(TransferBlock* block, char* bytes, int length)
{
    if (block->text_mode)
        return text_sink(block, bytes, length);
    if (length <= 0)
        return 0;
    return write_all(block, bytes, (std::size_t)length) ? length : -1;
}

int file_source(TransferBlock* block, char* bytes, int length)
{
    if (length <= 0)
        return 0;
    // Text goes out with CR LF line ends: read at most half a block, so the
    // added CRs always fit.
    int want = block->text_mode ? length / 2 : length;
    if (want <= 0)
        return 0;
    ssize_t n;
    do
        n = read(block->handle, bytes, (std::size_t)want);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        block->write_error = 1;
        block->io_errno = errno;
        return -1;
    }
    if (!block->text_mode || n == 0)
        return (int)n;
    // Every LF not already preceded by CR gets one; the expansion runs from
    // the end so that it works in place.  A CR that ended the last block
    // counts as preceding this block's first byte.
    bool start_cr = block->pending_cr != 0;
    int added = 0;
    for (ssize_t i = 0; i < n; i++)
        if (bytes[i] == '\n' && !(i > 0 ? bytes[i - 1] == '\r' : start_cr))
            added++;
    block->pending_cr = bytes[n - 1] == '\r';
    int total = (int)n + added;
    int o = total;
    for (ssize_t i = n - 1; i >= 0; i--) {
        char c = bytes[i];
        bool lone_lf = c == '\n' && !(i > 0 ? bytes[i - 1] == '\r' : start_cr);
        bytes[--o] = c;
        if (lone_lf)
            bytes[--o] = '\r';
    }
    return total;
}

int memory_sink(TransferBlock* block, char* bytes, int length)
{
    if (length <= 0 || !block->buffer)
        return 0;
    int64_t room = block->capacity - 1 - block->filled;
    if (room < 0)
        room = 0;
    int take = (int64_t)length < room ? length : (int)room;
    std::memcpy(block->buffer + block->filled, bytes, (std::size_t)take);
    block->filled += take;
    return take;
}

int64_t growing_sink_capacity(const TransferBlock* block, int length)
{
    int64_t need = block->filled + length + 1;
    if (need <= block->capacity || block->capacity >= block->limit)
        return 0;
    int64_t grown = block->capacity * 2;
    if (grown < need)
        grown = need;
    return grown > block->limit ? block->limit : grown;
}

int growing_sink(TransferBlock* block, char* bytes, int length)
{
    if (length <= 0 || !block->buffer)
        return 0;
    if (int64_t grown = growing_sink_capacity(block, length)) {
        char* bigger = (char*)Allocate((std::size_t)grown);
        std::memcpy(bigger, block->buffer, (std::size_t)block->filled);
        DeAllocate(block->buffer);
        block->buffer = bigger;
        block->capacity = grown;
    }
    if (memory_sink(block, bytes, length) < length)
        block->cut = 1;
    return length;
}
