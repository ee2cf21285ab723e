// Login, logoff and the session commands, each on the session it is given
// (its fields are the FtpSession record of ftp_session.h).
#pragma once
#include "client/ftp/ftp_session.h"

// Forgets the session: not connected, no stored listings, no system text,
// the remote sort back to its default, binary transfers wanted.
void reset_session(FtpSession& s);

int Login(FtpSession& s, int port);
int Logoff(FtpSession& s);
int LoginAnonymous(FtpSession& s, const char* host, const char* dir, int port);
int LoginNamed(FtpSession& s, const char* host, const char* user, const char* dir, int port);
// Splits "host[:[port]dir]" or "[ipv6-address][:[port]dir]" (the host is
// given without its brackets).  host out: SESSION_HOST_SIZE bytes; dir out:
// SESSION_FIELD_SIZE bytes.  Returns 0, or -1 when the host or directory
// part does not fit, the port is beyond 65535, or an IPv6 address lacks its
// brackets or holds something else.
int ParseHostSpec(const char* hostspec, char* host, char* dir, int* port);
int SetTransferMode(FtpSession& s);
// CWD dir, then the listing of the directory reached.  -1, with a "[-]"
// comment and nothing sent, when dir (relative to the directory the panel
// shows) would have a path longer than DIR_PATH_SIZE - 1 bytes.
int ChangeRemoteDir(FtpSession& s, const char* dir);
