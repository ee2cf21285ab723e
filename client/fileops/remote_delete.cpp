// Deleting remote files: one delete per file through the remote back end.
// The results are not examined; the caller re-reads the folder and the
// control window shows what the server said.
#include "client/base/screen_state.h"
#include "client/fileops/batch.h"
#include "client/fileops/file_ops.h"
#include "client/records/dirlist.h"
#include "client/vfs/vfs_panels.h"

int delete_current()
{
    Vfs& remote = panel_remote();
    const FileEntry* e = cursor_entry(remote.shown());
    if (e) {
        OwnedEntry own;
        own_entry(&own, e);
        remote.remove_file(own.entry.name);
    }
    return 0;
}

static int delete_step(const FileEntry* e, void* context)
{
    ((Vfs*)context)->remove_file(e->name);
    return 0;
}

int delete_marked()
{
    ScreenMode = SCREEN_CONTROL;
    redraw_screen(REFRESH_ALL);
    // Marks stay: the caller's re-read replaces the list.
    Vfs& remote = panel_remote();
    batch_walk(remote, remote.shown(), 0, delete_step, &remote);
    return 0;
}
