// The bookmark list: saved hosts, users and directories to log in to.
#pragma once

// Shows the list and lets the user choose, add or delete bookmarks.  1 when
// one was chosen (its host, user and directory are in the session fields,
// its port in *port when port is given), 0 otherwise.
int bookmark_list(int* port = nullptr);
// Adds the session's host (with its port when that is not the default),
// user and directory as a bookmark (the save-bookmark command and the
// question at logoff).
void append_bookmark();

// The help screen of the list (F1).  The help screens sit above this layer,
// so start-up fills it (install_client_hooks); left empty, F1 does nothing.
extern void (*bookmark_help)();
