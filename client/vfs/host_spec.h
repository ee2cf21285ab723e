// The host argument as users type it, on the command line, in the host
// prompts and in bookmarks: "host[:[port]dir]" or "[ipv6-address][:[port]dir]".
#pragma once
#include <cstddef>

#include "client/vfs/vfs.h"

// Splits a host argument (the host is given without its brackets).  host
// out: VFS_HOST_SIZE bytes; dir out: VFS_FIELD_SIZE bytes.  Returns 0, or -1
// when the host or directory part does not fit, the port is beyond 65535,
// or an IPv6 address lacks its brackets or holds something else.
int ParseHostSpec(const char* hostspec, char* host, char* dir, int* port);
// A host argument with its protocol: "sftp://[user@]host[:port][/folder]"
// (or "ftp://…"), or the plain forms above, which are FTP.
struct HostTarget {
    char scheme[8];             // "sftp", "ftp"; "" for the plain forms
    char user[VFS_FIELD_SIZE];  // from "user@" ("" none)
    char host[VFS_HOST_SIZE];
    char dir[VFS_FIELD_SIZE];
    int port;                   // 0: the protocol's default (only with a scheme)
};
// Splits a host argument of any form.  0, or -1 as ParseHostSpec, also for
// an unknown scheme or a user id too long for the field.
int ParseTarget(const char* spec, HostTarget* out);
// The host argument for scheme, host and port as ParseTarget reads it back
// ("" or "ftp": FormatHostSpec's form).  0, or -1 (out empty) when it does
// not fit.
int FormatTarget(const char* scheme, const char* host, int port, char* out, std::size_t size);

// The host argument for host and port as ParseHostSpec reads it back: an
// IPv6 address in brackets, ":port" when port is not the default port.  0,
// or -1 (out empty) when it does not fit in size bytes.
int FormatHostSpec(const char* host, int port, char* out, std::size_t size);
