// Setting the permissions of entries through a panel's back end (see
// entry_ops.h): the mode proposed from what is known of the first entry,
// checked as octal digits, then set on each entry in turn.
#include <cstdio>
#include <cstring>

#include "client/base/control_store.h"
#include "client/base/ui_hooks.h"
#include "client/fileops/batch.h"
#include "client/fileops/entry_ops.h"
#include "client/records/dirlist.h"
#include "platform/cp850.h"

int mode_from_rights(const char* rights)
{
    if (strnlen(rights, 10) < 10)
        return -1;
    // Each triple: read, write, then execute, where s and t also carry the
    // set-user-id, set-group-id or sticky bit (S and T without execute).
    static const unsigned special[3] = {04000, 02000, 01000};
    unsigned mode = 0;
    for (int t = 0; t < 3; t++) {
        const char* p = rights + 1 + 3 * t;
        unsigned shift = 3u * (2u - (unsigned)t);
        const char with_x = t == 2 ? 't' : 's', without_x = t == 2 ? 'T' : 'S';
        if (p[0] == 'r')
            mode |= 4u << shift;
        else if (p[0] != '-')
            return -1;
        if (p[1] == 'w')
            mode |= 2u << shift;
        else if (p[1] != '-')
            return -1;
        if (p[2] == 'x' || p[2] == with_x)
            mode |= 1u << shift;
        if (p[2] == with_x || p[2] == without_x)
            mode |= special[t];
        else if (p[2] != 'x' && p[2] != '-')
            return -1;
    }
    return (int)mode;
}

int parse_mode(const char* text)
{
    std::size_t n = std::strlen(text);
    if (n < 1 || n > 4)
        return -1;
    int mode = 0;
    for (std::size_t i = 0; i < n; i++) {
        if (text[i] < '0' || text[i] > '7')
            return -1;
        mode = mode * 8 + (text[i] - '0');
    }
    return mode;
}

namespace {

struct ModeRun {
    Vfs* side;
    unsigned mode;
};

// Sets the mode on one entry; 0 when it was set.
int set_one(const FileEntry* e, void* context)
{
    ModeRun* run = (ModeRun*)context;
    VfsResult r = run->side->set_mode(e->name, run->mode);
    if (r == VfsResult::ok)
        return 0;
    if (r != VfsResult::lost)
        control_message("[-]Rättigheterna för %s ändrades inte: %s"_cp, e->name, run->side->last_error());
    return -1;
}

// The entry the field's proposal comes from: the first marked one, else
// the cursor entry (never "..").
const FileEntry* first_entry(const DirList* l, bool marked)
{
    if (marked) {
        for (int32_t i = 0; i < l->count; i++)
            if (l->entries[i].flags & ENTRY_MARKED)
                return &l->entries[i];
        return nullptr;
    }
    const FileEntry* e = cursor_entry(l);
    return e && std::strcmp(e->name, "..") != 0 ? e : nullptr;
}

} // namespace

EntryChange set_entries_mode(Vfs& side)
{
    DirList* l = side.shown();
    bool marked = any_marked(l);
    const FileEntry* first = l ? first_entry(l, marked) : nullptr;
    if (!first)
        return EntryChange::untouched;
    // A copy: the entry must outlive whatever the commands below release.
    OwnedEntry own;
    own_entry(&own, first);
    int proposed = mode_from_rights(own.entry.rights);
    VfsStat st;
    if (side.stat(own.name, &st) == VfsResult::ok && st.exists && st.mode >= 0)
        proposed = st.mode;

    char answer[FIELD_WIDTH_MAX + 1] = "";
    if (proposed >= 0)
        std::snprintf(answer, sizeof answer, "%03o", (unsigned)proposed);
    if (ui_ask(answer, sizeof answer, 0, "%s", " Nya rättigheter, oktalt (t.ex. 644) : "_cp) == FIELD_ESC ||
        answer[0] == 0)
        return EntryChange::untouched;
    int mode = parse_mode(answer);
    if (mode < 0) {
        control_message("[-]Felaktiga rättigheter '%s': ange 1-4 oktala siffror, t.ex. 644"_cp, answer);
        return EntryChange::failed;
    }

    ModeRun run{&side, (unsigned)mode};
    if (!marked)
        return set_one(&own.entry, &run) == 0 ? EntryChange::done : EntryChange::failed;
    // Marks stay: the caller's re-read replaces the list.
    BatchResult b = batch_walk(side, side.shown(), 0, set_one, &run);
    return b.done == b.tried && !b.lost ? EntryChange::done : EntryChange::failed;
}
