// What the data connection's own files share and nothing else uses, each on
// the session it is given: the data thread's sockets and stop flag, the open limits' verdicts, the TLS
// of the next data connection, the start of the byte count, and the queue
// of comments the data thread leaves for the main thread.
#pragma once
#include <atomic>

#include "client/ftp/data.h"
#include "client/ftp/tls.h"

// data_socket.cpp.  The data thread's listening and connected sockets:
// registered (false, and fd closed, when the thread is being stopped),
// closed, and all shut down by a stop, which also stops a thread that has
// not made them yet.
enum DataSlot { DATA_LISTEN_SOCKET, DATA_CONN_SOCKET };
bool data_register(FtpSession& s, DataSlot slot, int fd);
void data_close(FtpSession& s, DataSlot slot);
bool data_stopping(FtpSession& s);
// false: the next thread may run; true: stop, with the sockets shut down.
void data_set_stop(FtpSession& s, bool stop);
// The verdicts of the last opening, cleared for a new thread, and the
// failure noted by the thread.
void data_open_reset(FtpSession& s);
void data_open_note_failed(FtpSession& s);
// The time a data connection may take to open (and its TLS handshake).
int data_open_limit_ms();
// Opens the data connection as the mode says, in the control connection's
// address family.  Returns the data socket, or -1; *early is set when the
// failure came before listening.
int open_data_connection(FtpSession& s, const char* who, bool receiver, bool* early);

// data_tls.cpp.  Main thread, with no data thread running: the TLS the next
// data connection needs (or none), and its release after the thread.
void prepare_data_tls(FtpSession& s);
void release_data_tls(FtpSession& s);
// Data thread: puts TLS on the opened connection when PROT P is in force.
// True to go on (link empty when the data are plain); false after the
// failure, which it has queued a comment for.
bool secure_data_connection(FtpSession& s, const char* who, int fd, TlsLink* link);
// The data connection's own TLS failure: queued once as a comment, and the
// transfer counts as failed whatever the server's final reply says.
void data_tls_failure(FtpSession& s, const char* format, const char* detail);

// transfer_watch.cpp.  A comment for the control window from the data
// thread: queued (a few at most; more are dropped) and appended by the main
// thread at its next look (transfer_watch_tick, data_comments_flush).
void data_comment(FtpSession& s, const char* format, const char* detail);
