// refresh_screen: the one redraw request of the client.  What is drawn
// depends on the shown screen; the mask only narrows it on the remote panel
// (and decides whether the local panel's frame is drawn).  The panels keep
// their cursor on the page, which after a size change moves the page.
#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/screens/screens.h"
#include "client/ui/overlays.h"
#include "platform/vio.h"

void refresh_screen(int mask)
{
    // A status box stands only until the screen is redrawn.
    statusbox_forget();
    switch (ScreenMode) {
    case SCREEN_REMOTE:
        keep_cursor_on_page(current_remote_list());
        if (mask & REFRESH_FRAME)
            draw_frame();
        if (mask & REFRESH_PANEL) {
            draw_remote_panel();
            remote_status_line();
        } else if (mask & REFRESH_STATUS) {
            remote_status_line();
        }
        break;
    case SCREEN_CONTROL:
        draw_control_window();
        break;
    case SCREEN_LOCAL:
        keep_cursor_on_page(&local_list);
        if (mask & REFRESH_FRAME)
            draw_frame();
        local_status_line();
        draw_local_panel();
        break;
    case SCREEN_TRANSFER:
        update_transfer_screen();
        break;
    default:
        break;
    }
    vio_flush();
}
