// Address helpers of the control connection: an IPv4-mapped IPv6 address
// taken as the IPv4 address it is, two addresses compared, an address as
// text, and the connection's own and its peer's address (which PORT / EPRT
// announce and data connections must come from or go to).
#include "client/ftp/control.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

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
static sockaddr_storage control_address(FtpSession& s, bool peer)
{
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (s.ControlSocket < 0)
        return sa;
    int rc = peer ? getpeername(s.ControlSocket, (sockaddr*)&sa, &len)
                  : getsockname(s.ControlSocket, (sockaddr*)&sa, &len);
    if (rc != 0) {
        sa = sockaddr_storage{};
        return sa;
    }
    return plain_address(sa);
}

sockaddr_storage control_local_address(FtpSession& s)
{
    return control_address(s, false);
}

sockaddr_storage control_peer_address(FtpSession& s)
{
    return control_address(s, true);
}
