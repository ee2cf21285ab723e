// Storage of the transfer statistics record (see transfer_stats.h).
#include "client/fileops/transfer_stats.h"

#include <cstdio>

#include "platform/cp850.h"

char CurrentName[ENTRY_NAME_SIZE] = "";
std::atomic<uint32_t> FilesDone{0};
std::atomic<uint32_t> FilesFailed{0};
std::atomic<bool> BatchStopped{false};
std::atomic<uint64_t> CurrentSize{0};
std::atomic<uint64_t> ResumedBytes{0};
std::atomic<uint32_t> FilesTotal{0};
std::atomic<uint64_t> BatchBytes{0};
std::atomic<uint64_t> BatchDoneBytes{0};
std::atomic<uint64_t> BatchResumedBytes{0};
std::atomic<uint32_t> BatchStart{0};
std::atomic<uint64_t> TransferSpeed{0};
std::atomic<uint32_t> LastRedraw{0};

void transfer_outcome_text(char* out, std::size_t size)
{
    if (BatchStopped)
        std::snprintf(out, size, "%s", "Överföring avbruten"_cp);
    else if (FilesFailed)
        std::snprintf(out, size, "%u filer misslyckades"_cp, (unsigned)FilesFailed.load());
    else
        std::snprintf(out, size, "%s", "Överföring klar"_cp);
}
