// The control connection: finding the server (or the firewall proxy),
// connecting, sending one command line, reading one reply, closing, and
// noticing that the connection is gone.  Every command and every reply line
// also goes to the control window store and the debug log; a password goes
// to neither.
#include "client/ftp/control.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "client/frame/control_store.h"
#include "client/frame/debug_log.h"
#include "client/frame/screen_state.h"
#include "client/ftp/data.h"
#include "client/ftp/session.h"
#include "client/ui/dialogs.h"
#include "platform/clock.h"
#include "platform/cp850.h"
#include "settings/settings.h"

int ControlSocket = -1;
uint32_t ServerAddress = 0;
uint32_t LocalAddress = 0;
char CommandBuffer[COMMAND_BUFFER_SIZE];
char ReplyBuffer[REPLY_BUFFER_SIZE];

int set_command(const char* verb, const char* arg)
{
    if (!arg)
        arg = "";
    // A CR or LF inside an argument would let a file name, a user id or a
    // bookmark smuggle a second command onto the connection.
    if (std::strpbrk(arg, "\r\n") || std::strpbrk(verb, "\r\n")) {
        debug_log("command refused: CR or LF inside [%s]\n", verb);
        return -1;
    }
    int n = std::snprintf(CommandBuffer, sizeof CommandBuffer, "%s%s\r\n", verb, arg);
    if (n < 0 || (std::size_t)n >= sizeof CommandBuffer) {
        CommandBuffer[0] = 0;
        debug_log("command refused: line too long [%s]\n", verb);
        return -1;
    }
    return 0;
}

// Closes a socket and forgets it when it is the control socket.
static void drop_control_socket()
{
    if (ControlSocket >= 0)
        close(ControlSocket);
    ControlSocket = -1;
}

// Looks a name up (IPv4).  Returns 0 and fills addr (network order) and
// official name, or -1.
static int lookup_name(const char* name, uint32_t* addr, char* official, std::size_t size)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res)
        return -1;
    *addr = ((sockaddr_in*)res->ai_addr)->sin_addr.s_addr;
    std::snprintf(official, size, "%s", res->ai_canonname ? res->ai_canonname : name);
    freeaddrinfo(res);
    return 0;
}

// Finds ServerAddress in direct mode.  Returns 0, or 7 after its message.
static int find_server_direct()
{
    const char* host = SessionHost;
    control_message("[-] ");
    control_message("[-]Söker efter \"%s\""_cp, SessionHost);
    const char* p = host;
    while (*p == ' ')
        p++;
    char official[NI_MAXHOST];
    in_addr dotted{};
    // A host starting with a digit is taken as a dotted address; a name
    // such as "3com.example" that does not convert is looked up by name.
    if (*p >= '0' && *p <= '9' && inet_aton(p, &dotted)) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr = dotted;
        ServerAddress = dotted.s_addr;
        if (getnameinfo((sockaddr*)&sa, sizeof sa, official, sizeof official, nullptr, 0, NI_NAMEREQD) != 0) {
            control_message("[-]Finner inte \"%s\", försöker med IP nummer"_cp, SessionHost);
            return 0;
        }
    } else {
        uint32_t addr = 0;
        if (lookup_name(host, &addr, official, sizeof official) != 0) {
            control_message("[-]Finner inte \"%s\""_cp, SessionHost);
            Connected = 0;
            return RESULT_NO_CONNECTION;
        }
        ServerAddress = addr;
    }
    control_message("[-]Hittade \"%s\""_cp, official);
    return 0;
}

int OpenControlConnection(int port)
{
    if (SessionHost[0] == 0)
        return RESULT_NO_CONNECTION;
    // A connection left open by an abandoned login is replaced here.
    drop_control_socket();

    if (settings.firewalling) {
        char official[NI_MAXHOST];
        uint32_t addr = 0;
        if (lookup_name(settings.proxy_server, &addr, official, sizeof official) != 0) {
            control_message("[-]Finner inte \"%s\""_cp, settings.proxy_server);
            Connected = 0;
            return RESULT_NO_CONNECTION;
        }
        ServerAddress = addr;
    } else if (find_server_direct() != 0) {
        return RESULT_NO_CONNECTION;
    }

    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) {
        control_message("[-]Kan inte få kontakt, avbryter"_cp);
        Connected = 0;
        return RESULT_NO_CONNECTION;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = ServerAddress;
    int rc;
    do
        rc = connect(s, (sockaddr*)&sa, sizeof sa);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        close(s); // nothing uses a socket that never connected
        control_message("[-]Kunde inte få kontakt med port %u"_cp, (unsigned)port);
        Connected = 0;
        return RESULT_NO_CONNECTION;
    }
    ControlSocket = s;
    control_message("[-]Kontakt med %u"_cp, (unsigned)port);

    sockaddr_in local{};
    socklen_t len = sizeof local;
    rc = getsockname(s, (sockaddr*)&local, &len);
    if (rc != 0) {
        debug_log("getsockname failed ?! %d\n", rc);
    } else {
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
        debug_log("local host is %s\n", text);
        if (LocalAddress == 0)
            LocalAddress = local.sin_addr.s_addr;
    }
    int one = 1;
    rc = setsockopt(s, SOL_SOCKET, SO_OOBINLINE, &one, sizeof one);
    debug_log("setsockopt(OOBINLINE) returned %d\n", rc);
    rc = setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    debug_log("setsockopt(KEEPALIVE) returned %d\n", rc);
    return ReadControlConnection();
}

// How long a reply may take to come, and how long after the user asked to
// abort; tests shorten them.  A silent server must never hold the client.
static int reply_timeout_ms = REPLY_TIMEOUT_MS;
static int abort_grace_ms = ABORT_GRACE_MS;

void set_reply_timeouts(int reply_ms, int grace_ms)
{
    reply_timeout_ms = reply_ms > 0 ? reply_ms : REPLY_TIMEOUT_MS;
    abort_grace_ms = grace_ms > 0 ? grace_ms : ABORT_GRACE_MS;
}

// The abort flag the reply wait watches (nullptr: none); see
// ReadControlWatching.
static std::atomic<const std::atomic<int>*> watched_flag{nullptr};

// Waits until the control socket has a byte to read.  0 when it has, -1 when
// the wait ran out: reply_timeout_ms in all, or abort_grace_ms once the
// watched flag is set.
static int wait_readable()
{
    uint32_t start = ms_count();
    uint32_t flagged_at = 0;
    bool flagged = false;
    for (;;) {
        pollfd p{ControlSocket, POLLIN, 0};
        int rc = poll(&p, 1, 100);
        if (rc > 0)
            return 0;
        if (rc < 0 && errno != EINTR)
            return 0; // let recv report the error
        uint32_t now = ms_count();
        const std::atomic<int>* flag = watched_flag.load();
        if (!flagged && flag && flag->load()) {
            flagged = true;
            flagged_at = now;
        }
        if (now - start >= (uint32_t)reply_timeout_ms)
            return -1;
        if (flagged && now - flagged_at >= (uint32_t)abort_grace_ms)
            return -1;
    }
}

// The server did not answer in time: the connection is shut down (not
// closed: another thread may be about to use the descriptor), so the next
// exchange fails and takes the lost-connection path.
static void reply_timed_out()
{
    control_message("[-]Värddatorn svarar inte; förbindelsen bryts"_cp);
    debug_log("no reply in time; shutting the control connection down\n");
    shutdown(ControlSocket, SHUT_RDWR);
}

// Reads one line into ReplyBuffer: empty lines are skipped, a line longer
// than the buffer is cut and the rest of it dropped.  0, or -1 on a receive
// error, the end of the stream or a reply that did not come in time.
static int read_line()
{
    std::size_t len = 0;
    for (;;) {
        if (wait_readable() != 0) {
            reply_timed_out();
            return -1;
        }
        char c;
        ssize_t n = recv(ControlSocket, &c, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        if (c == '\r' || c == '\n') {
            if (len == 0)
                continue;
            break;
        }
        if (len < sizeof ReplyBuffer - 1)
            ReplyBuffer[len++] = c;
    }
    ReplyBuffer[len] = 0;
    return 0;
}

int ReadControlConnection()
{
    debug_log("ReadControlConnection\n");
    for (;;) {
        if (ControlSocket < 0 || read_line() != 0) {
            ReplyBuffer[0] = 0;
            return RESULT_FAILED;
        }
        add_control_line(ReplyBuffer);
        debug_log("ReadControlConnection: received [%s]\n", ReplyBuffer);
        // A reply ends with a line that begins with its code; a line that
        // does not begin with a digit (a continuation, or text a server
        // should not send) belongs to the reply still being read.
        bool more = ReplyBuffer[0] == ' ' || (std::strlen(ReplyBuffer) >= 4 && ReplyBuffer[3] == '-') ||
                    ReplyBuffer[0] < '0' || ReplyBuffer[0] > '9';
        if (!more) {
            int result = ReplyBuffer[0] - '0';
            if (result == 1)
                PreliminarySem.post(); // the server is ready for the data
            return result;
        }
    }
}

int ReadControlWatching(const std::atomic<int>* flag)
{
    watched_flag = flag;
    int rc = ReadControlConnection();
    watched_flag = nullptr;
    return rc;
}

// True when the command is a PASS (any letter case): its argument is secret.
static bool is_pass_command(const char* line)
{
    return strncasecmp(line, "PASS ", 5) == 0;
}

// Sends CommandBuffer (see WriteControlConnection); a failed send ends the
// session only when end_session is set.
static int write_command(bool end_session)
{
    bool secret = is_pass_command(CommandBuffer);
    // The verb keeps its own spelling; everything after it is one asterisk.
    if (secret)
        debug_log("WriteControlConnection - sending line [%.5s*\r\n]...", CommandBuffer);
    else
        debug_log("WriteControlConnection - sending line [%s]...", CommandBuffer);

    std::size_t total = std::strlen(CommandBuffer);
    std::size_t sent = 0;
    while (sent < total) {
        ssize_t n = ControlSocket < 0 ? -1 : send(ControlSocket, CommandBuffer + sent, total - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (end_session) {
                drop_control_socket();
                reset_session();
            }
            return 1;
        }
        sent += (std::size_t)n;
    }
    char* cr = std::strchr(CommandBuffer, '\r');
    if (cr)
        *cr = 0;
    if (secret)
        control_message("(-)%.5s*", CommandBuffer);
    else
        control_message("(-)%s", CommandBuffer);
    return 0;
}

int WriteControlConnection()
{
    return write_command(true);
}

int write_control_keep_session()
{
    return write_command(false);
}

int CloseControlConnection()
{
    std::snprintf(CommandBuffer, sizeof CommandBuffer, "QUIT\r\n");
    // Both outcomes are ignored: a failed send leaves no socket, and the
    // read then fails at once.
    WriteControlConnection();
    ReadControlConnection();
    control_message("[-]Stänger förbindelsekontroll"_cp);
    drop_control_socket();
    reset_session();
    debug_log("Closing control connection\n");
    return 0;
}

int SendNoop()
{
    std::snprintf(CommandBuffer, sizeof CommandBuffer, "NOOP\r\n");
    if (WriteControlConnection() != 0) {
        MessageBox(MB_WARN | MB_OK, " Kontakten bruten.");
        Connected = 0;
        reset_session();
        return RESULT_NO_CONNECTION;
    }
    return ReadControlConnection();
}

int SendCommand(const char* text)
{
    if (set_command(text, "") != 0)
        return RESULT_NO_CONNECTION;
    if (WriteControlConnection() != 0)
        return SendNoop();
    return ReadControlConnection();
}

// The control connection's address at one end (local or peer), network
// order; 0 when unknown.
static uint32_t control_address(bool peer)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (ControlSocket < 0)
        return 0;
    int rc = peer ? getpeername(ControlSocket, (sockaddr*)&sa, &len) : getsockname(ControlSocket, (sockaddr*)&sa, &len);
    return rc == 0 ? sa.sin_addr.s_addr : 0;
}

uint32_t control_local_address()
{
    return control_address(false);
}

uint32_t control_peer_address()
{
    return control_address(true);
}

// True when the control connection has ended: the peer closed it (or it
// failed) and nothing but line ends of it is left to read.  An unread reply
// line counts as alive, so a final reply that came before the data ended is
// kept.  Nothing is taken from the connection.
bool control_connection_gone()
{
    if (ControlSocket < 0)
        return true;
    pollfd p{ControlSocket, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
        return false;
    char bytes[64];
    ssize_t n = recv(ControlSocket, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0)
        return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    for (ssize_t i = 0; i < n; i++)
        if (bytes[i] != '\r' && bytes[i] != '\n')
            return false;
    return true;
}

int TelnetInterrupt()
{
    static const char ip[2] = {(char)255, (char)244};
    static const char dm[2] = {(char)255, (char)242};
    ssize_t rc = send(ControlSocket, ip, 2, MSG_NOSIGNAL);
    debug_log("write/TelnetInterrupt returned %d\n", (int)rc);
    rc = send(ControlSocket, dm, 2, MSG_OOB | MSG_NOSIGNAL);
    debug_log("send/TelnetInterrupt returned %d\n", (int)rc);
    return rc == 2 ? 0 : 1;
}
