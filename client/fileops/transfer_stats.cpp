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
