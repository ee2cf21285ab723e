// FTP over TLS, the OpenSSL side (see tls.h): the client context, the
// handshake with its certificate and host-name checks, session resumption
// for data connections, and the read / write / close wrappers.  Reasons for
// the user are CP850 sentences made where the failure is known; OpenSSL's
// own texts go only into them as a detail and into tls_last_error.
#include "client/ftp/tls.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "platform/clock.h"
#include "platform/cp850.h"

// The one client context.  Only the main thread builds or frees it (at a
// login, with no data thread running); data threads make their SSL objects
// from it, and each SSL holds a reference of its own.
static std::mutex ctx_lock;
// Bytes taken from the socket at a time (with read-ahead): several
// records per system call.
enum { TLS_READ_BUFFER = 256 * 1024 };
static SSL_CTX* tls_ctx = nullptr;

static thread_local char last_error[256];

static void set_last_error(const char* text)
{
    std::snprintf(last_error, sizeof last_error, "%s", text);
}

// OpenSSL's latest queued error as text into last_error (and the queue
// emptied, so that it cannot be blamed on the next call).
static void take_openssl_error(const char* fallback)
{
    unsigned long e = ERR_peek_last_error();
    if (e) {
        ERR_error_string_n(e, last_error, sizeof last_error);
    } else if (errno) {
        std::snprintf(last_error, sizeof last_error, "%s: %s", fallback, std::strerror(errno));
    } else {
        set_last_error(fallback);
    }
    ERR_clear_error();
}

const char* tls_last_error()
{
    return last_error;
}

void tls_context_close()
{
    std::lock_guard<std::mutex> lk(ctx_lock);
    SSL_CTX_free(tls_ctx);
    tls_ctx = nullptr;
}

// The most a trust file may hold: a whole system bundle is a few hundred KB.
enum : off_t { CA_FILE_MAX = 16 << 20 };

// Adds the certificates (and revocation lists) of the PEM file ca_file to
// the context's store; 0, or -1 with the reason in why.  The file is opened
// without blocking and taken only as a regular file: a FIFO or a device
// named by mistake would otherwise hold the login inside the open, where
// the break key cannot reach it.  It is read into memory once and parsed
// from there, so that no second open can find another file in its place.
static int load_ca_file(SSL_CTX* ctx, const char* ca_file, char* why, std::size_t why_size)
{
    int fd = open(ca_file, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        set_last_error(std::strerror(errno));
        std::snprintf(why, why_size, "tls-ca-file \"%s\" kan inte läsas (%s)"_cp, ca_file, last_error);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        set_last_error("not a regular file");
        std::snprintf(why, why_size, "tls-ca-file \"%s\" är ingen vanlig fil"_cp, ca_file);
        return -1;
    }
    if (st.st_size > CA_FILE_MAX) {
        close(fd);
        set_last_error("file too large");
        std::snprintf(why, why_size, "tls-ca-file \"%s\" är för stor"_cp, ca_file);
        return -1;
    }
    // The file may grow while it is read; what is past its size at the
    // fstat is not taken.
    std::vector<char> text((std::size_t)st.st_size + 1);
    std::size_t got = 0;
    int err = 0;
    while (got < (std::size_t)st.st_size) {
        ssize_t r = read(fd, text.data() + got, (std::size_t)st.st_size - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            err = errno;
        if (r <= 0)
            break;
        got += (std::size_t)r;
    }
    close(fd);
    if (err) {
        set_last_error(std::strerror(err));
        std::snprintf(why, why_size, "tls-ca-file \"%s\" kan inte läsas (%s)"_cp, ca_file, last_error);
        return -1;
    }

    ERR_clear_error();
    errno = 0;
    int added = 0;
    BIO* bio = BIO_new_mem_buf(text.data(), (int)got);
    STACK_OF(X509_INFO)* infos = bio ? PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    for (int i = 0; infos && i < sk_X509_INFO_num(infos); i++) {
        X509_INFO* info = sk_X509_INFO_value(infos, i);
        if (info->x509 && X509_STORE_add_cert(store, info->x509) == 1)
            added++;
        if (info->crl && X509_STORE_add_crl(store, info->crl) == 1)
            added++;
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    if (added == 0) {
        take_openssl_error("inget certifikat i filen");
        std::snprintf(why, why_size, "tls-ca-file \"%s\" kan inte läsas (%s)"_cp, ca_file, last_error);
        return -1;
    }
    ERR_clear_error();
    return 0;
}

int tls_context_open(const char* ca_file, char* why, std::size_t why_size)
{
    if (why_size)
        why[0] = 0;
    tls_context_close();
    // The OpenSSL socket layer writes with write(): a peer that has gone
    // must give an error, never end the process.
    struct sigaction old {};
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
        signal(SIGPIPE, SIG_IGN);

    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        take_openssl_error("SSL_CTX_new");
        std::snprintf(why, why_size, "TLS kan inte förberedas (%s)"_cp, last_error);
        return -1;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // All three TLS 1.3 suites are strong; AES-128 first because bulk data
    // cost both ends about a third less CPU with it than with AES-256.
    SSL_CTX_set_ciphersuites(ctx, "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256");
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Larger reads from the socket than one record at a time: bulk data
    // then cost fewer system calls.
    SSL_CTX_set_read_ahead(ctx, 1);
    SSL_CTX_set_default_read_buffer_len(ctx, TLS_READ_BUFFER);
    // A missing system store leaves only the extra file; the handshake then
    // says what is not trusted.
    SSL_CTX_set_default_verify_paths(ctx);
    if (ca_file && ca_file[0]) {
        if (load_ca_file(ctx, ca_file, why, why_size) != 0) {
            SSL_CTX_free(ctx);
            return -1;
        }
        // A server's own certificate in the file is trusted as it stands,
        // without the CA that signed it.
        X509_STORE_set_flags(SSL_CTX_get_cert_store(ctx), X509_V_FLAG_PARTIAL_CHAIN);
    }
    ERR_clear_error();
    std::lock_guard<std::mutex> lk(ctx_lock);
    tls_ctx = ctx;
    return 0;
}

// The host as the certificate must name it: leading blanks and an IPv6
// zone ("%eth0") left out.  True when it is an address literal.
static bool check_name(const char* host, char* out, std::size_t size)
{
    while (*host == ' ')
        host++;
    std::size_t len = std::strcspn(host, "%");
    if (len >= size)
        len = size - 1;
    std::memcpy(out, host, len);
    out[len] = 0;
    unsigned char addr[16];
    return inet_pton(AF_INET, out, addr) == 1 || inet_pton(AF_INET6, out, addr) == 1;
}

// The verification result as the user's reason.
static void verify_reason(long code, const char* name, char* why, std::size_t size)
{
    const char* text = nullptr;
    switch (code) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        std::snprintf(why, size, "värddatorns certifikat gäller inte \"%s\""_cp, name);
        return;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        text = "värddatorns certifikat är självsignerat och inte betrott (se tls-ca-file)"_cp;
        break;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        text = "värddatorns certifikat är utfärdat av en okänd utfärdare (se tls-ca-file)"_cp;
        break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        text = "värddatorns certifikat har gått ut"_cp;
        break;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        text = "värddatorns certifikat gäller ännu inte"_cp;
        break;
    case X509_V_ERR_CERT_REVOKED:
        text = "värddatorns certifikat är spärrat"_cp;
        break;
    default:
        std::snprintf(why, size, "värddatorns certifikat godtas inte (%s)"_cp,
                      X509_verify_cert_error_string(code));
        return;
    }
    std::snprintf(why, size, "%s", text);
}

// A handshake that failed for another reason than the certificate.
static void handshake_reason(int err, char* why, std::size_t size)
{
    int saved = errno;
    unsigned long e = ERR_peek_last_error();
    int reason = e ? ERR_GET_REASON(e) : 0;
    if ((err == SSL_ERROR_SYSCALL && !e) || reason == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        // A server that closes before reading the hello resets the
        // connection: that is a close all the same.
        if (err == SSL_ERROR_SYSCALL && saved && saved != ECONNRESET && saved != EPIPE)
            std::snprintf(why, size, "TLS-handskakningen avbröts: %s"_cp, std::strerror(saved));
        else
            std::snprintf(why, size, "%s", "värddatorn stängde förbindelsen under TLS-handskakningen"_cp);
    } else if (reason == SSL_R_WRONG_VERSION_NUMBER || reason == SSL_R_PACKET_LENGTH_TOO_LONG ||
               reason == SSL_R_RECORD_LENGTH_MISMATCH || reason == SSL_R_UNKNOWN_PROTOCOL) {
        std::snprintf(why, size, "%s", "värddatorn svarar inte med TLS"_cp);
    } else {
        char detail[200];
        if (e)
            std::snprintf(detail, sizeof detail, "%s", ERR_reason_error_string(e) ? ERR_reason_error_string(e) : "?");
        else
            std::snprintf(detail, sizeof detail, "fel %d", err);
        std::snprintf(why, size, "TLS-handskakningen misslyckades (%s)"_cp, detail);
    }
    take_openssl_error("handshake");
}

TlsFailure tls_connect(TlsLink* link, int fd, const char* host, ssl_session_st* resume, int timeout_ms,
                       const std::function<bool()>& stop, char* why, std::size_t why_size)
{
    *link = TlsLink{};
    if (why_size)
        why[0] = 0;
    char name[256];
    bool literal = check_name(host ? host : "", name, sizeof name);
    SSL* ssl = nullptr;
    {
        std::lock_guard<std::mutex> lk(ctx_lock);
        if (tls_ctx && name[0]) {
            ERR_clear_error();
            ssl = SSL_new(tls_ctx);
        }
    }
    if (!ssl) {
        std::snprintf(why, why_size, "%s", "TLS kan inte förberedas"_cp);
        return TLS_FAIL_SETUP;
    }
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    bool named;
    if (literal)
        named = X509_VERIFY_PARAM_set1_ip_asc(param, name) == 1;
    else
        named = SSL_set1_host(ssl, name) == 1 && SSL_set_tlsext_host_name(ssl, name) == 1;
    if (!named || SSL_set_fd(ssl, fd) != 1 || (resume && SSL_set_session(ssl, resume) != 1)) {
        take_openssl_error("setup");
        SSL_free(ssl);
        std::snprintf(why, why_size, "TLS kan inte förberedas (%s)"_cp, last_error);
        return TLS_FAIL_SETUP;
    }

    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    uint32_t start = ms_count();
    TlsFailure failure = TLS_FAIL_NONE;
    for (;;) {
        ERR_clear_error();
        errno = 0;
        int rc = SSL_connect(ssl);
        if (rc == 1)
            break;
        int err = SSL_get_error(ssl, rc);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            pollfd p{fd, (short)(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
            poll(&p, 1, 100);
            if (stop && stop()) {
                failure = TLS_FAIL_STOPPED;
                std::snprintf(why, why_size, "%s", "TLS-handskakningen avbröts"_cp);
                break;
            }
            if (ms_count() - start >= (uint32_t)timeout_ms) {
                failure = TLS_FAIL_TIMEOUT;
                std::snprintf(why, why_size, "TLS-handskakningen blev inte klar inom %d sekunder"_cp,
                              (timeout_ms + 999) / 1000);
                break;
            }
            continue;
        }
        long verified = SSL_get_verify_result(ssl);
        if (verified != X509_V_OK) {
            failure = TLS_FAIL_VERIFY;
            verify_reason(verified, name, why, why_size);
            take_openssl_error("verify");
        } else {
            failure = TLS_FAIL_HANDSHAKE;
            handshake_reason(err, why, why_size);
        }
        break;
    }
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags);
    if (failure != TLS_FAIL_NONE) {
        SSL_free(ssl);
        return failure;
    }
    link->ssl = ssl;
    link->fd = fd;
    return TLS_FAIL_NONE;
}

long tls_read(TlsLink* link, void* buf, std::size_t len)
{
    if (!link->ssl) {
        set_last_error("no TLS link");
        return TLS_ERROR;
    }
    char* p = static_cast<char*>(buf);
    std::size_t got = 0;
    for (;;) {
        ERR_clear_error();
        errno = 0;
        std::size_t n = 0;
        int rc = SSL_read_ex(link->ssl, p + got, len - got, &n);
        if (rc == 1) {
            got += n;
            // Only what is already at hand is taken besides the first bytes.
            if (got >= len || !SSL_has_pending(link->ssl))
                return (long)got;
            continue;
        }
        int err = SSL_get_error(link->ssl, rc);
        if (got > 0) {
            ERR_clear_error();
            return (long)got; // the condition shows again at the next call
        }
        switch (err) {
        case SSL_ERROR_ZERO_RETURN:
            return 0;
        case SSL_ERROR_WANT_READ:
            return TLS_WANT_READ;
        case SSL_ERROR_WANT_WRITE:
            return TLS_WANT_WRITE;
        default:
            break;
        }
        unsigned long e = ERR_peek_last_error();
        // The peer closed without close_notify: the end of the stream all
        // the same (the server's reply on the control connection says
        // whether the data were complete).
        if ((err == SSL_ERROR_SYSCALL && !e && errno == 0) ||
            (e && ERR_GET_REASON(e) == SSL_R_UNEXPECTED_EOF_WHILE_READING)) {
            set_last_error("end of stream without close_notify");
            ERR_clear_error();
            return 0;
        }
        take_openssl_error("read");
        return TLS_ERROR;
    }
}

// Bulk reads: the block the socket gathers before it wakes the reader,
// how long one wait for it may take, and how much must still be due for
// it (the block, and what OpenSSL may already hold, with room to spare:
// the socket must never be asked for more than the stream still brings).
enum { TLS_BULK_LOW_WATER = 128 * 1024, TLS_BULK_WAIT_MS = 50 };
static constexpr uint64_t TLS_BULK_MIN_LEFT = 4 * (uint64_t)TLS_READ_BUFFER;

static void set_low_water(TlsLink* link, int bytes)
{
    timeval wait{0, bytes > 1 ? TLS_BULK_WAIT_MS * 1000 : 0};
    setsockopt(link->fd, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes);
    setsockopt(link->fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    link->low_water = bytes;
}

long tls_read_bulk(TlsLink* link, void* buf, std::size_t len, uint64_t left)
{
    if (!link->ssl)
        return tls_read(link, buf, len);
    bool bulk = !link->bulk_off && left > TLS_BULK_MIN_LEFT;
    if (bulk != (link->low_water > 1))
        set_low_water(link, bulk ? TLS_BULK_LOW_WATER : 1);
    if (bulk && !SSL_has_pending(link->ssl)) {
        pollfd p{link->fd, POLLIN, 0};
        if (poll(&p, 1, TLS_BULK_WAIT_MS) == 0) {
            link->bulk_off = true;
            set_low_water(link, 1);
        }
    }
    return tls_read(link, buf, len);
}

long tls_write(TlsLink* link, const void* buf, std::size_t len, int timeout_ms)
{
    if (!link->ssl) {
        set_last_error("no TLS link");
        return TLS_ERROR;
    }
    const char* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    uint32_t start = ms_count();
    while (done < len) {
        ERR_clear_error();
        errno = 0;
        std::size_t n = 0;
        int rc = SSL_write_ex(link->ssl, p + done, len - done, &n);
        if (rc == 1) {
            done += n;
            continue;
        }
        int err = SSL_get_error(link->ssl, rc);
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
            take_openssl_error("write");
            return TLS_ERROR;
        }
        if (timeout_ms > 0 && ms_count() - start >= (uint32_t)timeout_ms) {
            set_last_error("write timed out");
            return TLS_ERROR;
        }
        pollfd q{link->fd, (short)(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        poll(&q, 1, 100);
    }
    return (long)len;
}

bool tls_pending(const TlsLink* link)
{
    return link->ssl && (SSL_pending(link->ssl) > 0 || SSL_has_pending(link->ssl));
}

void tls_close(TlsLink* link)
{
    if (link->ssl) {
        ERR_clear_error();
        SSL_shutdown(link->ssl); // close_notify; the peer's is not waited for
        ERR_clear_error();
    }
    tls_free(link);
}

void tls_close_sending(TlsLink* link, int timeout_ms)
{
    int fd = link->fd;
    tls_close(link);
    if (fd < 0)
        return;
    shutdown(fd, SHUT_WR);
    uint32_t start = ms_count();
    char sink[4096];
    for (;;) {
        uint32_t spent = ms_count() - start;
        if (spent >= (uint32_t)timeout_ms)
            return;
        pollfd p{fd, POLLIN, 0};
        int rc = poll(&p, 1, (int)((uint32_t)timeout_ms - spent));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return;
        ssize_t n = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            return;
    }
}

void tls_free(TlsLink* link)
{
    SSL_free(link->ssl);
    *link = TlsLink{};
}

ssl_session_st* tls_session(const TlsLink* link)
{
    return link->ssl ? SSL_get1_session(link->ssl) : nullptr;
}

void tls_session_free(ssl_session_st* session)
{
    SSL_SESSION_free(session);
}

bool tls_resumed(const TlsLink* link)
{
    return link->ssl && SSL_session_reused(link->ssl) == 1;
}

void tls_describe(const TlsLink* link, char* out, std::size_t size)
{
    if (!link->ssl) {
        std::snprintf(out, size, "-");
        return;
    }
    std::snprintf(out, size, "%s, %s", SSL_get_version(link->ssl), SSL_get_cipher_name(link->ssl));
}
