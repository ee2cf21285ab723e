// The millisecond counter (monotonic, wrapping 32-bit) and sleeping.
#pragma once
#include <cstdint>

uint32_t ms_count();
void DosSleep(unsigned ms);
