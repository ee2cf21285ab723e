// The control connection: connecting (directly or through the firewall
// proxy), sending one command line, reading one reply, closing, and
// noticing that the connection is gone, each on the session it is given
// (its ControlLink, ftp_session.h).  Only the main thread uses it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

#include "client/ftp/ftp_session.h"
#include "client/vfs/vfs_result.h"



// A reply must start within REPLY_TIMEOUT_MS; once the user has asked to
// abort, within ABORT_GRACE_MS.  Past that the connection counts as lost.
enum { REPLY_TIMEOUT_MS = 300000, ABORT_GRACE_MS = 5000 };
// Tests shorten the limits; 0 puts a limit back to its default.
void set_reply_timeouts(int reply_ms, int grace_ms);
// The reply limit in force; a data connection that moves nothing for as
// long counts as lost too.
int reply_limit_ms();

// The break key: during any network wait (connecting, a reply, the TLS
// handshake, a data connection opening, the data, the final reply) it ends
// the wait at once as a lost connection.  Other keys typed meanwhile stay
// queued.  Only the main thread reads the keyboard.
enum { BREAK_KEY = 3 }; // Ctrl-C
// Ends the control connection as the break key does; said once per
// connection.
void network_break(FtpSession& s);
// True once the break key has ended the current connection's wait; looks
// for the key itself.
bool network_break_requested(FtpSession& s);
// True once the break key has ended the current connection's wait; does not
// look for the key.
bool network_break_taken(FtpSession& s);
// A new connection: the break key may end its waits again.
void network_break_reset(FtpSession& s);

int OpenControlConnection(FtpSession& s, int port);
// Connects to addrs[0..count) in turn on port (the addresses a host name
// stands for, IPv6 and IPv4 in the resolver's order); the first that
// answers becomes ServerAddress.  The socket, or -1; *made tells whether a
// socket could be made at all.
int connect_first_address(FtpSession& s, const sockaddr_storage* addrs, int count, int port, bool* made);
int ReadControlConnection(FtpSession& s);
// Called with each line of a reply as it is read (after the control window
// got it), for callers that look at more than the last line.
using ReplyLineHandler = void (*)(const char* line, void* context);
// ReadControlConnection that hands each reply line to on_line (may be
// nullptr).
int read_reply(FtpSession& s, ReplyLineHandler on_line, void* context);
// True when the server has sent something that no reply read has taken yet
// (a reply nobody asked for).  Never waits.
bool control_input_waiting(FtpSession& s);
// ReadControlConnection whose wait is cut to ABORT_GRACE_MS once *flag is
// set (the user pressed S or Q while the server had not answered yet).
int ReadControlWatching(FtpSession& s, const std::atomic<int>* flag);
// 0 sent, 1 failed.  CommandBuffer holds the whole line, "\r\n" included.
// Whatever the server has sent unasked is read first (shown in the control
// window), so that the reply read after the command is its own; a 421 among
// it (the server closing) ends the connection as a failed send does, and
// the command is not sent.
int WriteControlConnection(FtpSession& s);
// WriteControlConnection for the abort during a transfer's data: what waits
// unread is the transfer's own reply, so nothing is read first, and a failed
// send leaves the socket and the session alone.  The session reset frees
// the remote directory table that the waiting transfer still uses, so it is
// left to the end of the transfer, whose next exchange fails too.
int write_control_keep_session(FtpSession& s);
int CloseControlConnection(FtpSession& s);
int SendNoop(FtpSession& s);
int SendCommand(FtpSession& s, const char* text);

// Puts "<verb><arg>\r\n" into CommandBuffer.  Returns 0, or -1 (nothing
// stored) when the argument carries a CR or LF or the line does not fit.
int set_command(FtpSession& s, const char* verb, const char* arg);

// The control connection's own address and its peer's (IPv4 or IPv6, an
// IPv4-mapped IPv6 address given as IPv4); family AF_UNSPEC when there is no
// connection.  PORT / EPRT announce the first; data connections go to (and
// are accepted only from) the second.
sockaddr_storage control_local_address(FtpSession& s);
sockaddr_storage control_peer_address(FtpSession& s);
// True when a and b hold the same IP address (ports are not compared; an
// IPv4-mapped IPv6 address equals its IPv4 address).
bool same_address(const sockaddr_storage* a, const sockaddr_storage* b);
// The address of sa as text ("127.0.0.1", "::1"); "?" for anything else.
void address_text(const sockaddr_storage* sa, char* out, std::size_t size);
// True when the control connection has ended: the peer closed it (or it
// failed) and nothing but line ends of it is left to read.  Nothing is taken
// from the connection.
bool control_connection_gone(FtpSession& s);
// Telnet "interrupt process" and "synch" (IAC DM as urgent data) before an
// ABOR.  0 when both were sent.  Over TLS nothing is sent (the ABOR goes
// alone).
int TelnetInterrupt(FtpSession& s);

// FTP over TLS (setting ftp-tls).  Right after the greeting: off does
// nothing; auto asks FEAT and, when it offers AUTH TLS, secures the
// connection; required secures it at once.  Securing is AUTH TLS and the
// handshake with the certificate checked against the host (the proxy when
// firewalling).  0 to go on with the login (over TLS, or plain where auto
// allows it), or the result that ends the login, after its "[-]" comment
// and with the connection closed: RESULT_FAILED when the server refused or
// TLS cannot be set up, RESULT_NO_CONNECTION when the handshake failed or
// the connection went.  With TLS required, USER, PASS and ACCT are never
// sent over a plain connection (WriteControlConnection refuses them).
int SecureControlConnection(FtpSession& s);
// After the login on a TLS connection: PBSZ 0 and PROT P, so that data
// connections are protected too (DataProtection).  0 to go on (also plain
// data where auto allows it when the server refuses), or the result that
// ends the session after its comment (with TLS required, a refused PROT P).
int ProtectDataConnections(FtpSession& s);
bool control_tls_active(FtpSession& s);
struct ssl_session_st;
// For data connections, on the main thread before the data thread starts:
// the control connection's TLS session to resume (the caller frees it with
// tls_session_free), and the name its certificate was checked against.
ssl_session_st* control_tls_session(FtpSession& s);
const char* control_tls_name(FtpSession& s);
