// The help screens: ten numbered help slots, each a table of items from
// which show_help builds the lines when it is called, so that the key column
// names the keys the KeyMap binds at that moment; help_window shows the
// lines in a framed window that scrolls until Esc.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One item of a help table.
struct HelpItem {
    enum Kind : unsigned char {
        TEXT,       // text: one line as it stands
        KEYS,       // one line per key the KeyMap binds to one of actions
        FIXED,      // key: a key the screen tests for itself, as written
        KEYED_TEXT, // text with "%s" for the first key of actions[0];
                    // left out while that action has no key
    } kind;
    int32_t actions[2]; // KEYS, KEYED_TEXT; unused slots ACT_NOTHING
    const char* key;    // FIXED
    // TEXT and KEYED_TEXT: the line.  KEYS and FIXED: the description; each
    // '\n' starts a line indented to the description column.
    const char* text;
};

struct HelpGroup {
    const HelpItem* items;
    int count;
    int hyphen; // column of the hyphen between key and description
};

enum {
    HELP_SLOTS = 10,
    HELP_GENERAL = 0,
    HELP_CONTROL = 2,
    HELP_BOOKMARKS = 3,
    HELP_REMOTE = 5,
    HELP_VIEWER = 8,
    HELP_LOCAL = 9,
};

// The slots; nullptr where no group is held.
extern const HelpGroup* const help_groups[HELP_SLOTS];

// The description of a second key with the same meaning.
extern const char help_ditto[];

// The name the help shows for a KeyCode ("Ctrl-PgDn", "F5", "+"), CP850,
// cut to fit size.  Returns its length.
std::size_t help_key_name(int code, char* out, std::size_t size);

// The KeyCodes bound to action in the current KeyMap: its default keys
// first, in the order of the codes, then the others.
std::vector<int> help_keys_of(int32_t action);

// The lines of a slot as the current KeyMap makes them; empty when the slot
// holds no group.
std::vector<std::string> help_build(int topic);

// The scrolling state of a help window (H = screen_rows): text rows 2 to
// H - 3, page step H - 3, so a page moves one line more than the rows shown.
struct HelpView {
    const char* const* lines;
    int count;
    int top;
    int last;
    int step;
};
void help_view_init(HelpView* v, const char* const* lines);
// Takes the page step and the last top for the current height again,
// keeping the top line (after a size change).
void help_view_fit(HelpView* v);
// One key of the window; false for Esc (close).
bool help_view_key(HelpView* v, int key);
// Writes the text rows (characters only) from top on.
void help_view_draw(const HelpView* v);

// Modal: shows the lines (ending with nullptr) until Esc; the screen and the
// cursor's visibility are as before afterwards.
void help_window(const char* const* lines);
