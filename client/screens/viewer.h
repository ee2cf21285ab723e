// The internal viewer: a text in memory on the whole screen, scrolled by
// line and by column.  browse_buffer and view_local_file (screens.h) are
// its entries; the pieces below are the screen itself, open to the tests.
#pragma once
#include <cstdint>

enum {
    VIEW_LINE_CHARS = 511, // a line is shown up to this many characters
    VIEW_SHIFT_MAX = 256,  // columns a line can be shifted to the left
    VIEW_TITLE_CHARS = 50, // the title's share of the header
    VIEW_POSITION_CHARS = 50,
};

// One line as it is shown: CP850 bytes (a NUL among them is a byte of the
// line), len at most VIEW_LINE_CHARS.
struct ViewLine {
    const char* text;
    int32_t len;
};

struct Viewer {
    const ViewLine* lines;
    int64_t count;
    const char* title; // CP850, drawn up to VIEW_TITLE_CHARS
    int64_t top;       // line in the first text row
    int shift;         // characters cut off on the left
};

// The page: one line less than the text rows (screen_rows - 2, at least 1).
int64_t viewer_page();
// The last top a view allows.
int64_t viewer_last(const Viewer* v);
// Draws the whole screen for the view's state.
void viewer_draw(const Viewer* v);
// Applies one key; false when the key leaves the viewer.
bool viewer_key(Viewer* v, int key);
// The lines of a text as the viewer shows them: a line per line feed (a CR
// before it is dropped) and one for text after the last; each cut to
// VIEW_LINE_CHARS characters and, for a text that is UTF-8 as a whole,
// turned into a CP850 display copy (held in copies).  The lines point into
// the text or into copies; release_view_lines gives back what was taken.
struct ViewLines {
    ViewLine* lines;
    int64_t count;
    char* copies;
};
void split_view_lines(const char* text, int64_t length, ViewLines* out);
void release_view_lines(ViewLines* v);
// Runs the viewer over lines until Esc; saves and restores the screen and
// the cursor's visibility.
void view_text(const ViewLine* lines, int64_t count, const char* title);
