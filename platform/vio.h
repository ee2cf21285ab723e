// The cell screen: screen_rows x screen_cols cells of (CP850 character, PC
// attribute), with the video operations every drawing routine uses.  All
// operations take one lock; only the main thread draws, but the lock keeps
// the cells whole should another thread ever read them.  A run longer than the rest of its row goes on
// at the start of the next row and stops at the end of the screen.
//
// With a terminal (vio_init(true)) vio_flush brings the terminal up to date
// by writing only the cells that changed; headless (tests) the cells are
// only kept in memory and read back with vio_cell_char / vio_cell_attr.
//
// Size changes: the key wait applies a new terminal size (vio_wake), the
// cell screen takes it, and on the thread that set the screen up (the main
// thread, which lays out the dialogs) the installed resize handler draws
// the shown screen again for it; the next flush repaints every cell.
#pragma once
#include <cstdint>

// The size the main thread lays out by.  They change only on the thread
// that called vio_init (at its key waits and flushes), so that thread reads
// them freely; code that may run elsewhere reads the size with vio_size.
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

// The cell screen's size, read under its lock (any thread).
void vio_size(int* rows, int* cols);
// Counts the size changes since start-up (one for each vio_resize).
unsigned vio_size_generation();

// Draws the shown screen again for the current size; runs on the main
// thread after a size change.  Returns the previous handler.
using VioResizeHandler = void (*)();
VioResizeHandler vio_set_resize_handler(VioResizeHandler handler);

// Gives the cell screen a new size (a value < 1 keeps that dimension): the
// cells in the overlap stay, new cells are blanks with attribute 07, the
// cursor is kept inside, and the next flush repaints the whole terminal.
// On the main thread screen_rows / screen_cols follow and the resize
// handler runs at once; on another thread both are left to the main
// thread's next flush.  Tests call it to simulate a resize; a
// SIGWINCH ends here too.
void vio_resize(int rows, int cols);
// The key wait's wake pipe fired: applies a terminal size change if one
// was signalled (TIOCGWINSZ, then vio_resize) and flushes.
void vio_wake();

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
