// Shared steps of every copy (see file_steps.h).
#include "client/fileops/file_steps.h"

#include <cstdio>

#include "client/fileops/transfer_log.h"
#include "client/fileops/transfer_stats.h"
#include "platform/clock.h"

void remote_folder(Vfs& side, char* out, std::size_t size)
{
    // A walk's working folder, else the folder the panel shows.
    std::snprintf(out, size, "%s", side.working_folder());
}

void log_file_transfer(Vfs& remote, char direction, const FileEntry* entry, const char* remote_path)
{
    // The file's own speed, from the milliseconds since its data began to
    // flow: a transfer shorter than a second has a speed too.
    TransferCounters& c = remote.counters();
    uint64_t speed = bytes_per_second(c.BytesMoved.load(), ms_count() - c.TransferStart.load());
    log_transfer("%8llu (%6llu B/s) %c %s:%s/%s\n", (unsigned long long)entry->size, (unsigned long long)speed,
                 direction, remote.host(), remote_path, entry->name);
}
