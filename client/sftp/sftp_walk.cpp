// The SFTP back end's side of a walk over a tree (see sftp_vfs.h): the
// working folder is the path names are taken in, entered only when LSTAT
// shows a folder of its own (a link is never followed), and left for the
// path it came from.  The panel's listing is never touched.
#include <cstdio>
#include <cstring>

#include "client/base/control_store.h"
#include "client/sftp/sftp_vfs.h"
#include "platform/cp850.h"

VfsResult SftpVfs::enter_folder(const char* name)
{
    begin();
    if (!connected_)
        return VfsResult::lost;
    char path[DIR_PATH_SIZE * 2];
    if (!path_of(name, path, sizeof path))
        return VfsResult::refused;
    std::size_t len = std::strlen(path);
    if (len >= sizeof cwd_) {
        set_error("Sökvägen till %s blir längre än %d byte"_cp, name, (int)sizeof cwd_ - 1);
        return VfsResult::refused;
    }
    SftpAttrs a;
    bool missing = false;
    VfsResult r = stat_path(FXP_LSTAT, path, &a, &missing);
    if (r != VfsResult::ok)
        return r;
    if (!(a.flags & ATTR_PERMISSIONS) || (a.permissions & 0170000) != 0040000) {
        set_error("%s är ingen katalog"_cp, name);
        return VfsResult::refused;
    }
    trail_.emplace_back(cwd_);
    std::memcpy(cwd_, path, len + 1);
    return VfsResult::ok;
}

VfsResult SftpVfs::leave_folder()
{
    begin();
    if (trail_.empty())
        return VfsResult::ok;
    std::snprintf(cwd_, sizeof cwd_, "%s", trail_.back().c_str());
    trail_.pop_back();
    return connected_ ? VfsResult::ok : VfsResult::lost;
}
