// The file operations that the panel commands start: transfers and views of
// the cursor entry or of the marked entries, whole trees of folders among
// them, deletes, and the comparison of the two panels, each on the panels'
// back ends (vfs_panels.h).
#pragma once
#include "client/records/dirlist.h"
#include "client/vfs/vfs.h"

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

// Whole folders (tree_copy.cpp, tree_delete.cpp; the rules of the walk in
// tree_walk.h).  Whether the selection of list (the marked entries, or the
// cursor entry when none is marked) holds a folder.
bool selection_has_folder(const DirList* list);
// Transfers the selection of the remote (download) or local (upload) panel
// into the other panel's folder, each folder as a whole tree, after a scan
// that Esc or Ctrl-C ends with nothing transferred.  0 when a file came
// whole, -1 when none did, TREE_NOT_STARTED when the scan ended the command
// (cancelled, the session lost, nothing to transfer).
enum { TREE_NOT_STARTED = -2 };
int download_tree();
int upload_tree();
// Deletes the selection of side's panel, each folder with all it holds,
// after one question that names the numbers of files and folders.  0 when
// everything went, -1 when something stayed (a failure, Q, the session
// lost), TREE_NOT_STARTED when nothing was tried (the scan cancelled or
// lost, nothing found, the question declined).
int delete_tree(Vfs& side);

// Compares the two panels' folders (compare.cpp): every mark cleared, then
// the files each side has that the other lacks, whose size differs or
// whose date and time is later than the other's, and the folders the other
// lacks, marked.  The numbers marked on each side; -1 (nothing done) when
// the remote panel shows no folder.
int compare_panels(int* remote_marked, int* local_marked);
// The same on two lists whose years count from a_base and b_base.
void compare_lists(DirList* a, int a_base, DirList* b, int b_base, int* a_marked, int* b_marked);
