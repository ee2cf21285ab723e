/*
 * Reads the steady clock cut to 32 bits, so elapsed times need unsigned subtraction across a wrap.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

uint32_t ms_count()
{
    using namespace std::chrono;
    return (uint32_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void DosSleep(unsigned ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
