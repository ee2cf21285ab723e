// Process-wide state of the client frame that belongs to no single routine:
// which full screen is shown (and so which key handler gets keys first),
// and the build time the banner and the version box show.
#include "client/frame/frame.h"

int ScreenMode = SCREEN_CONTROL;

const char qarv_build_time[] = __TIME__;
