// The file operations the panel commands start (transfers, views, remote
// deletes) and the end-of-transfer notice both panels give.
#pragma once

// Transfers and views of the cursor entry or of the marked entries.  Each
// returns 0 when done, -1 when it failed or was declined (7: no connection).
int download_current();
int download_marked();
int upload_current();
int upload_marked();
int view_remote_file();
int view_remote_external();
int view_local_file();

// Remote deletes: DELE for the cursor entry / every marked entry; return 0.
int delete_current();
int delete_marked();

// Transfer bell and the pause text, as the settings ask for them.
void transfer_done_notice();
