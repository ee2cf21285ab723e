// Deleting remote files: one DELE per file through the control connection.
// The replies are not examined; the caller re-reads the directory and the
// control-connection window shows what the server said.
#include <cstdio>

#include "client/frame/frame.h"
#include "client/ftp/control.h"
#include "client/ftp/dirlist.h"
#include "client/screens/panel_actions.h"
#include "client/screens/screens.h"

// Sends "DELE <name>"; returns the reply class SendCommand gives.
static int delete_remote_file(const char* name)
{
    char text[ENTRY_NAME_SIZE + 8];
    snprintf(text, sizeof text, "DELE %s", name);
    return SendCommand(text);
}

int delete_current()
{
    const FileEntry* e = cursor_entry(current_remote_list());
    if (e)
        delete_remote_file(e->name);
    return 0;
}

int delete_marked()
{
    ScreenMode = SCREEN_CONTROL;
    refresh_screen(REFRESH_ALL);
    DirList* l = current_remote_list();
    if (!l)
        return 0;
    for (int32_t i = 0; i < l->count; i++)
        if (l->entries[i].flags & ENTRY_MARKED)
            delete_remote_file(l->entries[i].name);
    return 0;
}
