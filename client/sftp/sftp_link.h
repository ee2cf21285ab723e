// The SSH connection under an SFTP session: libssh's session in
// non-blocking mode over a socket of our own, the channel with the sftp
// subsystem, and the byte queues both ways.  Every wait on the network is
// a loop of short polls that looks at the break key (Ctrl-C) and at a time
// limit between them, so no wait outlasts the user's patience.
//
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/sftp/sftp_wire.h"
#include "platform/clock.h"

struct ssh_session_struct;
struct ssh_channel_struct;
struct ssh_counter_struct;
struct TransferCounters;

enum {
    SFTP_BREAK_KEY = 3,          // Ctrl-C
    SFTP_POLL_MS = 100,          // the longest single poll of a wait
    SFTP_CONNECT_TIMEOUT_MS = 30000,
    SFTP_REPLY_TIMEOUT_MS = 300000,
};

// Time limits of the connect (TCP, handshake, each step of the login) and
// of a reply; 0 sets the default again.  Process-wide, for tests.
void set_sftp_timeouts(int connect_ms, int reply_ms);
int sftp_connect_timeout();
int sftp_reply_timeout();

struct SftpLink {
    ssh_session_struct* ssh = nullptr;
    ssh_channel_struct* chan = nullptr;
    int fd = -1;                        // the socket
    unsigned long fd_inode = 0;         // its inode, to tell it from a later descriptor of the same number
    bool broken = false;                // the connection is gone or was ended
    bool break_taken = false;           // the break key ended a wait of this connection
    // The counters of a running transfer whose keys are served: the break
    // key then stops the transfer as Q does, and ends the connection only
    // when pressed again.
    TransferCounters* transfer = nullptr;

    // Bytes read from the channel and not yet taken: [in_start, in.size()).
    WireBytes in;
    std::size_t in_start = 0;
    // Bytes to write to the channel: [out_start, out.size()).
    WireBytes out;
    std::size_t out_start = 0;
    bool eof = false;                   // the server closed the channel
    // libssh counts the socket's bytes here: a channel read that gave
    // nothing but took bytes from the socket is followed by another, as
    // more may be waiting, instead of a poll.
    ssh_counter_struct* socket_bytes = nullptr;
};

// Ends everything of the link (channel, session, socket) and empties it.
void link_close(SftpLink& l);
// Marks the link broken after the break key: the comment, and the socket
// shut down so that nothing more moves on it.
void link_break(SftpLink& l);
// True once the break key was pressed in a wait: ends the connection
// (link_break) unless a watched transfer takes it as its stop.
bool link_break_requested(SftpLink& l);

// Waits up to ms (at most SFTP_POLL_MS at a time in the poll) for the
// socket to be ready for what libssh or the queues have to do, then moves
// what it can both ways.  False when the link is broken (gone, or ended
// by the break key).
bool link_pump(SftpLink& l, int ms);
// Bytes waiting to be written to the channel.
inline std::size_t link_out_pending(const SftpLink& l) { return l.out.size() - l.out_start; }
// Bytes read and not taken.
inline std::size_t link_in_pending(const SftpLink& l) { return l.in.size() - l.in_start; }
// Drops the first n bytes of the input (taken by the caller).
void link_take(SftpLink& l, std::size_t n);

// A libssh call in non-blocking mode, repeated while it says "again" with
// short waits for the socket in between, up to ms and the break key.
// again: the "again" value of that call (SSH_AGAIN, SSH_AUTH_AGAIN).  The
// call's last result; -1000 when the wait ran out, -1001 when the break
// key ended it.
enum { LINK_TIMED_OUT = -1000, LINK_BROKEN_OFF = -1001 };
template <typename F>
int link_retry(SftpLink& l, int again, int ms, F call);
// The wait of link_retry: false when the time ran out (after ms from
// start) or the break key ended it (*why says which).
bool link_wait_socket(SftpLink& l, uint32_t start, int ms, int* why);

template <typename F>
int link_retry(SftpLink& l, int again, int ms, F call)
{
    uint32_t start = 0;
    bool started = false;
    for (;;) {
        int r = call();
        if (r != again)
            return r;
        if (!started) {
            start = ms_count();
            started = true;
        }
        int why = 0;
        if (!link_wait_socket(l, start, ms, &why))
            return why;
    }
}
