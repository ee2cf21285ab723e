// The rename and permission commands as both panels give them: the file
// operation on the panel's back end, then the folder read again with the
// cursor where the user expects it (on the renamed entry when it stayed,
// else where it was).
#include <cstdio>
#include <cstring>

#include "client/fileops/entry_ops.h"
#include "client/records/dirlist.h"
#include "client/screens/backend_lacks.h"
#include "client/screens/panel_actions.h"
#include "client/screens/screens.h"
#include "client/vfs/vfs_panels.h"

// The cursor on the entry named name, else at index (within the list),
// with the panel's top row kept where it can be.
static void place_cursor(DirList* l, const char* name, int32_t index, int32_t first_row)
{
    if (!l || l->count == 0)
        return;
    int32_t at = index < l->count ? index : l->count - 1;
    for (int32_t i = 0; i < l->count; i++)
        if (std::strcmp(l->entries[i].name, name) == 0) {
            at = i;
            break;
        }
    l->cursor = at > 0 ? at : 0;
    l->first_row = first_row;
    keep_cursor_on_page(l);
}

// Reads side's folder again and puts the cursor on name (or at index).
// moved: an entry went into another folder, whose stored listing no
// longer says what it holds, so the remote listings stored are dropped
// and each folder is read anew when it is next shown.
static void read_again(Vfs& side, const char* name, int32_t index, int32_t first_row, bool moved)
{
    if (&side == &panel_local()) {
        build_local_filelist(nullptr);
    } else if (side.connected()) {
        if (moved)
            clear_dir_table();
        side.list(READ_REFRESH);
    } else {
        return;
    }
    place_cursor(side.shown(), name, index, first_row);
}

// Where the cursor stands before a command: its entry's name, its row.
struct CursorPlace {
    char name[ENTRY_NAME_SIZE];
    int32_t index, first_row;
};

static CursorPlace cursor_place(Vfs& side)
{
    CursorPlace p{};
    DirList* l = side.shown();
    const FileEntry* e = cursor_entry(l);
    if (e)
        std::snprintf(p.name, sizeof p.name, "%s", e->name);
    if (l) {
        p.index = l->cursor;
        p.first_row = l->first_row;
    }
    return p;
}

void rename_command(Vfs& side)
{
    CursorPlace p = cursor_place(side);
    char stayed[ENTRY_NAME_SIZE];
    EntryChange c = rename_cursor_entry(side, stayed, sizeof stayed);
    if (c == EntryChange::untouched)
        return;
    // Moved elsewhere: no entry has the old name now, so the cursor keeps its row.
    bool moved = c == EntryChange::done && stayed[0] == 0;
    read_again(side, c == EntryChange::done ? stayed : p.name, p.index, p.first_row, moved);
}

void mode_command(Vfs& side)
{
    if (!side.can(VFS_PERMISSIONS)) {
        backend_lacks(side, LACKS_PERMISSIONS);
        return;
    }
    CursorPlace p = cursor_place(side);
    if (set_entries_mode(side) != EntryChange::untouched)
        read_again(side, p.name, p.index, p.first_row, false);
}
