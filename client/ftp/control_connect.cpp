// Finding the server (or the firewall proxy) and connecting to it: the
// name or address literal looked up, its addresses tried in the resolver's
// order with the break key watched, the socket options, the greeting read;
// and closing the connection with QUIT.
#include "client/ftp/control.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/ftp/control_internal.h"
#include "client/ftp/session.h"
#include "platform/cp850.h"
#include "platform/net_connect.h"
#include "settings/settings.h"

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

// Finds the server's addresses in direct mode.  Returns 0, or
// RESULT_NO_CONNECTION after its message.
static int find_server_direct(FtpSession& s, Candidates* list)
{
    const char* host = s.SessionHost;
    control_message("[-] ");
    control_message("[-]Söker efter \"%s\""_cp, s.SessionHost);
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
            control_message("[-]Finner inte \"%s\", försöker med IP nummer"_cp, s.SessionHost);
            return 0;
        }
    } else if (lookup_name(host, list, official, sizeof official) != 0) {
        control_message("[-]Finner inte \"%s\""_cp, s.SessionHost);
        s.Connected = 0;
        return RESULT_NO_CONNECTION;
    }
    control_message("[-]Hittade \"%s\""_cp, official);
    return 0;
}

// Connects s without blocking the break key out: the kernel's own connect
// time limit still ends an address that never answers.  0 connected, -1
// failed (errno says why), 1 broken off with the break key.
static bool break_asked(void* session)
{
    return network_break_requested(*(FtpSession*)session);
}

static int connect_watching_break(FtpSession& s, int sock, const sockaddr_storage* sa)
{
    ConnectWait wait{100, 0, 0, break_asked, &s, false};
    return connect_polled(sock, (const sockaddr*)sa, address_length(sa), wait);
}

int connect_first_address(FtpSession& s, const sockaddr_storage* addrs, int count, int port, bool* made)
{
    *made = false;
    int last_errno = 0; // the reason of the last connect that failed
    for (int i = 0; i < count; i++) {
        sockaddr_storage sa = addrs[i];
        if (sa.ss_family == AF_INET6)
            ((sockaddr_in6*)&sa)->sin6_port = htons((uint16_t)port);
        else
            ((sockaddr_in*)&sa)->sin_port = htons((uint16_t)port);
        char text[INET6_ADDRSTRLEN];
        address_text(&sa, text, sizeof text);
        int sock = socket(sa.ss_family, SOCK_STREAM, 0);
        if (sock < 0) {
            debug_log("no socket for %s: %s\n", text, std::strerror(errno));
            continue;
        }
        *made = true;
        int rc = connect_watching_break(s, sock, &sa);
        if (rc == 0) {
            s.ServerAddress = sa;
            return sock;
        }
        last_errno = errno;
        close(sock); // nothing uses a socket that never connected
        if (rc == 1)
            return -1; // the user broke off: the other addresses are not tried
        debug_log("connect to %s port %u failed: %s\n", text, (unsigned)port, std::strerror(last_errno));
    }
    // The caller names the reason: errno is the last connect's, whatever
    // the closing and logging did to it.
    if (*made)
        errno = last_errno;
    return -1;
}

int OpenControlConnection(FtpSession& s, int port)
{
    if (s.SessionHost[0] == 0)
        return RESULT_NO_CONNECTION;
    // A connection left open by an abandoned login is replaced here.
    drop_control_socket(s);
    network_break_reset(s);

    Candidates list;
    list.count = 0;
    // The field fills its whole size when the name is that long: it is
    // read within its bounds, not as a terminated string.
    char proxy[sizeof settings.proxy_server + 1];
    proxy[0] = 0;
    if (settings.firewalling) {
        char official[NI_MAXHOST];
        std::snprintf(proxy, sizeof proxy, "%.*s", (int)sizeof settings.proxy_server, settings.proxy_server);
        if (lookup_name(proxy, &list, official, sizeof official) != 0) {
            control_message("[-]Finner inte \"%s\""_cp, proxy);
            s.Connected = 0;
            return RESULT_NO_CONNECTION;
        }
    } else if (find_server_direct(s, &list) != 0) {
        return RESULT_NO_CONNECTION;
    }

    bool made = false;
    int sock = connect_first_address(s, list.addr, list.count, port, &made);
    if (sock < 0) {
        int reason = errno;
        // The host tried (the proxy when firewalling) and the system's reason.
        if (made)
            control_message("[-]Kunde inte få kontakt med %s port %u: %s"_cp,
                            settings.firewalling ? proxy : s.SessionHost, (unsigned)port, std::strerror(reason));
        else
            control_message("[-]Kan inte få kontakt, avbryter"_cp);
        s.Connected = 0;
        return RESULT_NO_CONNECTION;
    }
    s.ControlSocket = sock;
    control_message("[-]Kontakt med %u"_cp, (unsigned)port);

    sockaddr_storage local{};
    socklen_t len = sizeof local;
    int rc = getsockname(sock, (sockaddr*)&local, &len);
    if (rc != 0) {
        debug_log("getsockname failed ?! %d\n", rc);
    } else {
        char text[INET6_ADDRSTRLEN];
        address_text(&local, text, sizeof text);
        debug_log("local host is %s\n", text);
        if (s.LocalAddress == 0 && local.ss_family == AF_INET)
            s.LocalAddress = ((sockaddr_in*)&local)->sin_addr.s_addr;
    }
    int one = 1;
    rc = setsockopt(sock, SOL_SOCKET, SO_OOBINLINE, &one, sizeof one);
    debug_log("setsockopt(OOBINLINE) returned %d\n", rc);
    rc = setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    debug_log("setsockopt(KEEPALIVE) returned %d\n", rc);
    return ReadControlConnection(s);
}

int CloseControlConnection(FtpSession& s)
{
    std::snprintf(s.CommandBuffer, sizeof s.CommandBuffer, "QUIT\r\n");
    // Both outcomes are ignored: a failed send leaves no socket, and the
    // read then fails at once.
    WriteControlConnection(s);
    ReadControlConnection(s);
    control_message("[-]Stänger förbindelsekontroll"_cp);
    drop_control_socket(s);
    reset_session(s);
    debug_log("Closing control connection\n");
    return 0;
}
