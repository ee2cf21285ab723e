// The floor of a download or an upload on this machine: a passive RETR (or
// STOR) spoken by hand over plain sockets, with nothing in between the data
// socket and the file but one loop.  bench/bench_transfer.sh times it the
// same way as the clients, so that qarv's time can be put against it.
//
// Usage: bench_limit PORT USER PASSWORD retr|stor REMOTE LOCAL [METHOD [BLOCK]]
//   METHOD  rw      recv/read into a buffer, write/send it (default)
//           splice  socket -> pipe -> file (retr) or sendfile (stor)
//   BLOCK   bytes per call for rw (default 1 MiB); suffix k or m allowed
// Environment: LIMIT_SOCKBUF=BYTES sets SO_SNDBUF (stor) or SO_RCVBUF (retr)
// of the data socket before it connects (default: the kernel's autotuning);
// LIMIT_NOTSENT=BYTES sets TCP_NOTSENT_LOWAT of the data socket.
// Prints "SECONDS BYTES" of the data phase (transfer command to final reply).
// Exit status 0 when the server confirmed the transfer with a 2xx reply.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int control_fd = -1;
std::string pending; // reply bytes read beyond the last line taken

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "bench_limit: %s\n", what);
    std::exit(1);
}

int connect_to(uint32_t addr, int port, int buffer_option = 0)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        fail("socket");
    if (const char* env = buffer_option ? std::getenv("LIMIT_SOCKBUF") : nullptr) {
        int bytes = std::atoi(env);
        if (bytes > 0 && setsockopt(s, SOL_SOCKET, buffer_option, &bytes, sizeof bytes) != 0)
            fail("setsockopt");
    }
    if (const char* env = buffer_option ? std::getenv("LIMIT_NOTSENT") : nullptr) {
        int bytes = std::atoi(env);
        if (bytes > 0 && setsockopt(s, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof bytes) != 0)
            fail("setsockopt");
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = addr;
    sa.sin_port = htons((uint16_t)port);
    if (connect(s, (sockaddr*)&sa, sizeof sa) != 0)
        fail("connect");
    return s;
}

// One line of the control connection without its CR LF; empty at EOF.
std::string read_line()
{
    for (;;) {
        std::size_t nl = pending.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        char buf[4096];
        ssize_t n = recv(control_fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::string();
        pending.append(buf, (std::size_t)n);
    }
}

// A whole reply (multi-line ones too); returns its code, the text in *text.
int read_reply(std::string* text = nullptr)
{
    std::string line = read_line();
    if (line.size() < 3)
        fail("control connection closed");
    if (line.size() > 3 && line[3] == '-') {
        std::string code = line.substr(0, 3);
        for (;;) {
            std::string more = read_line();
            if (more.empty() && pending.empty())
                fail("control connection closed in a multi-line reply");
            if (more.size() > 3 && more.compare(0, 3, code) == 0 && more[3] == ' ')
                break;
        }
    }
    if (text)
        *text = line;
    return std::atoi(line.substr(0, 3).c_str());
}

void send_command(const std::string& command)
{
    std::string line = command + "\r\n";
    if (send(control_fd, line.data(), line.size(), MSG_NOSIGNAL) != (ssize_t)line.size())
        fail("send");
}

int command(const std::string& c, std::string* text = nullptr)
{
    send_command(c);
    return read_reply(text);
}

// The data port of a PASV reply (the address is the control connection's).
int pasv_port()
{
    std::string text;
    if (command("PASV", &text) != 227)
        fail("PASV refused");
    unsigned n[6];
    const char* p = text.c_str() + 4;
    for (int i = 0; i < 6; i++) {
        while (*p && (*p < '0' || *p > '9'))
            p++;
        if (!*p)
            fail("unreadable PASV reply");
        n[i] = (unsigned)std::strtoul(p, (char**)&p, 10);
    }
    return (int)(n[4] * 256 + n[5]);
}

std::size_t parse_size(const char* s)
{
    char* end;
    unsigned long long v = std::strtoull(s, &end, 10);
    if (*end == 'k' || *end == 'K')
        v <<= 10;
    else if (*end == 'm' || *end == 'M')
        v <<= 20;
    return v ? (std::size_t)v : (std::size_t)1 << 20;
}

bool write_all(int fd, const char* p, std::size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= (std::size_t)w;
    }
    return true;
}

bool send_all(int fd, const char* p, std::size_t n)
{
    while (n > 0) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= (std::size_t)w;
    }
    return true;
}

// Socket to file.  The byte count, or -1 on a local failure.
long long copy_in(int data, int file, bool use_splice, std::size_t block)
{
    long long total = 0;
    if (use_splice) {
        int pipefd[2];
        if (pipe(pipefd) != 0)
            return -1;
        fcntl(pipefd[1], F_SETPIPE_SZ, 1 << 20);
        for (;;) {
            ssize_t n = splice(data, nullptr, pipefd[1], nullptr, 1 << 20, SPLICE_F_MOVE | SPLICE_F_MORE);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            ssize_t left = n;
            while (left > 0) {
                ssize_t m = splice(pipefd[0], nullptr, file, nullptr, (std::size_t)left, SPLICE_F_MOVE | SPLICE_F_MORE);
                if (m < 0 && errno == EINTR)
                    continue;
                if (m <= 0)
                    return -1;
                left -= m;
            }
            total += n;
        }
        close(pipefd[0]);
        close(pipefd[1]);
        return total;
    }
    char* buf = (char*)std::malloc(block);
    if (!buf)
        return -1;
    for (;;) {
        ssize_t n = recv(data, buf, block, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        if (!write_all(file, buf, (std::size_t)n))
            return -1;
        total += n;
    }
    std::free(buf);
    return total;
}

// File to socket.
long long copy_out(int file, int data, bool use_sendfile, std::size_t block)
{
    long long total = 0;
    if (use_sendfile) {
        for (;;) {
            ssize_t n = sendfile(data, file, nullptr, 1 << 30);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            total += n;
        }
        return total;
    }
    char* buf = (char*)std::malloc(block);
    if (!buf)
        return -1;
    for (;;) {
        ssize_t n = read(file, buf, block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        if (!send_all(data, buf, (std::size_t)n))
            return -1;
        total += n;
    }
    std::free(buf);
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 7) {
        std::fprintf(stderr, "usage: bench_limit PORT USER PASSWORD retr|stor REMOTE LOCAL [rw|splice [BLOCK]]\n");
        return 2;
    }
    int port = std::atoi(argv[1]);
    bool retr = std::strcmp(argv[4], "retr") == 0;
    bool fast = argc > 7 && std::strcmp(argv[7], "splice") == 0;
    std::size_t block = argc > 8 ? parse_size(argv[8]) : (std::size_t)1 << 20;
    uint32_t loopback = htonl(INADDR_LOOPBACK);

    int file = retr ? open(argv[6], O_WRONLY | O_CREAT | O_TRUNC, 0644) : open(argv[6], O_RDONLY);
    if (file < 0)
        fail("cannot open the local file");

    control_fd = connect_to(loopback, port);
    if (read_reply() != 220)
        fail("no greeting");
    int rc = command(std::string("USER ") + argv[2]);
    if (rc == 331)
        rc = command(std::string("PASS ") + argv[3]);
    if (rc != 230)
        fail("login refused");
    if (command("TYPE I") != 200)
        fail("TYPE I refused");

    auto t0 = std::chrono::steady_clock::now();
    int data = connect_to(loopback, pasv_port(), retr ? SO_RCVBUF : SO_SNDBUF);
    send_command(std::string(retr ? "RETR " : "STOR ") + argv[5]);
    rc = read_reply();
    if (rc != 150 && rc != 125)
        fail("transfer command refused");
    long long moved = retr ? copy_in(data, file, fast, block) : copy_out(file, data, fast, block);
    close(data);
    rc = read_reply();
    auto t1 = std::chrono::steady_clock::now();
    if (close(file) != 0)
        moved = -1;
    command("QUIT");
    close(control_fd);
    std::printf("%.3f %lld\n", std::chrono::duration<double>(t1 - t0).count(), moved);
    return moved >= 0 && rc / 100 == 2 ? 0 : 1;
}
