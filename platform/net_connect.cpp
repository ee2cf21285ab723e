// A TCP connect polled in slices (see net_connect.h).
#include "platform/net_connect.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>

#include "platform/clock.h"

// Only success restores the socket's old flags; every other result leaves it open and possibly
// non-blocking, for the caller to close.
int connect_polled(int sock, const sockaddr* addr, socklen_t len, const ConnectWait& wait)
{
    int flags = fcntl(sock, F_GETFL);
    if (flags >= 0)
        fcntl(sock, F_SETFL, flags | O_NONBLOCK);
    int rc = connect(sock, addr, len);
    // An interrupted connect carries on in the kernel, so EINTR is waited out like EINPROGRESS.
    if (rc < 0 && errno != EINPROGRESS && errno != EINTR)
        return CONNECT_FAILED;
    while (rc < 0) {
        // Checked only between polls, so the wait can overrun: limit 1000 with slices of 300 ends
        // near 1200.
        if (wait.limit_ms && ms_count() - wait.start >= wait.limit_ms)
            return CONNECT_TIMED_OUT;
        pollfd p{sock, POLLOUT, 0};
        int n = poll(&p, 1, wait.slice_ms);
        if (n < 0 && errno != EINTR)
            return CONNECT_FAILED;
        if (n > 0) {
            int err = 0;
            socklen_t elen = sizeof err;
            // Writable only means the attempt has ended; SO_ERROR tells whether it succeeded.
            if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &elen) != 0)
                return CONNECT_FAILED;
            if (err != 0) {
                errno = err;
                return CONNECT_FAILED;
            }
            rc = 0;
        } else if (wait.stop && wait.stop(wait.context)) {
            return CONNECT_STOPPED;
        }
    }
    if (flags >= 0 && !wait.keep_nonblocking)
        fcntl(sock, F_SETFL, flags);
    return CONNECT_DONE;
}
