// PORT and PASV, EPRT and EPSV: the data connection announced or asked
// for in the control connection's address family (EPSV also where PASV is
// refused), the passive reply read with its address checked against the
// server's, and a server without passive mode told to the user.
#include "client/ftp/data.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/ui_hooks.h"
#include "client/ftp/control.h"
#include "client/ftp/session.h"
#include "platform/cp850.h"
#include "settings/settings.h"

int SendPort(FtpSession& s)
{
    // The address the control connection really leaves from is the one the
    // server can reach; the host-name lookup often gives a loopback address.
    sockaddr_storage local = control_local_address(s);
    if (local.ss_family == AF_INET6) {
        // PORT cannot carry an IPv6 address.  The zone of a link-local
        // address is the server's own business and is not sent.
        char text[INET6_ADDRSTRLEN];
        address_text(&local, text, sizeof text);
        std::snprintf(s.CommandBuffer, sizeof s.CommandBuffer, "EPRT |2|%s|%u|\r\n", text, (unsigned)s.DataPort);
    } else {
        uint32_t addr = local.ss_family == AF_INET ? ((const sockaddr_in*)&local)->sin_addr.s_addr : 0;
        if (addr == 0)
            addr = s.LocalAddress;
        const unsigned char* b = (const unsigned char*)&addr;
        std::snprintf(s.CommandBuffer, sizeof s.CommandBuffer, "PORT %lu,%lu,%lu,%lu,%u,%u\r\n", (unsigned long)b[0],
                      (unsigned long)b[1], (unsigned long)b[2], (unsigned long)b[3], (unsigned)(s.DataPort / 256),
                      (unsigned)(s.DataPort % 256));
    }
    if (WriteControlConnection(s) != 0)
        return RESULT_NO_CONNECTION;
    return ReadControlConnection(s);
}

[[noreturn]] static void bad_pasv_reply(const char* line)
{
    ui_fatal(" Erroneous responce to PASV:\n[%s]\ncontact author of QARV ", line);
}

// Where the data connection goes: the control connection's peer (or, when
// the socket cannot say, the address it was opened to).
static sockaddr_storage data_peer(FtpSession& s)
{
    sockaddr_storage peer = control_peer_address(s);
    if (peer.ss_family == AF_UNSPEC)
        peer = s.ServerAddress;
    return peer;
}

// Reads the PASV reply in ReplyBuffer into ServerDataAddress and DataPort.
// An unreadable reply ends the program.
static void take_pasv_reply(FtpSession& s)
{
    debug_log("responce to PASV is [%s]\n", s.ReplyBuffer);

    // Six numbers separated by any run of non-digits ("h1,h2,..." or
    // "h1, h2, ..." alike), read from the fifth character on.
    const char* p = s.ReplyBuffer;
    p += std::strlen(p) < 4 ? std::strlen(p) : 4;
    unsigned num[6];
    for (int i = 0; i < 6; i++) {
        while (*p && (*p < '0' || *p > '9'))
            p++;
        if (!*p)
            bad_pasv_reply(s.ReplyBuffer);
        const char* start = p;
        unsigned v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (unsigned)(*p - '0');
            if (v > 255)
                bad_pasv_reply(s.ReplyBuffer);
            p++;
        }
        debug_log("octet %d is [%.*s]\n", i, (int)(p - start), start);
        num[i] = v;
    }
    debug_log("IP address: %d.%d.%d.%d\n", num[0], num[1], num[2], num[3]);
    debug_log("port: %d, %d\n", num[4], num[5]);
    s.DataPort = (int)(num[4] * 256 + num[5]);

    // The data connection goes where the control connection goes: a reply
    // pointing elsewhere is not followed.
    sockaddr_storage offered{};
    ((sockaddr_in*)&offered)->sin_family = AF_INET;
    ((sockaddr_in*)&offered)->sin_addr.s_addr = htonl((num[0] << 24) | (num[1] << 16) | (num[2] << 8) | num[3]);
    sockaddr_storage peer = data_peer(s);
    if (!same_address(&offered, &peer)) {
        char a[INET6_ADDRSTRLEN], b[INET6_ADDRSTRLEN];
        address_text(&offered, a, sizeof a);
        address_text(&peer, b, sizeof b);
        debug_log("PASV address %s differs from the server's %s; using %s\n", a, b, b);
    }
    s.ServerDataAddress = peer;
}

int parse_epsv_reply(const char* line)
{
    // "(<d><d><d><port><d>)": the address and protocol fields stay empty,
    // the delimiter is any printable character but a digit.
    const char* p = std::strchr(line + (std::strlen(line) < 4 ? std::strlen(line) : 4), '(');
    if (!p)
        return -1;
    char d = p[1];
    if (d < 33 || d > 126 || (d >= '0' && d <= '9') || p[2] != d || p[3] != d)
        return -1;
    p += 4;
    long port = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        if (++digits > 5)
            return -1;
        port = port * 10 + (*p - '0');
    }
    if (digits == 0 || port < 1 || port > 65535 || p[0] != d || p[1] != ')')
        return -1;
    return (int)port;
}

// Sends EPSV and takes its reply.  RESULT_COMPLETE (ServerDataAddress and
// DataPort set), RESULT_NO_CONNECTION when it could not be sent or its
// reply not read (the connection is gone), RESULT_FAILED for a reply that
// names no port, else the refusal.
static int send_epsv(FtpSession& s)
{
    std::snprintf(s.CommandBuffer, sizeof s.CommandBuffer, "EPSV\r\n");
    if (WriteControlConnection(s) != 0)
        return RESULT_NO_CONNECTION;
    int rc = ReadControlConnection(s);
    if (rc == RESULT_FAILED)
        return RESULT_NO_CONNECTION; // the connection is gone
    if (rc != RESULT_COMPLETE)
        return rc;
    debug_log("responce to EPSV is [%s]\n", s.ReplyBuffer);
    int port = parse_epsv_reply(s.ReplyBuffer);
    if (port < 0) {
        control_message("[-]Obegripligt svar på EPSV"_cp);
        return RESULT_FAILED;
    }
    debug_log("port: %d\n", port);
    s.DataPort = port;
    // EPSV names only a port: the address is the control connection's peer.
    s.ServerDataAddress = data_peer(s);
    return RESULT_COMPLETE;
}

// The server has no passive mode we can use: say so, log off; returns
// RESULT_NO_CONNECTION.
static int passive_refused(FtpSession& s, const char* command)
{
    if (settings.firewalling)
        ui_message(MB_WARN | MB_OK,
                   " Denna värd kan inte hantera %s kommandon och \n kan därför inte nås inifrån en firewall "_cp,
                   command);
    else
        ui_message(MB_WARN | MB_OK,
                   " Denna värd kan inte hantera %s kommandon. \n Var god ändra \"use-PASV-mode\" inställningen till 0 "_cp,
                   command);
    Logoff(s);
    return RESULT_NO_CONNECTION;
}

int SendPasv(FtpSession& s)
{
    // PASV cannot name an IPv6 address: on IPv6 only EPSV is asked.
    if (data_peer(s).ss_family == AF_INET6) {
        int tried = send_epsv(s);
        if (tried == RESULT_NO_CONNECTION)
            return RESULT_FAILED; // lost: the caller ends the session
        return tried == RESULT_COMPLETE ? tried : passive_refused(s, "EPSV");
    }
    std::snprintf(s.CommandBuffer, sizeof s.CommandBuffer, "PASV\r\n");
    if (WriteControlConnection(s) != 0)
        return RESULT_NO_CONNECTION;
    int rc = ReadControlConnection(s);
    if (rc == RESULT_COMPLETE) {
        take_pasv_reply(s);
        return RESULT_COMPLETE;
    }
    // A reply that could not be read is a lost connection, not a server
    // without passive mode.
    if (rc == RESULT_FAILED)
        return RESULT_FAILED;
    // A server that answers "no" to PASV may still know EPSV.
    int tried = send_epsv(s);
    if (tried == RESULT_NO_CONNECTION)
        return RESULT_FAILED;
    return tried == RESULT_COMPLETE ? tried : passive_refused(s, "PASV");
}
