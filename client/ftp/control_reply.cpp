// The reply reader of the control connection: it reads through a bounded
// input buffer (bytes after a reply stay there for the next read), cuts the
// stream into lines, stores every line in the control window and the debug
// log, hands each line to the caller that wants them, and ends at the line
// that carries the reply's code.  The time limits of a reply and the break
// key are watched while it waits.
#include "client/ftp/control.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/ftp/control_internal.h"
#include "client/ftp/data.h"
#include "client/ftp/transfer_watch.h"
#include "platform/clock.h"
#include "platform/cp850.h"

// How long a reply may take to come, and how long after the user asked to
// abort; tests shorten them.  A silent server must never hold the client.
// Process-wide: the same limits hold for every session.
static int reply_timeout_ms = REPLY_TIMEOUT_MS;
static int abort_grace_ms = ABORT_GRACE_MS;

int reply_limit_ms()
{
    return reply_timeout_ms;
}

void set_reply_timeouts(int reply_ms, int grace_ms)
{
    reply_timeout_ms = reply_ms > 0 ? reply_ms : REPLY_TIMEOUT_MS;
    abort_grace_ms = grace_ms > 0 ? grace_ms : ABORT_GRACE_MS;
}

void reply_input_reset(FtpSession& s)
{
    s.reader.start = s.reader.end = 0;
    s.reader.eof = false;
    s.reader.last_line_end = 0;
}

bool reply_input_has_text(FtpSession& s)
{
    for (std::size_t i = s.reader.start; i < s.reader.end; i++)
        if (s.reader.input[i] != '\r' && s.reader.input[i] != '\n')
            return true;
    return false;
}

bool reply_input_ended(FtpSession& s)
{
    return s.reader.eof;
}

void reply_input_exact(FtpSession& s, bool on)
{
    s.reader.exact = on;
}

// The reply being read begins: its limits count for the whole reply, so a
// server that keeps sending lines (an endless "220-" reply) or bytes
// without a line end cannot hold the client either.
static void reply_begins(FtpSession& s)
{
    s.reader.reply_start = ms_count();
    s.reader.flagged = false;
}

// Waits until the control socket has a byte to read.  0 when it has, -1 when
// the reply's time ran out: reply_timeout_ms in all, or abort_grace_ms once
// the watched flag is set.  The break key (and, during a transfer, the
// transfer's own keys and screen) is looked after every 100 ms, also while
// bytes keep coming.
static int wait_readable(FtpSession& s)
{
    for (;;) {
        uint32_t now = ms_count();
        if (now - s.reader.break_looked >= 100) {
            s.reader.break_looked = now;
            // The break shuts the socket down: it reads as readable at
            // once and the read that follows fails as on a lost connection.
            network_break_requested(s);
            transfer_watch_tick(s);
        }
        const std::atomic<int>* flag = s.reader.watched_flag;
        if (!s.reader.flagged && flag && flag->load()) {
            s.reader.flagged = true;
            s.reader.flagged_at = now;
        }
        if (now - s.reader.reply_start >= (uint32_t)reply_timeout_ms)
            return -1;
        if (s.reader.flagged && now - s.reader.flagged_at >= (uint32_t)abort_grace_ms)
            return -1;
        if (s.tls.ssl && tls_pending(&s.tls))
            return 0;
        pollfd p{s.ControlSocket, POLLIN, 0};
        int rc = poll(&p, 1, 100);
        if (rc > 0)
            return 0;
        if (rc < 0 && errno != EINTR)
            return 0; // let recv report the error
    }
}

// The server did not answer in time: the connection is shut down (not
// closed: the descriptor stays the session's until it lets it go), so the
// next exchange fails and takes the lost-connection path.
static void reply_timed_out(FtpSession& s)
{
    control_message("[-]Värddatorn svarar inte; förbindelsen bryts"_cp);
    debug_log("no reply in time; shutting the control connection down\n");
    shutdown(s.ControlSocket, SHUT_RDWR);
}

// Takes what the connection has into the empty input buffer; wait says
// whether to wait for it (within the reply's limits).  1 bytes came (or a
// TLS record that held none: try again), 0 nothing yet (without waiting),
// -1 the end of the stream, a receive error or a reply that did not come in
// time.
static int fill_input(FtpSession& s, bool wait)
{
    if (s.reader.eof)
        return -1;
    if (wait && wait_readable(s) != 0) {
        reply_timed_out(s);
        return -1;
    }
    s.reader.start = s.reader.end = 0;
    if (s.tls.ssl) {
        long got = tls_read(&s.tls, s.reader.input, sizeof s.reader.input);
        if (got == TLS_WANT_READ || got == TLS_WANT_WRITE)
            return wait ? 1 : 0;
        if (got < 0)
            debug_log("TLS read on the control connection failed: %s\n", tls_last_error());
        if (got == 0)
            s.reader.eof = true;
        if (got <= 0)
            return -1;
        s.reader.end = (std::size_t)got;
        return 1;
    }
    ssize_t n;
    if (s.reader.exact) {
        // Up to the first line end only: what follows belongs to the TLS
        // handshake and must stay in the socket.
        n = recv(s.ControlSocket, s.reader.input, sizeof s.reader.input, MSG_PEEK | (wait ? 0 : MSG_DONTWAIT));
        if (n > 0) {
            const void* lf = std::memchr(s.reader.input, '\n', (std::size_t)n);
            std::size_t take = lf ? (std::size_t)((const char*)lf - s.reader.input) + 1 : (std::size_t)n;
            n = recv(s.ControlSocket, s.reader.input, take, MSG_DONTWAIT);
        }
    } else {
        n = recv(s.ControlSocket, s.reader.input, sizeof s.reader.input, wait ? 0 : MSG_DONTWAIT);
    }
    if (n < 0 && errno == EINTR)
        return 1;
    if (n < 0 && !wait && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    if (n == 0)
        s.reader.eof = true;
    if (n <= 0)
        return -1;
    s.reader.end = (std::size_t)n;
    return 1;
}

// Reads one line into ReplyBuffer: empty lines are skipped, a line longer
// than the buffer is cut and the rest of it dropped.  0, or -1 on a receive
// error, the end of the stream or a reply that did not come in time.
static int read_line(FtpSession& s)
{
    std::size_t len = 0;
    for (;;) {
        if (s.reader.start == s.reader.end) {
            if (fill_input(s, true) < 0)
                return -1;
            continue;
        }
        char c = s.reader.input[s.reader.start++];
        if (c == '\r' || c == '\n') {
            if (len == 0)
                continue;
            s.reader.last_line_end = c;
            break;
        }
        if (len < sizeof s.ReplyBuffer - 1)
            s.ReplyBuffer[len++] = c;
    }
    s.ReplyBuffer[len] = 0;
    return 0;
}

int read_reply(FtpSession& s, ReplyLineHandler on_line, void* context)
{
    debug_log("ReadControlConnection\n");
    reply_begins(s);
    for (;;) {
        if (s.ControlSocket < 0 || read_line(s) != 0) {
            s.ReplyBuffer[0] = 0;
            return RESULT_FAILED;
        }
        add_control_line(s.ReplyBuffer);
        debug_log("ReadControlConnection: received [%s]\n", s.ReplyBuffer);
        if (on_line)
            on_line(s.ReplyBuffer, context);
        // A reply ends with a line that begins with its code; a line that
        // does not begin with a digit (a continuation, or text a server
        // should not send) belongs to the reply still being read.
        bool more = s.ReplyBuffer[0] == ' ' || (std::strlen(s.ReplyBuffer) >= 4 && s.ReplyBuffer[3] == '-') ||
                    s.ReplyBuffer[0] < '0' || s.ReplyBuffer[0] > '9';
        if (!more) {
            int result = s.ReplyBuffer[0] - '0';
            if (result == RESULT_TRANSIENT || result == RESULT_PERMANENT) {
                std::size_t len = strnlen(s.ReplyBuffer, sizeof s.last_refusal - 1);
                std::memcpy(s.last_refusal, s.ReplyBuffer, len);
                s.last_refusal[len] = 0;
            }
            if (result == RESULT_PRELIMINARY)
                s.PreliminarySem.post(); // the server is ready for the data
            return result;
        }
    }
}

int ReadControlConnection(FtpSession& s)
{
    return read_reply(s, nullptr, nullptr);
}

int ReadControlWatching(FtpSession& s, const std::atomic<int>* flag)
{
    s.reader.watched_flag = flag;
    int rc = ReadControlConnection(s);
    s.reader.watched_flag = nullptr;
    return rc;
}

bool control_input_waiting(FtpSession& s)
{
    if (s.ControlSocket < 0)
        return false;
    if (reply_input_has_text(s))
        return true;
    // Line ends left over from the last reply are skipped by the next line
    // anyway; the buffer is made free for what the socket holds.
    if (s.reader.start < s.reader.end)
        s.reader.last_line_end = s.reader.input[s.reader.end - 1];
    s.reader.start = s.reader.end = 0;
    if (!s.reader.eof) {
        pollfd p{s.ControlSocket, POLLIN, 0};
        bool ready = (s.tls.ssl && tls_pending(&s.tls)) || poll(&p, 1, 0) > 0;
        if (ready)
            fill_input(s, false);
    }
    return reply_input_has_text(s);
}

void take_line_end(FtpSession& s, int wait_ms)
{
    // The LF may have come with the reply, or may still be on its way.
    while (s.reader.start < s.reader.end && s.reader.input[s.reader.start] == '\n') {
        s.reader.start++;
        s.reader.last_line_end = '\n';
    }
    if (s.reader.start < s.reader.end)
        debug_log("%d bytes before the TLS handshake dropped\n", (int)(s.reader.end - s.reader.start));
    s.reader.start = s.reader.end = 0;
    if (s.reader.last_line_end != '\r')
        return;
    pollfd p{s.ControlSocket, POLLIN, 0};
    char c;
    if (poll(&p, 1, wait_ms) > 0 && recv(s.ControlSocket, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 1 && c == '\n')
        recv(s.ControlSocket, &c, 1, MSG_DONTWAIT);
    s.reader.last_line_end = '\n';
}
