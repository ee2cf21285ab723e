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

// What came from the connection and was not yet cut into lines: bytes
// [input_start, input_end) of input.  Refilled only once it is empty, so a
// reply's lines never wait behind a full buffer.  input_eof: the stream
// ended behind them.
enum { REPLY_INPUT_SIZE = 4096 };
static char input[REPLY_INPUT_SIZE];
static std::size_t input_start = 0;
static std::size_t input_end = 0;
static bool input_eof = false;
// Set while the reply to AUTH TLS is read (see reply_input_exact).
static bool input_exact = false;

// The byte that ended the last line read (CR or LF).  A CR leaves its LF
// behind, where the next line skips it; before a TLS handshake it must be
// taken out (see take_line_end).
static char last_line_end = 0;

void reply_input_reset()
{
    input_start = input_end = 0;
    input_eof = false;
    last_line_end = 0;
}

bool reply_input_has_text()
{
    for (std::size_t i = input_start; i < input_end; i++)
        if (input[i] != '\r' && input[i] != '\n')
            return true;
    return false;
}

bool reply_input_ended()
{
    return input_eof;
}

void reply_input_exact(bool on)
{
    input_exact = on;
}

// The abort flag the reply wait watches (nullptr: none); see
// ReadControlWatching.
static const std::atomic<int>* watched_flag = nullptr;

// The reply being read: when it began, and when the user asked to abort
// during it.  Its limits count for the whole reply, so a server that keeps
// sending lines (an endless "220-" reply) or bytes without a line end
// cannot hold the client either.
static uint32_t reply_start = 0;
static bool reply_flagged = false;
static uint32_t reply_flagged_at = 0;

static void reply_begins()
{
    reply_start = ms_count();
    reply_flagged = false;
}

// Waits until the control socket has a byte to read.  0 when it has, -1 when
// the reply's time ran out: reply_timeout_ms in all, or abort_grace_ms once
// the watched flag is set.  The break key (and, during a transfer, the
// transfer's own keys and screen) is looked after every 100 ms, also while
// bytes keep coming.
static int wait_readable()
{
    static uint32_t break_looked = 0;
    for (;;) {
        uint32_t now = ms_count();
        if (now - break_looked >= 100) {
            break_looked = now;
            // The break shuts the socket down: it reads as readable at
            // once and the read that follows fails as on a lost connection.
            network_break_requested();
            transfer_watch_tick();
        }
        const std::atomic<int>* flag = watched_flag;
        if (!reply_flagged && flag && flag->load()) {
            reply_flagged = true;
            reply_flagged_at = now;
        }
        if (now - reply_start >= (uint32_t)reply_timeout_ms)
            return -1;
        if (reply_flagged && now - reply_flagged_at >= (uint32_t)abort_grace_ms)
            return -1;
        if (control_tls.ssl && tls_pending(&control_tls))
            return 0;
        pollfd p{ControlSocket, POLLIN, 0};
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
static void reply_timed_out()
{
    control_message("[-]Värddatorn svarar inte; förbindelsen bryts"_cp);
    debug_log("no reply in time; shutting the control connection down\n");
    shutdown(ControlSocket, SHUT_RDWR);
}

// Takes what the connection has into the empty input buffer; wait says
// whether to wait for it (within the reply's limits).  1 bytes came (or a
// TLS record that held none: try again), 0 nothing yet (without waiting),
// -1 the end of the stream, a receive error or a reply that did not come in
// time.
static int fill_input(bool wait)
{
    if (input_eof)
        return -1;
    if (wait && wait_readable() != 0) {
        reply_timed_out();
        return -1;
    }
    input_start = input_end = 0;
    if (control_tls.ssl) {
        long got = tls_read(&control_tls, input, sizeof input);
        if (got == TLS_WANT_READ || got == TLS_WANT_WRITE)
            return wait ? 1 : 0;
        if (got < 0)
            debug_log("TLS read on the control connection failed: %s\n", tls_last_error());
        if (got == 0)
            input_eof = true;
        if (got <= 0)
            return -1;
        input_end = (std::size_t)got;
        return 1;
    }
    ssize_t n;
    if (input_exact) {
        // Up to the first line end only: what follows belongs to the TLS
        // handshake and must stay in the socket.
        n = recv(ControlSocket, input, sizeof input, MSG_PEEK | (wait ? 0 : MSG_DONTWAIT));
        if (n > 0) {
            const void* lf = std::memchr(input, '\n', (std::size_t)n);
            std::size_t take = lf ? (std::size_t)((const char*)lf - input) + 1 : (std::size_t)n;
            n = recv(ControlSocket, input, take, MSG_DONTWAIT);
        }
    } else {
        n = recv(ControlSocket, input, sizeof input, wait ? 0 : MSG_DONTWAIT);
    }
    if (n < 0 && errno == EINTR)
        return 1;
    if (n < 0 && !wait && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    if (n == 0)
        input_eof = true;
    if (n <= 0)
        return -1;
    input_end = (std::size_t)n;
    return 1;
}

// Reads one line into ReplyBuffer: empty lines are skipped, a line longer
// than the buffer is cut and the rest of it dropped.  0, or -1 on a receive
// error, the end of the stream or a reply that did not come in time.
static int read_line()
{
    std::size_t len = 0;
    for (;;) {
        if (input_start == input_end) {
            if (fill_input(true) < 0)
                return -1;
            continue;
        }
        char c = input[input_start++];
        if (c == '\r' || c == '\n') {
            if (len == 0)
                continue;
            last_line_end = c;
            break;
        }
        if (len < sizeof ReplyBuffer - 1)
            ReplyBuffer[len++] = c;
    }
    ReplyBuffer[len] = 0;
    return 0;
}

int read_reply(ReplyLineHandler on_line, void* context)
{
    debug_log("ReadControlConnection\n");
    reply_begins();
    for (;;) {
        if (ControlSocket < 0 || read_line() != 0) {
            ReplyBuffer[0] = 0;
            return RESULT_FAILED;
        }
        add_control_line(ReplyBuffer);
        debug_log("ReadControlConnection: received [%s]\n", ReplyBuffer);
        if (on_line)
            on_line(ReplyBuffer, context);
        // A reply ends with a line that begins with its code; a line that
        // does not begin with a digit (a continuation, or text a server
        // should not send) belongs to the reply still being read.
        bool more = ReplyBuffer[0] == ' ' || (std::strlen(ReplyBuffer) >= 4 && ReplyBuffer[3] == '-') ||
                    ReplyBuffer[0] < '0' || ReplyBuffer[0] > '9';
        if (!more) {
            int result = ReplyBuffer[0] - '0';
            if (result == RESULT_PRELIMINARY)
                PreliminarySem.post(); // the server is ready for the data
            return result;
        }
    }
}

int ReadControlConnection()
{
    return read_reply(nullptr, nullptr);
}

int ReadControlWatching(const std::atomic<int>* flag)
{
    watched_flag = flag;
    int rc = ReadControlConnection();
    watched_flag = nullptr;
    return rc;
}

bool control_input_waiting()
{
    if (ControlSocket < 0)
        return false;
    if (reply_input_has_text())
        return true;
    // Line ends left over from the last reply are skipped by the next line
    // anyway; the buffer is made free for what the socket holds.
    if (input_start < input_end)
        last_line_end = input[input_end - 1];
    input_start = input_end = 0;
    if (!input_eof) {
        pollfd p{ControlSocket, POLLIN, 0};
        bool ready = (control_tls.ssl && tls_pending(&control_tls)) || poll(&p, 1, 0) > 0;
        if (ready)
            fill_input(false);
    }
    return reply_input_has_text();
}

void take_line_end(int wait_ms)
{
    // The LF may have come with the reply, or may still be on its way.
    while (input_start < input_end && input[input_start] == '\n') {
        input_start++;
        last_line_end = '\n';
    }
    if (input_start < input_end)
        debug_log("%d bytes before the TLS handshake dropped\n", (int)(input_end - input_start));
    input_start = input_end = 0;
    if (last_line_end != '\r')
        return;
    pollfd p{ControlSocket, POLLIN, 0};
    char c;
    if (poll(&p, 1, wait_ms) > 0 && recv(ControlSocket, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 1 && c == '\n')
        recv(ControlSocket, &c, 1, MSG_DONTWAIT);
    last_line_end = '\n';
}
