// The controlling terminal: raw ("binary") input mode, the alternate screen,
// cursor visibility on the real terminal, and the one idempotent restore
// that every way out of the programs calls (normal end, fatal error, memory
// exhaustion, SIGTERM/SIGHUP/SIGINT/SIGQUIT, crash signals).
#pragma once

// True when standard input and output are both terminals.
bool term_is_tty();

// Raw mode on standard input: no ICANON, ECHO, ISIG, IXON, ICRNL; OPOST is
// kept.  Saves the previous mode first (once) and installs the signal
// handlers that restore it.  Does nothing when stdin is not a terminal.
void term_raw_on();

// Enters the alternate screen (the full-screen display); term_restore leaves it.
void term_enter_fullscreen();
void term_leave_fullscreen();

// Puts the terminal back: cooked mode as saved, main screen, visible cursor.
// Idempotent and async-signal-safe; forgiving of a dead terminal.
void term_restore();

// Names a file that the program's end removes, on the ending signals
// (SIGTERM, SIGHUP, SIGINT) as on a normal exit: a private temporary file
// that must not outlive the program.  nullptr forgets it.  The path is
// copied (a path of 4096 bytes or more is not taken).
void term_remove_at_end(const char* path);

// Names an open file whose access and modification times an ending signal
// (SIGTERM, SIGHUP, SIGINT, SIGQUIT) sets to times[0] and times[1] before
// the program ends: a download cut short keeps the remote file's time, as
// one that ends any other way does.  The times are copied now, so the
// handler only calls futimens.  fd -1 forgets the file.
struct timespec;
void term_times_at_end(int fd, const struct timespec* times);
// Every write to such a file (on any thread) goes between these two: once
// an ending signal is setting the times, enter returns false and nothing
// more may be written, and the handler waits (briefly) for a write still
// under way, so that no write stamps the file with the present time after
// the handler has set it.
bool term_times_write_enter();
void term_times_write_leave();

// Writes all bytes to standard output (retrying short writes); returns false
// on failure.
bool term_write(const char* buf, unsigned long len);

// Stop and continue: SIGTSTP gives the terminal back (as term_restore) and
// stops; SIGCONT takes it again and asks for a repaint.  term_take_repaint
// reports (once) that the terminal shows nothing of ours any more; the key
// wait polls term_wake_fd (-1 before raw mode or the full screen were
// entered) so it notices at once, and empties it with term_drain_wake.
bool term_take_repaint();
int term_wake_fd();
void term_drain_wake();

// A size change of the terminal (SIGWINCH) only sets a flag and writes the
// wake pipe; the key wait takes it (once) with term_take_resize and then
// reads the new size.
bool term_take_resize();
