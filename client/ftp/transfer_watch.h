// The main thread's watch over a transfer.  The data thread only counts
// and queues comments; while the main thread waits (for a reply, for the
// data connection, for the data thread) it looks every WATCH_POLL_MS at
// the keyboard and the counters: it serves Space, S and Q, sends the Telnet
// interrupt and ABOR once the data flow (and reads the reply to it once the
// data thread has ended), redraws the screen, shows the
// progress box of a listing or a view, and appends the data thread's
// comments to the control window.  So only the main thread draws and only
// it writes on the control connection.
#pragma once

struct FtpSession;
struct TransferBlock;

// The main thread looks every WATCH_POLL_MS while it waits and redraws the
// screen of a transfer with its status screen every WATCH_REDRAW_MS (the
// status screen itself updates its figures at most every 500 ms).
enum { WATCH_POLL_MS = 100, WATCH_REDRAW_MS = 300 };

// From before the transfer command to the end of its data.  keys: S, Q and
// Space are served and the screen is redrawn (a transfer with the status
// screen); block: its progress box is shown when it asks for one.
void transfer_watch_start(FtpSession& s, bool keys, TransferBlock* block);
// The transfer command has its class-1 reply: S and Q now send the abort.
// Before it they only set the flags, which the reply wait watches.
void transfer_watch_data_phase(FtpSession& s);
// The data thread has ended or was ended: the last progress box and redraw;
// keys are no longer served.
void transfer_watch_data_done(FtpSession& s);
// After transfer_watch_data_done: reads the first reply to the ABOR that S
// or Q sent, if one was sent (the transfer's final reply comes after it).
void transfer_watch_abort_reply(FtpSession& s);
// Ends the watch (every way out of a transfer).
void transfer_watch_stop(FtpSession& s);
// The break key during the data phase of a transfer whose keys are served:
// taken, it stops the transfer as Q does (the abort sent, the session kept)
// and true is returned.  False, with the key left, at any other time and
// once the abort is on its way, so that a second break ends the connection.
bool transfer_watch_break(FtpSession& s);
// One look; the main thread's waits call it.  Does nothing but append the
// queued comments when no transfer is watched.
void transfer_watch_tick(FtpSession& s);
// Appends the data thread's queued comments to the control window.
void data_comments_flush(FtpSession& s);
