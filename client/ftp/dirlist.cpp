// Directory records: the remote directory table (a cache of up to 256
// listings), the local list, the sort state of both sides, and the steps
// both listing parsers share to store a parsed listing in the table.
#include "client/ftp/dirlist.h"

#include <cstring>

#include "platform/memory.h"

DirList* dir_table[DIR_TABLE_SLOTS];
int dir_count = 0;
int current_dir = 0;

DirList local_list;
int local_drive = 3;

int remote_sort_mode = SORT_UNSORTED, remote_direction = 1;
int local_sort_mode = SORT_NAME, local_direction = 1;

DirList* current_remote_list()
{
    if (current_dir < 0 || current_dir >= DIR_TABLE_SLOTS || current_dir >= dir_count)
        return nullptr;
    return dir_table[current_dir];
}

// Releases one DirList and its entries.
static void release_list(DirList* list)
{
    if (!list)
        return;
    DeAllocate(list->entries);
    DeAllocate(list);
}

uint32_t dir_table_generation = 0;

void clear_dir_table()
{
    dir_table_generation++;
    for (int i = 0; i < DIR_TABLE_SLOTS; i++) {
        release_list(dir_table[i]);
        dir_table[i] = nullptr;
    }
    dir_count = 0;
    current_dir = 0;
}

static bool is_line_end(char c) { return c == '\r' || c == '\n'; }

unsigned count_listing_lines(const char* text)
{
    unsigned lines = 0;
    const char* p = text;
    while (*p) {
        if (is_line_end(p[1])) {
            lines++;
            p++;
            while (is_line_end(*p))
                p++;
        } else {
            p++;
        }
    }
    return lines;
}

DirList* prepare_dir_slot(int dir_no, unsigned lines, unsigned* capacity)
{
    DirList* list = nullptr;
    if (dir_no >= 0 && dir_no < dir_count && dir_table[dir_no]) {
        // Re-reading a known directory: same slot, fresh entries.
        current_dir = dir_no;
        list = dir_table[dir_no];
        DeAllocate(list->entries);
        list->entries = nullptr;
    } else {
        if (dir_count >= DIR_TABLE_SLOTS)
            clear_dir_table();  // the table starts over with this directory
        list = (DirList*)Allocate(sizeof(DirList));
        dir_table[dir_count] = list;
        current_dir = dir_count;
        dir_count++;
    }
    // Room for every line is reserved only up to a first step; a parser
    // grows the array as entries are accepted, so a listing of millions of
    // short junk lines never asks for gigabytes up front.
    unsigned first = DIR_ENTRIES_FIRST_STEP;
    unsigned room = (lines < first ? lines : first) + 1;
    list->entries = (FileEntry*)Allocate((std::size_t)room * sizeof(FileEntry));
    if (capacity)
        *capacity = room;
    list->count = 0;
    list->cursor = 0;
    list->first_row = 0;
    return list;
}

int32_t compute_ext_offset(const char* name)
{
    int32_t len = (int32_t)std::strlen(name);
    const char* dot = std::strrchr(name, '.');
    if (!dot || dot == name)
        return len;
    return (int32_t)(dot - name) + 1;
}

int finish_entry(DirList* list, FileEntry* e, const char* path, unsigned root_len)
{
    // A nameless entry can be neither entered nor fetched.
    if (e->name[0] == 0)
        return 0;
    if (std::strcmp(e->name, ".") == 0)
        return 0;
    if (std::strcmp(e->name, "..") == 0 && std::strlen(path) == root_len)
        return 0;
    e->number = list->count;
    e->ext_offset = compute_ext_offset(e->name);
    list->count++;
    return 1;
}

void grow_dir_entries(DirList* list, unsigned lines, unsigned* capacity)
{
    if ((unsigned)list->count + 1 < *capacity || *capacity >= lines + 1)
        return;
    unsigned room = *capacity * 2 < lines + 1 ? *capacity * 2 : lines + 1;
    FileEntry* bigger = (FileEntry*)Allocate((std::size_t)room * sizeof(FileEntry));
    std::memcpy(bigger, list->entries, (std::size_t)list->count * sizeof(FileEntry));
    DeAllocate(list->entries);
    list->entries = bigger;
    *capacity = room;
}

bool any_marked(const DirList* l)
{
    for (int32_t i = 0; l && i < l->count; i++)
        if (l->entries[i].flags & ENTRY_MARKED)
            return true;
    return false;
}

const FileEntry* cursor_entry(const DirList* l)
{
    if (!l || l->cursor < 0 || l->cursor >= l->count)
        return nullptr;
    return &l->entries[l->cursor];
}

bool cursor_is(const DirList* l, uint32_t flags)
{
    const FileEntry* e = cursor_entry(l);
    return e && (e->flags & flags);
}
