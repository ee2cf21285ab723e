// The control connection: connecting (directly or through the firewall
// proxy), sending one command line, reading one reply, closing, and
// noticing that the connection is gone.
#pragma once
#include <cstdint>

// Protocol results: 1-5 the first digit of the final reply line.
enum { RESULT_FAILED = 6, RESULT_NO_CONNECTION = 7 };

enum { COMMAND_BUFFER_SIZE = 1024, REPLY_BUFFER_SIZE = 8192 };

extern int ControlSocket;       // -1 when there is no control connection
extern uint32_t ServerAddress;  // network byte order
extern uint32_t LocalAddress;   // network byte order; announced in PORT
extern char CommandBuffer[COMMAND_BUFFER_SIZE];
extern char ReplyBuffer[REPLY_BUFFER_SIZE];

int OpenControlConnection(int port);
int ReadControlConnection();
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

// The control connection's own address and its peer's (network order); 0
// when there is no connection.  PORT announces the first; data connections
// go to (and are accepted only from) the second.
uint32_t control_local_address();
uint32_t control_peer_address();
// True when the control connection has ended: the peer closed it (or it
// failed) and nothing but line ends of it is left to read.  Nothing is taken
// from the connection.
bool control_connection_gone();
// Telnet "interrupt process" and "synch" (IAC DM as urgent data) before an
// ABOR.  0 when both were sent.
int TelnetInterrupt();
