// The idle wait of the main loop (see keep_alive.h).  The keep-alive goes
// through the remote back end's keep_alive() and shows in the control
// window like any exchange; the shown screen and the panels' cursors stay
// as they are.  A session that the server has closed meanwhile is ended
// quietly here, and the next command offers to log in again.
#include "client/app/keep_alive.h"

#include "client/base/screen_state.h"
#include "client/screens/reconnect.h"
#include "client/screens/screens.h"
#include "client/vfs/vfs_panels.h"
#include "platform/clock.h"
#include "settings/settings.h"

// When the last keep-alive went out: never more than one a period, by
// this clock too, whatever a back end says of its quiet time.
static bool sent = false;
static uint32_t sent_at = 0;

// Milliseconds until a keep-alive is due (0: now), or -1 when none is.
// idle_from: when the wait began, the end of the last command, from which
// a back end that cannot tell its quiet time is counted quiet.
static int keep_alive_due(uint32_t idle_from)
{
    Vfs& s = panel_remote();
    int seconds = settings.keepalive_seconds;
    if (seconds <= 0 || !s.connected())
        return -1;
    if (ScreenMode != SCREEN_REMOTE && ScreenMode != SCREEN_LOCAL && ScreenMode != SCREEN_CONTROL)
        return -1;
    uint32_t period = (uint32_t)seconds * 1000u;
    uint32_t now = ms_count();
    uint32_t quiet = s.quiet_ms();
    if (quiet == VFS_QUIET_UNKNOWN)
        quiet = now - idle_from;
    if (sent && now - sent_at < quiet)
        quiet = now - sent_at;
    return quiet >= period ? 0 : (int)(period - quiet);
}

static void keep_alive()
{
    Vfs& s = panel_remote();
    sent = true;
    sent_at = ms_count();
    remote_session_note(s);
    if (s.still_connected())
        s.keep_alive();
    bool lost = !s.connected();
    remote_command_end(s);
    // A panel of a lost session shows it at once.
    if (lost)
        refresh_screen(REFRESH_ALL);
}

KeyCode wait_for_command_key()
{
    uint32_t idle_from = ms_count();
    for (;;) {
        int due = keep_alive_due(idle_from);
        if (due == 0) {
            keep_alive();
            continue;
        }
        KeyCode key = due < 0 ? GetKey() : GetKeyWithin(due);
        if (key)
            return key;
    }
}
