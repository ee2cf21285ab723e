// Data connections and the data thread: PORT / PASV (EPRT / EPSV on IPv6,
// and EPSV where PASV is refused), the Receiver and Sender threads with
// their data handlers, and starting, waiting for and ending the thread; the
// semaphores, counters and flags they share are the session's (DataLink of
// ftp_session.h).  The data thread only moves and counts; the main thread
// watches the transfer (transfer_watch.h).
#pragma once
#include <atomic>
#include <cstdint>
#include <sys/socket.h>

#include "client/ftp/ftp_session.h"
#include "client/vfs/transfer_block.h"

// Bulk data move in large blocks: one call per block costs far less than
// the small chunks a listing needs.  DATA_CHUNK stays the unit the tests and
// the memory views think in.
enum { DATA_CHUNK = 16384, DATA_BLOCK = 1 << 20 };

// Limits that keep a silent server from holding the client: a data
// connection must open within DATA_OPEN_TIMEOUT_MS; after S or Q the data
// thread gets SKIP_GRACE_MS to end by itself.
enum { DATA_OPEN_TIMEOUT_MS = 60000, SKIP_GRACE_MS = 3000 };
// Tests shorten the open limit; 0 puts it back.
void set_data_open_timeout(int ms);
// True when the last data thread gave up because its connection did not
// open in time.
bool data_open_timed_out(FtpSession& s);
// True when the last data connection could not be opened (refused, too
// late, or only from a foreign address).
bool data_open_failed(FtpSession& s);
// True when the last data connection should have carried TLS (PROT P) and
// did not, or its TLS broke: its data do not count, whatever the server's
// final reply says.  The data thread has said why in a "[-]" comment.
bool data_tls_failed(FtpSession& s);

// Accepts the data connection on a listening socket, taking it only from
// peer's address (nullptr or family AF_UNSPEC takes any): connections from
// other addresses are closed and the wait goes on.  The data socket, or -1
// when accept failed.
int accept_data_peer(FtpSession& s, int listen_fd, const sockaddr_storage* peer);

// PORT on IPv4 control connections, EPRT on IPv6 ones.
int SendPort(FtpSession& s);
// PASV on IPv4 control connections (EPSV when PASV is refused), EPSV on
// IPv6 ones.  RESULT_COMPLETE; RESULT_FAILED when a reply could not be read
// (the connection is gone); RESULT_NO_CONNECTION after the refusal message
// and the logoff.
int SendPasv(FtpSession& s);
// The port of an EPSV reply ("229 ... (|||port|)", any one delimiter), or
// -1 when the line holds none.
int parse_epsv_reply(const char* line);
void Receiver(FtpSession& s, TransferBlock* block);
void Sender(FtpSession& s, TransferBlock* block);
// The progress box of a listing or a view (drawn by the main thread).
void ShowTransferProgress(uint64_t received, uint64_t expected);

// Starting and ending the data thread (std::thread inside).
void data_thread_start(FtpSession& s, bool receiver, TransferBlock* block);
// Ends a started data thread on a failure path: shuts its sockets down and
// joins it.
void data_thread_end(FtpSession& s);
// Joins the data thread after DataDoneSem has been posted.
void data_thread_join(FtpSession& s);
// Waits for DataDoneSem, keeping the transfer's watch going meanwhile.  The
// data thread is ended instead when the break key was pressed, or the
// server has closed the control connection (or it failed) and nothing of it
// is left unread, since a data connection that was never opened would
// otherwise be waited for for ever; also when the data stay silent as long
// as a reply may take, and when the thread is still busy SKIP_GRACE_MS
// after S or Q.  True when the data thread ended by itself.
bool data_thread_wait(FtpSession& s);
