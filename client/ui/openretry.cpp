// fopen that rides out a file held briefly by another program: five
// attempts, 100 ms apart.
#include <chrono>
#include <thread>

#include "client/ui/ui.h"

FILE* OpenWithRetry(const char* path, const char* mode)
{
    for (int attempt = 0; attempt < 5; attempt++) {
        FILE* f = std::fopen(path, mode);
        if (f)
            return f;
        // The wait follows every failure, the fifth included.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
}
