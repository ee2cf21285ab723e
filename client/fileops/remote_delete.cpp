// Deleting remote files: one DELE per file through the control connection.
// The replies are not examined; the caller re-reads the directory and the
// control-connection window shows what the server said.
#include <cstdio>

#include "client/base/screen_state.h"
#include "client/fileops/batch.h"
#include "client/ftp/control.h"
#include "client/records/dirlist.h"
#include "client/fileops/file_ops.h"

int delete_remote_file(FtpSession& s, const char* name)
{
    char text[ENTRY_NAME_SIZE + 8];
    snprintf(text, sizeof text, "DELE %s", name);
    return SendCommand(s, text);
}

int delete_current()
{
    FtpSession& s = panel_session();
    const FileEntry* e = cursor_entry(current_remote_list());
    if (e)
        delete_remote_file(s, e->name);
    return 0;
}

static int delete_step(const FileEntry* e, void* context)
{
    delete_remote_file(*(FtpSession*)context, e->name);
    return 0;
}

int delete_marked()
{
    ScreenMode = SCREEN_CONTROL;
    redraw_screen(REFRESH_ALL);
    // Marks stay: the caller's re-read replaces the list.
    FtpSession& s = panel_session();
    batch_walk(s, current_remote_list(), 0, delete_step, &s);
    return 0;
}
