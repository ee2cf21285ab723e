// The listing parsers: UNIX-style long listings, the fixed-column listings
// of IBM's OS/2 FTP server, the DOS-style listings of Windows servers,
// EPLF, the fact lines of MLSD, and the raw form for a listing none of them reads.  Each reads the
// len bytes of text (a NUL in it is a byte of its line) and fills the
// DirList of the remote directory table slot for dir_no (-1: a new
// directory).  The table of formats chooses among them by the listing's
// own first lines.
#pragma once
#include <cstddef>

void parse_unix_listing(const char* text, std::size_t len, int dir_no, const char* path);
void parse_ibm_listing(const char* text, std::size_t len, int dir_no, const char* path);
void parse_dos_listing(const char* text, std::size_t len, int dir_no, const char* path);
void parse_eplf_listing(const char* text, std::size_t len, int dir_no, const char* path);
// The answer to MLSD; its entries get display lines in the columns of a
// UNIX listing.
void parse_mlsd_listing(const char* text, std::size_t len, int dir_no, const char* path);
// Every line that is not blank becomes an entry named by the whole line, a
// file of unknown size and date, so that the lines can be looked at.
void parse_raw_listing(const char* text, std::size_t len, int dir_no, const char* path);

// Whether the format reads one line (len bytes, no line end) completely:
// every field it needs is there and makes sense.
bool unix_line_read(const char* line, std::size_t len);
bool ibm_line_read(const char* line, std::size_t len);
bool dos_line_read(const char* line, std::size_t len);
bool eplf_line_read(const char* line, std::size_t len);
// An MLSD line with a type fact (cdir and pdir lines too, which give no
// entry).
bool mlsd_line_read(const char* line, std::size_t len);

// The listing formats, in the order in which they are tried.
enum ListingFormat {
    LISTING_NONE = 0,  // no format reads the listing's first lines
    LISTING_UNIX,
    LISTING_DOS,
    LISTING_EPLF,
    LISTING_IBM,
    LISTING_MLSD,
};

// Lines the format choice looks at: the first lines that are not blank and
// not a "total" line.
enum { LISTING_SAMPLE_LINES = 8 };

// The format of the listing: the one that reads the most of its first
// lines completely, the earlier one in the table on a tie.  LISTING_NONE
// when none reads any (an empty listing included).
ListingFormat choose_listing_format(const char* text, std::size_t len);
// Whether the listing has a line that could be an entry: one that is not
// blank and not a "total" line.
bool listing_has_lines(const char* text, std::size_t len);
// Parses the listing in the format (LISTING_NONE: raw).
void parse_listing_as(ListingFormat format, const char* text, std::size_t len, int dir_no, const char* path);
// Parses the listing in the format (LISTING_MLSD included) into out, a
// list the caller owns, in the listing's order and with out->path set to
// path; the remote directory table is left alone.
struct DirList;
void parse_listing_into(ListingFormat format, const char* text, std::size_t len, const char* path, DirList* out);
// The format's name for the debug log and the comments: "UNIX", "DOS" ...
const char* listing_format_name(ListingFormat format);

// Makes the parsers take today as year (e.g. 1997) and month (1-12) instead
// of reading the clock, for tests; year 0 goes back to the clock.
void set_listing_today(int year, int month);
