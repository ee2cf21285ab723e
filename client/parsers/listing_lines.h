// Helpers both listing parsers share: splitting the listing text into
// lines, reading decimal fields, today's date (replaceable by tests), and
// storing the parsed lines in the remote directory table.
#pragma once
#include <cstddef>
#include <cstdint>

enum { LISTING_LINE_SIZE = 1024 };  // a line is examined up to 1023 bytes

// Lines of a listing: bytes, ended by CR or LF.  A NUL is a byte of its
// line like any other.
struct ListingLines {
    const char* next;    // where the next line starts
    const char* end;     // end of the text
    const char* line;    // the current line (not terminated)
    std::size_t length;  // its length, cut to LISTING_LINE_SIZE - 1
    bool cut;            // the line was longer than length
};

// Starts reading lines from the len bytes of text.
void listing_lines_begin(ListingLines* r, const char* text, std::size_t len);
// Moves to the next line ended by CR or LF; false at the end of the text
// (an unterminated last line is not returned).
bool listing_lines_next(ListingLines* r);

// Decimal number of the first len bytes of s: leading spaces and one sign
// allowed, stops at the first non-digit, empty is 0; saturates instead of
// overflowing.
int64_t listing_number(const char* s, std::size_t len);
// Size in the first len bytes of s, read like listing_number but unsigned:
// the low 64 bits of the value, 0 for a negative number.
uint64_t listing_size(const char* s, std::size_t len);

// Years a listing's date may give; a year outside them leaves the entry's
// date unknown (every date and time field 0, as a listing without a date
// gives).  Four digits, as the panels show a year.
enum { LISTING_YEAR_MIN = 0, LISTING_YEAR_MAX = 9999 };

struct DirList;
struct FileEntry;

// The name a line gives: a stretch of the line (not yet cut to the room of
// a name).  A format whose lines are not fit to be shown (MLSD's facts)
// gives a display line of its own in shown (shown_len bytes, valid until
// the next line is parsed); without one the line itself is shown.
struct ListingName {
    const char* start;
    std::size_t length;
    const char* shown = nullptr;
    std::size_t shown_len = 0;
};

// Examines one listing line; true when it gave an entry: its fields in *e
// (zeroed before the call; name and line are the caller's business) and
// its name (and display line, if any) in *name.  Must give the same result
// for the same line.
using ListingLineParser = bool (*)(const char* line, std::size_t len, FileEntry* e, ListingName* name, void* ctx);

// The part both parsers share: counts the lines (logging "[<name> parser]
// lines found %u"), parses every line with parse, keeps the entries whose
// names entry_name_kept accepts (root_len: length of a root path) and that
// are whole (an entry whose name is longer than ENTRY_NAME_SIZE - 1 bytes,
// or may run on past a line cut to LISTING_LINE_SIZE - 1, is left out with
// one "[-]" comment for the listing: a cut name would fetch, enter or
// delete another file), stores
// them in the table slot for dir_no, then sets count and resets cursor and
// first_row.  Returns the filled list.
DirList* parse_listing(const char* text, std::size_t len, int dir_no, const char* path, unsigned root_len,
                       const char* name, ListingLineParser parse, void* ctx);

// The list a parse fills: the remote directory table's slot for dir_no
// (prepare_dir_slot), or the caller's own list while parse_listing_into
// runs; either way fresh, with room for entries + 1 entries and text_bytes
// of text.
DirList* listing_destination(int dir_no, unsigned entries, std::size_t text_bytes);

// Today's year (e.g. 1997) and month (1-12): the local clock, or the date
// set by set_listing_today.
void listing_today(int* year, int* month);
