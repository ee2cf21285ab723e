// Storage of the transfer statistics record (see transfer_stats.h).
#include "client/fileops/transfer_stats.h"

char CurrentName[ENTRY_NAME_SIZE] = "";
std::atomic<uint32_t> FilesDone{0};
std::atomic<uint64_t> CurrentSize{0};
std::atomic<uint64_t> ResumedBytes{0};
std::atomic<uint32_t> FilesTotal{0};
std::atomic<uint64_t> BatchBytes{0};
std::atomic<uint64_t> BatchDoneBytes{0};
std::atomic<uint64_t> BatchResumedBytes{0};
std::atomic<uint32_t> BatchStart{0};
std::atomic<uint64_t> TransferSpeed{0};
std::atomic<uint32_t> LastRedraw{0};
