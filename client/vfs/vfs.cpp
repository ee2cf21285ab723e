// The result mapping of the boundary and the two panels' back ends.
#include "client/vfs/vfs.h"

#include <cstring>

#include "client/base/control_store.h"
#include "platform/cp850.h"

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
    // A value the switch does not list ends here as -1, like aborted and local_error.
    return -1;
}

static Vfs* remote_backend = nullptr;
static Vfs* local_backend = nullptr;

void set_panel_backends(Vfs* remote, Vfs* local)
{
    remote_backend = remote;
    local_backend = local;
}

// The pointer must be set first, by set_panel_backends or by open_panel_remote finding a back end.
Vfs& panel_remote()
{
    return *remote_backend;
}

Vfs& panel_local()
{
    return *local_backend;
}

static Vfs* remotes[VFS_BACKENDS_MAX];
static int remote_count = 0;

void register_remote_backend(Vfs* backend)
{
    for (int i = 0; i < remote_count; i++)
        if (remotes[i] == backend)
            return;
    if (remote_count < VFS_BACKENDS_MAX)
        remotes[remote_count++] = backend;
}

Vfs* remote_backend_for(const char* scheme)
{
    if (remote_count == 0)
        return nullptr;
    // Without a scheme the back end registered first is chosen, so the order of registration
    // matters.
    if (!scheme || !scheme[0])
        return remotes[0];
    for (int i = 0; i < remote_count; i++)
        if (std::strcmp(remotes[i]->scheme(), scheme) == 0)
            return remotes[i];
    return nullptr;
}

VfsResult open_panel_remote(const VfsLogin& login)
{
    Vfs* wanted = login.kind == VfsLogin::AGAIN ? remote_backend : remote_backend_for(login.scheme);
    if (!wanted) {
        control_message("[-]Protokollet %s finns inte i qarv"_cp, login.scheme);
        return VfsResult::refused;
    }
    // Only a change of back end closes the old connection here; the same one gets open while
    // perhaps still connected.
    if (wanted != remote_backend && remote_backend && remote_backend->connected())
        remote_backend->close();
    // Set before open, so after a failed login the panel stays on this back end and AGAIN picks
    // it.
    remote_backend = wanted;
    return wanted->open(login);
}
