// The two listing parsers: UNIX-style long listings and the fixed-column
// listings of IBM's OS/2 FTP server.  Both read the len bytes of text (a
// NUL in it is a byte of its line) and fill the DirList of the remote
// directory table slot for dir_no (-1: a new directory).
#pragma once
#include <cstddef>

void parse_unix_listing(const char* text, std::size_t len, int dir_no, const char* path);
void parse_ibm_listing(const char* text, std::size_t len, int dir_no, const char* path);

// Makes the parsers take today as year (e.g. 1997) and month (1-12) instead
// of reading the clock, for tests; year 0 goes back to the clock.
void set_listing_today(int year, int month);
