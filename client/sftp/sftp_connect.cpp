// The TCP connection, the SSH handshake and the subsystem channel (see
// sftp_connect.h).
#include "client/sftp/sftp_connect.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/base/debug_log.h"
#include "platform/clock.h"
#include "platform/cp850.h"
#include "platform/net_connect.h"

namespace {

// The ciphers in the order offered: the AES-GCM ones first (the processor
// does most of their work), then the rest of what OpenSSH offers.
const char CIPHERS[] =
    "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,aes128-ctr,aes192-ctr,aes256-ctr";

// The void pointer must be the SftpLink that connect_one passes as &l. A press that no transfer
// takes runs link_break, which marks the link broken.
bool link_break_asked(void* link)
{
    return link_break_requested(*(SftpLink*)link);
}

// One address, within the connect time limit.  A CONNECT_ result of
// net_connect.h; the socket stays non-blocking, as libssh works with it.
int connect_one(SftpLink& l, int sock, const addrinfo* ai, uint32_t start)
{
    // Each address gets the same start, so the limit covers the whole list: when the first address
    // has used 20000 of 30000 ms, the second has 10000 left.
    ConnectWait wait{SFTP_POLL_MS, start, (uint32_t)sftp_connect_timeout(), link_break_asked, &l, true};
    return connect_polled(sock, ai->ai_addr, ai->ai_addrlen, wait);
}

} // namespace

VfsResult sftp_tcp_connect(SftpLink& l, const char* host, int port, char* why, std::size_t size)
{
    addrinfo hints{};
    // Both IPv4 and IPv6 addresses are wanted. The socket type keeps the resolver from listing an
    // address once for each type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    char service[16];
    std::snprintf(service, sizeof service, "%d", port);
    addrinfo* list = nullptr;
    int g = getaddrinfo(host, service, &hints, &list);
    if (g != 0) {
        std::snprintf(why, size, "Finner inte \"%s\""_cp, host);
        return VfsResult::lost;
    }
    // Read after the name lookup, so the limit counts the connection attempts alone.
    uint32_t start = ms_count();
    int last_errno = 0;
    bool timed_out = false;
    VfsResult r = VfsResult::lost;
    for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
        int sock = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        // A family this system does not support fails here, and the next address may still work.
        if (sock < 0) {
            last_errno = errno;
            continue;
        }
        int rc = connect_one(l, sock, ai, start);
        if (rc == 0) {
            int one = 1;
            // Small requests go out at once instead of waiting for earlier data to be
            // acknowledged.
            setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            l.fd = sock;
            struct stat st;
            // link_close compares this inode before it closes the descriptor, since libssh may
            // have closed the socket and the number may have been reused.
            l.fd_inode = fstat(sock, &st) == 0 ? (unsigned long)st.st_ino : 0;
            r = VfsResult::ok;
            break;
        }
        // Saved before close, which may overwrite errno.
        last_errno = errno;
        close(sock);
        // The break key ends the whole search, not just this address.
        if (rc == 1) {
            r = VfsResult::aborted;
            break;
        }
        // The limit is shared, so a further address would have no time left. Other failures fall
        // through to the next address.
        if (rc == 2) {
            timed_out = true;
            break;
        }
    }
    freeaddrinfo(list);
    if (r == VfsResult::lost) {
        if (timed_out)
            std::snprintf(why, size, "Värddatorn %s svarar inte"_cp, host);
        else
            std::snprintf(why, size, "Kan inte ansluta till %s port %d: %s"_cp, host, port,
                          std::strerror(last_errno));
    }
    return r;
}

// Needs l.fd connected by sftp_tcp_connect. On failure l.ssh and the counters stay in l for
// link_close to free. The server's key is not judged here; sftp_check_host_key does that
// afterwards.
VfsResult sftp_handshake(SftpLink& l, const char* host, int port, const char* user, const char* hostkeys,
                         char* why, std::size_t size)
{
    l.ssh = ssh_new();
    if (!l.ssh) {
        std::snprintf(why, size, "libssh kan inte starta en session"_cp);
        return VfsResult::lost;
    }
    // The user's and the system's ssh configuration are not read: what
    // the back end does is what it says here.  Host keys are checked by
    // the back end itself, so libssh's own known hosts lookup is given
    // nothing to read.
    int no = 0;
    // libssh reads the port through a pointer to unsigned int and the descriptor through a pointer
    // to socket_t, hence the two typed copies.
    unsigned int uport = (unsigned)port;
    socket_t fd = l.fd;
    // Has to be set before ssh_connect, which would otherwise read the configuration files.
    ssh_options_set(l.ssh, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(l.ssh, SSH_OPTIONS_HOST, host);
    ssh_options_set(l.ssh, SSH_OPTIONS_PORT, &uport);
    ssh_options_set(l.ssh, SSH_OPTIONS_USER, user);
    ssh_options_set(l.ssh, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    ssh_options_set(l.ssh, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    ssh_options_set(l.ssh, SSH_OPTIONS_CIPHERS_C_S, CIPHERS);
    ssh_options_set(l.ssh, SSH_OPTIONS_CIPHERS_S_C, CIPHERS);
    if (hostkeys && hostkeys[0] && ssh_options_set(l.ssh, SSH_OPTIONS_HOSTKEYS, hostkeys) != SSH_OK)
        debug_log("sftp: host key algorithms not taken: %s\n", hostkeys);
    ssh_options_set(l.ssh, SSH_OPTIONS_FD, &fd);
    // libssh adds to these counters while the session lives, so link_close deletes them after
    // ssh_free.
    l.socket_bytes = new ssh_counter_struct{};
    ssh_set_counters(l.ssh, l.socket_bytes, nullptr);
    // In blocking mode ssh_connect would wait inside libssh, and link_retry could look at neither
    // the break key nor the time.
    ssh_set_blocking(l.ssh, 0);
    int rc = link_retry(l, SSH_AGAIN, sftp_connect_timeout(), [&] { return ssh_connect(l.ssh); });
    if (rc == SSH_OK)
        return VfsResult::ok;
    if (rc == LINK_BROKEN_OFF)
        return VfsResult::aborted;
    if (rc == LINK_TIMED_OUT)
        std::snprintf(why, size, "Värddatorn %s svarar inte på SSH-handskakningen"_cp, host);
    else
        std::snprintf(why, size, "SSH-handskakningen misslyckades: %s"_cp, ssh_get_error(l.ssh));
    return VfsResult::lost;
}

// The channel stays in l.chan on failure too, and link_close frees it.
VfsResult sftp_open_channel(SftpLink& l, char* why, std::size_t size)
{
    l.chan = ssh_channel_new(l.ssh);
    if (!l.chan) {
        std::snprintf(why, size, "Ingen SSH-kanal: %s"_cp, ssh_get_error(l.ssh));
        return VfsResult::lost;
    }
    // Each of the two steps has the full limit: with 30000 ms they may take 60000 together.
    int rc = link_retry(l, SSH_AGAIN, sftp_connect_timeout(), [&] { return ssh_channel_open_session(l.chan); });
    if (rc == SSH_OK)
        rc = link_retry(l, SSH_AGAIN, sftp_connect_timeout(),
                        [&] { return ssh_channel_request_subsystem(l.chan, "sftp"); });
    if (rc == SSH_OK)
        return VfsResult::ok;
    if (rc == LINK_BROKEN_OFF)
        return VfsResult::aborted;
    if (rc == LINK_TIMED_OUT)
        std::snprintf(why, size, "Värddatorn svarar inte"_cp);
    else
        std::snprintf(why, size, "Värddatorn ger ingen SFTP-tjänst: %s"_cp, ssh_get_error(l.ssh));
    // Refused means the server said no while the connection still stands. A wait that ran out
    // returns LINK_TIMED_OUT, not SSH_ERROR, and so counts as lost.
    return rc == SSH_ERROR && !l.broken && ssh_is_connected(l.ssh) ? VfsResult::refused : VfsResult::lost;
}
