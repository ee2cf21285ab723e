// The bookmark list: saved hosts, users and directories to log in to.
#pragma once
#include <cstring>

#include "client/vfs/vfs.h"

// The login a chosen bookmark stands for: its host and port, its user (the
// anonymous one for "*", with its password) or a named user with the
// password typed, and the start folder as confirmed.
struct BookmarkLogin {
    char host[VFS_HOST_SIZE] = "";
    char user[VFS_FIELD_SIZE] = "";
    char password[VFS_FIELD_SIZE] = "";
    char dir[VFS_FIELD_SIZE] = "";
    char scheme[8] = "";  // "sftp" for a host field "sftp://…"; "" is FTP
    int port = 0;
    bool anonymous = false;

    VfsLogin login() const
    {
        VfsLogin l;
        l.kind = anonymous ? VfsLogin::ANONYMOUS : VfsLogin::NAMED;
        l.host = host;
        l.user = user;
        l.dir = dir;
        l.port = port;
        l.scheme = scheme;
        l.password = anonymous ? nullptr : password;
        return l;
    }
    void wipe() { explicit_bzero(password, sizeof password); }
};

// Shows the list and lets the user choose, add or delete bookmarks.  1 when
// one was chosen (filled into *chosen), 0 otherwise.
int bookmark_list(BookmarkLogin* chosen);
// Adds the remote panel's host (with its port when that is not the default),
// user and directory as a bookmark (the save-bookmark command and the
// question at logoff).
void append_bookmark();

// The help screen of the list (F1).  The help screens sit above this layer,
// so start-up fills it (install_client_hooks); left empty, F1 does nothing.
extern void (*bookmark_help)();
