// TLS on the data connections after PROT P: the control connection's
// session to resume and the name to check, taken on the main thread before
// the data thread starts, the handshake on the data thread once the server
// has accepted the transfer command, and whether the last data connection
// failed to be protected.
#include "client/ftp/data.h"

#include <cstdio>

#include "client/base/debug_log.h"
#include "client/ftp/control.h"
#include "client/ftp/data_internal.h"
#include "client/ftp/session.h"
#include "platform/cp850.h"

// Taken by the main thread before the data thread starts (the data thread
// never touches the control connection's TLS).

bool data_tls_failed(FtpSession& s)
{
    return s.data.tls_broken.load();
}

void prepare_data_tls(FtpSession& s)
{
    tls_session_free(s.data.tls_session);
    s.data.tls_session = nullptr;
    s.data.tls_broken = false;
    s.data.tls_wanted = s.DataProtection != 0;
    if (!s.data.tls_wanted)
        return;
    s.data.tls_session = control_tls_session(s);
    std::snprintf(s.data.tls_name, sizeof s.data.tls_name, "%s", control_tls_name(s));
}

void release_data_tls(FtpSession& s)
{
    tls_session_free(s.data.tls_session);
    s.data.tls_session = nullptr;
}

// Nothing is said when the main thread is ending the thread anyway.
void data_tls_failure(FtpSession& s, const char* format, const char* detail)
{
    if (data_stopping(s))
        return;
    s.data.tls_broken = true;
    data_comment(s, format, detail);
}

// The handshake resumes the control connection's session (servers such as
// vsftpd refuse a data connection without), within the open time.  It
// starts only once the server has accepted the transfer command: a server
// may take bytes that come on a data connection before it expects any as
// the client leaving, and close it.
bool secure_data_connection(FtpSession& s, const char* who, int fd, TlsLink* link)
{
    if (!s.data.tls_wanted)
        return true;
    while (!s.PreliminarySem.wait(100)) {
        if (data_stopping(s))
            return false;
    }
    char why[TLS_WHY_SIZE];
    TlsFailure failed = tls_connect(link, fd, s.data.tls_name, s.data.tls_session, data_open_limit_ms(),
                                    [&s] { return data_stopping(s); },
                                    why, sizeof why);
    if (failed != TLS_FAIL_NONE) {
        debug_log("%s : TLS handshake failed (%d): %s\n", who, (int)failed, tls_last_error());
        data_tls_failure(s, "[-]Dataförbindelsen kunde inte skyddas med TLS: %s"_cp, why);
        return false;
    }
    char text[128];
    tls_describe(link, text, sizeof text);
    debug_log("%s : data connection protected (%s), session %s\n", who, text,
              tls_resumed(link) ? "resumed" : "new");
    return true;
}
