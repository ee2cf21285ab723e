// The file operations that the panel commands start: transfers and views of
// the cursor entry or of the marked entries, and remote deletes, each on
// the panels' back ends (vfs_panels.h).
#pragma once
#include "client/records/dirlist.h"

// Transfers and views of remote files.  Each returns 0 when done, -1 when
// it failed or was declined (7: no connection).
int download_current();
int download_marked();
int upload_current();
int upload_marked();
int view_remote_file();
int view_remote_external();

// A batch of transfers that a lost connection ended: whether one waits to
// go on, going on with it after a new login (the file under way again, a
// download's partial file continued through the question about the
// existing file, then the rest; returns as the batch command does), and
// forgetting it.  Each batch command replaces the batch kept.
bool batch_interrupted();
int continue_batch();
void forget_batch();

// The largest remote file viewed in memory; a longer one is cut there.
enum : int64_t { VIEW_MEMORY_LIMIT = 64ll << 20 };
// Listed sizes above this ask before a view in memory.
enum { VIEW_LARGE_FILE = 512000 };

// Remote deletes of the cursor entry / every marked entry; return 0.
int delete_current();
int delete_marked();
