// Taking the terminal over for the full screen (init_screen) and giving it
// back on the orderly end (normal_end).  Only terminal and screen state is
// touched here; the session and the panels are the callers' business.
#include "client/ui/fullscreen.h"

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/ui/ui.h"
#include "platform/terminal.h"
#include "platform/vio.h"

// What init_screen took over, for normal_end to give back.
static unsigned char* saved_screen = nullptr;
static int saved_row = 0, saved_col = 0;

void init_screen()
{
    int rows = 0, cols = 0;
    VioGetMode(&rows, &cols);
    if (rows == 0)
        rows = 25;
    if (cols == 0)
        cols = 80;
    vio_init(rows, cols, term_is_tty());
    term_enter_fullscreen();
    normal_cell[0] = ' ';
    normal_cell[1] = 0x07;
    control_store_init();
    ScreenMode = SCREEN_CONTROL;
    saved_screen = SaveScreen();
    VioGetCurPos(&saved_row, &saved_col);
    SetCursorVisible(0);
}

void normal_end()
{
    debug_log("--------------------- normal end --------------------\n");
    // After a size change the start-up screen no longer fits; the
    // terminal's own screen comes back when the full screen is left anyway.
    if (saved_screen) {
        if (!RestoreScreenCells(saved_screen))
            ClearScreen(normal_cell);
        saved_screen = nullptr;
    }
    VioSetCurPos(saved_row, saved_col);
    SetCursorVisible(1);
    vio_flush();
    term_restore();
}
