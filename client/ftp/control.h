// The control connection: connecting (directly or through the firewall
// proxy), sending one command line, reading one reply, closing, and
// noticing that the connection is gone.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

// Protocol results: 1-5 the first digit of the final reply line.
enum { RESULT_FAILED = 6, RESULT_NO_CONNECTION = 7 };

enum { COMMAND_BUFFER_SIZE = 1024, REPLY_BUFFER_SIZE = 8192 };

extern int ControlSocket;                // -1 when there is no control connection
extern sockaddr_storage ServerAddress;   // where the control connection went (IPv4 or IPv6, with the port)
extern uint32_t LocalAddress;            // network byte order; announced in PORT when the socket cannot say
extern char CommandBuffer[COMMAND_BUFFER_SIZE];
extern char ReplyBuffer[REPLY_BUFFER_SIZE];

// A reply must start within REPLY_TIMEOUT_MS; once the user has asked to
// abort, within ABORT_GRACE_MS.  Past that the connection counts as lost.
enum { REPLY_TIMEOUT_MS = 300000, ABORT_GRACE_MS = 5000 };
// Tests shorten the limits; 0 puts a limit back to its default.
void set_reply_timeouts(int reply_ms, int grace_ms);

int OpenControlConnection(int port);
// Connects to addrs[0..count) in turn on port (the addresses a host name
// stands for, IPv6 and IPv4 in the resolver's order); the first that
// answers becomes ServerAddress.  The socket, or -1; *made tells whether a
// socket could be made at all.
int connect_first_address(const sockaddr_storage* addrs, int count, int port, bool* made);
int ReadControlConnection();
// ReadControlConnection whose wait is cut to ABORT_GRACE_MS once *flag is
// set (the user pressed S or Q while the server had not answered yet).
int ReadControlWatching(const std::atomic<int>* flag);
// 0 sent, 1 failed.  CommandBuffer holds the whole line, "\r\n" included.
int WriteControlConnection();
// WriteControlConnection for the transfer monitor thread: a failed send
// leaves the socket and the session alone.  The session reset frees the
// remote directory table that the waiting transfer still uses, so it is left
// to the main thread, whose next exchange on the broken connection fails too.
int write_control_keep_session();
int CloseControlConnection();
int SendNoop();
int SendCommand(const char* text);

// Puts "<verb><arg>\r\n" into CommandBuffer.  Returns 0, or -1 (nothing
// stored) when the argument carries a CR or LF or the line does not fit.
int set_command(const char* verb, const char* arg);

// The control connection's own address and its peer's (IPv4 or IPv6, an
// IPv4-mapped IPv6 address given as IPv4); family AF_UNSPEC when there is no
// connection.  PORT / EPRT announce the first; data connections go to (and
// are accepted only from) the second.
sockaddr_storage control_local_address();
sockaddr_storage control_peer_address();
// True when a and b hold the same IP address (ports are not compared; an
// IPv4-mapped IPv6 address equals its IPv4 address).
bool same_address(const sockaddr_storage* a, const sockaddr_storage* b);
// The address of sa as text ("127.0.0.1", "::1"); "?" for anything else.
void address_text(const sockaddr_storage* sa, char* out, std::size_t size);
// True when the control connection has ended: the peer closed it (or it
// failed) and nothing but line ends of it is left to read.  Nothing is taken
// from the connection.
bool control_connection_gone();
// Telnet "interrupt process" and "synch" (IAC DM as urgent data) before an
// ABOR.  0 when both were sent.
int TelnetInterrupt();
