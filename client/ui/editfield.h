// The one-line entry field editor every entry dialog and form is built on.
#pragma once

enum { FIELD_TABS = 1, FIELD_SECRET = 2 };
enum { FIELD_ESC = 1, FIELD_ENTER = 2, FIELD_NEXT = 3, FIELD_PREV = 4 };

// Edits buffer in place (it holds at least width bytes; at most width - 1
// characters are kept).  Returns FIELD_ESC, FIELD_ENTER, and with FIELD_TABS
// FIELD_NEXT / FIELD_PREV.
int EditField(char* buffer, int width, unsigned char attr, int row, int col, int options);
