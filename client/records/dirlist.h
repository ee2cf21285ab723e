// Directory records: FileEntry, DirList, the remote directory table of 256
// listings, the local list, the sort state of both sides, and the remote
// directory retrieval.
#pragma once
#include <cstddef>
#include <cstdint>

enum { ENTRY_MARKED = 1, ENTRY_DIR = 2, ENTRY_LINK = 4, ENTRY_FILE = 8 };
enum { READ_CACHED = 1, READ_REFRESH = 2 };
enum { SORT_UNSORTED = 0, SORT_NAME = 1, SORT_EXT = 2, SORT_SIZE = 3, SORT_TIME = 4 };

enum {
    ENTRY_NAME_SIZE = 256,  // a name has at most 255 bytes, the most a file system names
    ENTRY_LINE_SIZE = 256,  // a display line keeps at most 255 bytes
    DIR_PATH_SIZE = 512,
    DIR_KEY_SIZE = 704,     // whose listing it is: the back end's scheme, the user, the host and the port
    DIR_TABLE_SLOTS = 256,
};

// One entry of a listing.  Its name and display line live in the text of
// the DirList that holds it (see set_entry_name), so an entry costs a few
// dozen bytes beyond its line.  Entries are moved (sorting swaps them) but
// never copied: a copy would point into a list that a lost connection or
// the directory cache may release while the copy is still in use.  Code
// that needs an entry beyond that uses OwnedEntry.
struct FileEntry {
    int32_t number;
    int32_t ext_offset;
    const char* name;    // NUL-terminated, at most ENTRY_NAME_SIZE - 1 bytes, never holding a NUL
    const char* line;    // display line: line_len bytes (a NUL among them is a byte of the line), then a NUL
    uint64_t size;
    int year;            // from 1900 (remote) or 1980 (local)
    uint32_t flags;
    char rights[11];
    signed char day;
    signed char month;
    signed char hour;
    signed char minute;
    uint8_t line_len;

    FileEntry() = default;
    FileEntry(FileEntry&&) = default;
    FileEntry& operator=(FileEntry&&) = default;
    FileEntry(const FileEntry&) = delete;
    FileEntry& operator=(const FileEntry&) = delete;
};
static_assert(ENTRY_LINE_SIZE - 1 <= UINT8_MAX, "line_len holds the longest display line");

// An entry with its own copy of its name and line, for code that must go on
// using it after a command that may release the listing it came from.
struct OwnedEntry {
    FileEntry entry;
    char name[ENTRY_NAME_SIZE];
    char line[ENTRY_LINE_SIZE];
};
void own_entry(OwnedEntry* out, const FileEntry* e);

struct DirTextBlock;

struct DirList {
    // A stored listing is found again by its key and path together, so
    // that the same path of another server, user or back end is never
    // taken for it.  The key is filled by whoever stores the listing ("" none).
    char key[DIR_KEY_SIZE];
    char path[DIR_PATH_SIZE];
    int32_t count;
    FileEntry* entries;  // owned; from Allocate
    int32_t cursor;
    int32_t first_row;
    int32_t room;        // entries the array has room for
    DirTextBlock* text;  // owned: the bytes the entries' names and lines point to
    uint64_t last_shown; // when the list was last made current (cache order)
};

extern DirList* dir_table[DIR_TABLE_SLOTS];
extern int dir_count;
extern int current_dir;

extern DirList local_list;
extern int local_drive;

extern int remote_sort_mode, remote_direction;
extern int local_sort_mode, local_direction;

// The DirList the remote panel shows, or nullptr when the table is empty.
DirList* current_remote_list();
// Makes slot the one the remote panel shows (a cache hit).
void show_dir_slot(int slot);
// Releases every stored DirList; dir_count 0.  Each call, and each listing
// the cache drops, counts in dir_table_generation, so a walk over a listing
// can tell that the list it holds was released under it.
void clear_dir_table();
extern uint32_t dir_table_generation;

// Gives the list a fresh zero-filled entries array with room for room
// entries and empty text (text_bytes, when known, is reserved at once);
// count, cursor and first_row 0.
void dir_list_reset(DirList* list, std::size_t room, std::size_t text_bytes = 0);
// Releases the entries and the text of a list (not the DirList itself).
void dir_list_release(DirList* list);
// Set the entry's name (cut to ENTRY_NAME_SIZE - 1 bytes; callers keep no
// entry whose name is longer, since a cut name names another file) and
// display line (cut to ENTRY_LINE_SIZE - 1 bytes) to copies in the list's
// text.
void set_entry_name(DirList* list, FileEntry* e, const char* name, std::size_t len);
void set_entry_line(DirList* list, FileEntry* e, const char* line, std::size_t len);
// Copies len bytes and a NUL into the list's text; the copy never moves
// until the list's entries are released.
const char* dir_text_copy(DirList* list, const char* bytes, std::size_t len);

// The directory cache: the stored remote listings together keep under a
// bound (default 256 MiB; 0 sets the default again).  Taking a slot for a
// listing drops the least recently shown other listings as needed; a
// dropped directory is read again when it is next visited.  The listing
// being shown is never dropped, so one listing larger than the bound is
// still shown, alone.
void set_dir_cache_limit(std::size_t bytes);
std::size_t dir_cache_limit();
// Bytes a list holds: the record, its entries array and its text.
std::size_t dir_list_memory(const DirList* list);
// Bytes all stored remote listings hold.
std::size_t dir_cache_memory();

// Whether any entry of the list (nullptr: none) is marked.
bool any_marked(const DirList* list);
// The entry under the cursor, or nullptr when the list is empty or nullptr.
const FileEntry* cursor_entry(const DirList* list);
// Whether the cursor entry has one of the flags.
bool cursor_is(const DirList* list, uint32_t flags);


// Storing a parsed listing (shared by both parsers).
// Counts the len bytes of text as lines: a byte followed by CR or LF ends
// one (the text after the last line end is not a line).
unsigned count_listing_lines(const char* text, std::size_t len);
// Takes the slot for dir_no (-1: a new slot, the table starting over when
// full; a new slot counts in dir_count at once), makes it current, makes
// room in the cache for it and gives it a fresh zero-filled entries array
// for entries + 1 entries with text_bytes of text reserved, count 0.
DirList* prepare_dir_slot(int dir_no, unsigned entries, std::size_t text_bytes = 0);
// Whether a parsed name of len bytes makes an entry: not empty, no NUL in
// it (no command could name it), not ".", and not ".." at the root (a path
// of root_len bytes).
bool entry_name_kept(const char* name, std::size_t len, const char* path, unsigned root_len);
// Counts the entry at list->entries[list->count] in: sets number and
// ext_offset.
void finish_entry(DirList* list, FileEntry* e);
// Offset of the extension in name: one past the last '.', or the length
// when there is no '.' or the only one is the first character.
int32_t compute_ext_offset(const char* name);

