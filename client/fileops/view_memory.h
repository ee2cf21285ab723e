// Memory of the views of a text (the in-memory view of a remote file, the
// local file view and the viewer's line index): allocations that may fail
// without ending the program, so that a text too large for the memory at
// hand gives a message and the client goes on.
#pragma once
#include <cstddef>

// A block of size bytes (not zero-filled), or nullptr when it cannot be
// had or size is 0.
void* view_allocate(std::size_t size);
// The block grown or shrunk to size bytes (its bytes kept), or nullptr with
// the block unchanged when that cannot be had.
void* view_reallocate(void* block, std::size_t size);
// Releases a block of the two above (nullptr is ignored).
void view_release(void* block);
// For tests: a block larger than bytes cannot be had, as if the memory ran
// out; 0 lifts the bound.
void set_view_memory_limit(std::size_t bytes);
