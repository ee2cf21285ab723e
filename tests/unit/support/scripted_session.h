// The panel's session against the scripted FTP server: logging it in as a
// binary session without the login dialogue, and dropping its control
// connection again so that the next test starts unconnected.
#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

#include "client/ftp/control.h"
#include "client/ftp/session.h"
#include "tests/unit/support/fakeftp_util.h"

// Starts fake with "220 ready" and then script, opens the control
// connection and marks the panel's session logged in (passive or active,
// of the given system, binary type).  False when the server did not start
// or the greeting was not a 2yz reply.
inline bool log_in_scripted(FakeFtp* fake, const std::string& script, bool pasv = true, int system = SYS_UNIX)
{
    if (!fakeftp_start(fake, "send 220 ready\n" + script))
        return false;
    FtpSession& s = panel_session();
    std::snprintf(s.SessionHost, sizeof s.SessionHost, "127.0.0.1");
    if (OpenControlConnection(s, fake->port) != RESULT_COMPLETE)
        return false;
    s.Connected = 1;
    s.PasvMode = pasv ? 1 : 0;
    s.SystemType = system;
    s.ServerType = TYPE_BINARY;
    s.WantedType = TYPE_BINARY;
    return true;
}

// Closes the panel's control connection if one is open and marks the
// session unconnected.
inline void drop_control()
{
    FtpSession& s = panel_session();
    if (s.ControlSocket >= 0) {
        close(s.ControlSocket);
        s.ControlSocket = -1;
    }
    s.Connected = 0;
}
