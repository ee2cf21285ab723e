// Comparing the two panels' folders: every mark is cleared, then each side
// marks its files that the other folder lacks, whose size differs from the
// other's, or whose date and time (to the minute the listings give) is
// later than the other's, and its folders that the other lacks.  A name
// matches the same name on the other side; a folder and a file of one name
// do not match.  Entries that are neither files nor folders (a remote link
// listed as one) and ".." take no part.  Remote entries count their years
// from 1900, local ones from 1980: both are made whole years first.
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

#include "client/fileops/file_ops.h"
#include "client/vfs/vfs_panels.h"

namespace {

// The date and time as one number that orders them, 0 when unknown.
int64_t stamp(const FileEntry& e, int base_year)
{
    if (e.month < 1 || e.month > 12 || e.day < 1)
        return 0;
    int64_t year = (int64_t)e.year + base_year;
    return ((((year * 100 + e.month) * 100 + e.day) * 100 + e.hour) * 100) + e.minute;
}

bool takes_part(const FileEntry& e)
{
    return (e.flags & (ENTRY_FILE | ENTRY_DIR)) && std::strcmp(e.name, "..") != 0;
}

// Marks the entries of a that b lacks or that differ from b's as above;
// the number marked.
int mark_side(DirList* a, int a_base, const DirList* b, int b_base)
{
    std::unordered_map<std::string, const FileEntry*> other;
    for (int32_t i = 0; b && i < b->count; i++)
        if (takes_part(b->entries[i]))
            other.emplace(b->entries[i].name, &b->entries[i]);
    int marked = 0;
    for (int32_t i = 0; a && i < a->count; i++) {
        FileEntry& e = a->entries[i];
        if (!takes_part(e))
            continue;
        auto found = other.find(e.name);
        const FileEntry* o = found == other.end() ? nullptr : found->second;
        bool dir = (e.flags & ENTRY_DIR) != 0;
        bool same_kind = o && ((o->flags & ENTRY_DIR) != 0) == dir;
        bool mark;
        if (dir) {
            mark = !same_kind;
        } else {
            int64_t mine = stamp(e, a_base), theirs = same_kind ? stamp(*o, b_base) : 0;
            mark = !same_kind || e.size != o->size || (mine && theirs && mine > theirs);
        }
        if (mark) {
            e.flags |= ENTRY_MARKED;
            marked++;
        }
    }
    return marked;
}

void unmark_all(DirList* l)
{
    for (int32_t i = 0; l && i < l->count; i++)
        l->entries[i].flags &= ~(uint32_t)ENTRY_MARKED;
}

// The year entries of the side count from.
int base_year(const Vfs& side)
{
    return side.can(VFS_FILE_SIDE) ? 1980 : 1900;
}

}  // namespace

void compare_lists(DirList* a, int a_base, DirList* b, int b_base, int* a_marked, int* b_marked)
{
    unmark_all(a);
    unmark_all(b);
    *a_marked = mark_side(a, a_base, b, b_base);
    *b_marked = mark_side(b, b_base, a, a_base);
}

int compare_panels(int* remote_marked, int* local_marked)
{
    *remote_marked = *local_marked = 0;
    Vfs& remote = panel_remote();
    Vfs& local = panel_local();
    DirList* r = remote.connected() ? remote.shown() : nullptr;
    DirList* l = local.shown();
    if (!r || !l)
        return -1;
    compare_lists(r, base_year(remote), l, base_year(local), remote_marked, local_marked);
    return 0;
}
