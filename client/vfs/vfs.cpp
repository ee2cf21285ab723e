// The result mapping of the boundary and the two panels' back ends.
#include "client/vfs/vfs.h"

#include "client/vfs/vfs_panels.h"
#include "client/vfs/vfs_result.h"

int vfs_result_code(VfsResult r)
{
    switch (r) {
    case VfsResult::ok:
        return RESULT_COMPLETE;
    case VfsResult::refused:
        return RESULT_PERMANENT;
    case VfsResult::lost:
        return RESULT_NO_CONNECTION;
    case VfsResult::aborted:
    case VfsResult::local_error:
        return -1;
    }
    return -1;
}

static Vfs* remote_backend = nullptr;
static Vfs* local_backend = nullptr;

void set_panel_backends(Vfs* remote, Vfs* local)
{
    remote_backend = remote;
    local_backend = local;
}

Vfs& panel_remote()
{
    return *remote_backend;
}

Vfs& panel_local()
{
    return *local_backend;
}
