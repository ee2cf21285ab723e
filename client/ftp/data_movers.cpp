// The data threads: the Receiver (RETR, LIST, NLST) and the Sender
// (STOR), each opening its data connection, putting TLS on it where agreed,
// moving the data through the block's handler in large blocks and counting
// them, and posting DataDoneSem at its end.  They draw nothing and write
// nothing on the control connection: the main thread shows their progress
// and their comments.
#include "client/ftp/data.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "client/base/debug_log.h"
#include "client/ftp/data_internal.h"
#include "platform/clock.h"
#include "platform/cp850.h"
#include "platform/memory.h"

// Ends a data thread: closes its sockets, posts DataDoneSem (and
// DataReadySem after an early failure) and frees the chunk.
static void data_thread_finish(FtpSession& s, char* chunk, bool early)
{
    if (early)
        s.DataReadySem.post();
    data_close(s, DATA_CONN_SOCKET);
    data_close(s, DATA_LISTEN_SOCKET);
    DeAllocate(chunk);
    s.DataDoneSem.post();
}

// Start of both data threads: the chunk buffer, the log line and the data
// connection.  Returns the data socket, or -1 when the thread has already
// ended (both semaphores posted as the failure requires).
static int data_thread_open(FtpSession& s, const char* who, bool receiver, char** chunk)
{
    *chunk = (char*)Allocate(DATA_BLOCK);
    debug_log("%s started\n", who);
    bool early = true;
    int fd = open_data_connection(s, who, receiver, &early);
    if (fd < 0) {
        if (!data_stopping(s))
            data_open_note_failed(s);
        data_thread_finish(s, *chunk, early);
    }
    return fd;
}

// Starts the byte count and the clock of a transfer whose data now flows.
static void start_counting(FtpSession& s)
{
    s.BytesMoved = 0;
    s.TransferStart = ms_count();
    s.data.counting = true;
}

void Receiver(FtpSession& s, TransferBlock* block)
{
    char* chunk;
    int fd = data_thread_open(s, "Receiver", true, &chunk);
    if (fd < 0)
        return;
    int one = 1;
    int rc = setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    debug_log("setsockopt(KEEPALIVE) returned %d\n", rc);
    TlsLink link;
    if (!secure_data_connection(s, "Receiver", fd, &link)) {
        data_thread_finish(s, chunk, false);
        return;
    }
    start_counting(s);
    for (;;) {
        uint64_t moved = s.BytesMoved;
        uint64_t due = block->expected > moved ? block->expected - moved : 0;
        ssize_t n = link.ssl ? (ssize_t)tls_read_bulk(&link, chunk, DATA_BLOCK, due) : recv(fd, chunk, DATA_BLOCK, 0);
        // A signal in the middle of a read: on a blocking socket TLS says
        // "again" where recv says EINTR.
        if (link.ssl ? (n == TLS_WANT_READ || n == TLS_WANT_WRITE) : (n < 0 && errno == EINTR))
            continue;
        if (n < 0 && link.ssl) {
            // Data that fail their protection are not data.
            debug_log("Receiver : TLS read failed: %s\n", tls_last_error());
            data_tls_failure(s, "[-]Dataförbindelsens TLS bröts: %s"_cp, tls_last_error());
        }
        if (n < 0)
            break;
        s.BytesMoved += (uint64_t)n;
        if (block->handler(block, chunk, (int)n) != (int)n)
            break;
        if (n == 0)
            break;
    }
    tls_close(&link);
    data_thread_finish(s, chunk, false);
}

enum { SEND_QUEUE_LOW = 64 << 10 };
// After an upload over TLS: how long the server may take to close its end.
enum { SEND_TLS_DRAIN_MS = 5000 };

void Sender(FtpSession& s, TransferBlock* block)
{
    char* chunk;
    int fd = data_thread_open(s, "Sender", false, &chunk);
    if (fd < 0)
        return;
    // Little unsent data queued in the kernel: with megabytes waiting, the
    // loopback peer's receive window holds the sender back most of the time
    // and uploads run slower than with small queues.
    int lowat = SEND_QUEUE_LOW;
    setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowat, sizeof lowat);
    TlsLink link;
    if (!secure_data_connection(s, "Sender", fd, &link)) {
        data_thread_finish(s, chunk, false);
        return;
    }
    // Data flows only once the server has accepted the transfer command.
    while (!s.PreliminarySem.wait(100)) {
        if (data_stopping(s)) {
            tls_free(&link);
            data_thread_finish(s, chunk, false);
            return;
        }
    }
    bool whole = false;
    start_counting(s);
    for (;;) {
        int n = block->handler(block, chunk, DATA_BLOCK);
        if (n < 0)
            break;
        int sent = 0;
        if (link.ssl && n > 0) {
            if (tls_write(&link, chunk, (std::size_t)n, 0) == n) {
                sent = n;
            } else {
                debug_log("Sender : TLS write failed: %s\n", tls_last_error());
                data_tls_failure(s, "[-]Dataförbindelsens TLS bröts: %s"_cp, tls_last_error());
            }
        }
        while (!link.ssl && sent < n) {
            ssize_t w = send(fd, chunk + sent, (std::size_t)(n - sent), MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            sent += (int)w;
        }
        s.BytesMoved += (uint64_t)n;
        if (sent != n)
            break;
        if (n == 0) {
            whole = true;
            break;
        }
    }
    // The end of an upload over TLS is its close_notify; a broken one just
    // ends.
    if (whole)
        tls_close_sending(&link, SEND_TLS_DRAIN_MS);
    else
        tls_free(&link);
    data_thread_finish(s, chunk, false);
}
