// The host argument as users type it (see host_spec.h).
#include "client/vfs/host_spec.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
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


// The schemes a host argument may name, with their default ports.
static const struct {
    const char* scheme;
    int port;
} schemes[] = {{"ftp", 21}, {"sftp", 22}};

int ParseTarget(const char* spec, HostTarget* out)
{
    *out = HostTarget{};
    const char* sep = std::strstr(spec, "://");
    if (!sep)
        return ParseHostSpec(spec, out->host, out->dir, &out->port);
    std::size_t len = (std::size_t)(sep - spec);
    int default_port = -1;
    for (const auto& s : schemes)
        if (std::strlen(s.scheme) == len && strncasecmp(spec, s.scheme, len) == 0) {
            std::snprintf(out->scheme, sizeof out->scheme, "%s", s.scheme);
            // FTP's own default is the one the settings give.
            default_port = std::strcmp(s.scheme, "ftp") == 0 ? settings.default_port : s.port;
        }
    if (default_port < 0)
        return -1;
    const char* rest = sep + 3;
    // "user@": the last "@" before the folder (a user id may hold one).
    std::size_t head = std::strcspn(rest, "/");
    const char* at = nullptr;
    for (const char* p = rest; p < rest + head; p++)
        if (*p == '@')
            at = p;
    if (at) {
        std::size_t ulen = (std::size_t)(at - rest);
        if (ulen == 0 || ulen >= sizeof out->user)
            return -1;
        std::memcpy(out->user, rest, ulen);
        out->user[ulen] = 0;
        rest = at + 1;
    }
    int port = 0;
    if (ParseHostSpec(rest, out->host, out->dir, &port) != 0 || out->host[0] == 0)
        return -1;
    // A port written out counts; without one the protocol's own.
    const char* after = rest[0] == '[' ? std::strchr(rest, ']') + 1 : rest + std::strcspn(rest, ":/");
    out->port = *after == ':' && after[1] >= '0' && after[1] <= '9' ? port : default_port;
    return 0;
}

int FormatTarget(const char* scheme, const char* host, int port, char* out, std::size_t size)
{
    if (!scheme || !scheme[0] || std::strcmp(scheme, "ftp") == 0)
        return FormatHostSpec(host, port, out, size);
    int default_port = 0;
    for (const auto& s : schemes)
        if (std::strcmp(s.scheme, scheme) == 0)
            default_port = s.port;
    bool brackets = std::strchr(host, ':') != nullptr;
    int n = port != 0 && port != default_port
                ? std::snprintf(out, size, brackets ? "%s://[%s]:%d" : "%s://%s:%d", scheme, host, port)
                : std::snprintf(out, size, brackets ? "%s://[%s]" : "%s://%s", scheme, host);
    if (n < 0 || (std::size_t)n >= size) {
        if (size > 0)
            out[0] = 0;
        return -1;
    }
    return 0;
}
