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

// Today's year (e.g. 1997) and month (1-12): the local clock, or the date
// set by set_listing_today.
void listing_today(int* year, int* month);
