// The file operations that the panel commands start: transfers and views of
// the cursor entry or of the marked entries, and remote deletes.
#pragma once

// Transfers and views.  Each returns 0 when done, -1 when it failed or was
// declined (7: no connection).
int download_current();
int download_marked();
int upload_current();
int upload_marked();
int view_remote_file();
int view_remote_external();
int view_local_file();

// Sends "DELE <name>"; the reply class SendCommand gives.
int delete_remote_file(const char* name);
// Remote deletes: DELE for the cursor entry / every marked entry; return 0.
int delete_current();
int delete_marked();
