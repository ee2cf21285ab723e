// Temporary stand-ins for screens that are not built yet: the help screens,
// the bookmark list and the transfer status screen.  Each does nothing (the
// bookmark list reports that nothing was chosen); the files that build
// those screens replace them.
#include "client/frame/frame.h"
#include "client/screens/screens.h"

void show_help(int)
{
}

int bookmark_list()
{
    return 0;
}

void append_bookmark()
{
}

void update_transfer_screen()
{
}

// Shows the transfer status screen afresh; until that screen exists only
// the screen mode changes.
void init_transfer_stats()
{
    ScreenMode = SCREEN_TRANSFER;
}
