// The transfer statistics around the files of a command, shared by the
// single, batch and tree transfers: the figures of the file about to move,
// of a whole batch, the counting of each file tried, and the closing
// comment with the average speed.
#pragma once
#include <cstdint>

#include "client/records/dirlist.h"
#include "client/vfs/vfs.h"

// Figures of the file about to move (s moves it).
void begin_file_figures(Vfs& s, const FileEntry* e);
// Figures of a batch of files files of bytes bytes in all, starting now:
// nothing done, nothing failed, no stop.
void begin_batch_figures(Vfs& s, uint32_t files, uint64_t bytes);
// Counts the file just tried: transferred whole (rc 0), or not.
void count_file(int rc);
// One file of a batch: its figures, the copy (copy_file), its count, the
// figures drawn, and the bytes it adds to the batch's.  copy_file's result.
int copy_counted(Vfs& from, Vfs& to, const FileEntry* e);
// The end of a single or batch command: the outcome and the average speed
// as a comment, after the final figures of a single file (final_figures).
void end_transfers(Vfs& s, bool final_figures);
// The control window shown while a command runs.
void show_control_window();
