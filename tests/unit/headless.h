// The client's state for headless unit tests: a cell screen with no
// terminal, the default settings, an empty control window and a scripted
// keyboard (an exhausted script ends the test program instead of blocking).
#pragma once

#include "client/frame/frame.h"
#include "platform/keyboard.h"
#include "platform/vio.h"
#include "settings/settings.h"

inline void headless_setup(int rows = 25, int cols = 80)
{
    vio_init(rows, cols, false);
    settings_defaults(&settings);
    control_store_init();
    kbd_script_mode(true);
}
