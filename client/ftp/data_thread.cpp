// Starting, waiting for and ending the data thread: the thread started
// with the state it needs, stopped on a failure path by shutting its
// sockets down, joined once it has posted DataDoneSem, and the main
// thread's wait for it, which keeps the transfer's watch going and ends the
// thread for the break key, a lost control connection, a data connection
// gone silent and a thread still busy after S or Q.
#include "client/ftp/data.h"

#include <functional>
#include <thread>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/ftp/control.h"
#include "client/ftp/data_internal.h"
#include "client/ftp/transfer_watch.h"
#include "platform/clock.h"
#include "platform/cp850.h"

void data_thread_start(FtpSession& s, bool receiver, TransferBlock* block)
{
    if (s.data.thread.joinable())
        data_thread_end(s);
    data_set_stop(s, false);
    s.PreliminarySem.reset();
    data_open_reset(s);
    s.data.counting = false;
    prepare_data_tls(s);
    // The thread works on this session alone; the session outlives it (it is
    // joined before the session ends).
    s.data.thread = std::thread(receiver ? Receiver : Sender, std::ref(s), block);
}

void data_thread_end(FtpSession& s)
{
    data_set_stop(s, true);
    if (s.data.thread.joinable())
        s.data.thread.join();
    release_data_tls(s);
    data_comments_flush(s);
}

void data_thread_join(FtpSession& s)
{
    if (s.data.thread.joinable())
        s.data.thread.join();
    release_data_tls(s);
    data_comments_flush(s);
}

bool data_thread_wait(FtpSession& s)
{
    uint32_t skipped_at = 0;
    bool skipped = false;
    // A data connection that moves nothing for as long as a reply may take
    // (a server gone silent on both connections) is lost too.
    uint64_t moved = s.BytesMoved;
    uint32_t moved_at = ms_count();
    for (;;) {
        if (s.DataDoneSem.wait(WATCH_POLL_MS))
            return true;
        uint32_t now = ms_count();
        // Until the connection is open its own time limit counts.
        if (!s.data.counting || s.BytesMoved != moved) {
            moved = s.BytesMoved;
            moved_at = now;
        } else if (now - moved_at >= (uint32_t)reply_limit_ms()) {
            control_message("[-]Inga data på %d sekunder; dataförbindelsen bryts"_cp, reply_limit_ms() / 1000);
            debug_log("data connection silent; ending the data thread\n");
            data_thread_end(s);
            return false;
        }
        network_break_requested(s);
        transfer_watch_tick(s);
        // The break shuts the control connection down, yet a reply that
        // came before it may still sit unread there, and then the
        // connection does not look gone: the break ends the wait itself.
        if (network_break_taken(s)) {
            debug_log("break key while the data thread waits; ending it\n");
            data_thread_end(s);
            return false;
        }
        if (control_connection_gone(s)) {
            debug_log("control connection ended while the data thread waits; ending it\n");
            data_thread_end(s);
            return false;
        }
        // After S or Q the server closes the data connection; one that was
        // never opened (or a server that ignores ABOR) is ended here.
        if (s.SkipFile && !skipped) {
            skipped = true;
            skipped_at = ms_count();
        }
        if (skipped && ms_count() - skipped_at >= (uint32_t)SKIP_GRACE_MS) {
            debug_log("data thread still busy after the abort; ending it\n");
            data_thread_end(s);
            return false;
        }
    }
}
