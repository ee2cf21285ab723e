// The screens' side of the upward calls: the redraw handler of the frame's
// screen state, the cell screen's resize handler, the engine's hook table
// and the bookmark list's help.
#include "client/screens/client_hooks.h"

#include "client/base/screen_state.h"
#include "client/ftp/engine_hooks.h"
#include "client/screens/help.h"
#include "client/screens/screens.h"
#include "client/ui/overlays.h"
#include "platform/vio.h"

void install_client_hooks()
{
    screen_redraw_handler = refresh_screen;
    vio_set_resize_handler(ui_repaint);
    engine_hooks.transfer_screen = init_transfer_stats;
    engine_hooks.sort_remote = sort_remote_list;
    engine_hooks.offer_bookmark = append_bookmark;
    engine_hooks.browse_text = browse_buffer;
    bookmark_help = [] { show_help(HELP_BOOKMARKS); };
}
