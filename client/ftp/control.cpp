// The control connection's framing: turning a verb and its argument into
// one command line in the session's command buffer, closing and forgetting the connection, the break key that
// ends any network wait, and the watch that tells whether the server has
// closed the connection.  Connecting, the reply reader, the guarded writer,
// the address helpers and the AUTH TLS / PROT negotiation live in the
// control_*.cpp files beside this one.
#include "client/ftp/control.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/ftp/control_internal.h"
#include "client/ftp/transfer_watch.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"

int set_command(FtpSession& s, const char* verb, const char* arg)
{
    if (!arg)
        arg = "";
    // A CR or LF inside an argument would let a file name, a user id or a
    // bookmark smuggle a second command onto the connection.
    if (std::strpbrk(arg, "\r\n") || std::strpbrk(verb, "\r\n")) {
        debug_log("command refused: CR or LF inside [%s]\n", verb);
        return -1;
    }
    int n = std::snprintf(s.CommandBuffer, sizeof s.CommandBuffer, "%s%s\r\n", verb, arg);
    if (n < 0 || (std::size_t)n >= sizeof s.CommandBuffer) {
        s.CommandBuffer[0] = 0;
        debug_log("command refused: line too long [%s]\n", verb);
        return -1;
    }
    return 0;
}

void drop_control_socket(FtpSession& s)
{
    if (s.tls.ssl)
        tls_close(&s.tls);
    s.tls_peer[0] = 0;
    s.DataProtection = 0;
    forget_features(&s.features);  // the next connection's server may list others
    reply_input_reset(s);
    if (s.ControlSocket >= 0)
        close(s.ControlSocket);
    s.ControlSocket = -1;
}

void network_break_reset(FtpSession& s)
{
    s.break_taken = false;
}

void network_break(FtpSession& s)
{
    if (s.break_taken)
        return;
    s.break_taken = true;
    control_message("[-]Väntan avbruten med Ctrl-C; förbindelsen bryts"_cp);
    debug_log("break key: shutting the control connection down\n");
    // Shut down, not closed: every wait on it wakes and fails, and the
    // descriptor stays valid until the session lets it go.
    if (s.ControlSocket >= 0)
        shutdown(s.ControlSocket, SHUT_RDWR);
}

bool network_break_taken(FtpSession& s)
{
    return s.break_taken;
}

bool network_break_requested(FtpSession& s)
{
    if (s.break_taken)
        return true;
    // While a transfer's data flow the break key stops that transfer only.
    if (transfer_watch_break(s))
        return false;
    if (!kbd_take_key(BREAK_KEY))
        return false;
    network_break(s);
    return true;
}

// True when the control connection has ended: the peer closed it (or it
// failed) and nothing but line ends of it is left to read.  An unread reply
// line counts as alive, so a final reply that came before the data ended is
// kept.  Nothing is taken from the connection.
bool control_connection_gone(FtpSession& s)
{
    if (s.ControlSocket < 0)
        return true;
    if (reply_input_has_text(s))
        return false;
    if (reply_input_ended(s))
        return true;
    pollfd p{s.ControlSocket, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
        return false;
    char bytes[64];
    ssize_t n = recv(s.ControlSocket, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0)
        return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    // Over TLS the bytes are records, not lines, and the TLS layer may hold
    // a reply already: only a stream with nothing left anywhere is gone.
    if (s.tls.ssl)
        return n == 0 && !tls_pending(&s.tls);
    for (ssize_t i = 0; i < n; i++)
        if (bytes[i] != '\r' && bytes[i] != '\n')
            return false;
    return true;
}
