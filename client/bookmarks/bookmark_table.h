// The bookmark table behind the list dialog, the bookmark file's reading and
// writing, and the split of one bookmark line into its fields.
//
// A bookmark line: "<user> <host> : <directory>", user "*" for an anonymous
// login.  The host takes the forms of the command line's host argument
// without its directory: "host", "host:port", "[ipv6-address]:port"; an
// IPv6 address without brackets (as older lines hold it) is a host alone.
// Any line holding " :" counts as a bookmark; others are ignored (and
// dropped when the list is saved).
#pragma once
#include <cstddef>

enum {
    BOOKMARK_MAX = 512,          // bookmarks the table holds
    BOOKMARK_TEXT_SIZE = 65536,  // bytes of text; each line takes its length + 1
    BOOKMARK_PIECE = 1023,       // a longer file line is read as several lines
};

struct BookmarkTable {
    char* lines[BOOKMARK_MAX];   // in file order, after additions and deletions
    char* text;                  // BOOKMARK_TEXT_SIZE bytes, nullptr when released
    std::size_t used;            // bytes of text taken; deleted lines keep theirs
    int count;
    int cursor;
    int first_row;
    int rows;                    // visible rows of the list
    int selection;               // -2 while the dialog runs, -1 cancelled, else the index
    int modified;
    int cut;                     // the file held more than the table takes
};
extern BookmarkTable bookmark_table;

// Reads the file into the table.  0 with at least one bookmark; 1 otherwise,
// after a message saying why (no file, no bookmarks, not readable).
int load_bookmarks();
// Releases the table's text; the table is empty afterwards.
void release_bookmarks();
// One key of the list dialog.
void bookmark_key(int key);
void draw_bookmark_rows(int top, int bottom, int left, int right);
// Rewrites the file from the table through a temporary file beside it, so a
// failure leaves the old file as it was.  0, or -1 after a message.
int save_bookmarks();
// Inserts line at the cursor.  0, or -1 (table unchanged) when it is full.
int bookmark_insert(const char* line);

// A bookmark line split into its fields (pointers into the line).
struct BookmarkPlace {
    const char* user;
    std::size_t user_len;
    const char* host;
    std::size_t host_len;
    const char* dir;             // to the end of the line
};
enum {
    PLACE_OK = 0,
    PLACE_NO_COLON,              // no " :" after the first blank
    PLACE_EMPTY_FIELD,           // no user or no host
    PLACE_TOO_LONG,              // a field the session fields cannot hold
    PLACE_LINE_BREAK,            // a CR or LF inside a field
    PLACE_BLANK,                 // a new bookmark that would not read back the same
    PLACE_BAD_HOST,              // a host field the host forms cannot read
};
int split_bookmark(const char* line, BookmarkPlace* out);
// The host name (VFS_HOST_SIZE bytes) and port of a split line's host
// field, and its protocol into scheme (8 bytes, when given: "sftp" for
// "sftp://host", "" for the plain forms).  0, or -1 when the field is not
// one of the host forms.
int bookmark_host(const BookmarkPlace* place, char* host, int* port, char* scheme = nullptr);
// Checks a new line made of user, host and dir: a PLACE_ result.
int check_new_bookmark(const char* line, const char* user, const char* host, const char* dir);
// Shows why a line cannot be used (a PLACE_ result other than PLACE_OK).
void bookmark_refusal(int reason, const char* line);

// The bookmark file's path (a relative name lies beside qarv.ini).  0, or -1
// when it does not fit.
enum { BOOKMARK_PATH_SIZE = 4096 + 300 };
int bookmark_file_path(char* out, std::size_t size);
