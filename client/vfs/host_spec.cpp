// The host argument as users type it (see host_spec.h).
#include "client/vfs/host_spec.h"

#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>

#include "client/vfs/vfs.h"
#include "settings/settings.h"

// True when text (len bytes) is an IPv6 address literal, with or without a
// zone ("fe80::1%eth0").  Nothing is looked up.
static bool is_ipv6_literal(const char* text, std::size_t len)
{
    char literal[VFS_HOST_SIZE];
    if (len == 0 || len >= sizeof literal)
        return false;
    std::memcpy(literal, text, len);
    literal[len] = 0;
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* res = nullptr;
    if (getaddrinfo(literal, nullptr, &hints, &res) != 0)
        return false;
    freeaddrinfo(res);
    return true;
}

int ParseHostSpec(const char* hostspec, char* host, char* dir, int* port)
{
    host[0] = 0;
    dir[0] = 0;
    *port = settings.default_port;
    // An IPv6 address is written in brackets, since its colons would read
    // as the port separator: [2001:db8::1]:2121/pub.
    const char* name = hostspec;
    std::size_t host_len;
    const char* rest;
    if (hostspec[0] == '[') {
        const char* close = std::strchr(hostspec, ']');
        if (!close)
            return -1;
        name = hostspec + 1;
        host_len = (std::size_t)(close - name);
        if (!is_ipv6_literal(name, host_len))
            return -1;
        rest = close + 1;
        if (*rest != 0 && *rest != ':' && *rest != '/')
            return -1;
    } else {
        host_len = std::strcspn(hostspec, ":/");
        rest = hostspec + host_len;
        // Without its brackets an IPv6 address would silently name another
        // host (its first group) and port: it is refused.
        if (*rest == ':' && std::memchr(rest + 1, ':', std::strcspn(rest + 1, "/")))
            return -1;
    }
    if (host_len >= VFS_HOST_SIZE)
        return -1;
    const char* slash = std::strchr(rest, '/');
    if (slash && std::strlen(slash) >= VFS_FIELD_SIZE)
        return -1;
    std::memcpy(host, name, host_len);
    host[host_len] = 0;
    if (slash)
        std::snprintf(dir, VFS_FIELD_SIZE, "%s", slash);
    if (*rest == ':') {
        long value = 0;
        for (const char* p = rest + 1; *p >= '0' && *p <= '9'; p++) {
            value = value * 10 + (*p - '0');
            if (value > 65535)
                return -1; // no such port
        }
        if (value != 0)
            *port = (int)value;
    }
    return 0;
}

int FormatHostSpec(const char* host, int port, char* out, std::size_t size)
{
    bool brackets = std::strchr(host, ':') != nullptr;
    int n = port != settings.default_port
                ? std::snprintf(out, size, brackets ? "[%s]:%d" : "%s:%d", host, port)
                : std::snprintf(out, size, brackets ? "[%s]" : "%s", host);
    if (n < 0 || (std::size_t)n >= size) {
        if (size > 0)
            out[0] = 0;
        return -1;
    }
    return 0;
}

