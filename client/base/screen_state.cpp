// Process-wide screen state of the client frame that belongs to no single
// routine: which full screen is shown, the installed redraw handler, and the
// build time the banner and the version box show.
#include "client/base/screen_state.h"

int ScreenMode = SCREEN_CONTROL;

void (*screen_redraw_handler)(int mask) = nullptr;

void redraw_screen(int mask)
{
    if (screen_redraw_handler)
        screen_redraw_handler(mask);
}

const char qarv_build_time[] = __TIME__;
