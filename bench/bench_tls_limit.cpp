// The ceiling of a download or an upload over FTP over TLS on this machine:
// a passive RETR (or STOR) spoken by hand with OpenSSL (AUTH TLS, PBSZ 0,
// PROT P, the data connection resuming the control connection's session),
// with nothing between the data socket and the file but one loop.  The raw
// method does not even decrypt: it takes the server's encrypted bytes off
// the socket and drops them, which is as fast as any client can take a
// download from this server.  bench/bench_transfer.sh runs it as "limit"
// in a TLS run.
//
// Usage: bench_tls_limit PORT USER PASSWORD CAFILE retr|stor REMOTE LOCAL [METHOD [BLOCK]]
//   METHOD  ssl     SSL_read into a buffer and write it to LOCAL (retr), or
//                   read LOCAL and SSL_write it (stor) (default)
//           null    retr: SSL_read, the plain text dropped (LOCAL untouched)
//           raw     retr: recv of the encrypted bytes, dropped (LOCAL untouched)
//   BLOCK   bytes per call (default 1 MiB); suffix k or m allowed
// Environment: LIMIT_READ_AHEAD=0 turns OpenSSL's read-ahead off (default
// on, with a 256 KiB read buffer; LIMIT_READ_BUFFER=BYTES changes it);
// LIMIT_CIPHERS=SUITES sets the TLS 1.3 suites (default OpenSSL's);
// LIMIT_SOCKBUF=BYTES sets SO_RCVBUF (retr) or SO_SNDBUF (stor) of the data
// socket before it connects; LIMIT_RCVLOWAT=BYTES sets SO_RCVLOWAT of the
// data socket (retr); LIMIT_CORK=1 corks the data socket during a stor
// (full segments rather than one per record).
// Prints "SECONDS BYTES" of the data phase (transfer command to final
// reply).  Exit status 0 when the server confirmed the transfer.
#include <algorithm>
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
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace {

SSL* control = nullptr;
std::string pending; // reply bytes read beyond the last line taken

[[noreturn]] void fail(const char* what)
{
    char detail[256] = "";
    unsigned long e = ERR_peek_last_error();
    if (e)
        ERR_error_string_n(e, detail, sizeof detail);
    std::fprintf(stderr, "bench_tls_limit: %s %s\n", what, detail);
    std::exit(1);
}

std::size_t parse_size(const char* text)
{
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (*end == 'k' || *end == 'K')
        v <<= 10;
    else if (*end == 'm' || *end == 'M')
        v <<= 20;
    return v;
}

int connect_to(uint32_t addr, int port, int buffer_option = 0)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        fail("socket");
    if (const char* env = buffer_option ? std::getenv("LIMIT_SOCKBUF") : nullptr) {
        int bytes = (int)parse_size(env);
        if (setsockopt(s, SOL_SOCKET, buffer_option, &bytes, sizeof bytes) != 0)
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

// One byte source for reply lines: the plain socket before AUTH TLS, the
// control connection's TLS after it.
int plain_fd = -1;

long take(char* buf, std::size_t len)
{
    if (control) {
        std::size_t n = 0;
        return SSL_read_ex(control, buf, len, &n) == 1 ? (long)n : -1;
    }
    return (long)recv(plain_fd, buf, len, 0);
}

void put(const std::string& line)
{
    std::string out = line + "\r\n";
    if (control) {
        std::size_t n = 0;
        if (SSL_write_ex(control, out.data(), out.size(), &n) != 1)
            fail("control write");
    } else if (send(plain_fd, out.data(), out.size(), MSG_NOSIGNAL) != (ssize_t)out.size()) {
        fail("control send");
    }
}

// The next complete reply (multi-line replies up to their last line).
std::string reply()
{
    std::string first, line;
    for (;;) {
        std::size_t eol = pending.find("\r\n");
        if (eol == std::string::npos) {
            char buf[4096];
            long n = take(buf, sizeof buf);
            if (n <= 0)
                fail("control connection closed");
            pending.append(buf, (std::size_t)n);
            continue;
        }
        line = pending.substr(0, eol);
        pending.erase(0, eol + 2);
        if (first.empty())
            first = line;
        if (line.size() >= 4 && line.compare(0, 3, first, 0, 3) == 0 && line[3] == ' ')
            return line;
        if (first.size() >= 4 && first[3] == ' ')
            return first;
    }
}

std::string command(const std::string& line)
{
    put(line);
    return reply();
}

void expect(const std::string& r, char digit, const char* what)
{
    if (r.empty() || r[0] != digit)
        fail((std::string(what) + ": " + r).c_str());
}

SSL* handshake(SSL_CTX* ctx, int fd, SSL_SESSION* resume)
{
    SSL* ssl = SSL_new(ctx);
    if (!ssl || SSL_set_fd(ssl, fd) != 1 || !X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1"))
        fail("SSL setup");
    if (resume && SSL_set_session(ssl, resume) != 1)
        fail("SSL_set_session");
    if (SSL_connect(ssl) != 1)
        fail("SSL_connect");
    return ssl;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 8 || argc > 10) {
        std::fprintf(stderr, "usage: bench_tls_limit PORT USER PASSWORD CAFILE retr|stor REMOTE LOCAL"
                             " [ssl|null|raw [BLOCK]]\n");
        return 2;
    }
    int port = std::atoi(argv[1]);
    bool retr = std::strcmp(argv[5], "retr") == 0;
    std::string method = argc > 8 ? argv[8] : "ssl";
    std::size_t block = argc > 9 ? parse_size(argv[9]) : (std::size_t)1 << 20;
    if (block == 0 || (method != "ssl" && method != "null" && method != "raw") || (!retr && method != "ssl")) {
        std::fprintf(stderr, "bench_tls_limit: bad method or block\n");
        return 2;
    }

    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx)
        fail("SSL_CTX_new");
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_load_verify_locations(ctx, argv[4], nullptr) != 1)
        fail("CA file");
    X509_STORE_set_flags(SSL_CTX_get_cert_store(ctx), X509_V_FLAG_PARTIAL_CHAIN);
    const char* ahead = std::getenv("LIMIT_READ_AHEAD");
    if (!ahead || std::strcmp(ahead, "0") != 0) {
        SSL_CTX_set_read_ahead(ctx, 1);
        const char* len = std::getenv("LIMIT_READ_BUFFER");
        SSL_CTX_set_default_read_buffer_len(ctx, len ? parse_size(len) : 256 << 10);
    }
    if (const char* suites = std::getenv("LIMIT_CIPHERS"))
        if (SSL_CTX_set_ciphersuites(ctx, suites) != 1)
            fail("ciphersuites");

    uint32_t loopback = htonl(INADDR_LOOPBACK);
    plain_fd = connect_to(loopback, port);
    expect(reply(), '2', "greeting");
    expect(command("AUTH TLS"), '2', "AUTH TLS");
    control = handshake(ctx, plain_fd, nullptr);
    expect(command(std::string("USER ") + argv[2]), '3', "USER");
    expect(command(std::string("PASS ") + argv[3]), '2', "PASS");
    expect(command("PBSZ 0"), '2', "PBSZ");
    expect(command("PROT P"), '2', "PROT");
    expect(command("TYPE I"), '2', "TYPE");
    // TLS 1.3 sends its session tickets after the handshake: they have
    // been read with the replies by now.
    SSL_SESSION* session = SSL_get1_session(control);
    unsigned long long expected = 0;
    if (retr) {
        std::string size = command(std::string("SIZE ") + argv[6]);
        expect(size, '2', "SIZE");
        expected = std::strtoull(size.c_str() + 4, nullptr, 10);
    }
    std::string pasv = command("PASV");
    expect(pasv, '2', "PASV");
    unsigned h[6];
    std::size_t paren = pasv.find('(');
    if (paren == std::string::npos ||
        std::sscanf(pasv.c_str() + paren, "(%u,%u,%u,%u,%u,%u)", &h[0], &h[1], &h[2], &h[3], &h[4], &h[5]) != 6)
        fail("PASV reply");

    int file = -1;
    if (!retr)
        file = ::open(argv[7], O_RDONLY);
    else if (method == "ssl")
        file = ::open(argv[7], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0 && method == "ssl")
        fail("local file");

    auto t0 = std::chrono::steady_clock::now();
    int data = connect_to(loopback, (int)(h[4] * 256 + h[5]), retr ? SO_RCVBUF : SO_SNDBUF);
    put(std::string(retr ? "RETR " : "STOR ") + argv[6]);
    expect(reply(), '1', "transfer command");
    SSL* ssl = handshake(ctx, data, session);
    if (const char* env = std::getenv("LIMIT_RCVLOWAT")) {
        // Wake-ups only once this much has come; a 20 ms receive timeout
        // takes the stream's short end.
        int lowat = (int)parse_size(env);
        timeval tv{0, 20000};
        if (setsockopt(data, SOL_SOCKET, SO_RCVLOWAT, &lowat, sizeof lowat) != 0 ||
            setsockopt(data, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
            fail("SO_RCVLOWAT");
    }
    std::vector<char> buf(block);
    unsigned long long bytes = 0;
    if (retr && method == "raw") {
        // The server's records, never decrypted, counted by their headers
        // (a TLS 1.3 record carries its length less a type byte and a
        // 16-byte tag) until the file's size has come: the server waits
        // for a close_notify that this side cannot make, so the socket is
        // closed unclean and the final reply does not count.
        unsigned char head[5];
        std::size_t have = 0;   // header bytes of the next record
        std::size_t body = 0;   // body bytes of the current record still to come
        while (bytes < expected) {
            ssize_t n = recv(data, buf.data(), buf.size(), 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                fail("data connection ended early");
            for (std::size_t i = 0; i < (std::size_t)n;) {
                if (body) {
                    std::size_t k = std::min(body, (std::size_t)n - i);
                    body -= k;
                    i += k;
                    continue;
                }
                head[have++] = (unsigned char)buf[i++];
                if (have == 5) {
                    have = 0;
                    body = (std::size_t)head[3] << 8 | head[4];
                    if (head[0] == 23 && body > 17)
                        bytes += body - 17;
                }
            }
        }
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%.3f %llu\n", secs, bytes);
        return 0;
    } else if (retr) {
        for (;;) {
            std::size_t n = 0;
            if (SSL_read_ex(ssl, buf.data(), buf.size(), &n) != 1) {
                if (SSL_get_error(ssl, 0) == SSL_ERROR_WANT_READ)
                    continue;
                break;
            }
            bytes += n;
            for (std::size_t done = 0; method == "ssl" && done < n;) {
                ssize_t w = write(file, buf.data() + done, n - done);
                if (w <= 0)
                    fail("write");
                done += (std::size_t)w;
            }
        }
    } else {
        int cork = std::getenv("LIMIT_CORK") ? 1 : 0;
        if (cork && setsockopt(data, IPPROTO_TCP, TCP_CORK, &cork, sizeof cork) != 0)
            fail("TCP_CORK");
        for (;;) {
            ssize_t n = read(file, buf.data(), buf.size());
            if (n < 0)
                fail("read");
            if (n == 0)
                break;
            std::size_t sent = 0;
            if (SSL_write_ex(ssl, buf.data(), (std::size_t)n, &sent) != 1 || sent != (std::size_t)n)
                fail("SSL_write");
            bytes += (unsigned long long)n;
        }
        cork = 0;
        setsockopt(data, IPPROTO_TCP, TCP_CORK, &cork, sizeof cork);
        SSL_shutdown(ssl);
        shutdown(data, SHUT_WR);
        while (recv(data, buf.data(), buf.size(), 0) > 0) {
        }
    }
    SSL_free(ssl);
    close(data);
    std::string done = reply();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (file >= 0)
        close(file);
    std::printf("%.3f %llu\n", secs, bytes);
    SSL_SESSION_free(session);
    command("QUIT");
    SSL_free(control);
    close(plain_fd);
    SSL_CTX_free(ctx);
    return done[0] == '2' ? 0 : 1;
}
