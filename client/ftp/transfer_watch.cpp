// The main thread's watch over a transfer (see transfer_watch.h): the keys
// of the transfer, the abort it sends, the periodic redraw, the progress
// box, and the queue of comments that the data thread leaves for the
// control window.
#include "client/ftp/transfer_watch.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "client/base/control_store.h"
#include "client/base/screen_state.h"
#include "client/base/ui_hooks.h"
#include "client/ftp/control.h"
#include "client/ftp/data.h"
#include "client/ftp/data_internal.h"
#include "platform/clock.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"

namespace {

void show_progress(FtpSession& s)
{
    if (!s.watch.block || !s.watch.block->progress || !s.data.counting)
        return;
    uint64_t moved = s.BytesMoved;
    if (s.watch.progress_shown && moved == s.watch.progress_at)
        return;
    s.watch.progress_shown = true;
    s.watch.progress_at = moved;
    ShowTransferProgress(moved, s.watch.block->expected);
}

// S or Q once the data flow: the Telnet interrupt and ABOR.  The reply the
// server gives first is read once the data thread has ended (some servers,
// vsftpd among them, answer only once the client has closed the data
// connection, which the wait for the data thread does after its grace).
void send_abort(FtpSession& s)
{
    TelnetInterrupt(s);
    std::snprintf(s.CommandBuffer, sizeof s.CommandBuffer, "ABOR\r\n");
    s.watch.abort_reply_owed = write_control_keep_session(s) == 0;
}

} // namespace

void ShowTransferProgress(uint64_t received, uint64_t expected)
{
    if (expected == 0)
        ui_status("\n      %7llu bytes mottagna      \n", (unsigned long long)received);
    else
        ui_status("\n      %7llu bytes mottagna      \n      %7llu bytes återstår        \n"_cp,
                  (unsigned long long)received,
                  (unsigned long long)(expected > received ? expected - received : 0));
}

void data_comment(FtpSession& s, const char* format, const char* detail)
{
    std::lock_guard<std::mutex> lk(s.data.comment_lock);
    if (s.data.comment_count >= DataThreadState::COMMENT_QUEUE)
        return;
    std::snprintf(s.data.comments[s.data.comment_count], DataThreadState::COMMENT_SIZE, format, detail);
    s.data.comment_count++;
}

void data_comments_flush(FtpSession& s)
{
    char taken[DataThreadState::COMMENT_QUEUE][DataThreadState::COMMENT_SIZE];
    int n;
    {
        std::lock_guard<std::mutex> lk(s.data.comment_lock);
        n = s.data.comment_count;
        for (int i = 0; i < n; i++)
            std::snprintf(taken[i], DataThreadState::COMMENT_SIZE, "%s", s.data.comments[i]);
        s.data.comment_count = 0;
    }
    // The texts carry their "[-]" already.
    for (int i = 0; i < n; i++)
        control_message("[-]%s", std::strncmp(taken[i], "[-]", 3) == 0 ? taken[i] + 3 : taken[i]);
}

void transfer_watch_start(FtpSession& s, bool keys, TransferBlock* block)
{
    s.watch = TransferWatchState{};
    s.watch.active = true;
    s.watch.keys = keys;
    s.watch.block = block;
    s.watch.last_redraw = ms_count();
}

void transfer_watch_data_phase(FtpSession& s)
{
    s.watch.data_phase = true;
}

void transfer_watch_data_done(FtpSession& s)
{
    if (!s.watch.active)
        return;
    show_progress(s);
    if (s.watch.keys)
        redraw_screen(REFRESH_ALL);
    s.watch.keys = false;
}

void transfer_watch_abort_reply(FtpSession& s)
{
    bool owed = s.watch.abort_reply_owed;
    s.watch.abort_reply_owed = false;
    // After the break key the connection is being ended: nothing is read.
    if (owed && !network_break_taken(s))
        ReadControlWatching(s, &s.SkipFile); // bounded: SkipFile is set
}

bool transfer_watch_break(FtpSession& s)
{
    if (!s.watch.active || !s.watch.keys || !s.watch.data_phase)
        return false;
    if (!kbd_take_key(BREAK_KEY))
        return false;
    s.StopBatch = 1;
    s.SkipFile = 1;
    s.watch.keys = false;
    send_abort(s);
    return true;
}

void transfer_watch_stop(FtpSession& s)
{
    s.watch = TransferWatchState{};
}

void transfer_watch_tick(FtpSession& s)
{
    data_comments_flush(s);
    if (!s.watch.active)
        return;
    show_progress(s);
    if (!s.watch.keys)
        return;
    // The break key first: keys typed before it stay queued.  Once it has
    // ended the connection, nothing more is served.
    if (network_break_requested(s)) {
        s.watch.keys = false;
        return;
    }
    // The break key may just have stopped the transfer (and sent ABOR):
    // then no key more is taken here, so a second break stays queued for
    // the wait that follows, and no second ABOR goes out.
    if (!s.watch.keys)
        return;
    int key = PeekKey();
    if (key == ' ') {
        if (ScreenMode == SCREEN_CONTROL)
            ui_transfer_screen(); // the status screen drawn afresh
        else if (ScreenMode == SCREEN_TRANSFER)
            ui_show_screen(SCREEN_CONTROL);
        redraw_screen(REFRESH_ALL);
    } else if (key == 'Q' || key == 'q') {
        s.StopBatch = 1;
        s.SkipFile = 1;
    } else if (key == 'S' || key == 's') {
        s.SkipFile = 1;
    }
    if (s.SkipFile && s.watch.data_phase) {
        // Sent once; the waits that follow serve no more keys.
        s.watch.keys = false;
        send_abort(s);
        return;
    }
    uint32_t now = ms_count();
    if (now - s.watch.last_redraw >= WATCH_REDRAW_MS) {
        s.watch.last_redraw = now;
        redraw_screen(REFRESH_ALL);
    }
}
