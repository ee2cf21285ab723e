// The back ends the two panels show: start-up installs them (FTP for the
// remote panel, the local file system for the local one), tests install
// their own.  The screens and file operations reach them only here.
#pragma once
#include "client/vfs/vfs.h"

void set_panel_backends(Vfs* remote, Vfs* local);
Vfs& panel_remote();
Vfs& panel_local();

// The remote back ends the program has, by scheme ("ftp", "sftp"): start-up
// registers each (at most VFS_BACKENDS_MAX); the first is the default.
enum { VFS_BACKENDS_MAX = 4 };
void register_remote_backend(Vfs* backend);
// The registered back end of scheme ("" is the first registered), or
// nullptr when there is none.
Vfs* remote_backend_for(const char* scheme);
// A login of the remote panel: the back end of login.scheme becomes the
// remote panel's (the one shown before is closed when it is another) and
// logs in.  An unknown scheme is refused with a comment.
VfsResult open_panel_remote(const VfsLogin& login);
