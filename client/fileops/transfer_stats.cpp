// Storage of the transfer statistics record (see transfer_stats.h).
#include "client/fileops/transfer_stats.h"

TransferStats& transfer_stats()
{
    static TransferStats stats;
    return stats;
}
