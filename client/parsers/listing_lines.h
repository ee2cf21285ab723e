// Helpers both listing parsers share: splitting the listing text into
// lines, reading decimal fields, and today's date (replaceable by tests).
#pragma once
#include <cstddef>
#include <cstdint>

enum { LISTING_LINE_SIZE = 1024 };

struct ListingLines {
    const char* next;               // where the next line starts
    char line[LISTING_LINE_SIZE];   // the current line, cut to 1023 bytes
    std::size_t length;             // its length
};

// Starts reading lines from the NUL-terminated text.
void listing_lines_begin(ListingLines* r, const char* text);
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

struct DirList;
struct FileEntry;

// Examines one listing line; true when it gave an entry in *e (zeroed
// before the call).
using ListingLineParser = bool (*)(const char* line, std::size_t len, FileEntry* e, void* ctx);

// The part both parsers share: counts the lines (logging "[<name> parser]
// lines found %u"), takes the table slot for dir_no, parses every line with
// parse and finishes each entry (root_len: length of a root path), then sets
// count and resets cursor and first_row.  Returns the filled list.
DirList* parse_listing(const char* text, int dir_no, const char* path, unsigned root_len, const char* name,
                       ListingLineParser parse, void* ctx);

// Today's year (e.g. 1997) and month (1-12): the local clock, or the date
// set by set_listing_today.
void listing_today(int* year, int* month);
