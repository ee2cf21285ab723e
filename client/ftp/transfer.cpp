// The hand-over sequence of a data transfer (see transfer.h).
#include "client/ftp/transfer.h"

#include "client/frame/control_store.h"
#include "client/ftp/control.h"
#include "client/ftp/session.h"
#include "platform/cp850.h"

// Prepares the data connection.  Passive: PASV (the thread starts later).
// Active: the data thread first, then PORT, whose refusal is left to the
// transfer command's reply; only a lost connection stops here.
static bool prepare_data_connection(const TransferPlan* plan, bool* started)
{
    if (PasvMode)
        return SendPasv() == 2;
    data_thread_start(plan->receiver, plan->block);
    *started = true;
    DataReadySem.wait();
    int rc = SendPort();
    return rc != RESULT_NO_CONNECTION && rc != RESULT_FAILED;
}

// Ends a started data thread and the monitor on a failure path and fills
// the outcome.
static TransferOutcome failed(const TransferPlan* plan, bool started, int status, int reply)
{
    if (started)
        data_thread_end();
    if (plan->monitor)
        transfer_monitor_stop();
    return TransferOutcome{status, reply, false, data_tls_failed()};
}

TransferOutcome transfer_run(const TransferPlan* plan)
{
    DataReadySem.reset();
    DataDoneSem.reset();
    bool started = false;
    // The monitor starts first, so that S, Q and Space count from the
    // moment the transfer begins, while the data connection opens too.
    if (plan->monitor)
        transfer_monitor_start();
    if (!prepare_data_connection(plan, &started))
        return failed(plan, started, TRANSFER_NO_DATA, RESULT_NO_CONNECTION);
    if (plan->before_command && plan->before_command(plan->context) != 0)
        return failed(plan, started, TRANSFER_DECLINED, 0);
    if (set_command(plan->verb, plan->arg) != 0 || WriteControlConnection() != 0)
        return failed(plan, started, TRANSFER_NOT_SENT, RESULT_NO_CONNECTION);
    if (PasvMode) {
        data_thread_start(plan->receiver, plan->block);
        started = true;
    }
    int reply = ReadControlWatching(&SkipFile);
    if (reply != 1)
        return failed(plan, started, TRANSFER_REFUSED, reply);
    if (plan->monitor)
        transfer_monitor_data_phase();
    bool ended = data_thread_wait();
    transfer_monitor_join();
    data_thread_join();
    if (data_open_timed_out())
        control_message("[-]Dataförbindelsen öppnades inte inom %d sekunder"_cp, DATA_OPEN_TIMEOUT_MS / 1000);
    // After an abort or a data connection that never opened, the server
    // owes a reply it may never send: that wait is short.
    static const std::atomic<int> hurry{1};
    bool short_wait = SkipFile || data_open_timed_out() || !ended;
    int final_reply = short_wait ? ReadControlWatching(&hurry) : ReadControlConnection();
    return TransferOutcome{TRANSFER_DONE, final_reply, ended, data_tls_failed()};
}
