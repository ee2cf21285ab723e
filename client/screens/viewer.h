// The internal viewer: a text in memory on the whole screen, scrolled by
// line and by column.  browse_buffer and view_local_file (screens.h) are
// its entries; the pieces below are the screen itself, open to the tests.
#pragma once
#include <cstddef>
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

struct ViewText;

// The text searched for (CP850), as long as an entry field's text.
enum { VIEW_SEARCH_SIZE = 201 };

// The lines come from lines[0..count), or from text when it is set.
struct Viewer {
    const ViewLine* lines;
    int64_t count;
    const char* title; // CP850, drawn up to VIEW_TITLE_CHARS
    int64_t top;       // line in the first text row
    int shift;         // characters cut off on the left
    const ViewText* text = nullptr;
    char search[VIEW_SEARCH_SIZE] = {}; // the last text searched for
    int64_t found = -1;                 // the line it was last found in
};

// The page: one line less than the text rows (screen_rows - 2, at least 1).
int64_t viewer_page();
// The last top a view allows.
int64_t viewer_last(const Viewer* v);
// Draws the whole screen for the view's state.
void viewer_draw(const Viewer* v);
// Applies one key; false when the key leaves the viewer (Esc, q).  "/"
// asks for a text and n repeats the search: see viewer_find.
bool viewer_key(Viewer* v, int key);
// Finds the next line holding v->search, ignoring the case of letters:
// after the line last found while that line is shown, otherwise from the
// first line shown.  The line found becomes the first line shown (as near
// as End allows).  False, and nothing moves, when no later line holds it.
bool viewer_find(Viewer* v);
// The lines of a text as the viewer shows them: a line per line feed (a CR
// before it is dropped) and one for text after the last; each cut to
// VIEW_LINE_CHARS characters and, for a text that is UTF-8 as a whole,
// turned into a CP850 display copy, written over the text itself (each
// copy then ends in a line feed alone).  The index is compact, whatever
// the lines' length: the offset of every VIEW_MARK_LINES-th line, the lines
// between found when they are shown, so that a text of short lines takes
// little beyond its own bytes.
enum { VIEW_MARK_LINES = 16 };
struct ViewText {
    const char* bytes;  // the text
    int64_t length;     // its length (shorter after display copies)
    int64_t count;      // lines
    int64_t* marks;     // start of line k * VIEW_MARK_LINES, for each k
    bool copied;        // the lines are display copies
};
// Builds the index of the text (which must outlive it).  False when the
// memory for it cannot be had (out is then empty).
bool index_view_text(char* text, int64_t length, ViewText* out);
void release_view_text(ViewText* v);
// Line i (0 <= i < count); its bytes point into the text.
ViewLine view_text_line(const ViewText* v, int64_t i);
// Bytes the index holds beyond the text.
std::size_t view_text_memory(const ViewText* v);
// Runs the viewer over lines until Esc; saves and restores the screen and
// the cursor's visibility.
void view_text(const ViewLine* lines, int64_t count, const char* title);
