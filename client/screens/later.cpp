// Temporary stand-ins for screens that are not built yet: the help screens
// and the bookmark list.  Each does nothing (the bookmark list reports that
// nothing was chosen); the files that build those screens replace them.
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
