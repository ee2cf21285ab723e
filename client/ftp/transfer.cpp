// The hand-over sequence of a data transfer (see transfer.h).
#include "client/ftp/transfer.h"

#include "client/ftp/control.h"
#include "client/ftp/session.h"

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

// Ends a started data thread on a failure path and fills the outcome.
static TransferOutcome failed(bool started, int status, int reply)
{
    if (started)
        data_thread_end();
    return TransferOutcome{status, reply, false};
}

TransferOutcome transfer_run(const TransferPlan* plan)
{
    DataReadySem.reset();
    DataDoneSem.reset();
    bool started = false;
    if (!prepare_data_connection(plan, &started))
        return failed(started, TRANSFER_NO_DATA, RESULT_NO_CONNECTION);
    if (plan->before_command && plan->before_command(plan->context) != 0)
        return failed(started, TRANSFER_DECLINED, 0);
    if (set_command(plan->verb, plan->arg) != 0 || WriteControlConnection() != 0)
        return failed(started, TRANSFER_NOT_SENT, RESULT_NO_CONNECTION);
    if (PasvMode) {
        data_thread_start(plan->receiver, plan->block);
        started = true;
    }
    int reply = ReadControlConnection();
    if (reply != 1)
        return failed(started, TRANSFER_REFUSED, reply);
    if (plan->monitor)
        transfer_monitor_start();
    bool ended = data_thread_wait();
    transfer_monitor_join();
    data_thread_join();
    return TransferOutcome{TRANSFER_DONE, ReadControlConnection(), ended};
}
