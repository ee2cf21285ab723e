// The client's state for headless unit tests: a cell screen with no
// terminal, the default settings, an empty control window and a scripted
// keyboard (an exhausted script ends the test program instead of blocking).
// The whole client's tests get the screens' hooks installed as start-up
// does; the engine's own tests (built with QARV_ENGINE_ONLY) link no
// screens and get the dialogs alone.
#pragma once

#include <string>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/app/startup.h"
#include "client/fileops/backends.h"
#ifdef QARV_ENGINE_ONLY
#include "client/base/ui_hooks.h"
#include "tests/unit/support/ui_dialogs.h"
#else
#include "client/screens/client_hooks.h"
#endif
#include "platform/keyboard.h"
#include "platform/vio.h"
#include "settings/settings.h"

inline void headless_setup(int rows = 25, int cols = 80)
{
    vio_init(rows, cols, false);
    settings_defaults(&settings);
    control_store_init();
    kbd_script_mode(true);
    install_panel_backends();
#ifdef QARV_ENGINE_ONLY
    // The engine's tests run without the screens, but with the dialogs; the
    // status screen's one effect they look at is the screen mode it
    // switches to.
    install_ui_dialogs();
    ui_hooks.screens.transfer_screen = [] { ScreenMode = SCREEN_TRANSFER; };
#else
    install_client_hooks();
#endif
}

// The whole cell screen as text, rows joined with line feeds.
inline std::string screen_text()
{
    std::string all;
    for (int row = 0; row < screen_rows; row++) {
        char text[512];
        vio_row_text(row, text, sizeof text);
        all += std::string(text) + "\n";
    }
    return all;
}
