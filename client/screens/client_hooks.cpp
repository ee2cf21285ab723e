// The screens' side of the upward calls: the redraw handler of the frame's
// screen state, the cell screen's resize handler, the UI hook table (the
// dialogs, the screen switch, the status screen and the other screens the
// lower layers reach) and the bookmark list's help.
#include "client/screens/client_hooks.h"

#include "client/base/screen_state.h"
#include "client/base/ui_hooks.h"
#include "client/fileops/transfer_stats.h"
#include "client/screens/help.h"
#include "client/screens/screens.h"
#include "client/ui/dialogs.h"
#include "client/ui/overlays.h"
#include "platform/vio.h"

// The texts come formatted: the dialogs show them as they are, so that a
// "%" in a server's words or a file name is never read as a format.
static int choose_dialog(int options, const char* text, const char* answers)
{
    return Choose(options, "%s", answers, text);
}

static int message_dialog(int options, const char* text)
{
    return MessageBox(options, "%s", text);
}

static void status_dialog(const char* text)
{
    StatusBox("%s", text);
}

static void fatal_dialog(const char* text)
{
    FatalError("%s", text);
}

static void show_screen(int mode)
{
    ScreenMode = mode;
}

void install_client_hooks()
{
    screen_redraw_handler = refresh_screen;
    vio_set_resize_handler(ui_repaint);
    ui_hooks.ask = AskString;
    ui_hooks.choose = choose_dialog;
    ui_hooks.message = message_dialog;
    ui_hooks.status = status_dialog;
    ui_hooks.show_screen = show_screen;
    ui_hooks.fatal = fatal_dialog;
    ui_hooks.screens.transfer_screen = init_transfer_stats;
    ui_hooks.screens.sort_remote = sort_remote_list;
    ui_hooks.screens.offer_bookmark = append_bookmark;
    ui_hooks.screens.browse_text = browse_buffer;
    bookmark_help = [] { show_help(HELP_BOOKMARKS); };
}
