// Logging in again when the server has ended the remote session (a 421, a
// reset, its idle time-out): the panel commands that talk to the server
// begin and end here, so that the next such command offers to log in
// again with the same host, user and folder and then runs, and a batch of
// transfers that a lost connection cut offers the same and goes on.
#pragma once
#include "client/vfs/vfs.h"

// Before a panel command that talks to the server.  While the session is
// connected it notes what a new login comes back to (host, user, port,
// the folder of the panel's listing, its cursor and marks, the sort and
// the transfer type) and looks whether the server has ended the session
// meanwhile.  When it has, or when an earlier command or the keep-alive
// lost it, the user is asked whether to log in again (an anonymous login
// at once; a named one asks the password, which is not kept), and the
// panel is put back in its folder.  True when the command may run.
bool remote_command_begin(Vfs& s);
// After the command: a session it lost is offered again by the next one.
void remote_command_end(Vfs& s);
// Notes the session as remote_command_begin does, without looking at it:
// for a look of the idle loop (keep-alive), which ends with
// remote_command_end like a command.
void remote_session_note(Vfs& s);

// A batch command of transfers (download_marked, upload_marked) inside a
// remote command: runs it, and while a lost connection has cut it and the
// user agrees to log in again, goes on with the file under way and the
// rest.  Returns what the last part of the batch returned.
int batch_with_reconnect(Vfs& s, int (*batch)());
