// Opening the data socket on the data thread: listening and accepting only
// the server's address (active mode), or connecting to the server's data
// port (passive mode), within the open time and with a stop of the thread
// seen at once; the thread's sockets registered so that the main thread can
// shut them down.
#include "client/ftp/data.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "client/base/debug_log.h"
#include "client/ftp/control.h"
#include "client/ftp/data_internal.h"
#include "client/ftp/session.h"
#include "platform/clock.h"

// The data thread's sockets (the session's data.listen_fd and conn_fd) are
// kept so that a failure path of the main thread can shut them down; the
// stop also stops a thread that has not made them yet.

// Registers a socket of the data thread.  False (socket closed) when the
// thread is being stopped.
static int* slot_of(FtpSession& s, DataSlot slot)
{
    return slot == DATA_LISTEN_SOCKET ? &s.data.listen_fd : &s.data.conn_fd;
}

bool data_register(FtpSession& s, DataSlot slot, int fd)
{
    std::lock_guard<std::mutex> lk(s.data.lock);
    if (s.data.stop) {
        close(fd);
        return false;
    }
    *slot_of(s, slot) = fd;
    return true;
}

bool data_stopping(FtpSession& s)
{
    std::lock_guard<std::mutex> lk(s.data.lock);
    return s.data.stop;
}

void data_close(FtpSession& s, DataSlot which)
{
    std::lock_guard<std::mutex> lk(s.data.lock);
    int* slot = slot_of(s, which);
    if (*slot >= 0)
        close(*slot);
    *slot = -1;
}

void data_set_stop(FtpSession& s, bool stop)
{
    std::lock_guard<std::mutex> lk(s.data.lock);
    s.data.stop = stop;
    if (!stop)
        return;
    // shutdown wakes a blocked accept, connect, recv or send at once.
    if (s.data.listen_fd >= 0)
        shutdown(s.data.listen_fd, SHUT_RDWR);
    if (s.data.conn_fd >= 0)
        shutdown(s.data.conn_fd, SHUT_RDWR);
}

// How long a data connection may take to open after it was asked for;
// tests shorten it.  Process-wide: the same limit holds for every session.
static int data_open_timeout_ms = DATA_OPEN_TIMEOUT_MS;

bool data_open_failed(FtpSession& s)
{
    return s.data.open_failed.load();
}

int data_open_limit_ms()
{
    return data_open_timeout_ms;
}

void set_data_open_timeout(int ms)
{
    data_open_timeout_ms = ms > 0 ? ms : DATA_OPEN_TIMEOUT_MS;
}

bool data_open_timed_out(FtpSession& s)
{
    return s.data.open_timed_out.load();
}

void data_open_reset(FtpSession& s)
{
    s.data.open_timed_out = false;
    s.data.open_failed = false;
}

void data_open_note_failed(FtpSession& s)
{
    s.data.open_failed = true;
}

// Waits until fd is ready for events, in short slices so that a stop of
// the data thread is seen.  1 ready, 0 the open time ran out, -1 stopped.
static int wait_ready(FtpSession& s, int fd, short events, uint32_t start)
{
    for (;;) {
        if (data_stopping(s))
            return -1;
        pollfd p{fd, events, 0};
        int rc = poll(&p, 1, 200);
        if (rc > 0 || (rc < 0 && errno != EINTR))
            return 1; // the call that follows reports what happened
        if (ms_count() - start >= (uint32_t)data_open_timeout_ms) {
            s.data.open_timed_out = true;
            return 0;
        }
    }
}

static void set_blocking(int fd, bool blocking)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

int accept_data_peer(FtpSession& s, int listen_fd, const sockaddr_storage* peer)
{
    uint32_t start = ms_count();
    bool any = !peer || peer->ss_family == AF_UNSPEC;
    set_blocking(listen_fd, false);
    for (;;) {
        if (wait_ready(s, listen_fd, POLLIN, start) != 1)
            return -1;
        sockaddr_storage from{};
        socklen_t len = sizeof from;
        int fd = accept(listen_fd, (sockaddr*)&from, &len);
        if (fd < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED))
            continue;
        if (fd < 0)
            return -1;
        set_blocking(fd, true);
        if (any || same_address(&from, peer))
            return fd;
        char text[INET6_ADDRSTRLEN];
        address_text(&from, text, sizeof text);
        debug_log("data connection from %s refused: not the server\n", text);
        close(fd);
    }
}

// Connects s to the server's data port within the open time.  0 or -1.
static int connect_data(FtpSession& s, int sock, const sockaddr_storage* sa)
{
    uint32_t start = ms_count();
    socklen_t len = sa->ss_family == AF_INET6 ? (socklen_t)sizeof(sockaddr_in6) : (socklen_t)sizeof(sockaddr_in);
    set_blocking(sock, false);
    int rc;
    do
        rc = connect(sock, (const sockaddr*)sa, len);
    while (rc < 0 && errno == EINTR);
    if (rc < 0 && errno == EINPROGRESS) {
        if (wait_ready(s, sock, POLLOUT, start) != 1)
            return -1;
        int err = 0;
        socklen_t errlen = sizeof err;
        if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &errlen) != 0 || err != 0)
            return -1;
        rc = 0;
    }
    set_blocking(sock, true);
    return rc == 0 ? 0 : -1;
}

int open_data_connection(FtpSession& s, const char* who, bool receiver, bool* early)
{
    *early = true;
    sockaddr_storage peer = s.PasvMode ? s.ServerDataAddress : control_peer_address(s);
    int family = peer.ss_family == AF_INET6 ? AF_INET6 : AF_INET;
    int sock = socket(family, SOCK_STREAM, 0);
    if (sock < 0)
        return -1;
    debug_log("%s : got socket %i\n", who, sock);
    if (!data_register(s, DATA_LISTEN_SOCKET, sock))
        return -1;
    if (!s.PasvMode) {
        // The listener takes the control connection's own local address,
        // the one PORT or EPRT announces, so that nothing listens on the
        // other interfaces; only when the socket cannot say is it every one.
        sockaddr_storage sa = control_local_address(s);
        socklen_t len;
        if (family == AF_INET6) {
            if (sa.ss_family != AF_INET6) {
                sa = sockaddr_storage{};
                ((sockaddr_in6*)&sa)->sin6_family = AF_INET6;
                ((sockaddr_in6*)&sa)->sin6_addr = in6addr_any;
            }
            ((sockaddr_in6*)&sa)->sin6_port = 0;
            len = sizeof(sockaddr_in6);
        } else {
            if (sa.ss_family != AF_INET) {
                sa = sockaddr_storage{};
                ((sockaddr_in*)&sa)->sin_family = AF_INET;
                ((sockaddr_in*)&sa)->sin_addr.s_addr = htonl(INADDR_ANY);
            }
            ((sockaddr_in*)&sa)->sin_port = 0;
            len = sizeof(sockaddr_in);
        }
        if (bind(sock, (sockaddr*)&sa, len) != 0)
            return -1;
        debug_log("%s : bind() complete\n", who);
        len = sizeof sa;
        if (getsockname(sock, (sockaddr*)&sa, &len) != 0)
            return -1;
        s.DataPort = ntohs(family == AF_INET6 ? ((sockaddr_in6*)&sa)->sin6_port : ((sockaddr_in*)&sa)->sin_port);
        if (receiver)
            debug_log("Receiver : local port assigned is %d\n", s.DataPort);
        if (listen(sock, 0) != 0)
            return -1;
        *early = false;
        s.DataReadySem.post();
        debug_log(receiver ? "Listening ...\n" : "Connecting ...\n");
        int fd = accept_data_peer(s, sock, &peer);
        if (fd < 0 || !data_register(s, DATA_CONN_SOCKET, fd))
            return -1;
        debug_log(receiver ? "Got a connection ...\n" : "Connected ...\n");
        return fd;
    }
    *early = false;
    char text[INET6_ADDRSTRLEN];
    address_text(&s.ServerDataAddress, text, sizeof text);
    if (receiver)
        debug_log("Receiver in PASV mode : waiting for to connect to %s at %d...\n", text, s.DataPort);
    else
        debug_log("Sender in PASV mode : waiting for connection...\n");
    sockaddr_storage sa = s.ServerDataAddress;
    if (family == AF_INET6)
        ((sockaddr_in6*)&sa)->sin6_port = htons((uint16_t)s.DataPort);
    else
        ((sockaddr_in*)&sa)->sin_port = htons((uint16_t)s.DataPort);
    int rc = connect_data(s, sock, &sa);
    debug_log("%s in PASV mode : rc = %d\n", who, rc);
    return rc == 0 ? sock : -1;
}
