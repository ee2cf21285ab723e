// The session record's quiet end, and the one interactive session.  The
// parts that work on a session live beside this file: the control
// connection (control*.cpp), the data connection and its thread (data*.cpp),
// the watch over a transfer (transfer_watch.cpp), the hand-over sequence
// (handover.cpp), the login (session.cpp) and the listings (remote_list.cpp).
#include "client/ftp/ftp_session.h"

#include <unistd.h>

#include "client/ftp/data_internal.h"

FtpSession::~FtpSession()
{
    data_set_stop(*this, true);
    if (data.thread.joinable())
        data.thread.join();
    tls_session_free(data.tls_session);
    tls_free(&tls);
    if (ControlSocket >= 0)
        close(ControlSocket);
}

FtpSession& panel_session()
{
    // Never destroyed: a data thread or a socket still open at exit is the
    // process's end to deal with, as for any other process-wide state.
    static FtpSession* const session = new FtpSession();
    return *session;
}
