// FTP over TLS.  The TLS layer against a local OpenSSL server run by the
// test itself: the handshake with its certificate checks (trusted by the
// extra file, another host's name, self-signed without the extra trust,
// expired), a server that breaks the handshake (closes, answers in clear
// text, stays silent), session resumption as data connections use it,
// bulk reads and writes across record boundaries, and the reads of a
// download that knows how much is due ending with the stream however it
// ends.  Then the dialogue against the scripted fake server speaking TLS:
// AUTH TLS as ftp-tls says, PBSZ and PROT P, every refusal and broken
// handshake ending the login before any credential is sent, protected
// downloads, uploads and aborts, and a data connection without TLS after
// PROT P.  The certificates are made in the test's own folder with openssl
// req (tests/servers/make_cert.sh).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "client/ftp/tls.h"
#include "tests/unit/support/fakeftp_util.h"
#include "platform/cp850.h"
#include "tests/unit/support/file_util.h"

namespace {

// The test's certificates: good (127.0.0.1 and localhost), wrong
// (wrong.example only), expired (127.0.0.1, valid until yesterday); each
// self-signed, NAME.pem with NAME.key.
struct Pki {
    std::string dir;
    bool ok = false;
    std::string pem(const char* name) const { return dir + "/" + name + ".pem"; }
    std::string key(const char* name) const { return dir + "/" + name + ".key"; }
};

// An expired certificate for 127.0.0.1, made with the library: openssl req
// cannot date one in the past.
bool make_expired(const Pki& p)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    bool ok = key && x;
    if (ok) {
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
        X509_gmtime_adj(X509_getm_notBefore(x), -2 * 86400);
        X509_gmtime_adj(X509_getm_notAfter(x), -86400);
        X509_NAME* n = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, (const unsigned char*)"expired", -1, -1, 0);
        X509_set_issuer_name(x, n);
        X509_set_pubkey(x, key);
        X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1");
        ok = san && X509_add_ext(x, san, -1) == 1 && X509_sign(x, key, EVP_sha256()) > 0;
        X509_EXTENSION_free(san);
    }
    FILE* c = ok ? std::fopen(p.pem("expired").c_str(), "w") : nullptr;
    FILE* k = ok ? std::fopen(p.key("expired").c_str(), "w") : nullptr;
    ok = c && k && PEM_write_X509(c, x) == 1 && PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (c)
        std::fclose(c);
    if (k)
        std::fclose(k);
    X509_free(x);
    EVP_PKEY_free(key);
    return ok;
}

Pki make_pki()
{
    Pki p;
    char tmpl[] = "/tmp/qarv-tls-XXXXXX";
    if (!mkdtemp(tmpl))
        return p;
    p.dir = tmpl;
    std::string script = std::string(QARV_SOURCE_DIR) + "/tests/servers/make_cert.sh";
    p.ok = std::system((script + " " + p.dir + " good IP:127.0.0.1,DNS:localhost").c_str()) == 0 &&
           std::system((script + " " + p.dir + " wrong DNS:wrong.example").c_str()) == 0 && make_expired(p);
    return p;
}

const Pki& pki()
{
    static struct Holder {
        Pki p = make_pki();
        ~Holder()
        {
            if (!p.dir.empty())
                remove_tree(p.dir);
        }
    } holder;
    return holder.p;
}

enum Behaviour {
    SERVE_ECHO,    // handshake, "220 ready\r\n", then echo until the client ends
    SERVE_BULK,    // handshake, then `bulk` bytes and close_notify
    SERVE_ABRUPT,  // handshake, then `bulk` bytes and a close without close_notify
    SERVE_STALL,   // as SERVE_BULK, with a pause of 120 ms halfway
    SERVE_LINGER,  // as SERVE_BULK, then open until the client's close_notify came
    SERVE_SINK,    // handshake, then count and keep what the client sends
    SERVE_CLOSE,   // close at once
    SERVE_PLAIN,   // a clear-text reply instead of a handshake
    SERVE_SILENT,  // nothing until the client goes
};

// Waits (bounded) until fd is readable; false when it never was.
bool readable(int fd, int ms = 10000)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

// A TLS server on 127.0.0.1 that takes `connections` connections one after
// the other and treats each as the behaviour says.
struct Server {
    int listen_fd = -1;
    int port = 0;
    std::thread thread;
    SSL_CTX* ctx = nullptr;
    std::atomic<int> resumed{0};      // handshakes that resumed a session
    std::atomic<bool> clean_end{false};
    std::string received;             // SERVE_SINK: the bytes that came

    Server(Behaviour how, const char* cert, int max_version = 0, int connections = 1, std::size_t bulk = 0)
    {
        ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(ctx, pki().pem(cert).c_str());
        SSL_CTX_use_PrivateKey_file(ctx, pki().key(cert).c_str(), SSL_FILETYPE_PEM);
        if (max_version)
            SSL_CTX_set_max_proto_version(ctx, max_version);
        listen_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_fd, (sockaddr*)&sa, sizeof sa);
        socklen_t len = sizeof sa;
        getsockname(listen_fd, (sockaddr*)&sa, &len);
        port = ntohs(sa.sin_port);
        listen(listen_fd, 4);
        // Each connection is served by a thread of its own: a data
        // connection opens while the control connection is still open.
        thread = std::thread([this, how, connections, bulk] {
            std::vector<std::thread> served;
            for (int i = 0; i < connections && readable(listen_fd); i++) {
                int fd = accept(listen_fd, nullptr, nullptr);
                if (fd < 0)
                    break;
                served.emplace_back([this, fd, how, bulk] {
                    serve(fd, how, bulk);
                    close(fd);
                });
            }
            for (auto& t : served)
                t.join();
        });
    }
    // Waits until the connections taken so far are served (the client
    // must have gone); the results are final after it.
    void finish()
    {
        if (!thread.joinable())
            return;
        shutdown(listen_fd, SHUT_RDWR);
        thread.join();
    }
    ~Server()
    {
        finish();
        close(listen_fd);
        SSL_CTX_free(ctx);
    }

    void serve(int fd, Behaviour how, std::size_t bulk)
    {
        if (how == SERVE_CLOSE)
            return;
        if (how == SERVE_PLAIN) {
            const char line[] = "150 Here comes the file in clear text.\r\n";
            send(fd, line, sizeof line - 1, MSG_NOSIGNAL);
        }
        if (how == SERVE_PLAIN || how == SERVE_SILENT) {
            char c;
            while (readable(fd) && recv(fd, &c, 1, 0) > 0) {
            }
            return;
        }
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            if (SSL_session_reused(ssl))
                resumed++;
            talk(ssl, how, bulk);
        }
        SSL_free(ssl);
        ERR_clear_error();
    }

    void talk(SSL* ssl, Behaviour how, std::size_t bulk)
    {
        char buf[65536];
        if (how == SERVE_BULK || how == SERVE_ABRUPT || how == SERVE_STALL || how == SERVE_LINGER) {
            bool paused = false;
            for (std::size_t sent = 0; sent < bulk;) {
                if (how == SERVE_STALL && !paused && sent >= bulk / 2) {
                    paused = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(120));
                }
                std::size_t n = bulk - sent < sizeof buf ? bulk - sent : sizeof buf;
                for (std::size_t i = 0; i < n; i++)
                    buf[i] = (char)((sent + i) * 7 % 251);
                if (SSL_write(ssl, buf, (int)n) <= 0)
                    return;
                sent += n;
            }
            if (how == SERVE_ABRUPT)
                return;
            SSL_shutdown(ssl);
            // As vsftpd does: the socket closes only once the client's
            // close_notify came (or after the usual 10 s).
            while (how == SERVE_LINGER && readable(SSL_get_fd(ssl))) {
                int n = SSL_read(ssl, buf, sizeof buf);
                if (n <= 0) {
                    clean_end = SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN;
                    break;
                }
            }
            return;
        }
        if (how == SERVE_ECHO)
            SSL_write(ssl, "220 ready\r\n", 11);
        for (;;) {
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) {
                clean_end = SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN;
                break;
            }
            if (how == SERVE_SINK)
                received.append(buf, (std::size_t)n);
            else if (SSL_write(ssl, buf, n) <= 0)
                break;
        }
        SSL_shutdown(ssl);
    }
};

int connect_to(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (sockaddr*)&sa, sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads exactly n bytes (blocking socket); "" on a short stream.
std::string read_exactly(TlsLink* link, std::size_t n)
{
    std::string out;
    char buf[4096];
    while (out.size() < n) {
        long got = tls_read(link, buf, n - out.size() < sizeof buf ? n - out.size() : sizeof buf);
        if (got <= 0)
            return "";
        out.append(buf, (std::size_t)got);
    }
    return out;
}

bool stop_now()
{
    return true;
}

class Tls : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!pki().ok)
            GTEST_SKIP() << "openssl could not make the test certificates";
        why[0] = 0;
    }
    void TearDown() override { tls_context_close(); }
    char why[TLS_WHY_SIZE];
};

} // namespace

TEST_F(Tls, HandshakeVerdicts)
{
    struct Row {
        const char* name;
        Behaviour how;
        const char* cert;   // the server's
        const char* trust;  // tls-ca-file ("" none)
        const char* host;
        int timeout_ms;
        bool (*stop)();
        TlsFailure want;
        std::string why;    // part of the reason
    };
    const Row rows[] = {
        {"trusted by the extra file", SERVE_ECHO, "good", "good", "127.0.0.1", 10000, nullptr, TLS_FAIL_NONE, ""},
        {"by its DNS name", SERVE_ECHO, "good", "good", "localhost", 10000, nullptr, TLS_FAIL_NONE, ""},
        {"a certificate for another name", SERVE_ECHO, "wrong", "wrong", "127.0.0.1", 10000, nullptr,
         TLS_FAIL_VERIFY, "certifikat gäller inte \"127.0.0.1\""_cp},
        {"self-signed without the extra trust", SERVE_ECHO, "good", "", "127.0.0.1", 10000, nullptr,
         TLS_FAIL_VERIFY, "självsignerat"_cp},
        {"trusted but expired", SERVE_ECHO, "expired", "expired", "127.0.0.1", 10000, nullptr, TLS_FAIL_VERIFY,
         "har gått ut"_cp},
        {"server closes", SERVE_CLOSE, "good", "good", "127.0.0.1", 10000, nullptr, TLS_FAIL_HANDSHAKE,
         "stängde förbindelsen"_cp},
        {"server answers in clear text", SERVE_PLAIN, "good", "good", "127.0.0.1", 10000, nullptr,
         TLS_FAIL_HANDSHAKE, "svarar inte med TLS"},
        {"server stays silent", SERVE_SILENT, "good", "good", "127.0.0.1", 300, nullptr, TLS_FAIL_TIMEOUT,
         "blev inte klar"},
        {"caller gives up", SERVE_SILENT, "good", "good", "127.0.0.1", 10000, stop_now, TLS_FAIL_STOPPED,
         "avbröts"_cp},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Server srv(r.how, r.cert);
        ASSERT_EQ(tls_context_open(r.trust[0] ? pki().pem(r.trust).c_str() : "", why, sizeof why), 0) << why;
        int fd = connect_to(srv.port);
        ASSERT_GE(fd, 0);
        TlsLink link;
        TlsFailure got = tls_connect(&link, fd, r.host, nullptr, r.timeout_ms, r.stop, why, sizeof why);
        EXPECT_EQ(got, r.want) << why;
        EXPECT_NE(std::string(why).find(r.why), std::string::npos) << why;
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "the socket's own mode comes back";
        if (got == TLS_FAIL_NONE) {
            EXPECT_EQ(read_exactly(&link, 11), "220 ready\r\n");
            EXPECT_EQ(tls_write(&link, "PBSZ 0\r\n", 8, 5000), 8);
            EXPECT_EQ(read_exactly(&link, 8), "PBSZ 0\r\n");
            char text[128];
            tls_describe(&link, text, sizeof text);
            EXPECT_EQ(std::string(text).rfind("TLSv1.", 0), 0u) << text;
            tls_close(&link);
            close(fd);
            srv.finish();
            EXPECT_TRUE(srv.clean_end.load()) << "close_notify before the socket closes";
            continue;
        }
        EXPECT_EQ(link.ssl, nullptr);
        close(fd);
    }
}

TEST_F(Tls, DataConnectionsResumeTheControlSession)
{
    struct Row {
        const char* name;
        int max_version;
    };
    const Row rows[] = {{"TLS 1.2", TLS1_2_VERSION}, {"TLS 1.3", 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Server srv(SERVE_ECHO, "good", r.max_version, 3);
        ASSERT_EQ(tls_context_open(pki().pem("good").c_str(), why, sizeof why), 0) << why;
        int cfd = connect_to(srv.port);
        TlsLink control;
        ASSERT_EQ(tls_connect(&control, cfd, "127.0.0.1", nullptr, 10000, nullptr, why, sizeof why), TLS_FAIL_NONE);
        // The first reply read takes in TLS 1.3's session ticket too.
        EXPECT_EQ(read_exactly(&control, 11), "220 ready\r\n");
        EXPECT_FALSE(tls_resumed(&control));
        ssl_session_st* session = tls_session(&control);
        ASSERT_NE(session, nullptr);
        for (int i = 0; i < 2; i++) {
            int dfd = connect_to(srv.port);
            TlsLink data;
            ASSERT_EQ(tls_connect(&data, dfd, "127.0.0.1", session, 10000, nullptr, why, sizeof why), TLS_FAIL_NONE)
                << why;
            EXPECT_TRUE(tls_resumed(&data)) << "data connection " << i;
            EXPECT_EQ(read_exactly(&data, 11), "220 ready\r\n");
            tls_close(&data);
            close(dfd);
        }
        tls_session_free(session);
        tls_close(&control);
        close(cfd);
        // The two data connections resumed, the control connection did not.
        srv.finish();
        EXPECT_EQ(srv.resumed.load(), 2);
    }
}

TEST_F(Tls, BulkDataBothWays)
{
    const std::size_t size = 3 * 1024 * 1024 + 123; // not a whole number of records
    struct Row {
        const char* name;
        Behaviour how;
    };
    // Both ends of the stream are the end: with close_notify, and a server
    // that just closes (the final reply says whether the data were whole).
    for (const Row& r : {Row{"download with close_notify", SERVE_BULK}, Row{"download, abrupt close", SERVE_ABRUPT}}) {
        SCOPED_TRACE(r.name);
        Server srv(r.how, "good", 0, 1, size);
        ASSERT_EQ(tls_context_open(pki().pem("good").c_str(), why, sizeof why), 0) << why;
        int fd = connect_to(srv.port);
        TlsLink link;
        ASSERT_EQ(tls_connect(&link, fd, "127.0.0.1", nullptr, 10000, nullptr, why, sizeof why), TLS_FAIL_NONE);
        std::string buf(1 << 20, '\0');
        std::size_t total = 0;
        bool intact = true;
        for (;;) {
            long n = tls_read(&link, buf.data(), buf.size());
            ASSERT_GE(n, 0) << tls_last_error();
            if (n == 0)
                break;
            for (long i = 0; i < n; i++)
                intact = intact && buf[(std::size_t)i] == (char)((total + (std::size_t)i) * 7 % 251);
            total += (std::size_t)n;
        }
        EXPECT_EQ(total, size);
        EXPECT_TRUE(intact);
        tls_close(&link);
        close(fd);
    }

    Server srv(SERVE_SINK, "good");
    ASSERT_EQ(tls_context_open(pki().pem("good").c_str(), why, sizeof why), 0) << why;
    int fd = connect_to(srv.port);
    TlsLink link;
    ASSERT_EQ(tls_connect(&link, fd, "127.0.0.1", nullptr, 10000, nullptr, why, sizeof why), TLS_FAIL_NONE);
    std::string up(size, '\0');
    for (std::size_t i = 0; i < size; i++)
        up[i] = (char)(i * 13 % 253);
    EXPECT_EQ(tls_write(&link, up.data(), up.size(), 0), (long)up.size());
    tls_close_sending(&link, 10000);
    close(fd);
    srv.finish();
    EXPECT_TRUE(srv.received == up) << srv.received.size() << " bytes arrived";
    EXPECT_TRUE(srv.clean_end.load()) << "the upload ends with close_notify";
}

TEST_F(Tls, BulkReadsEndWithTheStream)
{
    const std::size_t size = 3 * 1024 * 1024 + 123;
    struct Row {
        const char* name;
        Behaviour how;
        uint64_t told;  // the size the client reads for (0 unknown)
        bool bulk;      // so much due that the reads begin with the large block
    };
    const Row rows[] = {
        {"the size told exactly", SERVE_BULK, size, true},
        {"a stream much shorter than told", SERVE_BULK, 64u << 20, true},
        {"shorter than told, closed without close_notify", SERVE_ABRUPT, 64u << 20, true},
        {"a stall halfway", SERVE_STALL, size, true},
        {"size unknown", SERVE_BULK, 0, false},
        {"a server that closes after the client's close_notify", SERVE_LINGER, size, true},
        {"shorter than told, the server waiting for the client's close_notify", SERVE_LINGER, 64u << 20, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Server srv(r.how, "good", 0, 1, size);
        ASSERT_EQ(tls_context_open(pki().pem("good").c_str(), why, sizeof why), 0) << why;
        int fd = connect_to(srv.port);
        ASSERT_GE(fd, 0);
        TlsLink link;
        ASSERT_EQ(tls_connect(&link, fd, "127.0.0.1", nullptr, 10000, nullptr, why, sizeof why), TLS_FAIL_NONE);
        std::string buf(1 << 20, '\0'); // the receiver's block
        std::size_t total = 0;
        bool intact = true;
        bool bulk = false;
        bool plain_end = true; // every read with at most 1 MiB due took what came
        int idle = 0; // reads in a row that a receive time-out ended with nothing
        for (;;) {
            uint64_t left = r.told > total ? r.told - total : 0;
            long n = tls_read_bulk(&link, buf.data(), buf.size(), left);
            bulk = bulk || link.low_water > 1 || link.bulk_off;
            if (left <= 1u << 20) {
                int low = 0;
                socklen_t len = sizeof low;
                getsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &low, &len);
                plain_end = plain_end && low == 1;
            }
            if (n == TLS_WANT_READ) {
                ASSERT_LT(++idle, 1000) << "reads that never bring anything";
                continue;
            }
            ASSERT_GE(n, 0) << tls_last_error();
            if (n == 0)
                break;
            idle = 0;
            for (long i = 0; i < n; i++)
                intact = intact && buf[(std::size_t)i] == (char)((total + (std::size_t)i) * 7 % 251);
            total += (std::size_t)n;
        }
        EXPECT_EQ(total, size);
        EXPECT_TRUE(intact);
        EXPECT_EQ(bulk, r.bulk);
        EXPECT_TRUE(plain_end) << "a read near the end waited for a large block";
        tls_close(&link);
        // The server's end closes now: at once, or as the close_notify comes.
        char c;
        while (readable(fd) && recv(fd, &c, 1, 0) > 0) {
        }
        srv.finish();
        if (r.how == SERVE_LINGER) {
            EXPECT_TRUE(srv.clean_end.load()) << "the server closed only at its own time-out";
        }
        close(fd);
    }
}

TEST_F(Tls, NonBlockingReadsWait)
{
    Server srv(SERVE_ECHO, "good");
    ASSERT_EQ(tls_context_open(pki().pem("good").c_str(), why, sizeof why), 0) << why;
    int fd = connect_to(srv.port);
    TlsLink link;
    ASSERT_EQ(tls_connect(&link, fd, "127.0.0.1", nullptr, 10000, nullptr, why, sizeof why), TLS_FAIL_NONE);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // One byte at a time, as replies are read: the rest of a record waits
    // inside the TLS layer, where polling the socket cannot see it.
    std::string line;
    char c;
    while (line.size() < 11) {
        long n = tls_read(&link, &c, 1);
        if (n == TLS_WANT_READ) {
            ASSERT_TRUE(readable(fd));
            continue;
        }
        ASSERT_EQ(n, 1) << tls_last_error();
        line += c;
        if (line.size() == 1) {
            EXPECT_TRUE(tls_pending(&link));
        }
    }
    EXPECT_EQ(line, "220 ready\r\n");
    EXPECT_FALSE(tls_pending(&link));
    EXPECT_EQ(tls_read(&link, &c, 1), TLS_WANT_READ);
    tls_close(&link);
    close(fd);
}

TEST_F(Tls, ExtraTrustFileThatCannotBeRead)
{
    std::string not_pem = pki().dir + "/not.pem";
    write_file(not_pem, "this is no certificate\n");
    for (const std::string& path : {pki().dir + "/missing.pem", not_pem}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(tls_context_open(path.c_str(), why, sizeof why), -1);
        EXPECT_NE(std::string(why).find("tls-ca-file \"" + path + "\" kan inte läsas"_cp), std::string::npos) << why;
        // Without a context no handshake starts.
        TlsLink link;
        EXPECT_EQ(tls_connect(&link, -1, "127.0.0.1", nullptr, 1000, nullptr, why, sizeof why), TLS_FAIL_SETUP);
    }
    unlink(not_pem.c_str());
}

// ---- the FTP dialogue over TLS, against the scripted fake server ----

namespace {

std::string starttls(const char* cert = "good")
{
    return "starttls " + pki().pem(cert) + " " + pki().key(cert) + "\n";
}

// The login after the greeting up to the session's NOOP, with TLS on the
// control connection first (AUTH TLS, or FEAT then AUTH TLS) and PBSZ /
// PROT P after it.
const std::string login_tls = "expect USER anonymous\nsend 331 pw\nexpect PASS guest@\nsend 230 in\n";
const std::string prot_ok = "expect PBSZ 0\nsend 200 PBSZ=0\nexpect PROT P\nsend 200 protected\n";
const std::string tail = "expect SYST\nsend 215 UNIX Type: L8\nexpect TYPE I\nsend 200 ok\nexpect NOOP\nsend 200 ok\n";
// FEAT after the login, where none was asked before it (ftp-tls required).
const std::string feat_after = "expect FEAT\nsend 502 not here\n";
const std::string feat_tls = "expect FEAT\nsendraw 211-Features:\\r\\n MDTM\\r\\n AUTH TLS\\r\\n PBSZ\\r\\n PROT\\r\\n211 End\\r\\n\n";
const std::string feat_plain = "expect FEAT\nsendraw 211-Features:\\r\\n MDTM\\r\\n SIZE\\r\\n211 End\\r\\n\n";

// An anonymous login to a fake server playing script after its greeting,
// with ftp-tls = mode, tls-ca-file = trust (a certificate of the test's,
// "" none) and use-PASV-mode = passive.
int login_fake_tls(FakeFtp* f, const std::string& script, int mode, const char* trust = "good", bool passive = false)
{
    client_setup();
    settings.ftp_tls = mode;
    settings.use_pasv_mode = passive;
    std::snprintf(settings.tls_ca_file, sizeof settings.tls_ca_file, "%s", trust[0] ? pki().pem(trust).c_str() : "");
    std::snprintf(settings.anonymous_password, sizeof settings.anonymous_password, "guest@");
    if (!fakeftp_start(f, "send 220 fake ready\n" + script))
        return -1;
    return LoginAnonymous(panel_session(), "127.0.0.1", "", f->port);
}

// The commands of the transcript that came inside TLS ("T" marks the
// handshake) and those before it.
void split_commands(const FakeFtp* f, std::vector<std::string>* plain, std::vector<std::string>* secured)
{
    bool tls = false;
    for (const auto& l : fakeftp_transcript(f)) {
        if (l == "T")
            tls = true;
        else if (l.rfind("C ", 0) == 0)
            (tls ? secured : plain)->push_back(l.substr(2));
    }
}

} // namespace

TEST_F(Tls, LoginDialogues)
{
    FtpSession& s = panel_session();
    using V = std::vector<std::string>;
    struct Row {
        const char* name;
        int mode;
        const char* trust;
        std::string script;
        int result;
        V plain;       // commands before the handshake
        V secured;     // commands inside TLS
        std::string window;  // a comment the control window must show
        int protection;      // DataProtection afterwards
    };
    const V after = {"USER anonymous", "PASS guest@", "PBSZ 0", "PROT P", "SYST", "TYPE I", "NOOP"};
    const V after_feat = {"USER anonymous", "PASS guest@", "PBSZ 0", "PROT P", "FEAT", "SYST", "TYPE I", "NOOP"};
    const Row rows[] = {
        {"required: AUTH TLS at once, PROT P after the login", FTP_TLS_REQUIRED, "good",
         "expect AUTH TLS\nsend 234 go ahead\n" + starttls() + login_tls + prot_ok + feat_after + tail, 2, {"AUTH TLS"},
         after_feat,
         "[-]Förbindelsen är skyddad med TLS (TLSv1."_cp, 1},
        {"auto: FEAT offers AUTH TLS", FTP_TLS_AUTO, "good",
         feat_tls + "expect AUTH TLS\nsend 234 go ahead\n" + starttls() + login_tls + prot_ok + tail, 2,
         {"FEAT", "AUTH TLS"}, after, "[-]Dataförbindelserna skyddas med TLS"_cp, 1},
        {"auto: FEAT without AUTH TLS, plain as before", FTP_TLS_AUTO, "good",
         feat_plain + login_tls + tail, 2, {"FEAT", "USER anonymous", "PASS guest@", "SYST", "TYPE I", "NOOP"}, {},
         "[-]Värddatorn erbjuder inte AUTH TLS; förbindelsen är oskyddad"_cp, 0},
        {"auto: FEAT refused, plain", FTP_TLS_AUTO, "good", "expect FEAT\nsend 500 what\n" + login_tls + tail, 2,
         {"FEAT", "USER anonymous", "PASS guest@", "SYST", "TYPE I", "NOOP"}, {}, "erbjuder inte AUTH TLS", 0},
        {"auto: AUTH TLS refused after all, plain", FTP_TLS_AUTO, "good",
         feat_tls + "expect AUTH TLS\nsend 534 not today\n" + login_tls + tail, 2,
         {"FEAT", "AUTH TLS", "USER anonymous", "PASS guest@", "SYST", "TYPE I", "NOOP"}, {},
         "[-]Värddatorn vägrar AUTH TLS; förbindelsen är oskyddad"_cp, 0},
        {"auto: PROT P refused, data in clear", FTP_TLS_AUTO, "good",
         feat_tls + "expect AUTH TLS\nsend 234 go ahead\n" + starttls() + login_tls +
             "expect PBSZ 0\nsend 200 ok\nexpect PROT P\nsend 536 no\n" + tail,
         2, {"FEAT", "AUTH TLS"}, after, "[-]Värddatorn vägrar PROT P; dataförbindelserna är oskyddade"_cp, 0},
        {"required: AUTH TLS refused, no credentials", FTP_TLS_REQUIRED, "good",
         "expect AUTH TLS\nsend 534 no TLS here\nexpect QUIT\nsend 221 bye\n", RESULT_FAILED, {"AUTH TLS", "QUIT"},
         {}, "[-]Värddatorn vägrar AUTH TLS; loggar inte in utan TLS"_cp, 0},
        {"required: a handshake broken by the server", FTP_TLS_REQUIRED, "good",
         "expect AUTH TLS\nsend 234 go ahead\nsendraw this is not TLS\\r\\n\nsleep 300\ndrop\n", RESULT_NO_CONNECTION,
         {"AUTH TLS"}, {}, "[-]Ingen skyddad förbindelse: värddatorn svarar inte med TLS; loggar inte in"_cp, 0},
        {"required: a certificate for another name", FTP_TLS_REQUIRED, "wrong",
         "expect AUTH TLS\nsend 234 go ahead\n" + starttls("wrong"), RESULT_NO_CONNECTION, {"AUTH TLS"}, {},
         "[-]Ingen skyddad förbindelse: värddatorns certifikat gäller inte \"127.0.0.1\"; loggar inte in"_cp, 0},
        {"auto: self-signed without the extra trust", FTP_TLS_AUTO, "",
         feat_tls + "expect AUTH TLS\nsend 234 go ahead\n" + starttls(), RESULT_NO_CONNECTION, {"FEAT", "AUTH TLS"},
         {}, "självsignerat och inte betrott"_cp, 0},
        {"required: PROT P refused, logged off", FTP_TLS_REQUIRED, "good",
         "expect AUTH TLS\nsend 234 go ahead\n" + starttls() + login_tls +
             "expect PBSZ 0\nsend 200 ok\nexpect PROT P\nsend 536 no\nexpect QUIT\nsend 221 bye\n",
         RESULT_FAILED, {"AUTH TLS"}, {"USER anonymous", "PASS guest@", "PBSZ 0", "PROT P", "QUIT"},
         "[-]Värddatorn vägrar PROT P: dataförbindelserna kan inte skyddas; loggar ut"_cp, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FakeFtp f;
        EXPECT_EQ(login_fake_tls(&f, r.script, r.mode, r.trust), r.result);
        EXPECT_EQ(s.Connected, r.result == 2 ? 1 : 0);
        EXPECT_EQ(s.DataProtection, r.protection);
        std::string window = control_window_text();
        EXPECT_NE(window.find(r.window), std::string::npos) << window;
        EXPECT_EQ(window.find("guest@"), std::string::npos) << "no password in the window";
        if (r.result == 2)
            Logoff(s);
        else
            EXPECT_EQ(s.ControlSocket, -1) << "a refused login leaves no connection";
        fakeftp_wait(&f);
        V plain, secured;
        split_commands(&f, &plain, &secured);
        if (r.result == 2 && !secured.empty())
            secured.pop_back(); // the QUIT of the logoff
        if (r.result == 2 && secured.empty() && !plain.empty() && plain.back() == "QUIT")
            plain.pop_back();
        EXPECT_EQ(plain, r.plain);
        EXPECT_EQ(secured, r.secured);
    }
    settings_defaults(&settings);
}

TEST_F(Tls, RequiredTlsKeepsTypedCredentialsOffAPlainConnection)
{
    FtpSession& s = panel_session();
    // A connection that is plain although TLS is required (as a raw
    // command could find it): USER, PASS and ACCT are not sent, others are.
    client_setup();
    FakeFtp f;
    ASSERT_TRUE(fakeftp_start(&f, "send 220 ready\nexpect NOOP\nsend 200 ok\n"));
    std::snprintf(s.SessionHost, sizeof s.SessionHost, "127.0.0.1");
    ASSERT_EQ(OpenControlConnection(s, f.port), 2);
    settings.ftp_tls = FTP_TLS_REQUIRED;
    kbd_script_key(13); // the lost-connection box
    EXPECT_EQ(SendCommand(s, "pass secret"), RESULT_NO_CONNECTION);
    EXPECT_EQ(s.ControlSocket, -1);
    fakeftp_wait(&f);
    EXPECT_EQ(fakeftp_joined(&f).find("secret"), std::string::npos) << fakeftp_joined(&f);
    settings_defaults(&settings);
}

TEST_F(Tls, ProtectedDataConnections)
{
    FtpSession& s = panel_session();
    std::string down(100000, '\0');
    for (std::size_t i = 0; i < down.size(); i++)
        down[i] = (char)(i * 31 % 256);
    std::string file = pki().dir + "/down.bin";
    write_file(file, down);
    std::string data_tls = "data-tls " + pki().pem("good") + " " + pki().key("good") + "\n";
    const std::string open_tls =
        "expect AUTH TLS\nsend 234 go ahead\n" + starttls() + login_tls + prot_ok + feat_after + tail;
    struct Row {
        const char* name;
        bool passive;
        bool upload;
        bool abort;           // S pressed while the data flow
        std::string script;   // after the login
        int reply;            // the transfer's final reply class
        bool failed;          // TransferOutcome.data_failed
        std::string window;   // a comment the window must show ("" none)
    };
    const Row rows[] = {
        {"passive download", true, false, false,
         data_tls + "expect PASV\npasv\nexpect RETR down.bin\nsend 150 here\ndata-file " + file + "\nsend 226 done\n",
         2, false, ""},
        {"active download", false, false, false,
         data_tls + "expect-prefix PORT \nsend 200 ok\nexpect RETR down.bin\nsend 150 here\nport\ndata-file " + file +
             "\nsend 226 done\n",
         2, false, ""},
        {"passive upload", true, true, false,
         data_tls + "expect PASV\npasv\nexpect STOR up.bin\nsend 150 go\nrecv-data\nsend 226 stored\n", 2, false, ""},
        {"active upload", false, true, false,
         data_tls + "expect-prefix PORT \nsend 200 ok\nexpect STOR up.bin\nsend 150 go\nport\nrecv-data\n"
                    "send 226 stored\n",
         2, false, ""},
        {"abort: ABOR alone inside TLS", true, false, true,
         data_tls + "expect PASV\npasv\nexpect RETR down.bin\nsend 150 here\ndata-until-abort\nexpect ABOR\n"
                    "send 426 aborted\nsend 226 ABOR ok\n",
         2, false, ""},
        {"a data connection in clear after PROT P", true, false, false,
         "expect PASV\npasv\nexpect RETR down.bin\nsend 150 here\ndata-file " + file + "\nsend 226 done\n", 2, true,
         "[-]Dataförbindelsen kunde inte skyddas med TLS: värddatorn svarar inte med TLS"_cp},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FakeFtp f;
        ASSERT_EQ(login_fake_tls(&f, open_tls + r.script, FTP_TLS_REQUIRED, "good", r.passive), 2);
        ASSERT_EQ(s.DataProtection, 1);
        std::string up = down.substr(0, 77777);
        std::string up_file = pki().dir + "/up.bin";
        write_file(up_file, up);
        TransferBlock block{};
        static char buf[1 << 18];
        int fd = -1;
        if (r.upload) {
            fd = open(up_file.c_str(), O_RDONLY);
            block.handler = file_source;
            block.handle = fd;
        } else {
            block.handler = memory_sink;
            block.buffer = buf;
            block.capacity = sizeof buf;
        }
        if (r.abort)
            kbd_script_key('s');
        s.SkipFile = 0;
        TransferPlan plan{};
        plan.receiver = !r.upload;
        plan.verb = r.upload ? "STOR " : "RETR ";
        plan.arg = r.upload ? "up.bin" : "down.bin";
        plan.block = &block;
        plan.monitor = r.abort;
        TransferOutcome out = transfer_run(s, &plan);
        if (fd >= 0)
            close(fd);
        EXPECT_EQ(out.status, TRANSFER_DONE);
        EXPECT_EQ(out.reply, r.reply);
        EXPECT_EQ(out.data_failed, r.failed);
        if (!r.upload && !r.abort && !r.failed) {
            EXPECT_TRUE(std::string(buf, (std::size_t)block.filled) == down) << block.filled << " bytes";
        }
        std::string window = control_window_text();
        if (!r.window.empty()) {
            EXPECT_NE(window.find(r.window), std::string::npos) << window;
        }
        Logoff(s);
        fakeftp_wait(&f);
        std::string t = fakeftp_joined(&f);
        if (r.upload) {
            EXPECT_NE(t.find("D " + std::to_string(up.size()) + "\n"), std::string::npos) << t;
        }
        if (r.abort) {
            EXPECT_NE(t.find("C ABOR\n"), std::string::npos) << t;
            EXPECT_EQ(t.find("U "), std::string::npos) << "no urgent byte beside TLS\n" << t;
        }
        if (!r.failed) {
            EXPECT_EQ(t.find("!"), std::string::npos) << t;
        }
    }
    settings_defaults(&settings);
}
