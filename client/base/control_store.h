// The control window store: the client's comments, the commands sent and the
// server's replies, packed in a 64 KB text area of at most 8,192 lines.
#pragma once
#include <cstddef>

enum { CONTROL_TEXT_SIZE = 65536, CONTROL_MAX_LINES = 8192 };
// Where a stored line came from.  It is kept beside the text, so a server
// line that happens to begin like one of the client's own is still a reply.
enum ControlKind : unsigned char { CONTROL_REPLY, CONTROL_COMMAND, CONTROL_COMMENT };
extern int line_count;
extern int first_shown; // -1: the window follows the newest lines
// Allocates the store (empty).  Called by init_screen; tests call it too.
void control_store_init();
// Line i (0 <= i < line_count): a reply as the server sent it, a command
// with "(-)" before it, a comment with "[-]" before it.
const char* control_line(int i);
ControlKind control_line_kind(int i);
// A line received from the server, stored as it is, whatever it begins with.
void add_control_line(const char* text);
// One of the client's own lines.  The format begins with "(-)" for a command
// sent or "[-]" for a comment; any other format is stored as a comment with
// "[-]" put before it.  A "(-)PASS " command keeps one asterisk of its text.
void control_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The latest failure since the mark: what the panel a command was given on
// shows on its bottom line.  It is the newest error reply line (class 4 or
// 5) or the newest comment of the client's that reports a failure, stored
// since control_failure_mark.  Comments on progress or on what was agreed
// (looking the host up, the login, TLS in use, a transfer's closing line, a
// stop the user asked for) are no failures, nor are the replies to an ABOR,
// a FEAT, an OPTS, a SIZE or an MDTM;
// a comment saying that a refused command was replaced by another (or that
// a transfer was ended on purpose) withdraws the refusal just before it.
void control_failure_mark();
// Forgets the failure and records none until the next mark.
void control_failure_forget();
// Copies the failure (a reply as the server sent it, a comment without its
// "[-]") into out, cut to fit; its length, 0 when there is none.
std::size_t control_failure(char* out, std::size_t size);
