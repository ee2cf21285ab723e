// The control window store: the client's comments, the commands sent and the
// server's replies, packed in a 64 KB text area of at most 8,192 lines.
#pragma once

enum { CONTROL_TEXT_SIZE = 65536, CONTROL_MAX_LINES = 8192 };
extern int line_count;
extern int first_shown; // -1: the window follows the newest lines
// Allocates the store (empty).  Called by init_screen; tests call it too.
void control_store_init();
// Line i (0 <= i < line_count), with its kind prefix.
const char* control_line(int i);
void add_control_line(const char* text);
void control_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
