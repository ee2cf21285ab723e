// The cell screen: screen_rows x screen_cols cells of (CP850 character, PC
// attribute), with the video operations every drawing routine uses.  All
// operations take one lock, so the main thread, the data thread and the
// transfer monitor may draw.  A run longer than the rest of its row goes on
// at the start of the next row and stops at the end of the screen.
//
// With a terminal (vio_init(true)) vio_flush brings the terminal up to date
// by writing only the cells that changed; headless (tests) the cells are
// only kept in memory and read back with vio_cell_char / vio_cell_attr.
#pragma once
#include <cstdint>

extern int screen_rows;
extern int screen_cols;

// Cell written by VioWrtNCell / VioScrollDn: character then attribute.
struct VioCell {
    unsigned char ch;
    unsigned char attr;
};

// Cursor shape; attr == -1 means hidden.
struct VIOCURSORINFO {
    int yStart;
    int cEnd;
    int cx;
    int attr;
};

// Rows and columns as the terminal reports them (TIOCGWINSZ); 0 when unknown.
void VioGetMode(int* rows, int* cols);

// Sets up the cell screen with rows x cols (values < 1 become 25 / 80),
// all cells a blank with attribute 07, cursor visible at (0,0).  terminal:
// render to standard output on vio_flush; false: headless.  May be called
// again (tests) to start over.
void vio_init(int rows, int cols, bool terminal);
bool vio_has_terminal();

void VioWrtCharStr(const char* text, int length, int row, int col);
void VioWrtCharStrAtt(const char* text, int length, int row, int col, unsigned char attr);
void VioWrtNAttr(unsigned char attr, int count, int row, int col);
void VioWrtNChar(char ch, int count, int row, int col);
void VioWrtNCell(VioCell cell, int count, int row, int col);
// Cell strings are (character, attribute) byte pairs; lengths in bytes.
// VioReadCellStr sets *length to the bytes actually read.
void VioReadCellStr(unsigned char* buf, int* length, int row, int col);
void VioWrtCellStr(const unsigned char* buf, int length, int row, int col);
void VioScrollDn(int top, int left, int bottom, int right, int lines, VioCell cell);
void VioSetCurPos(int row, int col);
void VioGetCurPos(int* row, int* col);
void VioGetCurType(VIOCURSORINFO* info);
void VioSetCurType(const VIOCURSORINFO* info);
// Teletype output at the cursor (CR, LF, BS, bell act; the screen scrolls).
// Before the full-screen display exists this goes straight to standard
// output as UTF-8 (see PutTTY).
void VioWrtTTY(const char* text, int length);

// Brings the terminal up to date (no-op headless).  Called before every key
// wait, at the end of refresh_screen and of a status box, before an external
// program runs, and at exit.
void vio_flush();
// Forgets what the terminal shows, so the next flush repaints every cell
// (after an external program has used the terminal).
void vio_invalidate();

// Headless inspection for tests.
unsigned char vio_cell_char(int row, int col);
unsigned char vio_cell_attr(int row, int col);
// The characters of one row as CP850 bytes (length screen_cols).
void vio_row_text(int row, char* out, int outsz);
