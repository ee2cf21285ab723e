// Login, logoff and the session commands, each on the session it is given
// (its fields are the FtpSession record of ftp_session.h).
#pragma once
#include <cstddef>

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
// The host argument for host and port as ParseHostSpec reads it back: an
// IPv6 address in brackets, ":port" when port is not the default port.  0,
// or -1 (out empty) when it does not fit in size bytes.
int FormatHostSpec(const char* host, int port, char* out, std::size_t size);
// The session's host as a bookmark holds it: the host as it was given, or
// FormatHostSpec's form with the port when that is not the default.  0, or
// -1 (out empty) when it does not fit.
int SessionHostSpec(FtpSession& s, char* out, std::size_t size);
int SetTransferMode(FtpSession& s);
// A reply could not be read, so the connection is gone: says so in a "[-]"
// comment and ends the session.  RESULT_NO_CONNECTION.
int connection_lost(FtpSession& s);
// CWD dir, then the listing of the directory reached.  -1, with a "[-]"
// comment and nothing sent, when dir (relative to the directory the panel
// shows) would have a path longer than DIR_PATH_SIZE - 1 bytes.
int ChangeRemoteDir(FtpSession& s, const char* dir);
// ChangeRemoteDir that gives the class of the reply to CWD in *cwd_reply
// (0 when CWD was not sent).
int change_remote_dir(FtpSession& s, const char* dir, int* cwd_reply);
