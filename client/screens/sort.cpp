// Sorting and marking of the panel lists: the weighted entry comparison,
// the sorts of the remote and the local list with their own sort state, the
// wildcard filter, the cursor and mark queries the key handlers share and
// the five marking commands.  Refresh requests are the callers' business.
#include <algorithm>
#include <cstring>

#include "client/records/dirlist.h"
#include "client/screens/screens.h"
#include "client/ui/dialogs.h"
#include "client/ui/editfield.h"
#include "platform/cp850.h"
#include "platform/memory.h"
#include "platform/vio.h"
#include "settings/keys.h"

// -1, 0 or 1 as a is smaller than, equal to or larger than b.  Compared,
// never subtracted: a listing can give fields at the ends of their range.
template <typename T> static int order(T a, T b)
{
    return (a > b) - (a < b);
}

// Unsigned byte comparison, as strcmp defines it.
static int text_sign(const char* a, const char* b)
{
    int c = strcmp(a, b);
    return order(c, 0);
}

static const char* extension(const FileEntry* e)
{
    size_t n = strnlen(e->name, ENTRY_NAME_SIZE - 1);
    if (e->ext_offset < 0 || (size_t)e->ext_offset > n)
        return e->name + n;
    return e->name + e->ext_offset;
}

int compare_entries(const FileEntry* a, const FileEntry* b, int mode, int direction)
{
    if (mode == SORT_UNSORTED)
        return order(a->number, b->number);

    // Weights of name, extension, size and time per mode.
    static const int weights[5][4] = {
        {0, 0, 0, 0}, {100, 10, 0, 0}, {10, 100, 0, 0}, {10, 0, -100, 0}, {10, 0, 0, 100},
    };
    const int* w = (mode >= 1 && mode <= 4) ? weights[mode] : weights[0];

    bool adir = (a->flags & ENTRY_DIR) != 0, bdir = (b->flags & ENTRY_DIR) != 0;
    int dir = adir == bdir ? 0 : (adir ? 1 : -1);
    // A term with no weight in this mode is not worked out: sorting
    // compares the same entries many times over.
    int name = text_sign(a->name, b->name);
    int ext = w[1] ? text_sign(extension(a), extension(b)) : 0;
    int size = !w[2] || adir ? 0 : order(a->size, b->size);
    int when = 0;
    if (w[3]) {
        // The first field that differs decides.
        int s = 10000 * order(a->year, b->year) + 1000 * order(a->month, b->month) + 100 * order(a->day, b->day) +
                10 * order(a->hour, b->hour) + order(a->minute, b->minute);
        when = order(s, 0);
    }
    return direction * (w[0] * name + w[1] * ext + w[2] * size + w[3] * when) - 1000 * dir;
}

// Sorts a list in place with a sort state; the cursor goes to the top.
static void sort_list(DirList* l, int mode, int direction)
{
    if (!l || l->count <= 0 || !l->entries)
        return;
    std::stable_sort(l->entries, l->entries + l->count, [mode, direction](const FileEntry& a, const FileEntry& b) {
        return compare_entries(&a, &b, mode, direction) < 0;
    });
    l->cursor = 0;
    l->first_row = 0;
}

void sort_remote_list()
{
    sort_list(current_remote_list(), remote_sort_mode, remote_direction);
}

void sort_local_list()
{
    sort_list(&local_list, local_sort_mode, local_direction);
}

// A '*' stands for one or more characters, '?' for exactly one; "*" alone
// matches every name.  Matched by backtracking to the last '*' only, so a
// filter with many stars cannot take exponential time.
int match_filter(const char* filter, const char* name)
{
    if (strcmp(filter, "*") == 0)
        return 1;
    const char* f = filter;
    const char* n = name;
    const char* star_f = nullptr; // filter after the last '*'
    const char* star_n = nullptr; // where that '*''s optional part ends now
    while (*n) {
        if (*f == '*') {
            // "*" as the whole rest matches anything, so a star followed
            // by a last star needs just its own character.
            if (strcmp(f + 1, "*") == 0)
                return 1;
            // The star's one required character, then any number more.
            f++;
            n++;
            star_f = f;
            star_n = n;
            continue;
        }
        if (*f && (*f == '?' || *f == *n)) {
            f++;
            n++;
            continue;
        }
        if (!star_f)
            return 0;
        star_n++;
        n = star_n;
        f = star_f;
    }
    return *f == 0;
}

void mark_select(DirList* l)
{
    if (!l || l->count <= 0)
        return;
    l->cursor = std::clamp(l->cursor, 0, l->count - 1);
    FileEntry* e = &l->entries[l->cursor];
    if (e->flags & ENTRY_FILE)
        e->flags ^= ENTRY_MARKED;
    l->cursor = std::min(l->cursor + 1, l->count - 1);
    l->first_row = std::max(l->first_row, std::min(l->first_row + 1, l->cursor - panel_page()));
}

void mark_select_all(DirList* l)
{
    if (!l)
        return;
    for (int32_t i = 0; i < l->count; i++)
        if (l->entries[i].flags & ENTRY_FILE)
            l->entries[i].flags |= ENTRY_MARKED;
}

void mark_deselect_all(DirList* l)
{
    if (!l)
        return;
    for (int32_t i = 0; i < l->count; i++)
        l->entries[i].flags &= ~(uint32_t)ENTRY_MARKED;
}

// The filter is typed in CP850, so it is matched against the name as shown.
static int entry_matches(const char* filter, const FileEntry* e)
{
    char shown[ENTRY_NAME_SIZE * 2];
    cp850::display_copy(e->name, strnlen(e->name, ENTRY_NAME_SIZE - 1), shown, sizeof shown);
    return match_filter(filter, shown);
}

// Asks for a filter (proposed "*").  Returns the typed filter in a block
// from Allocate (the caller releases it) on Enter, nullptr on Esc.
static char* ask_filter()
{
    // The entry field needs screen_cols - 11 bytes.
    size_t size = screen_cols > 64 ? (size_t)screen_cols : 64;
    char* buf = (char*)Allocate(size);
    buf[0] = '*';
    if (AskString(" Ange filter : ", buf, 0) != FIELD_ENTER) {
        DeAllocate(buf);
        return nullptr;
    }
    buf[size - 1] = 0;
    return buf;
}

// Sets (on) or clears the mark of every entry that the typed filter names:
// regular files when marking, marked entries when clearing.
static void mark_by_filter(DirList* l, bool on)
{
    if (!l)
        return;
    char* filter = ask_filter();
    if (!filter)
        return;
    for (int32_t i = 0; i < l->count; i++) {
        FileEntry* e = &l->entries[i];
        if (on && (e->flags & ENTRY_FILE) && entry_matches(filter, e))
            e->flags |= ENTRY_MARKED;
        else if (!on && (e->flags & ENTRY_MARKED) && entry_matches(filter, e))
            e->flags &= ~(uint32_t)ENTRY_MARKED;
    }
    DeAllocate(filter);
}

void mark_select_by_filter(DirList* l)
{
    mark_by_filter(l, true);
}

void mark_deselect_by_filter(DirList* l)
{
    mark_by_filter(l, false);
}

void sort_action(int action, int* mode, int* direction)
{
    switch (action) {
    case ACT_SORT_NAME: *mode = SORT_NAME; break;
    case ACT_SORT_EXT: *mode = SORT_EXT; break;
    case ACT_SORT_TIME: *mode = SORT_TIME; break;
    case ACT_SORT_SIZE: *mode = SORT_SIZE; break;
    case ACT_SORT_UNSORT: *mode = SORT_UNSORTED; break;
    default: *direction = -*direction; break;
    }
}
