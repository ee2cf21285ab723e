// Login, logoff and the session commands, each on the session it is given
// (its fields are the FtpSession record of ftp_session.h).
#pragma once
#include <cstddef>

#include "client/ftp/ftp_session.h"
#include "client/vfs/host_spec.h"

// Forgets the session: not connected, no stored listings, no system text,
// the remote sort back to its default, binary transfers wanted.
void reset_session(FtpSession& s);

int Login(FtpSession& s, int port);
int Logoff(FtpSession& s);
int LoginAnonymous(FtpSession& s, const char* host, const char* dir, int port);
// password: the one the caller has asked for already (nullptr: asked here).
int LoginNamed(FtpSession& s, const char* host, const char* user, const char* dir, int port,
               const char* password = nullptr);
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
