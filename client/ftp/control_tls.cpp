// FTP over TLS on the control connection: FEAT read for an offer of AUTH
// TLS (setting auto), AUTH TLS and the handshake with the certificate
// checked against the host or proxy, PBSZ 0 and PROT P after the login, and
// the link's session and name that data connections resume and check.
#include "client/ftp/control.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/ftp/control_internal.h"
#include "client/ftp/features_session.h"
#include "client/ftp/session.h"
#include "platform/cp850.h"
#include "settings/settings.h"

// Sends verb + arg and reads the reply: its class, or RESULT_NO_CONNECTION
// when nothing could be sent.
static int control_exchange(FtpSession& s, const char* verb, const char* arg, ReplyLineHandler on_line = nullptr,
                            void* context = nullptr)
{
    if (set_command(s, verb, arg) != 0 || WriteControlConnection(s) != 0)
        return RESULT_NO_CONNECTION;
    return read_reply(s, on_line, context);
}

// Ends a login that cannot go on safely: the comment, then QUIT while the
// connection is still in a known state (plain, or TLS that works), else
// just the close.
static int refuse_login(FtpSession& s, bool quit, int result, const char* format, const char* detail)
{
    control_message(format, detail);
    if (quit) {
        CloseControlConnection(s);
    } else {
        drop_control_socket(s);
        reset_session(s);
    }
    s.Connected = 0;
    return result;
}

int SecureControlConnection(FtpSession& s)
{
    int mode = settings.ftp_tls;
    if (mode == FTP_TLS_OFF)
        return 0;
    bool required = mode != FTP_TLS_AUTO; // any other value is taken as the safe one
    if (!required) {
        // The answer is kept for the session (see features_session.h).
        int rc = ask_features(s);
        if (rc == RESULT_NO_CONNECTION || rc == RESULT_FAILED)
            return refuse_login(s, false, RESULT_NO_CONNECTION, "[-]%s", "Värddatorn svarar inte på FEAT"_cp);
        if (!s.features.auth_tls) {
            control_message("[-]Värddatorn erbjuder inte AUTH TLS; förbindelsen är oskyddad"_cp);
            return 0;
        }
    }
    char why[TLS_WHY_SIZE];
    char ca_file[sizeof settings.tls_ca_file + 1];
    std::snprintf(ca_file, sizeof ca_file, "%.*s", (int)sizeof settings.tls_ca_file, settings.tls_ca_file);
    if (tls_context_open(ca_file, why, sizeof why) != 0)
        return refuse_login(s, true, RESULT_FAILED, "[-]TLS kan inte användas: %s; loggar inte in"_cp, why);

    reply_input_exact(s, true);
    int rc = control_exchange(s, "AUTH TLS", "");
    reply_input_exact(s, false);
    if (rc == RESULT_NO_CONNECTION)
        return RESULT_NO_CONNECTION;
    if (rc != RESULT_COMPLETE) {
        if (!required && rc != RESULT_FAILED) {
            control_message("[-]Värddatorn vägrar AUTH TLS; förbindelsen är oskyddad"_cp);
            return 0;
        }
        return refuse_login(s, rc != RESULT_FAILED, RESULT_FAILED, "[-]%s",
                            "Värddatorn vägrar AUTH TLS; loggar inte in utan TLS"_cp);
    }

    take_line_end(s, 2000);
    // Through the proxy, TLS is spoken with the proxy.
    char name[SESSION_HOST_SIZE];
    if (settings.firewalling)
        std::snprintf(name, sizeof name, "%.*s", (int)sizeof settings.proxy_server, settings.proxy_server);
    else
        std::snprintf(name, sizeof name, "%s", s.SessionHost);
    TlsFailure failed = tls_connect(&s.tls, s.ControlSocket, name, nullptr, reply_limit_ms(),
                                    [&s] { return network_break_requested(s); }, why,
                                    sizeof why);
    if (failed != TLS_FAIL_NONE) {
        debug_log("TLS handshake on the control connection failed (%d): %s\n", (int)failed, tls_last_error());
        // Whatever state the server is in now, nothing more is said in clear.
        return refuse_login(s, false, RESULT_NO_CONNECTION, "[-]Ingen skyddad förbindelse: %s; loggar inte in"_cp, why);
    }
    // The reader waits with poll and takes what TLS has at hand, so the
    // socket must never block it.
    int flags = fcntl(s.ControlSocket, F_GETFL);
    if (flags >= 0)
        fcntl(s.ControlSocket, F_SETFL, flags | O_NONBLOCK);
    std::snprintf(s.tls_peer, sizeof s.tls_peer, "%s", name);
    char text[128];
    tls_describe(&s.tls, text, sizeof text);
    control_message("[-]Förbindelsen är skyddad med TLS (%s); certifikatet gäller \"%s\""_cp, text, name);
    return 0;
}

int ProtectDataConnections(FtpSession& s)
{
    s.DataProtection = 0;
    if (!s.tls.ssl)
        return 0;
    int rc = control_exchange(s, "PBSZ 0", "");
    if (rc == RESULT_COMPLETE)
        rc = control_exchange(s, "PROT P", "");
    if (rc == RESULT_NO_CONNECTION)
        return RESULT_NO_CONNECTION;
    if (rc == RESULT_COMPLETE) {
        s.DataProtection = 1;
        control_message("[-]Dataförbindelserna skyddas med TLS"_cp);
        return 0;
    }
    if (settings.ftp_tls == FTP_TLS_AUTO && rc != RESULT_FAILED) {
        control_message("[-]Värddatorn vägrar PROT P; dataförbindelserna är oskyddade"_cp);
        return 0;
    }
    return refuse_login(s, rc != RESULT_FAILED, RESULT_FAILED, "[-]%s",
                        "Värddatorn vägrar PROT P: dataförbindelserna kan inte skyddas; loggar ut"_cp);
}

bool control_tls_active(FtpSession& s)
{
    return s.tls.ssl != nullptr;
}

ssl_session_st* control_tls_session(FtpSession& s)
{
    return tls_session(&s.tls);
}

const char* control_tls_name(FtpSession& s)
{
    return s.tls_peer;
}
