// Login, logoff and the session commands, with the session fields and state.
#pragma once
#include <cstddef>

enum { SYS_UNKNOWN = 0, SYS_UNIX = 1, SYS_OS2 = 2, SYS_WINNT = 3, SYS_WFTPD = 4 };
enum { TYPE_BINARY = 1, TYPE_ASCII = 2 };

enum {
    SESSION_HOST_SIZE = 512,
    SESSION_FIELD_SIZE = 128,
    SYSTEM_TEXT_SIZE = 512,
};

extern char SessionHost[SESSION_HOST_SIZE];
extern char SessionUser[SESSION_FIELD_SIZE];
extern char SessionPassword[SESSION_FIELD_SIZE];
extern char SessionAccount[SESSION_FIELD_SIZE];
extern char SessionStartDir[SESSION_FIELD_SIZE];
extern char FirewallUser[SESSION_FIELD_SIZE];
extern char FirewallPassword[SESSION_FIELD_SIZE];

// The port of the last login (the session's port while connected).
extern int SessionPort;

extern int Connected;
extern int PasvMode;
extern int SystemType;
extern char SystemText[SYSTEM_TEXT_SIZE];
extern int WantedType;
extern int ServerType;

// Forgets the session: not connected, no stored listings, no system text,
// the remote sort back to its default, binary transfers wanted.
void reset_session();

int Login(int port);
int Logoff();
int LoginAnonymous(const char* host, const char* dir, int port);
int LoginNamed(const char* host, const char* user, const char* dir, int port);
// Splits "host[:[port]dir]" or "[ipv6-address][:[port]dir]" (the host is
// given without its brackets).  host out: SESSION_HOST_SIZE bytes; dir out:
// SESSION_FIELD_SIZE bytes.  Returns 0, or -1 when the host or directory
// part does not fit, the port is beyond 65535, or an IPv6 address lacks its
// brackets or holds something else.
int ParseHostSpec(const char* hostspec, char* host, char* dir, int* port);
// The host argument for host and port as ParseHostSpec reads it back: an
// IPv6 address in brackets, ":port" when port is not the default port.  0,
// or -1 (out empty) when it does not fit in size bytes.
int FormatHostSpec(const char* host, int port, char* out, std::size_t size);
// The session's host as a bookmark holds it: the host as it was given, or
// FormatHostSpec's form with the port when that is not the default.  0, or
// -1 (out empty) when it does not fit.
int SessionHostSpec(char* out, std::size_t size);
int SetTransferMode();
// CWD dir, then the listing of the directory reached.  -1, with a "[-]"
// comment and nothing sent, when dir (relative to the directory the panel
// shows) would have a path longer than DIR_PATH_SIZE - 1 bytes.
int ChangeRemoteDir(const char* dir);
