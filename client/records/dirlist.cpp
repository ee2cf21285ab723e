// Directory records: the remote directory table (a cache of up to 256
// listings, kept under a memory bound), the local list, the sort state of
// both sides, the text the entries' names and lines live in, and the steps
// both listing parsers share to store a parsed listing in the table.
#include "client/records/dirlist.h"

#include <cstring>

#include "client/base/debug_log.h"
#include "platform/memory.h"

DirList* dir_table[DIR_TABLE_SLOTS];
int dir_count = 0;
int current_dir = 0;

DirList local_list;
int local_drive = 3;

int remote_sort_mode = SORT_UNSORTED, remote_direction = 1;
int local_sort_mode = SORT_NAME, local_direction = 1;

uint32_t dir_table_generation = 0;

// A block of a list's text.  Blocks never move or grow, so the entries can
// point into them; a list that needs more text takes another block.
struct DirTextBlock {
    DirTextBlock* older;
    std::size_t size;  // bytes after the header
    std::size_t used;
};

enum : std::size_t {
    TEXT_FIRST_BLOCK = 4096 - sizeof(DirTextBlock),
    TEXT_LARGEST_BLOCK = 1u << 20,
    DIR_CACHE_DEFAULT_LIMIT = 256u << 20,
};

static std::size_t cache_limit = DIR_CACHE_DEFAULT_LIMIT;
static uint64_t show_clock = 0;

static char* block_bytes(DirTextBlock* b)
{
    return reinterpret_cast<char*>(b + 1);
}

static DirTextBlock* new_text_block(DirList* list, std::size_t size)
{
    DirTextBlock* b = (DirTextBlock*)Allocate(sizeof(DirTextBlock) + size);
    b->older = list->text;
    b->size = size;
    b->used = 0;
    list->text = b;
    return b;
}

const char* dir_text_copy(DirList* list, const char* bytes, std::size_t len)
{
    std::size_t need = len + 1;
    DirTextBlock* b = list->text;
    if (!b || b->size - b->used < need) {
        // Each block twice the last, up to a bound: few blocks for a large
        // list, little unused room for a small one.
        std::size_t size = b ? b->size * 2 : TEXT_FIRST_BLOCK;
        if (size > TEXT_LARGEST_BLOCK)
            size = TEXT_LARGEST_BLOCK;
        if (size < need)
            size = need;
        b = new_text_block(list, size);
    }
    char* p = block_bytes(b) + b->used;
    if (len)
        std::memcpy(p, bytes, len);
    p[len] = 0;
    b->used += need;
    return p;
}

void set_entry_name(DirList* list, FileEntry* e, const char* name, std::size_t len)
{
    if (len > ENTRY_NAME_SIZE - 1)
        len = ENTRY_NAME_SIZE - 1;
    e->name = dir_text_copy(list, name, len);
}

void set_entry_line(DirList* list, FileEntry* e, const char* line, std::size_t len)
{
    if (len > ENTRY_LINE_SIZE - 1)
        len = ENTRY_LINE_SIZE - 1;
    e->line = dir_text_copy(list, line, len);
    e->line_len = (uint8_t)len;
}

void own_entry(OwnedEntry* out, const FileEntry* e)
{
    std::memcpy(&out->entry, e, sizeof *e);
    std::size_t n = e->name ? strnlen(e->name, ENTRY_NAME_SIZE - 1) : 0;
    if (n)
        std::memcpy(out->name, e->name, n);
    out->name[n] = 0;
    n = e->line ? e->line_len : 0;
    if (n)
        std::memcpy(out->line, e->line, n);
    out->line[n] = 0;
    out->entry.name = out->name;
    out->entry.line = out->line;
    out->entry.line_len = (uint8_t)n;
}

void dir_list_release(DirList* list)
{
    DeAllocate(list->entries);
    list->entries = nullptr;
    list->room = 0;
    list->count = 0;
    while (DirTextBlock* b = list->text) {
        list->text = b->older;
        DeAllocate(b);
    }
}

void dir_list_reset(DirList* list, std::size_t room, std::size_t text_bytes)
{
    dir_list_release(list);
    list->entries = (FileEntry*)Allocate(room * sizeof(FileEntry));
    list->room = (int32_t)room;
    if (text_bytes)
        new_text_block(list, text_bytes);
    list->cursor = 0;
    list->first_row = 0;
}

std::size_t dir_list_memory(const DirList* list)
{
    if (!list)
        return 0;
    std::size_t bytes = sizeof(DirList) + (std::size_t)list->room * sizeof(FileEntry);
    for (const DirTextBlock* b = list->text; b; b = b->older)
        bytes += sizeof(DirTextBlock) + b->size;
    return bytes;
}

std::size_t dir_cache_memory()
{
    std::size_t bytes = 0;
    for (int i = 0; i < dir_count && i < DIR_TABLE_SLOTS; i++)
        bytes += dir_list_memory(dir_table[i]);
    return bytes;
}

void set_dir_cache_limit(std::size_t bytes)
{
    cache_limit = bytes ? bytes : DIR_CACHE_DEFAULT_LIMIT;
}

std::size_t dir_cache_limit()
{
    return cache_limit;
}

DirList* current_remote_list()
{
    if (current_dir < 0 || current_dir >= DIR_TABLE_SLOTS || current_dir >= dir_count)
        return nullptr;
    return dir_table[current_dir];
}

void show_dir_slot(int slot)
{
    if (slot < 0 || slot >= DIR_TABLE_SLOTS)
        return;
    current_dir = slot;
    if (dir_table[slot])
        dir_table[slot]->last_shown = ++show_clock;
}

// Releases one DirList and its entries.
static void release_list(DirList* list)
{
    if (!list)
        return;
    dir_list_release(list);
    DeAllocate(list);
}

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

// Drops the least recently shown listings other than the current one until
// the stored listings and coming more bytes fit under the bound.
static void make_room_in_cache(std::size_t coming)
{
    std::size_t total = dir_cache_memory();
    while (total + coming > cache_limit) {
        int oldest = -1;
        for (int i = 0; i < dir_count; i++)
            if (i != current_dir && dir_table[i] &&
                (oldest < 0 || dir_table[i]->last_shown < dir_table[oldest]->last_shown))
                oldest = i;
        if (oldest < 0)
            return;
        debug_log("directory cache full: dropping %s\n", dir_table[oldest]->path);
        total -= dir_list_memory(dir_table[oldest]);
        release_list(dir_table[oldest]);
        dir_table[oldest] = nullptr;
        dir_table_generation++;
    }
}

static bool is_line_end(char c) { return c == '\r' || c == '\n'; }

unsigned count_listing_lines(const char* text, std::size_t len)
{
    unsigned lines = 0;
    std::size_t i = 0;
    while (i < len) {
        if (i + 1 < len && is_line_end(text[i + 1])) {
            lines++;
            i++;
            while (i < len && is_line_end(text[i]))
                i++;
        } else {
            i++;
        }
    }
    return lines;
}

DirList* prepare_dir_slot(int dir_no, unsigned entries, std::size_t text_bytes)
{
    DirList* list = nullptr;
    if (dir_no >= 0 && dir_no < dir_count && dir_table[dir_no]) {
        // Re-reading a known directory: same slot, fresh entries.
        list = dir_table[dir_no];
        dir_list_release(list);
        show_dir_slot(dir_no);
    } else {
        if (dir_count >= DIR_TABLE_SLOTS)
            clear_dir_table();  // the table starts over with this directory
        list = (DirList*)Allocate(sizeof(DirList));
        dir_table[dir_count] = list;
        show_dir_slot(dir_count);
        dir_count++;
    }
    std::size_t room = (std::size_t)entries + 1;
    make_room_in_cache(room * sizeof(FileEntry) + (text_bytes ? sizeof(DirTextBlock) + text_bytes : 0));
    dir_list_reset(list, room, text_bytes);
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

bool entry_name_kept(const char* name, std::size_t len, const char* path, unsigned root_len)
{
    // A nameless entry can be neither entered nor fetched, nor can one
    // whose name holds a NUL: no command can carry that name.
    if (len == 0 || std::memchr(name, 0, len))
        return false;
    if (len == 1 && name[0] == '.')
        return false;
    if (len == 2 && name[0] == '.' && name[1] == '.' && std::strlen(path) == root_len)
        return false;
    return true;
}

void finish_entry(DirList* list, FileEntry* e)
{
    e->number = list->count;
    e->ext_offset = compute_ext_offset(e->name);
    list->count++;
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
