// The one-line entry field editor every entry dialog and form is built on.
#pragma once
#include "client/base/dialog_codes.h"

// Edits buffer in place (it holds at least width bytes; at most width - 1
// characters are kept).  Returns FIELD_ESC, FIELD_ENTER, with FIELD_TABS
// FIELD_NEXT / FIELD_PREV, and with FIELD_LINES FIELD_UP / FIELD_DOWN for
// the Up and Down keys (a caller that offers earlier answers).
int EditField(char* buffer, int width, unsigned char attr, int row, int col, int options);

// Where a field stands.  The dialog sets row, col and right, the last
// column the field may write (-1: no limit of its own), and moves them when
// it lays itself out again after a size change; the field keeps cursor,
// the cursor's offset in the text, up to date (-1 before it first runs).
struct FieldPlace {
    int row, col, right;
    int cursor;
};
// EditField at a place the dialog may move while the field waits for a key.
int EditFieldAt(char* buffer, int width, unsigned char attr, FieldPlace* place, int options);
// Draws the field as it stands (the text, or an asterisk per character
// with FIELD_SECRET, then the fill dots) and puts the cursor at place's
// cursor; what lies right of place->right is cut.
void EditFieldDraw(const char* buffer, int width, unsigned char attr, const FieldPlace* place, int options);
