/*
 * Sends each tone through one process-wide function pointer that is never null, so DosBeep calls
 * it unchecked and returns when the sink does.
 */
#include "platform/beep.h"

#include <unistd.h>

#include "platform/clock.h"

static void beep_default(unsigned, unsigned ms)
{
    if (isatty(1)) {
        ssize_t r = write(1, "\a", 1);
        (void)r;
    }
    DosSleep(ms);
}

static BeepSink beep_sink = beep_default;

void DosBeep(unsigned freq, unsigned ms)
{
    beep_sink(freq, ms);
}

BeepSink beep_set_sink(BeepSink sink)
{
    BeepSink old = beep_sink;
    beep_sink = sink ? sink : beep_default;
    return old;
}
