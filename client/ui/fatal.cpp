// The way out for conditions the program cannot recover from: show the
// message in a warning box, wait for the key that closes it, log it and end
// with exit status 1.  The terminal is put back first (cooked mode, main
// screen, visible cursor): a terminal left in raw mode would be unusable.
#include "client/ui/dialogs.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "platform/terminal.h"

enum { FATAL_TEXT_SIZE = 1024 };

void FatalError(const char* format, ...)
{
    char message[FATAL_TEXT_SIZE];
    va_list ap;
    va_start(ap, format);
    vsnprintf(message, sizeof message, format, ap);
    va_end(ap);

    // The message is shown as it is: a "%" in it must not act as a format.
    MessageBox(MB_WARN | MB_OK, "%s", message);
    debug_log("crashed with error - %s\n", message);
    term_restore();
    exit(1);
}
