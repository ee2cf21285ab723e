// Data connections and the transfer threads: PORT and PASV (EPRT and EPSV
// on IPv6, EPSV also where PASV is refused), the Receiver and Sender
// threads with their data handlers, the two event semaphores and byte
// counters, the keyboard monitor that skips or stops a transfer, and the
// std::thread plumbing that starts, ends and joins them.
#include "client/ftp/data.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/ftp/control.h"
#include "client/ftp/session.h"
#include "client/ftp/engine_hooks.h"
#include "client/ftp/tls.h"
#include "client/ui/dialogs.h"
#include "platform/clock.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "settings/settings.h"

EventSem DataReadySem;
EventSem DataDoneSem;
EventSem PreliminarySem;
int DataPort = 0;
sockaddr_storage ServerDataAddress{};
std::atomic<uint64_t> BytesMoved{0};
std::atomic<uint32_t> TransferStart{0};
std::atomic<int> SkipFile{0};
std::atomic<int> StopBatch{0};

// ---- data handlers ----

// Writes all of bytes to the block's file.  True when done; on a failure
// the block records it (write_error, io_errno).
static bool write_all(TransferBlock* block, const char* bytes, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = write(block->handle, bytes + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            block->write_error = 1;
            block->io_errno = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += (std::size_t)n;
    }
    return true;
}

// Text from the network: every CR LF becomes LF, a lone CR stays.  A CR at
// the end of one block waits for the next block (or the end) to decide.
static int text_sink(TransferBlock* block, char* bytes, int length)
{
    if (length <= 0) {
        // The end of the data: a CR still waiting was a lone one.
        if (block->pending_cr) {
            block->pending_cr = 0;
            if (!write_all(block, "\r", 1))
                return -1;
        }
        return 0;
    }
    char* out = bytes;
    int o = 0;
    int i = 0;
    if (block->pending_cr) {
        block->pending_cr = 0;
        if (bytes[0] != '\n' && !write_all(block, "\r", 1))
            return -1;
    }
    for (; i < length; i++) {
        char c = bytes[i];
        if (c == '\r') {
            if (i + 1 == length) {
                block->pending_cr = 1;
                continue;
            }
            if (bytes[i + 1] == '\n')
                continue;
        }
        out[o++] = c; // o <= i: the text only shrinks in place
    }
    return write_all(block, out, (std::size_t)o) ? length : -1;
}

int file_sink(TransferBlock* block, char* bytes, int length)
{
    if (block->text_mode)
        return text_sink(block, bytes, length);
    if (length <= 0)
        return 0;
    return write_all(block, bytes, (std::size_t)length) ? length : -1;
}

int file_source(TransferBlock* block, char* bytes, int length)
{
    if (length <= 0)
        return 0;
    // Text goes out with CR LF line ends: read at most half a block, so the
    // added CRs always fit.
    int want = block->text_mode ? length / 2 : length;
    if (want <= 0)
        return 0;
    ssize_t n;
    do
        n = read(block->handle, bytes, (std::size_t)want);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        block->write_error = 1;
        block->io_errno = errno;
        return -1;
    }
    if (!block->text_mode || n == 0)
        return (int)n;
    // Every LF not already preceded by CR gets one; the expansion runs from
    // the end so that it works in place.  A CR that ended the last block
    // counts as preceding this block's first byte.
    bool start_cr = block->pending_cr != 0;
    int added = 0;
    for (ssize_t i = 0; i < n; i++)
        if (bytes[i] == '\n' && !(i > 0 ? bytes[i - 1] == '\r' : start_cr))
            added++;
    block->pending_cr = bytes[n - 1] == '\r';
    int total = (int)n + added;
    int o = total;
    for (ssize_t i = n - 1; i >= 0; i--) {
        char c = bytes[i];
        bool lone_lf = c == '\n' && !(i > 0 ? bytes[i - 1] == '\r' : start_cr);
        bytes[--o] = c;
        if (lone_lf)
            bytes[--o] = '\r';
    }
    return total;
}

int memory_sink(TransferBlock* block, char* bytes, int length)
{
    if (length <= 0 || !block->buffer)
        return 0;
    int64_t room = block->capacity - 1 - block->filled;
    if (room < 0)
        room = 0;
    int take = (int64_t)length < room ? length : (int)room;
    std::memcpy(block->buffer + block->filled, bytes, (std::size_t)take);
    block->filled += take;
    return take;
}

int growing_sink(TransferBlock* block, char* bytes, int length)
{
    if (length <= 0 || !block->buffer)
        return 0;
    int64_t need = block->filled + length + 1;
    if (need > block->capacity && block->capacity < block->limit) {
        int64_t grown = block->capacity * 2;
        if (grown < need)
            grown = need;
        if (grown > block->limit)
            grown = block->limit;
        char* bigger = (char*)Allocate((std::size_t)grown);
        std::memcpy(bigger, block->buffer, (std::size_t)block->filled);
        DeAllocate(block->buffer);
        block->buffer = bigger;
        block->capacity = grown;
    }
    if (memory_sink(block, bytes, length) < length)
        block->cut = 1;
    return length;
}

// ---- PORT / PASV, EPRT / EPSV ----

int SendPort()
{
    // The address the control connection really leaves from is the one the
    // server can reach; the host-name lookup often gives a loopback address.
    sockaddr_storage local = control_local_address();
    if (local.ss_family == AF_INET6) {
        // PORT cannot carry an IPv6 address.  The zone of a link-local
        // address is the server's own business and is not sent.
        char text[INET6_ADDRSTRLEN];
        address_text(&local, text, sizeof text);
        std::snprintf(CommandBuffer, sizeof CommandBuffer, "EPRT |2|%s|%u|\r\n", text, (unsigned)DataPort);
    } else {
        uint32_t addr = local.ss_family == AF_INET ? ((const sockaddr_in*)&local)->sin_addr.s_addr : 0;
        if (addr == 0)
            addr = LocalAddress;
        const unsigned char* b = (const unsigned char*)&addr;
        std::snprintf(CommandBuffer, sizeof CommandBuffer, "PORT %lu,%lu,%lu,%lu,%u,%u\r\n", (unsigned long)b[0],
                      (unsigned long)b[1], (unsigned long)b[2], (unsigned long)b[3], (unsigned)(DataPort / 256),
                      (unsigned)(DataPort % 256));
    }
    if (WriteControlConnection() != 0)
        return RESULT_NO_CONNECTION;
    return ReadControlConnection();
}

[[noreturn]] static void bad_pasv_reply(const char* line)
{
    FatalError(" Erroneous responce to PASV:\n[%s]\ncontact author of QARV ", line);
}

// Where the data connection goes: the control connection's peer (or, when
// the socket cannot say, the address it was opened to).
static sockaddr_storage data_peer()
{
    sockaddr_storage peer = control_peer_address();
    if (peer.ss_family == AF_UNSPEC)
        peer = ServerAddress;
    return peer;
}

// Reads the PASV reply in ReplyBuffer into ServerDataAddress and DataPort.
// An unreadable reply ends the program.
static void take_pasv_reply()
{
    debug_log("responce to PASV is [%s]\n", ReplyBuffer);

    // Six numbers separated by any run of non-digits ("h1,h2,..." or
    // "h1, h2, ..." alike), read from the fifth character on.
    const char* p = ReplyBuffer;
    p += std::strlen(p) < 4 ? std::strlen(p) : 4;
    unsigned num[6];
    for (int i = 0; i < 6; i++) {
        while (*p && (*p < '0' || *p > '9'))
            p++;
        if (!*p)
            bad_pasv_reply(ReplyBuffer);
        const char* start = p;
        unsigned v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (unsigned)(*p - '0');
            if (v > 255)
                bad_pasv_reply(ReplyBuffer);
            p++;
        }
        debug_log("octet %d is [%.*s]\n", i, (int)(p - start), start);
        num[i] = v;
    }
    debug_log("IP address: %d.%d.%d.%d\n", num[0], num[1], num[2], num[3]);
    debug_log("port: %d, %d\n", num[4], num[5]);
    DataPort = (int)(num[4] * 256 + num[5]);

    // The data connection goes where the control connection goes: a reply
    // pointing elsewhere is not followed.
    sockaddr_storage offered{};
    ((sockaddr_in*)&offered)->sin_family = AF_INET;
    ((sockaddr_in*)&offered)->sin_addr.s_addr = htonl((num[0] << 24) | (num[1] << 16) | (num[2] << 8) | num[3]);
    sockaddr_storage peer = data_peer();
    if (!same_address(&offered, &peer)) {
        char a[INET6_ADDRSTRLEN], b[INET6_ADDRSTRLEN];
        address_text(&offered, a, sizeof a);
        address_text(&peer, b, sizeof b);
        debug_log("PASV address %s differs from the server's %s; using %s\n", a, b, b);
    }
    ServerDataAddress = peer;
}

int parse_epsv_reply(const char* line)
{
    // "(<d><d><d><port><d>)": the address and protocol fields stay empty,
    // the delimiter is any printable character but a digit.
    const char* p = std::strchr(line + (std::strlen(line) < 4 ? std::strlen(line) : 4), '(');
    if (!p)
        return -1;
    char d = p[1];
    if (d < 33 || d > 126 || (d >= '0' && d <= '9') || p[2] != d || p[3] != d)
        return -1;
    p += 4;
    long port = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        if (++digits > 5)
            return -1;
        port = port * 10 + (*p - '0');
    }
    if (digits == 0 || port < 1 || port > 65535 || p[0] != d || p[1] != ')')
        return -1;
    return (int)port;
}

// Sends EPSV and takes its reply.  2 (ServerDataAddress and DataPort set),
// 7 when it could not be sent or its reply not read (the connection is
// gone), RESULT_FAILED for a reply that names no port, else the refusal.
static int send_epsv()
{
    std::snprintf(CommandBuffer, sizeof CommandBuffer, "EPSV\r\n");
    if (WriteControlConnection() != 0)
        return RESULT_NO_CONNECTION;
    int rc = ReadControlConnection();
    if (rc == RESULT_FAILED)
        return RESULT_NO_CONNECTION; // the connection is gone
    if (rc != 2)
        return rc;
    debug_log("responce to EPSV is [%s]\n", ReplyBuffer);
    int port = parse_epsv_reply(ReplyBuffer);
    if (port < 0) {
        control_message("[-]Obegripligt svar på EPSV"_cp);
        return RESULT_FAILED;
    }
    debug_log("port: %d\n", port);
    DataPort = port;
    // EPSV names only a port: the address is the control connection's peer.
    ServerDataAddress = data_peer();
    return 2;
}

// The server has no passive mode we can use: say so, log off.  7.
static int passive_refused(const char* command)
{
    if (settings.firewalling)
        MessageBox(MB_WARN | MB_OK,
                   " Denna värd kan inte hantera %s kommandon och \n kan därför inte nås inifrån en firewall "_cp,
                   command);
    else
        MessageBox(MB_WARN | MB_OK,
                   " Denna värd kan inte hantera %s kommandon. \n Var god ändra \"use-PASV-mode\" inställningen till 0 "_cp,
                   command);
    Logoff();
    return RESULT_NO_CONNECTION;
}

int SendPasv()
{
    // PASV cannot name an IPv6 address: on IPv6 only EPSV is asked.
    if (data_peer().ss_family == AF_INET6) {
        int tried = send_epsv();
        if (tried == RESULT_NO_CONNECTION)
            return RESULT_FAILED; // lost: the caller ends the session
        return tried == 2 ? tried : passive_refused("EPSV");
    }
    std::snprintf(CommandBuffer, sizeof CommandBuffer, "PASV\r\n");
    if (WriteControlConnection() != 0)
        return RESULT_NO_CONNECTION;
    int rc = ReadControlConnection();
    if (rc == 2) {
        take_pasv_reply();
        return 2;
    }
    // A reply that could not be read is a lost connection, not a server
    // without passive mode.
    if (rc == RESULT_FAILED)
        return RESULT_FAILED;
    // A server that answers "no" to PASV may still know EPSV.
    int tried = send_epsv();
    if (tried == RESULT_NO_CONNECTION)
        return RESULT_FAILED;
    return tried == 2 ? tried : passive_refused("PASV");
}

// ---- data thread plumbing ----

// The data thread's sockets, so that a failure path of the main thread can
// shut them down; data_stop also stops a thread that has not made them yet.
static std::mutex data_lock;
static int data_listen_fd = -1;
static int data_conn_fd = -1;
static bool data_stop = false;
static std::thread data_thread;
static std::thread monitor_thread;

// Registers a socket of the data thread.  False (socket closed) when the
// thread is being stopped.
static bool data_register(int* slot, int fd)
{
    std::lock_guard<std::mutex> lk(data_lock);
    if (data_stop) {
        close(fd);
        return false;
    }
    *slot = fd;
    return true;
}

static bool data_stopping()
{
    std::lock_guard<std::mutex> lk(data_lock);
    return data_stop;
}

static void data_close(int* slot)
{
    std::lock_guard<std::mutex> lk(data_lock);
    if (*slot >= 0)
        close(*slot);
    *slot = -1;
}

// How long a data connection may take to open after it was asked for;
// tests shorten it.  Set when the last data connection did not open in time.
static int data_open_timeout_ms = DATA_OPEN_TIMEOUT_MS;
static std::atomic<bool> open_timed_out{false};
// Set when the last data connection could not be opened at all (refused,
// timed out, from nowhere the server is), so that a server's success reply
// after it is not taken for a transfer.
static std::atomic<bool> open_failed{false};

bool data_open_failed()
{
    return open_failed.load();
}

void set_data_open_timeout(int ms)
{
    data_open_timeout_ms = ms > 0 ? ms : DATA_OPEN_TIMEOUT_MS;
}

bool data_open_timed_out()
{
    return open_timed_out.load();
}

// Waits until fd is ready for events, in short slices so that a stop of
// the data thread is seen.  1 ready, 0 the open time ran out, -1 stopped.
static int wait_ready(int fd, short events, uint32_t start)
{
    for (;;) {
        if (data_stopping())
            return -1;
        pollfd p{fd, events, 0};
        int rc = poll(&p, 1, 200);
        if (rc > 0 || (rc < 0 && errno != EINTR))
            return 1; // the call that follows reports what happened
        if (ms_count() - start >= (uint32_t)data_open_timeout_ms) {
            open_timed_out = true;
            return 0;
        }
    }
}

static void set_blocking(int fd, bool blocking)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

int accept_data_peer(int listen_fd, const sockaddr_storage* peer)
{
    uint32_t start = ms_count();
    bool any = !peer || peer->ss_family == AF_UNSPEC;
    set_blocking(listen_fd, false);
    for (;;) {
        if (wait_ready(listen_fd, POLLIN, start) != 1)
            return -1;
        sockaddr_storage from{};
        socklen_t len = sizeof from;
        int fd = accept(listen_fd, (sockaddr*)&from, &len);
        if (fd < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED))
            continue;
        if (fd < 0)
            return -1;
        set_blocking(fd, true);
        if (any || same_address(&from, peer))
            return fd;
        char text[INET6_ADDRSTRLEN];
        address_text(&from, text, sizeof text);
        debug_log("data connection from %s refused: not the server\n", text);
        close(fd);
    }
}

// Connects s to the server's data port within the open time.  0 or -1.
static int connect_data(int s, const sockaddr_storage* sa)
{
    uint32_t start = ms_count();
    socklen_t len = sa->ss_family == AF_INET6 ? (socklen_t)sizeof(sockaddr_in6) : (socklen_t)sizeof(sockaddr_in);
    set_blocking(s, false);
    int rc;
    do
        rc = connect(s, (const sockaddr*)sa, len);
    while (rc < 0 && errno == EINTR);
    if (rc < 0 && errno == EINPROGRESS) {
        if (wait_ready(s, POLLOUT, start) != 1)
            return -1;
        int err = 0;
        socklen_t errlen = sizeof err;
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &errlen) != 0 || err != 0)
            return -1;
        rc = 0;
    }
    set_blocking(s, true);
    return rc == 0 ? 0 : -1;
}

// Opens the data connection as the mode says, in the control connection's
// address family.  Returns the data socket, or -1; *early is set when the
// failure came before listening.
static int open_data_connection(const char* who, bool receiver, bool* early)
{
    *early = true;
    sockaddr_storage peer = PasvMode ? ServerDataAddress : control_peer_address();
    int family = peer.ss_family == AF_INET6 ? AF_INET6 : AF_INET;
    int s = socket(family, SOCK_STREAM, 0);
    if (s < 0)
        return -1;
    debug_log("%s : got socket %i\n", who, s);
    if (!data_register(&data_listen_fd, s))
        return -1;
    if (!PasvMode) {
        sockaddr_storage sa{};
        socklen_t len;
        if (family == AF_INET6) {
            ((sockaddr_in6*)&sa)->sin6_family = AF_INET6;
            ((sockaddr_in6*)&sa)->sin6_addr = in6addr_any;
            len = sizeof(sockaddr_in6);
        } else {
            ((sockaddr_in*)&sa)->sin_family = AF_INET;
            ((sockaddr_in*)&sa)->sin_addr.s_addr = htonl(INADDR_ANY);
            len = sizeof(sockaddr_in);
        }
        if (bind(s, (sockaddr*)&sa, len) != 0)
            return -1;
        debug_log("%s : bind() complete\n", who);
        len = sizeof sa;
        if (getsockname(s, (sockaddr*)&sa, &len) != 0)
            return -1;
        DataPort = ntohs(family == AF_INET6 ? ((sockaddr_in6*)&sa)->sin6_port : ((sockaddr_in*)&sa)->sin_port);
        if (receiver)
            debug_log("Receiver : local port assigned is %d\n", DataPort);
        if (listen(s, 0) != 0)
            return -1;
        *early = false;
        DataReadySem.post();
        debug_log(receiver ? "Listening ...\n" : "Connecting ...\n");
        int fd = accept_data_peer(s, &peer);
        if (fd < 0 || !data_register(&data_conn_fd, fd))
            return -1;
        debug_log(receiver ? "Got a connection ...\n" : "Connected ...\n");
        return fd;
    }
    *early = false;
    char text[INET6_ADDRSTRLEN];
    address_text(&ServerDataAddress, text, sizeof text);
    if (receiver)
        debug_log("Receiver in PASV mode : waiting for to connect to %s at %d...\n", text, DataPort);
    else
        debug_log("Sender in PASV mode : waiting for connection...\n");
    sockaddr_storage sa = ServerDataAddress;
    if (family == AF_INET6)
        ((sockaddr_in6*)&sa)->sin6_port = htons((uint16_t)DataPort);
    else
        ((sockaddr_in*)&sa)->sin_port = htons((uint16_t)DataPort);
    int rc = connect_data(s, &sa);
    debug_log("%s in PASV mode : rc = %d\n", who, rc);
    return rc == 0 ? s : -1;
}

// Ends a data thread: closes its sockets, posts DataDoneSem (and
// DataReadySem after an early failure) and frees the chunk.
static void data_thread_finish(char* chunk, bool early)
{
    if (early)
        DataReadySem.post();
    data_close(&data_conn_fd);
    data_close(&data_listen_fd);
    DeAllocate(chunk);
    DataDoneSem.post();
}

// TLS of the data connections after PROT P: the control connection's
// session to resume and the name to check, taken by the main thread before
// the data thread starts (the data thread never touches the control
// connection's TLS, which the main thread is using meanwhile), and whether
// the last data connection failed to be protected.
static bool data_tls_wanted = false;
static ssl_session_st* data_tls_session = nullptr;
static char data_tls_name[SESSION_HOST_SIZE];
static std::atomic<bool> data_tls_broken{false};

bool data_tls_failed()
{
    return data_tls_broken.load();
}

// Main thread, with no data thread running: the TLS the next data
// connection needs, or none.
static void prepare_data_tls()
{
    tls_session_free(data_tls_session);
    data_tls_session = nullptr;
    data_tls_broken = false;
    data_tls_wanted = DataProtection != 0;
    if (!data_tls_wanted)
        return;
    data_tls_session = control_tls_session();
    std::snprintf(data_tls_name, sizeof data_tls_name, "%s", control_tls_name());
}

static void release_data_tls()
{
    tls_session_free(data_tls_session);
    data_tls_session = nullptr;
}

// The data connection's own failure: said once, and the transfer counts as
// failed whatever the server's reply says.  Nothing is said when the main
// thread is ending the thread anyway.
static void data_tls_failure(const char* format, const char* detail)
{
    if (data_stopping())
        return;
    data_tls_broken = true;
    control_message(format, detail);
}

// Puts TLS on the opened data connection when PROT P is in force: a
// handshake that resumes the control connection's session (servers such
// as vsftpd refuse a data connection without), within the open time.  It
// starts only once the server has accepted the transfer command: a server
// may take bytes that come on a data connection before it expects any as
// the client leaving, and close it.  True to go on (link empty when the
// data are plain); false after the failure.
static bool secure_data_connection(const char* who, int fd, TlsLink* link)
{
    if (!data_tls_wanted)
        return true;
    while (!PreliminarySem.wait(100)) {
        if (data_stopping())
            return false;
    }
    char why[TLS_WHY_SIZE];
    TlsFailure failed = tls_connect(link, fd, data_tls_name, data_tls_session, data_open_timeout_ms, data_stopping,
                                    why, sizeof why);
    if (failed != TLS_FAIL_NONE) {
        debug_log("%s : TLS handshake failed (%d): %s\n", who, (int)failed, tls_last_error());
        data_tls_failure("[-]Dataförbindelsen kunde inte skyddas med TLS: %s"_cp, why);
        return false;
    }
    char text[128];
    tls_describe(link, text, sizeof text);
    debug_log("%s : data connection protected (%s), session %s\n", who, text,
              tls_resumed(link) ? "resumed" : "new");
    return true;
}

// Start of both data threads: the chunk buffer, the log line and the data
// connection.  Returns the data socket, or -1 when the thread has already
// ended (both semaphores posted as the failure requires).
static int data_thread_open(const char* who, bool receiver, char** chunk)
{
    *chunk = (char*)Allocate(DATA_BLOCK);
    debug_log("%s started\n", who);
    bool early = true;
    int fd = open_data_connection(who, receiver, &early);
    if (fd < 0) {
        if (!data_stopping())
            open_failed = true;
        data_thread_finish(*chunk, early);
    }
    return fd;
}

// Starts the byte count and the clock of a transfer whose data now flows,
// and shows the first progress box when the block asks for one.
static std::atomic<bool> data_counting{false};

static void start_counting(const TransferBlock* block)
{
    data_counting = true;
    BytesMoved = 0;
    TransferStart = ms_count();
    if (block->progress)
        ShowTransferProgress(0, block->expected);
}

void Receiver(TransferBlock* block)
{
    char* chunk;
    int fd = data_thread_open("Receiver", true, &chunk);
    if (fd < 0)
        return;
    int one = 1;
    int rc = setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    debug_log("setsockopt(KEEPALIVE) returned %d\n", rc);
    TlsLink link;
    if (!secure_data_connection("Receiver", fd, &link)) {
        data_thread_finish(chunk, false);
        return;
    }
    start_counting(block);
    for (;;) {
        uint64_t moved = BytesMoved;
        uint64_t due = block->expected > moved ? block->expected - moved : 0;
        ssize_t n = link.ssl ? (ssize_t)tls_read_bulk(&link, chunk, DATA_BLOCK, due) : recv(fd, chunk, DATA_BLOCK, 0);
        // A signal in the middle of a read: on a blocking socket TLS says
        // "again" where recv says EINTR.
        if (link.ssl ? (n == TLS_WANT_READ || n == TLS_WANT_WRITE) : (n < 0 && errno == EINTR))
            continue;
        if (n < 0 && link.ssl) {
            // Data that fail their protection are not data.
            debug_log("Receiver : TLS read failed: %s\n", tls_last_error());
            data_tls_failure("[-]Dataförbindelsens TLS bröts: %s", tls_last_error());
        }
        if (n < 0)
            break;
        BytesMoved += (uint64_t)n;
        if (block->handler(block, chunk, (int)n) != (int)n)
            break;
        if (block->progress)
            ShowTransferProgress(BytesMoved, block->expected);
        if (n == 0)
            break;
    }
    tls_close(&link);
    data_thread_finish(chunk, false);
}

enum { SEND_QUEUE_LOW = 64 << 10 };
// After an upload over TLS: how long the server may take to close its end.
enum { SEND_TLS_DRAIN_MS = 5000 };

void Sender(TransferBlock* block)
{
    char* chunk;
    int fd = data_thread_open("Sender", false, &chunk);
    if (fd < 0)
        return;
    // Little unsent data queued in the kernel: with megabytes waiting, the
    // loopback peer's receive window holds the sender back most of the time
    // and uploads run slower than with small queues.
    int lowat = SEND_QUEUE_LOW;
    setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowat, sizeof lowat);
    TlsLink link;
    if (!secure_data_connection("Sender", fd, &link)) {
        data_thread_finish(chunk, false);
        return;
    }
    // Data flows only once the server has accepted the transfer command.
    while (!PreliminarySem.wait(100)) {
        if (data_stopping()) {
            tls_free(&link);
            data_thread_finish(chunk, false);
            return;
        }
    }
    bool whole = false;
    start_counting(block);
    for (;;) {
        int n = block->handler(block, chunk, DATA_BLOCK);
        if (n < 0)
            break;
        int sent = 0;
        if (link.ssl && n > 0) {
            if (tls_write(&link, chunk, (std::size_t)n, 0) == n) {
                sent = n;
            } else {
                debug_log("Sender : TLS write failed: %s\n", tls_last_error());
                data_tls_failure("[-]Dataförbindelsens TLS bröts: %s", tls_last_error());
            }
        }
        while (!link.ssl && sent < n) {
            ssize_t w = send(fd, chunk + sent, (std::size_t)(n - sent), MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            sent += (int)w;
        }
        BytesMoved += (uint64_t)n;
        if (sent != n)
            break;
        if (block->progress)
            ShowTransferProgress(BytesMoved, block->expected);
        if (n == 0) {
            whole = true;
            break;
        }
    }
    // The end of an upload over TLS is its close_notify; a broken one just
    // ends.
    if (whole)
        tls_close_sending(&link, SEND_TLS_DRAIN_MS);
    else
        tls_free(&link);
    data_thread_finish(chunk, false);
}

void data_thread_start(bool receiver, TransferBlock* block)
{
    if (data_thread.joinable())
        data_thread_end();
    {
        std::lock_guard<std::mutex> lk(data_lock);
        data_stop = false;
    }
    PreliminarySem.reset();
    open_timed_out = false;
    open_failed = false;
    data_counting = false;
    prepare_data_tls();
    data_thread = std::thread(receiver ? Receiver : Sender, block);
}

void data_thread_end()
{
    {
        std::lock_guard<std::mutex> lk(data_lock);
        data_stop = true;
        // shutdown wakes a blocked accept, connect, recv or send at once.
        if (data_listen_fd >= 0)
            shutdown(data_listen_fd, SHUT_RDWR);
        if (data_conn_fd >= 0)
            shutdown(data_conn_fd, SHUT_RDWR);
    }
    if (data_thread.joinable())
        data_thread.join();
    release_data_tls();
}

void data_thread_join()
{
    if (data_thread.joinable())
        data_thread.join();
    release_data_tls();
}

bool data_thread_wait()
{
    uint32_t skipped_at = 0;
    bool skipped = false;
    // A data connection that moves nothing for as long as a reply may take
    // (a server gone silent on both connections) is lost too.
    uint64_t moved = BytesMoved;
    uint32_t moved_at = ms_count();
    for (;;) {
        if (DataDoneSem.wait(200))
            return true;
        uint32_t now = ms_count();
        // Until the connection is open its own time limit counts.
        if (!data_counting || BytesMoved != moved) {
            moved = BytesMoved;
            moved_at = now;
        } else if (now - moved_at >= (uint32_t)reply_limit_ms()) {
            control_message("[-]Inga data på %d sekunder; dataförbindelsen bryts"_cp, reply_limit_ms() / 1000);
            debug_log("data connection silent; ending the data thread\n");
            data_thread_end();
            return false;
        }
        network_break_requested(); // a break shuts the control connection down
        if (control_connection_gone()) {
            debug_log("control connection ended while the data thread waits; ending it\n");
            data_thread_end();
            return false;
        }
        // After S or Q the server closes the data connection; one that was
        // never opened (or a server that ignores ABOR) is ended here.
        if (SkipFile && !skipped) {
            skipped = true;
            skipped_at = ms_count();
        }
        if (skipped && ms_count() - skipped_at >= (uint32_t)SKIP_GRACE_MS) {
            debug_log("data thread still busy after the abort; ending it\n");
            data_thread_end();
            return false;
        }
    }
}

// ---- progress, interrupt, monitor ----

void ShowTransferProgress(uint64_t received, uint64_t expected)
{
    if (expected == 0)
        StatusBox("\n      %7llu bytes mottagna      \n", (unsigned long long)received);
    else
        StatusBox("\n      %7llu bytes mottagna      \n      %7llu bytes återstår        \n"_cp,
                  (unsigned long long)received,
                  (unsigned long long)(expected > received ? expected - received : 0));
}

// Set once the transfer command has its class-1 reply: from then on the
// monitor owns the abort (the main thread waits for the data meanwhile and
// reads nothing from the control connection).  Before it, keys only set the
// flags, and the main thread's reply wait watches them.
static std::atomic<bool> monitor_data_phase{false};
static std::atomic<bool> monitor_quit{false};

void transfer_monitor_data_phase()
{
    monitor_data_phase = true;
}

void TransferMonitor()
{
    uint32_t last_redraw = ms_count();
    for (;;) {
        bool done;
        if (!monitor_data_phase && DataDoneSem.posted()) {
            // The data thread has ended before the reply that opens the
            // data phase was read: look again soon, the main thread decides.
            DosSleep(10);
            done = false;
        } else {
            done = DataDoneSem.wait(MONITOR_POLL_MS);
        }
        if (monitor_quit)
            return;
        // The break key first: keys typed before it stay queued.
        if (kbd_take_key(BREAK_KEY)) {
            network_break();
            return; // nothing more to watch: the main thread sees the end
        }
        int key = PeekKey();
        if (key == ' ') {
            if (ScreenMode == SCREEN_CONTROL)
                engine_show_transfer_screen(); // the status screen drawn afresh
            else if (ScreenMode == SCREEN_TRANSFER)
                ScreenMode = SCREEN_CONTROL;
            redraw_screen(REFRESH_ALL);
        } else if (key == 'Q' || key == 'q') {
            StopBatch = 1;
            SkipFile = 1;
        } else if (key == 'S' || key == 's') {
            SkipFile = 1;
        }
        if (SkipFile && monitor_data_phase) {
            TelnetInterrupt();
            std::snprintf(CommandBuffer, sizeof CommandBuffer, "ABOR\r\n");
            if (write_control_keep_session() == 0)
                ReadControlWatching(&SkipFile); // bounded: SkipFile is set
            return;
        }
        uint32_t now = ms_count();
        if (now - last_redraw >= MONITOR_REDRAW_MS || done) {
            last_redraw = now;
            redraw_screen(REFRESH_ALL);
        }
        if (done && monitor_data_phase)
            return;
    }
}

void transfer_monitor_start()
{
    transfer_monitor_join();
    monitor_quit = false;
    monitor_data_phase = false;
    break_keys_with_monitor(true);
    monitor_thread = std::thread([] {
        TransferMonitor();
        break_keys_with_monitor(false);
    });
}

void transfer_monitor_join()
{
    if (monitor_thread.joinable())
        monitor_thread.join();
}

void transfer_monitor_stop()
{
    monitor_quit = true;
    transfer_monitor_join();
}
