// The transfer statistics record (see transfer_stats.h) and the words that
// close a transfer command.
#include "client/fileops/transfer_stats.h"

#include <cstdio>

#include "platform/cp850.h"

TransferStats& transfer_stats()
{
    static TransferStats stats;
    return stats;
}

uint64_t bytes_per_second(uint64_t bytes, uint32_t ms)
{
    if (ms == 0)
        ms = 1;
    // In two parts, so that bytes * 1000 cannot overflow.
    return bytes / ms * 1000 + bytes % ms * 1000 / ms;
}

void transfer_outcome_text(char* out, std::size_t size)
{
    const TransferStats& stats = transfer_stats();
    if (stats.BatchStopped)
        std::snprintf(out, size, "%s", "Överföring avbruten"_cp);
    else if (stats.FilesFailed)
        std::snprintf(out, size, "%u filer misslyckades"_cp, (unsigned)stats.FilesFailed.load());
    else
        std::snprintf(out, size, "%s", "Överföring klar"_cp);
}
