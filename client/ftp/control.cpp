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
#include <fcntl.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/ftp/data.h"
#include "client/ftp/session.h"
#include "client/ftp/tls.h"
#include "client/ui/dialogs.h"
#include "platform/clock.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "settings/settings.h"

int ControlSocket = -1;
sockaddr_storage ServerAddress{};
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

// The control connection's TLS, once AUTH TLS has made one.  Whoever owns
// the exchange at the moment uses it: the main thread, or during a data
// phase the transfer monitor for its ABOR (the main thread then only
// watches the socket itself, see control_connection_gone).
static TlsLink control_tls;
// Set by the reader when bytes of the connection wait inside the TLS layer,
// where the watch for a closed connection cannot see them.
static std::atomic<bool> control_tls_buffered{false};
// The name the server's certificate was checked against; data connections
// check theirs against it too.
static char control_tls_peer[SESSION_HOST_SIZE];
int DataProtection = 0;

// Closes the control socket (after a close_notify when it carries TLS) and
// forgets it, its TLS and the data protection that went with it.
static void drop_control_socket()
{
    if (control_tls.ssl)
        tls_close(&control_tls);
    control_tls_buffered = false;
    control_tls_peer[0] = 0;
    DataProtection = 0;
    if (ControlSocket >= 0)
        close(ControlSocket);
    ControlSocket = -1;
}

static std::atomic<bool> break_taken{false};
static std::atomic<bool> keys_with_monitor{false};

void break_keys_with_monitor(bool on)
{
    keys_with_monitor = on;
}

void network_break()
{
    if (break_taken.exchange(true))
        return;
    control_message("[-]Väntan avbruten med Ctrl-C; förbindelsen bryts"_cp);
    debug_log("break key: shutting the control connection down\n");
    // Shut down, not closed: the waits on other threads wake and fail, and
    // the descriptor stays valid until the session lets it go.
    if (ControlSocket >= 0)
        shutdown(ControlSocket, SHUT_RDWR);
}

bool network_break_requested()
{
    if (break_taken)
        return true;
    if (keys_with_monitor || !kbd_take_key(BREAK_KEY))
        return false;
    network_break();
    return true;
}

// The addresses a host name or literal stands for, in the order they are
// tried.  A name with more addresses than this is tried on the first ones.
enum { MAX_CANDIDATES = 16 };
struct Candidates {
    sockaddr_storage addr[MAX_CANDIDATES];
    int count;
};

static socklen_t address_length(const sockaddr_storage* sa)
{
    return sa->ss_family == AF_INET6 ? (socklen_t)sizeof(sockaddr_in6) : (socklen_t)sizeof(sockaddr_in);
}

// Adds the IPv4 and IPv6 addresses of an addrinfo list, in its order.
static void add_candidates(Candidates* list, const addrinfo* res)
{
    for (const addrinfo* r = res; r && list->count < MAX_CANDIDATES; r = r->ai_next) {
        if ((r->ai_family != AF_INET && r->ai_family != AF_INET6) || r->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        sockaddr_storage* slot = &list->addr[list->count++];
        std::memset(slot, 0, sizeof *slot);
        std::memcpy(slot, r->ai_addr, r->ai_addrlen);
    }
}

// Looks a name up: its IPv6 and IPv4 addresses, in the resolver's order of
// preference.  Returns 0 and fills list and official name, or -1.
static int lookup_name(const char* name, Candidates* list, char* official, std::size_t size)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* res = nullptr;
    list->count = 0;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res)
        return -1;
    add_candidates(list, res);
    std::snprintf(official, size, "%s", res->ai_canonname ? res->ai_canonname : name);
    freeaddrinfo(res);
    return list->count > 0 ? 0 : -1;
}

// True (and list filled with it) when text is an IPv6 address literal,
// with or without a zone ("fe80::1%eth0").  Nothing is looked up.
static bool ipv6_literal(const char* text, Candidates* list)
{
    if (!std::strchr(text, ':'))
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* res = nullptr;
    if (getaddrinfo(text, nullptr, &hints, &res) != 0 || !res)
        return false;
    list->count = 0;
    add_candidates(list, res);
    freeaddrinfo(res);
    return list->count > 0;
}

// Finds the server's addresses in direct mode.  Returns 0, or 7 after its
// message.
static int find_server_direct(Candidates* list)
{
    const char* host = SessionHost;
    control_message("[-] ");
    control_message("[-]Söker efter \"%s\""_cp, SessionHost);
    const char* p = host;
    while (*p == ' ')
        p++;
    char official[NI_MAXHOST];
    in_addr dotted{};
    list->count = 0;
    // A host starting with a digit is taken as a dotted address; a name
    // such as "3com.example" that does not convert is looked up by name.
    // An address literal is looked up by address only to have a name to show.
    bool literal = false;
    if (*p >= '0' && *p <= '9' && inet_aton(p, &dotted)) {
        sockaddr_in* sa = (sockaddr_in*)&list->addr[0];
        std::memset(&list->addr[0], 0, sizeof list->addr[0]);
        sa->sin_family = AF_INET;
        sa->sin_addr = dotted;
        list->count = 1;
        literal = true;
    } else if (ipv6_literal(p, list)) {
        literal = true;
    }
    if (literal) {
        if (getnameinfo((sockaddr*)&list->addr[0], address_length(&list->addr[0]), official, sizeof official,
                        nullptr, 0, NI_NAMEREQD) != 0) {
            control_message("[-]Finner inte \"%s\", försöker med IP nummer"_cp, SessionHost);
            return 0;
        }
    } else if (lookup_name(host, list, official, sizeof official) != 0) {
        control_message("[-]Finner inte \"%s\""_cp, SessionHost);
        Connected = 0;
        return RESULT_NO_CONNECTION;
    }
    control_message("[-]Hittade \"%s\""_cp, official);
    return 0;
}

// Connects s without blocking the break key out: the kernel's own connect
// time limit still ends an address that never answers.  0 connected, -1
// failed (errno says why), 1 broken off with the break key.
static int connect_watching_break(int s, const sockaddr_storage* sa)
{
    int flags = fcntl(s, F_GETFL);
    if (flags >= 0)
        fcntl(s, F_SETFL, flags | O_NONBLOCK);
    int rc = connect(s, (const sockaddr*)sa, address_length(sa));
    if (rc < 0 && errno != EINPROGRESS && errno != EINTR)
        return -1;
    while (rc < 0) {
        pollfd p{s, POLLOUT, 0};
        int n = poll(&p, 1, 100);
        if (n < 0 && errno != EINTR)
            return -1;
        if (n > 0) {
            int err = 0;
            socklen_t len = sizeof err;
            if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                return -1;
            if (err != 0) {
                errno = err;
                return -1;
            }
            rc = 0;
        } else if (network_break_requested()) {
            return 1;
        }
    }
    if (flags >= 0)
        fcntl(s, F_SETFL, flags);
    return 0;
}

int connect_first_address(const sockaddr_storage* addrs, int count, int port, bool* made)
{
    *made = false;
    for (int i = 0; i < count; i++) {
        sockaddr_storage sa = addrs[i];
        if (sa.ss_family == AF_INET6)
            ((sockaddr_in6*)&sa)->sin6_port = htons((uint16_t)port);
        else
            ((sockaddr_in*)&sa)->sin_port = htons((uint16_t)port);
        char text[INET6_ADDRSTRLEN];
        address_text(&sa, text, sizeof text);
        int s = socket(sa.ss_family, SOCK_STREAM, 0);
        if (s < 0) {
            debug_log("no socket for %s: %s\n", text, std::strerror(errno));
            continue;
        }
        *made = true;
        int rc = connect_watching_break(s, &sa);
        if (rc == 0) {
            ServerAddress = sa;
            return s;
        }
        close(s); // nothing uses a socket that never connected
        if (rc == 1)
            return -1; // the user broke off: the other addresses are not tried
        debug_log("connect to %s port %u failed: %s\n", text, (unsigned)port, std::strerror(errno));
    }
    return -1;
}

int OpenControlConnection(int port)
{
    if (SessionHost[0] == 0)
        return RESULT_NO_CONNECTION;
    // A connection left open by an abandoned login is replaced here.
    drop_control_socket();
    break_taken = false;

    Candidates list;
    list.count = 0;
    if (settings.firewalling) {
        char official[NI_MAXHOST];
        // The field fills its whole size when the name is that long: it is
        // read within its bounds, not as a terminated string.
        char proxy[sizeof settings.proxy_server + 1];
        std::snprintf(proxy, sizeof proxy, "%.*s", (int)sizeof settings.proxy_server, settings.proxy_server);
        if (lookup_name(proxy, &list, official, sizeof official) != 0) {
            control_message("[-]Finner inte \"%s\""_cp, proxy);
            Connected = 0;
            return RESULT_NO_CONNECTION;
        }
    } else if (find_server_direct(&list) != 0) {
        return RESULT_NO_CONNECTION;
    }

    bool made = false;
    int s = connect_first_address(list.addr, list.count, port, &made);
    if (s < 0) {
        if (made)
            control_message("[-]Kunde inte få kontakt med port %u"_cp, (unsigned)port);
        else
            control_message("[-]Kan inte få kontakt, avbryter"_cp);
        Connected = 0;
        return RESULT_NO_CONNECTION;
    }
    ControlSocket = s;
    control_message("[-]Kontakt med %u"_cp, (unsigned)port);

    sockaddr_storage local{};
    socklen_t len = sizeof local;
    int rc = getsockname(s, (sockaddr*)&local, &len);
    if (rc != 0) {
        debug_log("getsockname failed ?! %d\n", rc);
    } else {
        char text[INET6_ADDRSTRLEN];
        address_text(&local, text, sizeof text);
        debug_log("local host is %s\n", text);
        if (LocalAddress == 0 && local.ss_family == AF_INET)
            LocalAddress = ((sockaddr_in*)&local)->sin_addr.s_addr;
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

int reply_limit_ms()
{
    return reply_timeout_ms;
}

void set_reply_timeouts(int reply_ms, int grace_ms)
{
    reply_timeout_ms = reply_ms > 0 ? reply_ms : REPLY_TIMEOUT_MS;
    abort_grace_ms = grace_ms > 0 ? grace_ms : ABORT_GRACE_MS;
}

// The abort flag the reply wait watches (nullptr: none); see
// ReadControlWatching.
static std::atomic<const std::atomic<int>*> watched_flag{nullptr};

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
// the watched flag is set.  The break key is looked for every 100 ms, also
// while bytes keep coming.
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
        }
        const std::atomic<int>* flag = watched_flag.load();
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
// closed: another thread may be about to use the descriptor), so the next
// exchange fails and takes the lost-connection path.
static void reply_timed_out()
{
    control_message("[-]Värddatorn svarar inte; förbindelsen bryts"_cp);
    debug_log("no reply in time; shutting the control connection down\n");
    shutdown(ControlSocket, SHUT_RDWR);
}

// The byte that ended the last line read (CR or LF).  A CR leaves its LF
// in the stream, where the next line skips it; before a TLS handshake it
// must be taken out (see take_line_end).
static char last_line_end = 0;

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
        ssize_t n;
        if (control_tls.ssl) {
            // One byte at a time here too: the rest of a record stays in
            // the TLS layer for the next reply.
            long got = tls_read(&control_tls, &c, 1);
            control_tls_buffered = tls_pending(&control_tls);
            if (got == TLS_WANT_READ || got == TLS_WANT_WRITE)
                continue;
            if (got < 0)
                debug_log("TLS read on the control connection failed: %s\n", tls_last_error());
            n = got > 0 ? 1 : -1;
        } else {
            n = recv(ControlSocket, &c, 1, 0);
            if (n < 0 && errno == EINTR)
                continue;
        }
        if (n <= 0)
            return -1;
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

// While set, ReadControlConnection marks it when a line of the reply offers
// AUTH TLS (the FEAT reply's " AUTH TLS").
static bool* auth_tls_offered = nullptr;

// True when a FEAT line names the AUTH mechanism TLS (" AUTH TLS", also
// in a list such as "AUTH TLS;SSL"), in any letter case.
static bool offers_auth_tls(const char* line)
{
    while (*line == ' ')
        line++;
    if (strncasecmp(line, "AUTH", 4) != 0 || (line[4] != ' ' && line[4] != '\t'))
        return false;
    const char* p = line + 5;
    for (;;) {
        p += std::strspn(p, " \t;,/");
        std::size_t len = std::strcspn(p, " \t;,/");
        if (len == 0)
            return false;
        if (len == 3 && strncasecmp(p, "TLS", 3) == 0)
            return true;
        p += len;
    }
}

int ReadControlConnection()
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
        if (auth_tls_offered && offers_auth_tls(ReplyBuffer))
            *auth_tls_offered = true;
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

// True for the commands that carry credentials: USER, PASS and ACCT.
static bool is_credential_command(const char* line)
{
    return is_pass_command(line) || strncasecmp(line, "USER ", 5) == 0 || strncasecmp(line, "ACCT ", 5) == 0;
}

// Sends CommandBuffer (see WriteControlConnection); a failed send ends the
// session only when end_session is set.
static int write_command(bool end_session)
{
    bool secret = is_pass_command(CommandBuffer);
    // A PASS line is wiped from the buffer once it is sent or given up.
    struct WipeSecret {
        bool on;
        ~WipeSecret()
        {
            if (on)
                explicit_bzero(CommandBuffer, sizeof CommandBuffer);
        }
    } wipe{secret};
    // With TLS required, credentials never go over a plain connection,
    // whichever way a command got here (the login, the proxy dialogue, a
    // command typed by the user).
    if (settings.ftp_tls != FTP_TLS_OFF && settings.ftp_tls != FTP_TLS_AUTO && !control_tls.ssl &&
        is_credential_command(CommandBuffer)) {
        debug_log("WriteControlConnection - %.4s refused: TLS is required and the connection is plain\n",
                  CommandBuffer);
        if (end_session) {
            drop_control_socket();
            reset_session();
        }
        return 1;
    }
    // The verb keeps its own spelling; everything after it is one asterisk.
    if (secret)
        debug_log("WriteControlConnection - sending line [%.5s*\r\n]...", CommandBuffer);
    else
        debug_log("WriteControlConnection - sending line [%s]...", CommandBuffer);

    std::size_t total = std::strlen(CommandBuffer);
    std::size_t sent = 0;
    if (control_tls.ssl) {
        if (tls_write(&control_tls, CommandBuffer, total, reply_timeout_ms) < 0) {
            debug_log("TLS write on the control connection failed: %s\n", tls_last_error());
            if (end_session) {
                drop_control_socket();
                reset_session();
            }
            return 1;
        }
        sent = total;
    }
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

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d) as the IPv4 address it is.
static sockaddr_storage plain_address(const sockaddr_storage& in)
{
    if (in.ss_family != AF_INET6)
        return in;
    const sockaddr_in6* v6 = (const sockaddr_in6*)&in;
    if (!IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
        return in;
    sockaddr_storage out{};
    sockaddr_in* v4 = (sockaddr_in*)&out;
    v4->sin_family = AF_INET;
    v4->sin_port = v6->sin6_port;
    std::memcpy(&v4->sin_addr, v6->sin6_addr.s6_addr + 12, 4);
    return out;
}

bool same_address(const sockaddr_storage* a, const sockaddr_storage* b)
{
    sockaddr_storage x = plain_address(*a), y = plain_address(*b);
    if (x.ss_family != y.ss_family)
        return false;
    if (x.ss_family == AF_INET)
        return ((sockaddr_in*)&x)->sin_addr.s_addr == ((sockaddr_in*)&y)->sin_addr.s_addr;
    if (x.ss_family == AF_INET6)
        return std::memcmp(&((sockaddr_in6*)&x)->sin6_addr, &((sockaddr_in6*)&y)->sin6_addr, sizeof(in6_addr)) == 0;
    return false;
}

void address_text(const sockaddr_storage* sa, char* out, std::size_t size)
{
    const void* addr = nullptr;
    if (sa->ss_family == AF_INET)
        addr = &((const sockaddr_in*)sa)->sin_addr;
    else if (sa->ss_family == AF_INET6)
        addr = &((const sockaddr_in6*)sa)->sin6_addr;
    if (size == 0)
        return;
    if (!addr || !inet_ntop(sa->ss_family, addr, out, (socklen_t)size))
        std::snprintf(out, size, "?");
}

// The control connection's address at one end (local or peer); family
// AF_UNSPEC when unknown.
static sockaddr_storage control_address(bool peer)
{
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (ControlSocket < 0)
        return sa;
    int rc = peer ? getpeername(ControlSocket, (sockaddr*)&sa, &len) : getsockname(ControlSocket, (sockaddr*)&sa, &len);
    if (rc != 0) {
        sa = sockaddr_storage{};
        return sa;
    }
    return plain_address(sa);
}

sockaddr_storage control_local_address()
{
    return control_address(false);
}

sockaddr_storage control_peer_address()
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
    // Over TLS the bytes are records, not lines, and the TLS layer may hold
    // a reply already: only a stream with nothing left anywhere is gone.
    // The TLS layer itself is not touched, since the monitor may be using it.
    if (control_tls.ssl)
        return n == 0 && !control_tls_buffered;
    for (ssize_t i = 0; i < n; i++)
        if (bytes[i] != '\r' && bytes[i] != '\n')
            return false;
    return true;
}

int TelnetInterrupt()
{
    // Urgent data cannot travel inside TLS, and bytes sent beside it would
    // break the stream: over TLS the ABOR goes alone.
    if (control_tls.ssl) {
        debug_log("TelnetInterrupt: not sent over TLS\n");
        return 0;
    }
    static const char ip[2] = {(char)255, (char)244};
    static const char dm[2] = {(char)255, (char)242};
    ssize_t rc = send(ControlSocket, ip, 2, MSG_NOSIGNAL);
    debug_log("write/TelnetInterrupt returned %d\n", (int)rc);
    rc = send(ControlSocket, dm, 2, MSG_OOB | MSG_NOSIGNAL);
    debug_log("send/TelnetInterrupt returned %d\n", (int)rc);
    return rc == 2 ? 0 : 1;
}

// ---- FTP over TLS ----

// Sends verb + arg and reads the reply: its class, or RESULT_NO_CONNECTION
// when nothing could be sent.
static int control_exchange(const char* verb, const char* arg)
{
    if (set_command(verb, arg) != 0 || WriteControlConnection() != 0)
        return RESULT_NO_CONNECTION;
    return ReadControlConnection();
}

// Ends a login that cannot go on safely: the comment, then QUIT while the
// connection is still in a known state (plain, or TLS that works), else
// just the close.
static int refuse_login(bool quit, int result, const char* format, const char* detail)
{
    control_message(format, detail);
    if (quit) {
        CloseControlConnection();
    } else {
        drop_control_socket();
        reset_session();
    }
    Connected = 0;
    return result;
}

// Takes the LF that follows the CR of the last reply line (waiting up to
// wait_ms for it), so that the TLS handshake starts at the server's first
// TLS byte.
static void take_line_end(int wait_ms)
{
    if (last_line_end != '\r')
        return;
    pollfd p{ControlSocket, POLLIN, 0};
    char c;
    if (poll(&p, 1, wait_ms) > 0 && recv(ControlSocket, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 1 && c == '\n')
        recv(ControlSocket, &c, 1, MSG_DONTWAIT);
    last_line_end = '\n';
}

int SecureControlConnection()
{
    int mode = settings.ftp_tls;
    if (mode == FTP_TLS_OFF)
        return 0;
    bool required = mode != FTP_TLS_AUTO; // any other value is taken as the safe one
    if (!required) {
        bool offered = false;
        auth_tls_offered = &offered;
        int rc = control_exchange("FEAT", "");
        auth_tls_offered = nullptr;
        if (rc == RESULT_NO_CONNECTION || rc == RESULT_FAILED)
            return refuse_login(false, RESULT_NO_CONNECTION, "[-]%s", "Värddatorn svarar inte på FEAT"_cp);
        if (!offered) {
            control_message("[-]Värddatorn erbjuder inte AUTH TLS; förbindelsen är oskyddad"_cp);
            return 0;
        }
    }
    char why[TLS_WHY_SIZE];
    char ca_file[sizeof settings.tls_ca_file + 1];
    std::snprintf(ca_file, sizeof ca_file, "%.*s", (int)sizeof settings.tls_ca_file, settings.tls_ca_file);
    if (tls_context_open(ca_file, why, sizeof why) != 0)
        return refuse_login(true, RESULT_FAILED, "[-]TLS kan inte användas: %s; loggar inte in"_cp, why);

    int rc = control_exchange("AUTH TLS", "");
    if (rc == RESULT_NO_CONNECTION)
        return RESULT_NO_CONNECTION;
    if (rc != 2) {
        if (!required && rc != RESULT_FAILED) {
            control_message("[-]Värddatorn vägrar AUTH TLS; förbindelsen är oskyddad"_cp);
            return 0;
        }
        return refuse_login(rc != RESULT_FAILED, RESULT_FAILED, "[-]%s",
                            "Värddatorn vägrar AUTH TLS; loggar inte in utan TLS"_cp);
    }

    take_line_end(2000);
    // Through the proxy, TLS is spoken with the proxy.
    char name[SESSION_HOST_SIZE];
    if (settings.firewalling)
        std::snprintf(name, sizeof name, "%.*s", (int)sizeof settings.proxy_server, settings.proxy_server);
    else
        std::snprintf(name, sizeof name, "%s", SessionHost);
    TlsFailure failed = tls_connect(&control_tls, ControlSocket, name, nullptr, reply_timeout_ms, network_break_requested, why,
                                    sizeof why);
    if (failed != TLS_FAIL_NONE) {
        debug_log("TLS handshake on the control connection failed (%d): %s\n", (int)failed, tls_last_error());
        // Whatever state the server is in now, nothing more is said in clear.
        return refuse_login(false, RESULT_NO_CONNECTION, "[-]Ingen skyddad förbindelse: %s; loggar inte in"_cp, why);
    }
    // The reader waits with poll and takes what TLS has at hand, so the
    // socket must never block it.
    int flags = fcntl(ControlSocket, F_GETFL);
    if (flags >= 0)
        fcntl(ControlSocket, F_SETFL, flags | O_NONBLOCK);
    std::snprintf(control_tls_peer, sizeof control_tls_peer, "%s", name);
    char text[128];
    tls_describe(&control_tls, text, sizeof text);
    control_message("[-]Förbindelsen är skyddad med TLS (%s); certifikatet gäller \"%s\""_cp, text, name);
    return 0;
}

int ProtectDataConnections()
{
    DataProtection = 0;
    if (!control_tls.ssl)
        return 0;
    int rc = control_exchange("PBSZ 0", "");
    if (rc == 2)
        rc = control_exchange("PROT P", "");
    if (rc == RESULT_NO_CONNECTION)
        return RESULT_NO_CONNECTION;
    if (rc == 2) {
        DataProtection = 1;
        control_message("[-]Dataförbindelserna skyddas med TLS"_cp);
        return 0;
    }
    if (settings.ftp_tls == FTP_TLS_AUTO && rc != RESULT_FAILED) {
        control_message("[-]Värddatorn vägrar PROT P; dataförbindelserna är oskyddade"_cp);
        return 0;
    }
    return refuse_login(rc != RESULT_FAILED, RESULT_FAILED, "[-]%s",
                        "Värddatorn vägrar PROT P: dataförbindelserna kan inte skyddas; loggar ut"_cp);
}

bool control_tls_active()
{
    return control_tls.ssl != nullptr;
}

ssl_session_st* control_tls_session()
{
    return tls_session(&control_tls);
}

const char* control_tls_name()
{
    return control_tls_peer;
}
