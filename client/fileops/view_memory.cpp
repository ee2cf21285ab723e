// Memory of the views of a text: malloc and realloc whose failure is the
// caller's to report, under a bound that tests can lower.
#include "client/fileops/view_memory.h"

#include <atomic>
#include <cstdlib>

static std::atomic<std::size_t> memory_limit{0};

static bool allowed(std::size_t size)
{
    std::size_t limit = memory_limit.load();
    return size != 0 && (limit == 0 || size <= limit);
}

void* view_allocate(std::size_t size)
{
    return allowed(size) ? std::malloc(size) : nullptr;
}

void* view_reallocate(void* block, std::size_t size)
{
    return allowed(size) ? std::realloc(block, size) : nullptr;
}

void view_release(void* block)
{
    std::free(block);
}

void set_view_memory_limit(std::size_t bytes)
{
    memory_limit = bytes;
}
