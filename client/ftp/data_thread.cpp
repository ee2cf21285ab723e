// Starting, waiting for and ending the data thread: the thread started
// with the state it needs, stopped on a failure path by shutting its
// sockets down, joined once it has posted DataDoneSem, and the main
// thread's wait for it, which keeps the transfer's watch going and ends the
// thread for the break key, a lost control connection, a data connection
// gone silent and a thread still busy after S or Q.
#include "client/ftp/data.h"

#include <thread>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/ftp/control.h"
#include "client/ftp/data_internal.h"
#include "client/ftp/transfer_watch.h"
#include "platform/clock.h"
#include "platform/cp850.h"

static std::thread data_thread;

void data_thread_start(bool receiver, TransferBlock* block)
{
    if (data_thread.joinable())
        data_thread_end();
    data_set_stop(false);
    PreliminarySem.reset();
    data_open_reset();
    data_counting = false;
    prepare_data_tls();
    data_thread = std::thread(receiver ? Receiver : Sender, block);
}

void data_thread_end()
{
    data_set_stop(true);
    if (data_thread.joinable())
        data_thread.join();
    release_data_tls();
    data_comments_flush();
}

void data_thread_join()
{
    if (data_thread.joinable())
        data_thread.join();
    release_data_tls();
    data_comments_flush();
}

bool data_thread_wait()
{
    uint32_t skipped_at = 0;
    bool skipped = false;
    // A data connection that moves nothing for as long as a reply may take
    // (a server gone silent on both connections) is lost too.
    uint64_t moved = BytesMoved;
    uint32_t moved_at = ms_count();
    for (;;) {
        if (DataDoneSem.wait(WATCH_POLL_MS))
            return true;
        uint32_t now = ms_count();
        // Until the connection is open its own time limit counts.
        if (!data_counting || BytesMoved != moved) {
            moved = BytesMoved;
            moved_at = now;
        } else if (now - moved_at >= (uint32_t)reply_limit_ms()) {
            control_message("[-]Inga data på %d sekunder; dataförbindelsen bryts"_cp, reply_limit_ms() / 1000);
            debug_log("data connection silent; ending the data thread\n");
            data_thread_end();
            return false;
        }
        network_break_requested();
        transfer_watch_tick();
        // The break shuts the control connection down, yet a reply that
        // came before it may still sit unread there, and then the
        // connection does not look gone: the break ends the wait itself.
        if (network_break_taken()) {
            debug_log("break key while the data thread waits; ending it\n");
            data_thread_end();
            return false;
        }
        if (control_connection_gone()) {
            debug_log("control connection ended while the data thread waits; ending it\n");
            data_thread_end();
            return false;
        }
        // After S or Q the server closes the data connection; one that was
        // never opened (or a server that ignores ABOR) is ended here.
        if (SkipFile && !skipped) {
            skipped = true;
            skipped_at = ms_count();
        }
        if (skipped && ms_count() - skipped_at >= (uint32_t)SKIP_GRACE_MS) {
            debug_log("data thread still busy after the abort; ending it\n");
            data_thread_end();
            return false;
        }
    }
}
