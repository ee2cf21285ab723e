// A server's byte stream on the control connection, read reply by reply
// until it ends, then shown in the control window.
//
// The bytes go into one end of a socket pair whose other end is the control
// socket; the writing end is then shut, so every read ends at the stream's
// end and no reply waits for its time-out.  Checked: each reply is a class
// digit or the failure code, ReplyBuffer stays terminated inside its size,
// and every call but the last takes at least one byte (the loop is bounded).
#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

#include "client/base/screen_state.h"
#include "client/ftp/control.h"
#include "client/screens/screens.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

// More than any reply needs; a larger input would not fit the socket buffer.
constexpr std::size_t MAX_STREAM = 64 * 1024;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_headless();
    set_reply_timeouts(200, 200);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FtpSession& s = panel_session();
    if (size > MAX_STREAM)
        return 0;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return 0;
    std::size_t sent = 0;
    while (sent < size) {
        ssize_t n = send(sv[1], data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            break;
        sent += (std::size_t)n;
    }
    shutdown(sv[1], SHUT_WR);

    control_store_init();
    s.ControlSocket = sv[0];
    int replies = 0;
    for (;;) {
        int rc = ReadControlConnection(s);
        FUZZ_CHECK(std::memchr(s.ReplyBuffer, 0, sizeof s.ReplyBuffer) != nullptr);
        if (rc == RESULT_FAILED && s.ReplyBuffer[0] == 0)
            break;
        FUZZ_CHECK(rc >= 0 && rc <= 9);
        FUZZ_CHECK(s.ReplyBuffer[0] == '0' + rc);
        FUZZ_CHECK(++replies <= (int)size);
        control_connection_gone(s);
    }
    FUZZ_CHECK(control_connection_gone(s));

    ScreenMode = SCREEN_CONTROL;
    refresh_screen(REFRESH_ALL);
    s.ControlSocket = -1;
    close(sv[0]);
    close(sv[1]);
    return 0;
}
