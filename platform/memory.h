// Zero-filled memory blocks.  Failure to get or give back memory ends the
// program with a message on the error stream and exit status 1.
#pragma once
#include <cstddef>

// Returns a zero-filled block of size bytes; nullptr when size is 0.
void* Allocate(std::size_t size);
// Releases a block from Allocate (nullptr is ignored).
void DeAllocate(void* block);
