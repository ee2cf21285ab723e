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
#include "client/ftp/control.h"
#include "client/ftp/data.h"
#include "client/ftp/data_internal.h"
#include "client/ftp/engine_hooks.h"
#include "client/ui/dialogs.h"
#include "platform/clock.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"

namespace {

// Main thread only.
struct Watch {
    bool active = false;
    bool keys = false;        // S, Q and Space served, redraws due
    bool data_phase = false;  // S and Q send the abort
    TransferBlock* block = nullptr;
    bool progress_shown = false;
    uint64_t progress_at = 0; // the count the box shows
    uint32_t last_redraw = 0;
    bool abort_reply_owed = false; // ABOR sent, its first reply not read
};
Watch watch;

// The comments of the data thread, appended in order by the main thread.
enum { COMMENT_QUEUE = 8, COMMENT_SIZE = 512 };
std::mutex comment_lock;
char comments[COMMENT_QUEUE][COMMENT_SIZE];
int comment_count = 0;

void show_progress()
{
    if (!watch.block || !watch.block->progress || !data_counting)
        return;
    uint64_t moved = BytesMoved;
    if (watch.progress_shown && moved == watch.progress_at)
        return;
    watch.progress_shown = true;
    watch.progress_at = moved;
    ShowTransferProgress(moved, watch.block->expected);
}

// S or Q once the data flow: the Telnet interrupt and ABOR.  The reply the
// server gives first is read once the data thread has ended (some servers,
// vsftpd among them, answer only once the client has closed the data
// connection, which the wait for the data thread does after its grace).
void send_abort()
{
    TelnetInterrupt();
    std::snprintf(CommandBuffer, sizeof CommandBuffer, "ABOR\r\n");
    watch.abort_reply_owed = write_control_keep_session() == 0;
}

} // namespace

void ShowTransferProgress(uint64_t received, uint64_t expected)
{
    if (expected == 0)
        StatusBox("\n      %7llu bytes mottagna      \n", (unsigned long long)received);
    else
        StatusBox("\n      %7llu bytes mottagna      \n      %7llu bytes återstår        \n"_cp,
                  (unsigned long long)received,
                  (unsigned long long)(expected > received ? expected - received : 0));
}

void data_comment(const char* format, const char* detail)
{
    std::lock_guard<std::mutex> lk(comment_lock);
    if (comment_count >= COMMENT_QUEUE)
        return;
    std::snprintf(comments[comment_count], COMMENT_SIZE, format, detail);
    comment_count++;
}

void data_comments_flush()
{
    char taken[COMMENT_QUEUE][COMMENT_SIZE];
    int n;
    {
        std::lock_guard<std::mutex> lk(comment_lock);
        n = comment_count;
        for (int i = 0; i < n; i++)
            std::snprintf(taken[i], COMMENT_SIZE, "%s", comments[i]);
        comment_count = 0;
    }
    // The texts carry their "[-]" already.
    for (int i = 0; i < n; i++)
        control_message("[-]%s", std::strncmp(taken[i], "[-]", 3) == 0 ? taken[i] + 3 : taken[i]);
}

void transfer_watch_start(bool keys, TransferBlock* block)
{
    watch = Watch{};
    watch.active = true;
    watch.keys = keys;
    watch.block = block;
    watch.last_redraw = ms_count();
}

void transfer_watch_data_phase()
{
    watch.data_phase = true;
}

void transfer_watch_data_done()
{
    if (!watch.active)
        return;
    show_progress();
    if (watch.keys)
        redraw_screen(REFRESH_ALL);
    watch.keys = false;
}

void transfer_watch_abort_reply()
{
    bool owed = watch.abort_reply_owed;
    watch.abort_reply_owed = false;
    // After the break key the connection is being ended: nothing is read.
    if (owed && !network_break_taken())
        ReadControlWatching(&SkipFile); // bounded: SkipFile is set
}

bool transfer_watch_break()
{
    if (!watch.active || !watch.keys || !watch.data_phase)
        return false;
    if (!kbd_take_key(BREAK_KEY))
        return false;
    StopBatch = 1;
    SkipFile = 1;
    watch.keys = false;
    send_abort();
    return true;
}

void transfer_watch_stop()
{
    watch = Watch{};
}

void transfer_watch_tick()
{
    data_comments_flush();
    if (!watch.active)
        return;
    show_progress();
    if (!watch.keys)
        return;
    // The break key first: keys typed before it stay queued.  Once it has
    // ended the connection, nothing more is served.
    if (network_break_requested()) {
        watch.keys = false;
        return;
    }
    int key = PeekKey();
    if (key == ' ') {
        if (ScreenMode == SCREEN_CONTROL)
            engine_show_transfer_screen(); // the status screen drawn afresh
        else if (ScreenMode == SCREEN_TRANSFER)
            ScreenMode = SCREEN_CONTROL;
        redraw_screen(REFRESH_ALL);
    } else if (key == 'Q' || key == 'q') {
        StopBatch = 1;
        SkipFile = 1;
    } else if (key == 'S' || key == 's') {
        SkipFile = 1;
    }
    if (SkipFile && watch.data_phase) {
        // Sent once; the waits that follow serve no more keys.
        watch.keys = false;
        send_abort();
        return;
    }
    uint32_t now = ms_count();
    if (now - watch.last_redraw >= WATCH_REDRAW_MS) {
        watch.last_redraw = now;
        redraw_screen(REFRESH_ALL);
    }
}
