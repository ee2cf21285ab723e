// One file each way between an FTP session and the local folder, the way
// the tests have always called them: through the copy routine between the
// session's back end and the local back end.
#pragma once

#include "client/fileops/copy.h"
#include "client/ftp/ftp_session.h"
#include "client/ftp/ftp_vfs.h"
#include "client/vfs/vfs_panels.h"

// The back end of s: the panel's own for the panel's session, else one
// kept for the session of a test.
inline FtpVfs& backend_of(FtpSession& s)
{
    if (&s == &panel_session())
        return panel_ftp();
    static FtpSession* bound = nullptr;
    static FtpVfs* other = nullptr;
    if (bound != &s) {
        delete other;
        other = new FtpVfs(s);
        bound = &s;
    }
    return *other;
}

// A download of entry into the current local folder: 0 done, -1 declined,
// failed or skipped.
inline int download_file(FtpSession& s, const FileEntry* entry)
{
    return copy_file(backend_of(s), panel_local(), entry);
}

// An upload of entry from the current local folder.
inline int upload_file(FtpSession& s, const FileEntry* entry)
{
    return copy_file(panel_local(), backend_of(s), entry);
}

// The local file a download of remote_size bytes writes to, asking as a
// download asks: its descriptor, or -1.
inline int open_download_target(const char* name, uint64_t remote_size, uint64_t* offset)
{
    TransferBlock block{};
    if (open_copy_target(panel_local(), name, remote_size, nullptr, offset, &block) != 0)
        return -1;
    return block.handle;
}

// "DELE name" on s: the reply class.
inline int delete_remote_file(FtpSession& s, const char* name)
{
    VfsResult r = backend_of(s).remove_file(name);
    return r == VfsResult::ok ? 2 : r == VfsResult::lost ? 7 : 5;
}
