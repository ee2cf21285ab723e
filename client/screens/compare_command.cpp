// The compare command of both panels: the engine marks what differs
// (compare_panels), the control window keeps a comment, and the bottom row
// says how many entries each side marked until the screen is drawn again.
#include <cstdio>

#include "client/base/control_store.h"
#include "client/screens/panel_actions.h"
#include "client/screens/screens.h"
#include "client/ui/ui.h"
#include "platform/cp850.h"
#include "platform/vio.h"

void compare_command()
{
    int remote = 0, local = 0;
    if (compare_panels(&remote, &local) != 0)
        return;
    control_message("[-]Jämförelsen markerade %d poster hos värddatorn och %d lokalt"_cp, remote, local);
    refresh_screen(REFRESH_ALL);
    char line[128];
    std::snprintf(line, sizeof line, " Jämförelsen markerade %d poster hos värddatorn och %d lokalt "_cp, remote, local);
    PutString(line, screen_rows - 1, 0);
}
