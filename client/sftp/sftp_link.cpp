// The link's waits and byte pump (see sftp_link.h): short polls on the
// socket, the break key between them, and the channel's bytes moved to and
// from the queues.
#include "client/sftp/sftp_link.h"

#include <cerrno>
#include <cstring>
#include <libssh/libssh.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/vfs/vfs.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"

namespace {

int connect_ms = SFTP_CONNECT_TIMEOUT_MS;
int reply_ms = SFTP_REPLY_TIMEOUT_MS;

enum {
    READ_ROOM = 256 * 1024,        // bytes made free at the input's end before a read
    READ_BOUND = 1024 * 1024,
    CLOSE_FLUSH_MS = 200,          // the longest wait for the last bytes at a logoff      // bytes one move takes in at most before the caller sees them
    KEY_LOOK_MS = 20,              // the break key is looked for at most this often while data flow
};

// What the socket is to be polled for: reading always, writing while
// libssh holds bytes it could not send yet.
short poll_events(SftpLink& l)
{
    short events = POLLIN;
    if (l.ssh && (ssh_get_poll_flags(l.ssh) & SSH_WRITE_PENDING))
        events |= POLLOUT;
    return events;
}

void gone(SftpLink& l, const char* what)
{
    if (!l.broken)
        debug_log("sftp: the connection is gone (%s): %s\n", what, l.ssh ? ssh_get_error(l.ssh) : "");
    l.broken = true;
}

// Moves what can be moved without waiting: the output queue into the
// channel as its window allows, libssh's own output to the socket, the
// channel's data into the input queue.  True when anything moved.
bool move(SftpLink& l)
{
    if (l.broken || !l.chan)
        return false;
    bool moved = false;
    while (link_out_pending(l) > 0) {
        uint32_t window = ssh_channel_window_size(l.chan);
        if (window == 0)
            break;
        std::size_t n = link_out_pending(l);
        if (n > window)
            n = window;
        int w = ssh_channel_write(l.chan, l.out.data() + l.out_start, (uint32_t)n);
        if (w < 0) {
            gone(l, "write");
            return false;
        }
        if (w == 0)
            break;
        l.out_start += (std::size_t)w;
        moved = true;
    }
    if (l.out_start == l.out.size()) {
        l.out.clear();
        l.out_start = 0;
    } else if (l.out_start > 0 && l.out_start >= l.out.size() / 2) {
        l.out.erase(l.out.begin(), l.out.begin() + (std::ptrdiff_t)l.out_start);
        l.out_start = 0;
    }
    if (ssh_get_poll_flags(l.ssh) & SSH_WRITE_PENDING) {
        if (ssh_blocking_flush(l.ssh, 0) == SSH_ERROR) {
            gone(l, "flush");
            return false;
        }
    }
    std::size_t pending_before = link_in_pending(l);
    uint64_t socket_seen = l.socket_bytes ? l.socket_bytes->in_bytes : 0;
    for (;;) {
        // Taken bytes are dropped from the front once they are most of it.
        if (l.in_start > 0 && l.in_start >= l.in.size() / 2) {
            l.in.erase(l.in.begin(), l.in.begin() + (std::ptrdiff_t)l.in_start);
            l.in_start = 0;
        }
        std::size_t have = l.in.size();
        l.in.resize(have + READ_ROOM);
        int r = ssh_channel_read_nonblocking(l.chan, l.in.data() + have, READ_ROOM, 0);
        l.in.resize(have + (r > 0 ? (std::size_t)r : 0));
        if (r == SSH_EOF || (r == 0 && ssh_channel_is_eof(l.chan))) {
            l.eof = true;
            gone(l, "end of channel");
            return moved;
        }
        if (r < 0) {
            gone(l, "read");
            return false;
        }
        if (r == 0) {
            // libssh reads the socket a few KiB at a time: when this call
            // took bytes from it without a whole packet, more may be there
            // (one more call costs what a poll would), up to a bound that
            // lets the caller take what came.
            uint64_t socket_now = l.socket_bytes ? l.socket_bytes->in_bytes : 0;
            bool socket_gave = socket_now != socket_seen;
            socket_seen = socket_now;
            if (!socket_gave || link_in_pending(l) - pending_before >= READ_BOUND)
                break;
            continue;
        }
        moved = true;
        if (link_in_pending(l) - pending_before >= READ_BOUND)
            break;
    }
    return moved;
}

} // namespace

void set_sftp_timeouts(int connect, int reply)
{
    connect_ms = connect > 0 ? connect : SFTP_CONNECT_TIMEOUT_MS;
    reply_ms = reply > 0 ? reply : SFTP_REPLY_TIMEOUT_MS;
}

int sftp_connect_timeout()
{
    return connect_ms;
}

int sftp_reply_timeout()
{
    return reply_ms;
}

void link_close(SftpLink& l)
{
    if (l.chan) {
        if (!l.broken)
            ssh_channel_close(l.chan);
        ssh_channel_free(l.chan);
    }
    if (l.ssh) {
        if (!l.broken) {
            // libssh writes only after a poll said the socket can take
            // it, and closes the socket right after queueing its goodbye:
            // the channel's close goes out first (within a short wait),
            // then the goodbye is written at once.
            ssh_blocking_flush(l.ssh, CLOSE_FLUSH_MS);
            ssh_set_fd_towrite(l.ssh);
            ssh_disconnect(l.ssh);
        }
        ssh_free(l.ssh);
    }
    // libssh closes the socket it was given on some failures and leaves it
    // open otherwise: it is closed here while it is still the same socket.
    struct stat st;
    if (l.fd >= 0 && fstat(l.fd, &st) == 0 && S_ISSOCK(st.st_mode) && (unsigned long)st.st_ino == l.fd_inode)
        close(l.fd);
    delete l.socket_bytes;
    l.socket_bytes = nullptr;
    l.chan = nullptr;
    l.ssh = nullptr;
    l.fd = -1;
    l.fd_inode = 0;
    l.broken = false;
    l.break_taken = false;
    l.transfer = nullptr;
    l.in.clear();
    l.in_start = 0;
    l.out.clear();
    l.out_start = 0;
    l.eof = false;
}

void link_break(SftpLink& l)
{
    if (l.break_taken)
        return;
    l.break_taken = true;
    l.broken = true;
    control_message("[-]Väntan avbruten med Ctrl-C; förbindelsen bryts"_cp);
    debug_log("sftp: break key, the connection is shut down\n");
    if (l.fd >= 0)
        shutdown(l.fd, SHUT_RDWR);
}

bool link_break_requested(SftpLink& l)
{
    if (l.break_taken)
        return true;
    if (!kbd_take_key(SFTP_BREAK_KEY))
        return false;
    if (l.transfer) {
        // The first break stops the transfer (and the batch); the next one
        // ends the connection.
        l.transfer->StopBatch = 1;
        l.transfer->SkipFile = 1;
        l.transfer = nullptr;
        return false;
    }
    link_break(l);
    return true;
}

void link_take(SftpLink& l, std::size_t n)
{
    l.in_start += n;
    if (l.in_start >= l.in.size()) {
        l.in.clear();
        l.in_start = 0;
    }
}

bool link_pump(SftpLink& l, int ms)
{
    static uint32_t key_looked = 0;
    if (l.broken)
        return false;
    uint32_t now = ms_count();
    if (now - key_looked >= KEY_LOOK_MS) {
        key_looked = now;
        if (link_break_requested(l))
            return false;
    }
    if (move(l))
        return !l.broken;
    if (l.broken)
        return false;
    if (ms > 0 && l.fd >= 0) {
        pollfd p{l.fd, poll_events(l), 0};
        int n = poll(&p, 1, ms < SFTP_POLL_MS ? ms : SFTP_POLL_MS);
        if (n < 0 && errno != EINTR) {
            gone(l, "poll");
            return false;
        }
        key_looked = ms_count();
        if (link_break_requested(l))
            return false;
    }
    move(l);
    return !l.broken;
}

bool link_wait_socket(SftpLink& l, uint32_t start, int ms, int* why)
{
    uint32_t spent = ms_count() - start;
    if (spent >= (uint32_t)ms) {
        *why = LINK_TIMED_OUT;
        return false;
    }
    int slice = (int)((uint32_t)ms - spent);
    if (slice > SFTP_POLL_MS)
        slice = SFTP_POLL_MS;
    if (l.fd >= 0) {
        pollfd p{l.fd, poll_events(l), 0};
        poll(&p, 1, slice);
    }
    if (link_break_requested(l)) {
        *why = LINK_BROKEN_OFF;
        return false;
    }
    if (ms_count() - start >= (uint32_t)ms) {
        *why = LINK_TIMED_OUT;
        return false;
    }
    return true;
}
