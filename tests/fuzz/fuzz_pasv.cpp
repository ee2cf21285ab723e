// The server's answers to PASV and EPSV: SendPasv sends its commands on a
// loopback connection standing for the control connection and reads the
// scripted bytes as the replies (a refused PASV is followed by EPSV, and an
// IPv6 control connection asks EPSV only).  The pair is a real TCP
// connection, not a Unix socket pair, because where the data connection
// goes is worked out from the control connection's peer address.
//
// A PASV reply of class 2 whose six numbers cannot be read ends the program
// through FatalError (the user is told to report the server).
// That end is part of what is fuzzed here, the hostile reply shown in its
// message box included, so this target is linked with exit wrapped: inside
// a run, exit throws back to the target, which accepts status 1 from
// FatalError as that fatal end.  Any other exit still ends the run
// as a crash.
//
// Input: one option byte (bit 0: IPv6 control connection), then the
// server's bytes.  Checked after a reply was taken: the data connection
// goes to the control connection's peer whatever address the reply names,
// and the port is a port.  After a refusal the session is logged off.
#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "client/ftp/control.h"
#include "client/ftp/data.h"
#include "client/ftp/session.h"
#include "settings/keys.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

struct FatalExit {
    int status;
};
bool exit_guarded = false;
constexpr std::size_t MAX_STREAM = 64 * 1024;

// A listening socket on the loopback address of one family.
struct Loopback {
    int listener = -1;
    sockaddr_storage addr{};
    socklen_t len = 0;

    bool open(int family)
    {
        listener = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener < 0)
            return false;
        if (family == AF_INET) {
            sockaddr_in* a = (sockaddr_in*)&addr;
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *a;
        } else {
            sockaddr_in6* a = (sockaddr_in6*)&addr;
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            len = sizeof *a;
        }
        if (bind(listener, (sockaddr*)&addr, len) != 0 || listen(listener, 4) != 0 ||
            getsockname(listener, (sockaddr*)&addr, &len) != 0) {
            close(listener);
            listener = -1;
            return false;
        }
        return true;
    }

    // A connected pair: *client and *server.  Both end with a reset when
    // closed, so a long run leaves no connections waiting in TIME_WAIT.
    bool pair(int* client, int* server)
    {
        *client = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (*client < 0)
            return false;
        if (connect(*client, (sockaddr*)&addr, len) != 0) {
            close(*client);
            return false;
        }
        *server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (*server < 0) {
            close(*client);
            return false;
        }
        linger off{1, 0};
        setsockopt(*client, SOL_SOCKET, SO_LINGER, &off, sizeof off);
        setsockopt(*server, SOL_SOCKET, SO_LINGER, &off, sizeof off);
        return true;
    }
};

Loopback loopback[2];

} // namespace

extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __wrap_exit(int status)
{
    if (exit_guarded) {
        exit_guarded = false;
        throw FatalExit{status};
    }
    __real_exit(status);
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_headless();
    set_reply_timeouts(200, 200);
    settings.save_bookmark_at_logoff = 0;
    if (!loopback[0].open(AF_INET)) {
        std::perror("loopback");
        std::abort();
    }
    loopback[1].open(AF_INET6); // without IPv6 its inputs run on IPv4
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FtpSession& s = panel_session();
    if (size < 1 || size > MAX_STREAM)
        return 0;
    Loopback& lo = (data[0] & 1) && loopback[1].listener >= 0 ? loopback[1] : loopback[0];
    int client, server;
    if (!lo.pair(&client, &server))
        return 0;
    std::size_t sent = 1;
    while (sent < size) {
        ssize_t n = send(server, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            break;
        sent += (std::size_t)n;
    }
    shutdown(server, SHUT_WR);

    control_store_init();
    s.ControlSocket = client;
    s.Connected = 1;
    std::snprintf(s.SessionHost, sizeof s.SessionHost, "fuzz.example");
    s.ServerAddress = lo.addr;
    s.ServerDataAddress = sockaddr_storage{};
    s.DataPort = -1;
    // Enough to close every message box a refusal or the fatal end shows.
    kbd_script_keys({KEY_ESC, KEY_ESC, KEY_ESC, KEY_ESC});

    int rc = -1;
    exit_guarded = true;
    try {
        rc = SendPasv(s);
    } catch (const FatalExit& e) {
        FUZZ_CHECK(e.status == 1);
    }
    exit_guarded = false;

    if (rc == 2) {
        FUZZ_CHECK(same_address(&s.ServerDataAddress, &lo.addr));
        FUZZ_CHECK(s.DataPort >= 0 && s.DataPort <= 65535);
        FUZZ_CHECK(s.ControlSocket == client);
    } else if (rc == RESULT_FAILED) {
        // A reply lost with the connection: ending the session is left to
        // the caller, nothing was refused.
        FUZZ_CHECK(s.ControlSocket == client);
    } else if (rc != -1) {
        FUZZ_CHECK(rc == RESULT_NO_CONNECTION);
        FUZZ_CHECK(s.Connected == 0);
    }
    // A logoff has closed the control socket already.
    if (s.ControlSocket >= 0)
        close(s.ControlSocket);
    s.ControlSocket = -1;
    s.Connected = 0;
    close(server);
    fuzz_drain_keys();
    return 0;
}
