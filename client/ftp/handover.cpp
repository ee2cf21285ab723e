// The hand-over sequence of a data transfer (see transfer.h).
#include "client/ftp/handover.h"

#include "client/base/control_store.h"
#include "client/ftp/control.h"
#include "client/ftp/session.h"
#include "client/ftp/transfer_watch.h"
#include "platform/cp850.h"

// A reply of the control connection could not be read: the connection is
// gone (closed or reset by the server, or shut down after a time-out or the
// break key).  The session ends at once, so that the panels show it and the
// caller's next step does not take the dead connection for a live one.
static void control_lost(FtpSession& s)
{
    if (!s.Connected && s.ControlSocket < 0)
        return;
    control_message("[-]Förbindelsen med värddatorn är bruten"_cp);
    CloseControlConnection(s);
}

// Prepares the data connection.  Passive: PASV (the thread starts later).
// Active: the data thread first, then PORT, whose refusal is left to the
// transfer command's reply; only a lost connection stops here.  The reply
// class that ended it, or 0 when prepared.
static int prepare_data_connection(FtpSession& s, const TransferPlan* plan, bool* started)
{
    if (s.PasvMode)
        switch (SendPasv(s)) {
        case RESULT_COMPLETE:
            return 0;
        case RESULT_FAILED:
            return RESULT_FAILED; // the reply was lost with the connection
        default:
            return RESULT_NO_CONNECTION;
        }
    data_thread_start(s, plan->receiver, plan->block);
    *started = true;
    while (!s.DataReadySem.wait(WATCH_POLL_MS))
        transfer_watch_tick(s);
    int rc = SendPort(s);
    return rc == RESULT_NO_CONNECTION || rc == RESULT_FAILED ? rc : 0;
}

// Ends a started data thread and the watch on a failure path and fills the
// outcome; a reply that could not be read ends the session too.
static TransferOutcome failed(FtpSession& s, bool started, int status, int reply)
{
    if (started)
        data_thread_end(s);
    transfer_watch_stop(s);
    if (reply == RESULT_FAILED)
        control_lost(s);
    return TransferOutcome{status, reply, false, data_tls_failed(s)};
}

TransferOutcome transfer_run(FtpSession& s, const TransferPlan* plan)
{
    s.DataReadySem.reset();
    s.DataDoneSem.reset();
    bool started = false;
    // The watch starts first, so that S, Q and Space count from the moment
    // the transfer begins, while the data connection opens too.
    transfer_watch_start(s, plan->monitor, plan->block);
    if (int prepared = prepare_data_connection(s, plan, &started); prepared != 0)
        return failed(s, started, TRANSFER_NO_DATA, prepared);
    if (plan->before_command && plan->before_command(plan->context) != 0)
        return failed(s, started, TRANSFER_DECLINED, 0);
    if (set_command(s, plan->verb, plan->arg) != 0 || WriteControlConnection(s) != 0)
        return failed(s, started, TRANSFER_NOT_SENT, RESULT_NO_CONNECTION);
    if (s.PasvMode) {
        data_thread_start(s, plan->receiver, plan->block);
        started = true;
    }
    int reply = ReadControlWatching(s, &s.SkipFile);
    if (reply != RESULT_PRELIMINARY)
        return failed(s, started, TRANSFER_REFUSED, reply);
    transfer_watch_data_phase(s);
    // A data connection that never opened moved nothing, whatever the
    // server says about it afterwards.
    bool ended = data_thread_wait(s) && !data_open_failed(s);
    data_thread_join(s);
    transfer_watch_data_done(s);
    transfer_watch_abort_reply(s);
    transfer_watch_stop(s);
    if (data_open_timed_out(s))
        control_message("[-]Dataförbindelsen öppnades inte inom %d sekunder"_cp, DATA_OPEN_TIMEOUT_MS / 1000);
    // After an abort or a data connection that never opened, the server
    // owes a reply it may never send: that wait is short.
    static const std::atomic<int> hurry{1};
    bool short_wait = s.SkipFile || data_open_timed_out(s) || !ended;
    // After the break key the connection is being ended: a reply still
    // unread in it is not taken for the transfer's verdict.
    int final_reply = network_break_taken(s) ? RESULT_FAILED
                      : short_wait          ? ReadControlWatching(s, &hurry)
                                            : ReadControlConnection(s);
    if (final_reply == RESULT_FAILED)
        control_lost(s);
    return TransferOutcome{TRANSFER_DONE, final_reply, ended, data_tls_failed(s)};
}
