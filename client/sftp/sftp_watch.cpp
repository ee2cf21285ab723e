// The keys, redraws and progress box of a running SFTP transfer (see
// sftp_watch.h).
#include "client/sftp/sftp_watch.h"

#include "client/base/screen_state.h"
#include "client/base/ui_hooks.h"
#include "client/sftp/sftp_link.h"
#include "client/vfs/vfs.h"
#include "platform/clock.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"

namespace {

void show_progress(SftpWatch& w)
{
    if (!w.block || !w.block->progress)
        return;
    uint64_t moved = w.counters->BytesMoved;
    // The first call draws even when nothing has moved, as progress_shown is still false; after
    // that only a changed count draws again.
    if (w.progress_shown && moved == w.progress_at)
        return;
    w.progress_shown = true;
    w.progress_at = moved;
    // With an expected size of 0 only the moved count is shown. Otherwise the remainder stops at
    // 0, since 100 expected less 120 moved would wrap in unsigned arithmetic.
    uint64_t expected = w.block->expected;
    if (expected == 0)
        ui_status("\n      %7llu bytes mottagna      \n", (unsigned long long)moved);
    else
        ui_status("\n      %7llu bytes mottagna      \n      %7llu bytes återstår        \n"_cp,
                  (unsigned long long)moved, (unsigned long long)(expected > moved ? expected - moved : 0));
}

} // namespace

void sftp_watch_start(SftpWatch& w, SftpLink& l, TransferCounters& c, bool keys, TransferBlock* block)
{
    w = SftpWatch{};
    w.link = &l;
    w.counters = &c;
    w.keys = keys;
    w.block = block;
    w.last_look = ms_count();
    w.last_redraw = w.last_look;
}

void sftp_watch_tick(SftpWatch& w)
{
    uint32_t now = ms_count();
    // Unsigned subtraction stays right when the clock wraps: last_look 0xFFFFFFF6 and now 10 give
    // 20, so the look is due.
    if (now - w.last_look < WATCH_LOOK_MS)
        return;
    w.last_look = now;
    show_progress(w);
    if (!w.keys)
        return;
    // The break key first: keys typed before it stay queued.
    if (link_break_requested(*w.link))
        return;
    int key = PeekKey();
    if (key == ' ') {
        if (ScreenMode == SCREEN_CONTROL)
            ui_transfer_screen();
        else if (ScreenMode == SCREEN_TRANSFER)
            ui_show_screen(SCREEN_CONTROL);
        redraw_screen(REFRESH_ALL);
    } else if (key == 'Q' || key == 'q') {
        // Q raises SkipFile too, so the running file is given up with the batch; only flags are
        // set here.
        w.counters->StopBatch = 1;
        w.counters->SkipFile = 1;
    } else if (key == 'S' || key == 's') {
        w.counters->SkipFile = 1;
    }
    if (now - w.last_redraw >= WATCH_REDRAW_MS) {
        w.last_redraw = now;
        redraw_screen(REFRESH_ALL);
    }
}

void sftp_watch_stop(SftpWatch& w)
{
    // A watch that was never started has no counters for show_progress to read.
    if (!w.counters)
        return;
    show_progress(w);
    if (w.keys)
        redraw_screen(REFRESH_ALL);
    // A later tick then serves no keys and a second stop does not redraw.
    w.keys = false;
}
