// The main loop's wait for the next key, which keeps an idle remote
// session alive: while qarv waits for a key on a panel or the control
// window, a session that has sent its server nothing for keepalive-seconds
// gets the back end's keep-alive (NOOP), so that the server's idle time-out
// does not end it.
#pragma once
#include "platform/keyboard.h"

// The next key for dispatch_key; keep-alives go out while it waits.
KeyCode wait_for_command_key();
