// The guarded writer of the control connection: one command line sent
// (whole, over TLS when the connection has it), shown in the control window
// and the debug log with a password reduced to one asterisk, credentials
// refused on a plain connection while TLS is required, and the replies the
// server sent unasked read before a command goes out; the simple exchanges
// built on it (NOOP, a typed command) and the Telnet interrupt before ABOR.
#include "client/ftp/control.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/socket.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/ui_hooks.h"
#include "client/ftp/control_internal.h"
#include "client/ftp/session.h"
#include "platform/clock.h"
#include "platform/cp850.h"
#include "settings/settings.h"

// True when the command is a PASS (any letter case): its argument is secret.
static bool is_pass_command(const char* line)
{
    return strncasecmp(line, "PASS ", 5) == 0;
}

// True for the commands that carry credentials: USER, PASS and ACCT.
static bool is_credential_command(const char* line)
{
    return is_pass_command(line) || strncasecmp(line, "USER ", 5) == 0 || strncasecmp(line, "ACCT ", 5) == 0;
}

// Reads the replies the server has sent since the last exchange, which no
// command asked for (a late word about an earlier transfer, a 421 before
// the server closes).  They are shown as any reply is.  False when one of
// them was a 421.
static bool take_unasked_replies(FtpSession& s)
{
    // Bounded: a server that keeps talking cannot hold the command back.
    for (int taken = 0; taken < 32 && control_input_waiting(s); taken++) {
        debug_log("a reply nobody asked for\n");
        int rc = ReadControlConnection(s);
        if (rc == RESULT_FAILED)
            return true; // the send and the read after it find the end
        if (std::strncmp(s.ReplyBuffer, "421", 3) == 0)
            return false;
    }
    return true;
}

// Sends CommandBuffer (see WriteControlConnection); a failed send ends the
// session only when end_session is set, and only then are unasked replies
// read first.
static int write_command(FtpSession& s, bool end_session)
{
    bool secret = is_pass_command(s.CommandBuffer);
    // A PASS line is wiped from the buffer once it is sent or given up.
    struct WipeSecret {
        bool on;
        char* line;
        ~WipeSecret()
        {
            if (on)
                explicit_bzero(line, COMMAND_BUFFER_SIZE);
        }
    } wipe{secret, s.CommandBuffer};
    if (end_session && !take_unasked_replies(s)) {
        debug_log("WriteControlConnection - not sent: the server is closing the connection\n");
        control_message("[-]Förbindelsen med värddatorn är bruten"_cp);
        drop_control_socket(s);
        reset_session(s);
        return 1;
    }
    // With TLS required, credentials never go over a plain connection,
    // whichever way a command got here (the login, the proxy dialogue, a
    // command typed by the user).
    if (settings.ftp_tls != FTP_TLS_OFF && settings.ftp_tls != FTP_TLS_AUTO && !s.tls.ssl &&
        is_credential_command(s.CommandBuffer)) {
        debug_log("WriteControlConnection - %.4s refused: TLS is required and the connection is plain\n",
                  s.CommandBuffer);
        if (end_session) {
            drop_control_socket(s);
            reset_session(s);
        }
        return 1;
    }
    // The verb keeps its own spelling; everything after it is one asterisk.
    if (secret)
        debug_log("WriteControlConnection - sending line [%.5s*\r\n]...", s.CommandBuffer);
    else
        debug_log("WriteControlConnection - sending line [%s]...", s.CommandBuffer);

    std::size_t total = std::strlen(s.CommandBuffer);
    std::size_t sent = 0;
    if (s.tls.ssl) {
        if (tls_write(&s.tls, s.CommandBuffer, total, reply_limit_ms()) < 0) {
            debug_log("TLS write on the control connection failed: %s\n", tls_last_error());
            if (end_session) {
                drop_control_socket(s);
                reset_session(s);
            }
            return 1;
        }
        sent = total;
    }
    while (sent < total) {
        ssize_t n = s.ControlSocket < 0 ? -1 : send(s.ControlSocket, s.CommandBuffer + sent, total - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (end_session) {
                drop_control_socket(s);
                reset_session(s);
            }
            return 1;
        }
        sent += (std::size_t)n;
    }
    s.last_command_ms = ms_count();
    char* cr = std::strchr(s.CommandBuffer, '\r');
    if (cr)
        *cr = 0;
    if (secret)
        control_message("(-)%.5s*", s.CommandBuffer);
    else
        control_message("(-)%s", s.CommandBuffer);
    return 0;
}

int WriteControlConnection(FtpSession& s)
{
    return write_command(s, true);
}

int write_control_keep_session(FtpSession& s)
{
    return write_command(s, false);
}

int SendNoop(FtpSession& s)
{
    std::snprintf(s.CommandBuffer, sizeof s.CommandBuffer, "NOOP\r\n");
    if (WriteControlConnection(s) != 0) {
        ui_message(MB_WARN | MB_OK, " Kontakten bruten.");
        s.Connected = 0;
        reset_session(s);
        return RESULT_NO_CONNECTION;
    }
    return ReadControlConnection(s);
}

int SendCommand(FtpSession& s, const char* text)
{
    if (set_command(s, text, "") != 0)
        return RESULT_NO_CONNECTION;
    if (WriteControlConnection(s) != 0)
        return SendNoop(s);
    return ReadControlConnection(s);
}

int TelnetInterrupt(FtpSession& s)
{
    // Urgent data cannot travel inside TLS, and bytes sent beside it would
    // break the stream: over TLS the ABOR goes alone.
    if (s.tls.ssl) {
        debug_log("TelnetInterrupt: not sent over TLS\n");
        return 0;
    }
    static const char ip[2] = {(char)255, (char)244};
    static const char dm[2] = {(char)255, (char)242};
    ssize_t rc = send(s.ControlSocket, ip, 2, MSG_NOSIGNAL);
    debug_log("write/TelnetInterrupt returned %d\n", (int)rc);
    rc = send(s.ControlSocket, dm, 2, MSG_OOB | MSG_NOSIGNAL);
    debug_log("send/TelnetInterrupt returned %d\n", (int)rc);
    return rc == 2 ? 0 : 1;
}
