// Directory records: FileEntry, DirList, the remote directory table of 256
// listings, the local list, the sort state of both sides, and the remote
// directory retrieval.
#pragma once
#include <cstdint>

enum { ENTRY_MARKED = 1, ENTRY_DIR = 2, ENTRY_LINK = 4, ENTRY_FILE = 8 };
enum { READ_CACHED = 1, READ_REFRESH = 2 };
enum { SORT_UNSORTED = 0, SORT_NAME = 1, SORT_EXT = 2, SORT_SIZE = 3, SORT_TIME = 4 };

enum {
    ENTRY_NAME_SIZE = 64,
    ENTRY_LINE_SIZE = 256,
    DIR_PATH_SIZE = 512,
    DIR_TABLE_SLOTS = 256,
};

struct FileEntry {
    int32_t number;
    char name[ENTRY_NAME_SIZE];
    int32_t ext_offset;
    char rights[11];
    uint64_t size;
    signed char day;
    signed char month;
    int year;            // from 1900 (remote) or 1980 (local)
    signed char hour;
    signed char minute;
    char line[ENTRY_LINE_SIZE];
    uint32_t flags;
};

struct DirList {
    char path[DIR_PATH_SIZE];
    int32_t count;
    FileEntry* entries;  // owned; from Allocate
    int32_t cursor;
    int32_t first_row;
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
// Releases every stored DirList; dir_count 0.  Each call counts in
// dir_table_generation, so a walk over a listing can tell that the list it
// holds was released under it.
void clear_dir_table();
extern uint32_t dir_table_generation;

// Whether any entry of the list (nullptr: none) is marked.
bool any_marked(const DirList* list);
// The entry under the cursor, or nullptr when the list is empty or nullptr.
const FileEntry* cursor_entry(const DirList* list);
// Whether the cursor entry has one of the flags.
bool cursor_is(const DirList* list, uint32_t flags);


int build_remote_filelist(int readtype);

// Storing a parsed listing (shared by both parsers).
// Counts lines: a character followed by CR or LF ends one.
unsigned count_listing_lines(const char* text);
// Takes the slot for dir_no (-1: a new slot, the table starting over when
// full; a new slot counts in dir_count at once), makes it current and gives
// it a fresh zero-filled entries array for lines + 1 entries (at first room
// for at most DIR_ENTRIES_FIRST_STEP + 1, told in *capacity), count 0.
DirList* prepare_dir_slot(int dir_no, unsigned lines, unsigned* capacity = nullptr);
// Makes room for one more entry (up to lines + 1 in all) in an entries
// array of *capacity entries.
void grow_dir_entries(DirList* list, unsigned lines, unsigned* capacity);
enum { DIR_ENTRIES_FIRST_STEP = 4096 };
// Finishes the entry at list->entries[list->count]: drops a nameless
// entry, "." and ".." at the root (root_len = length of the root path),
// else sets number and ext_offset and counts it.  Returns 1 when kept.
int finish_entry(DirList* list, FileEntry* e, const char* path, unsigned root_len);
// Offset of the extension in name: one past the last '.', or the length
// when there is no '.' or the only one is the first character.
int32_t compute_ext_offset(const char* name);

// Largest listing build_remote_filelist keeps (default 64 MiB); a longer
// one is cut there with a comment in the control window.  Tests lower it.
void set_listing_limit(int64_t bytes);
