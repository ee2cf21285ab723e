// Process-wide state of the client frame that belongs to no single routine:
// which full screen is shown (and so which key handler gets keys first).
#include "client/frame/frame.h"

int ScreenMode = SCREEN_CONTROL;
