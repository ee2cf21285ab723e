// Allocate/DeAllocate over calloc/free.  The failure texts name the original
// system calls because users and scripts know them by these words.
#include "platform/memory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/terminal.h"

void* Allocate(std::size_t size)
{
    if (size == 0)
        return nullptr;
    void* p = std::calloc(1, size);
    if (!p) {
        int rc = errno;
        term_restore();
        std::fprintf(stderr, "\nDosAllocMem failed in Allocate while trying to grab %zu bytes; rc = %d\n",
                     size, rc);
        std::exit(1);
    }
    return p;
}

void DeAllocate(void* block)
{
    std::free(block);
}
