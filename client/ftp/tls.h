// FTP over TLS, the OpenSSL side: one client context (the system's trust
// store plus an optional extra CA or certificate file), handshakes as the
// TLS client on a connected socket with the certificate checked against the
// host name, data-connection handshakes that resume the control
// connection's session, and read / write / shutdown wrappers.  Nothing here
// speaks FTP: AUTH TLS, PBSZ and PROT belong to the control connection, and
// the sockets stay the caller's (opened, closed and timed by it).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

struct ssl_st;          // OpenSSL's SSL
struct ssl_session_st;  // OpenSSL's SSL_SESSION

// One TLS connection over a socket the caller owns.
struct TlsLink {
    ssl_st* ssl = nullptr;
    int fd = -1;
    int low_water = 0;     // SO_RCVLOWAT tls_read_bulk gave fd (0: untouched)
    bool bulk_off = false; // a bulk read waited in vain: plain reads from then on
};

// Results of the read and write wrappers besides byte counts.
enum {
    TLS_ERROR = -1,       // the connection failed (see tls_last_error)
    TLS_WANT_READ = -2,   // non-blocking socket: call again once it is readable
    TLS_WANT_WRITE = -3,  // non-blocking socket: call again once it is writable
};

// Why a handshake failed (0 when it did not).
enum TlsFailure {
    TLS_FAIL_NONE = 0,
    TLS_FAIL_SETUP,      // no context, or the CA file could not be read
    TLS_FAIL_HANDSHAKE,  // the peer broke off, closed, or does not speak TLS
    TLS_FAIL_VERIFY,     // the certificate is not trusted or not for the host
    TLS_FAIL_TIMEOUT,    // the handshake did not end within its time
    TLS_FAIL_STOPPED,    // the caller's stop check asked to give up
};

enum { TLS_WHY_SIZE = 384 };

// (Re)builds the process's client context: TLS 1.2 or later, the peer's
// certificate verified against the system's trust store and, when ca_file
// is not empty, the certificates of that PEM file (a CA, or a server's own
// certificate: any certificate in it is trusted as it is).  0, or -1 with
// the reason, a CP850 sentence for a "[-]" comment, in why.
int tls_context_open(const char* ca_file, char* why, std::size_t why_size);
// Frees the context.  Links made with it stay usable until they are freed.
void tls_context_close();

// The TLS client handshake on connected socket fd.  host is the name or
// address literal the certificate must be valid for (an IPv6 zone after
// '%' is left out); resume, when not nullptr, a session of an earlier link
// to resume (the control connection's, for data connections).  The socket
// is non-blocking during the handshake and gets its own mode back after
// it.  Gives up after timeout_ms, or as soon as stop (polled about every
// 100 ms; may be nullptr) returns true.  TLS_FAIL_NONE and a filled link,
// or the failure with its CP850 sentence in why and an empty link.
TlsFailure tls_connect(TlsLink* link, int fd, const char* host, ssl_session_st* resume, int timeout_ms,
                       const std::function<bool()>& stop, char* why, std::size_t why_size);

// Reads up to len bytes: at least one when the socket is blocking, and
// what is already decrypted or buffered besides, so that bulk data are
// taken in blocks larger than one TLS record.  The count, 0 at the end of
// the stream (with or without the peer's close_notify), TLS_WANT_READ /
// TLS_WANT_WRITE on a non-blocking socket that has nothing yet, TLS_ERROR.
long tls_read(TlsLink* link, void* buf, std::size_t len);
// tls_read for a download that knows how many bytes are still due (left;
// 0 unknown), on a blocking socket.  While far more than one read buffer
// is due, the socket wakes this side only once a large block of records
// waits in it (SO_RCVLOWAT, with a short SO_RCVTIMEO so that a read never
// waits long for a partial block): a server that writes one record at a
// time then wakes the reader a few times per megabyte instead of once or
// twice per record, and sends faster for it.  Near the end, or as soon as
// one such wait finds too little (a slow or shorter stream), reads are
// plain tls_read calls for the rest of the link.  The socket's receive
// options are the link's own from the first call on.
long tls_read_bulk(TlsLink* link, void* buf, std::size_t len, uint64_t left);
// Writes all of len bytes, waiting for a non-blocking socket as needed, at
// most timeout_ms in all when that is positive.  len, or TLS_ERROR.
long tls_write(TlsLink* link, const void* buf, std::size_t len, int timeout_ms);
// True when bytes are waiting inside the TLS layer, where polling the
// socket does not see them.
bool tls_pending(const TlsLink* link);
// Sends close_notify once (the peer's answer is not waited for) and frees
// the link; the socket stays open.  Safe on an empty link.
void tls_close(TlsLink* link);
// The end of a stream this side sent (an upload): close_notify, the
// socket's sending half shut, and whatever the peer still sends (TLS 1.3
// session tickets nobody read) taken and dropped until it closes, at most
// timeout_ms: closing a socket with unread bytes resets the connection,
// and the peer may then lose the end of the data.  Frees the link; the
// socket stays open.
void tls_close_sending(TlsLink* link, int timeout_ms);
// Frees the link without a close_notify (after a failure).  Safe on an
// empty link.
void tls_free(TlsLink* link);

// The link's session for data connections to resume (a reference the
// caller releases with tls_session_free), or nullptr.
ssl_session_st* tls_session(const TlsLink* link);
void tls_session_free(ssl_session_st* session);
// True when the link's handshake resumed the session it was given.
bool tls_resumed(const TlsLink* link);
// "TLSv1.3, TLS_AES_256_GCM_SHA384" for the control window.
void tls_describe(const TlsLink* link, char* out, std::size_t size);
// What made the last failing read or write of this thread fail (English,
// for the debug log).
const char* tls_last_error();
