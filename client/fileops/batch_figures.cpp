// The transfer statistics around the files of a command (see
// batch_figures.h).
#include "client/fileops/batch_figures.h"

#include <cstdio>

#include "client/base/control_store.h"
#include "client/base/screen_state.h"
#include "client/fileops/copy.h"
#include "client/fileops/transfer_stats.h"
#include "platform/clock.h"
#include "platform/cp850.h"

void begin_file_figures(Vfs& s, const FileEntry* e)
{
    std::snprintf(transfer_stats().CurrentName, sizeof transfer_stats().CurrentName, "%s", e->name);
    transfer_stats().CurrentSize = e->size;
    transfer_stats().Mover = &s;
    s.counters().BytesMoved = 0;
    transfer_stats().ResumedBytes = 0;
}

void begin_batch_figures(Vfs& s, uint32_t files, uint64_t bytes)
{
    transfer_stats().FilesTotal = files;
    transfer_stats().BatchBytes = bytes;
    transfer_stats().BatchDoneBytes = 0;
    transfer_stats().BatchResumedBytes = 0;
    transfer_stats().FilesDone = 0;
    transfer_stats().FilesFailed = 0;
    transfer_stats().BatchStopped = false;
    transfer_stats().BatchStart = ms_count();
    s.counters().StopBatch = 0;
}

void count_file(int rc)
{
    if (rc == 0)
        transfer_stats().FilesDone++;
    else
        transfer_stats().FilesFailed++;
}

int copy_counted(Vfs& from, Vfs& to, const FileEntry* e)
{
    Vfs& s = moving_side(from, to);
    bool download = to.can(VFS_FILE_SIDE);
    begin_file_figures(s, e);
    int rc = copy_file(from, to, e);
    count_file(rc);
    transfer_stats().LastRedraw = 0;
    redraw_screen(REFRESH_ALL);
    uint64_t resumed = download ? transfer_stats().ResumedBytes.load() : 0;
    uint64_t wanted = e->size > resumed ? e->size - resumed : 0;
    // A whole file counts as listed; a file that did not come whole counts
    // only what really moved.
    uint64_t moved = s.counters().BytesMoved;
    transfer_stats().BatchDoneBytes += rc == 0 || moved > wanted ? wanted : moved;
    transfer_stats().BatchResumedBytes += resumed;
    return rc;
}

// A batch has drawn its final figures after its last file already; drawing
// again once the batch sums include that file would count it twice.  Q
// sets StopBatch during the file it stopped, and nothing clears it before
// this point.
void end_transfers(Vfs& s, bool final_figures)
{
    transfer_stats().BatchStopped = s.counters().StopBatch != 0;
    if (final_figures) {
        transfer_stats().LastRedraw = 0;
        redraw_screen(REFRESH_ALL);
    }
    char outcome[64];
    transfer_outcome_text(outcome, sizeof outcome);
    // The average over the whole command, from its milliseconds: the bytes
    // of the finished files of a batch, or the one file's bytes moved.
    uint64_t moved = final_figures ? s.counters().BytesMoved.load() : transfer_stats().BatchDoneBytes.load();
    uint64_t speed = bytes_per_second(moved, ms_count() - transfer_stats().BatchStart.load());
    control_message("[-]%s; medelhastighet %llu bytes/sek"_cp, outcome, (unsigned long long)speed);
    // The command is over: no back end moves a file any more (a later
    // redraw of the status screen reads the remote panel's figures).
    transfer_stats().Mover = nullptr;
}

void show_control_window()
{
    ScreenMode = SCREEN_CONTROL;
    redraw_screen(REFRESH_ALL);
}
