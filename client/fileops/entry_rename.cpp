// Renaming and moving the entry under a panel's cursor through the panel's
// back end (see entry_ops.h).  Nothing the listing shows is replaced
// without a question; what the back end refuses is said with its words.
#include <cstdio>
#include <cstring>

#include "client/base/control_store.h"
#include "client/base/ui_hooks.h"
#include "client/vfs/typed_name.h"
#include "client/fileops/entry_ops.h"
#include "client/records/dirlist.h"
#include "platform/cp850.h"
#include "platform/vio.h"

// Whether the listing shows an entry of that name.
static bool listed(const DirList* l, const char* name)
{
    for (int32_t i = 0; l && i < l->count; i++)
        if (std::strcmp(l->entries[i].name, name) == 0)
            return true;
    return false;
}

EntryChange rename_cursor_entry(Vfs& side, char* stayed, std::size_t size)
{
    if (size)
        stayed[0] = 0;
    const FileEntry* e = cursor_entry(side.shown());
    if (!e || std::strcmp(e->name, "..") == 0 || std::strcmp(e->name, ".") == 0)
        return EntryChange::untouched;
    // The listing may be released by the commands below: the name is copied.
    char from[ENTRY_NAME_SIZE];
    std::snprintf(from, sizeof from, "%s", e->name);

    // A name the field would cut could be renamed to its first part by a
    // mere Enter: it is not offered.
    // The field shows the name as the panel does; typed text goes to the
    // back end in its own encoding (typed_name.h).
    char shown[ENTRY_NAME_SIZE * 3];
    cp850::display_copy(from, std::strlen(from), shown, sizeof shown);
    int width = screen_cols - 11 < FIELD_WIDTH_MAX ? screen_cols - 11 : FIELD_WIDTH_MAX;
    if ((int)std::strlen(shown) > width - 1) {
        control_message("[-]Namnet %s är för långt för inmatningsfältet (högst %d tecken)"_cp, shown,
                        width > 1 ? width - 1 : 0);
        return EntryChange::failed;
    }
    char answer[FIELD_WIDTH_MAX + 1];
    std::snprintf(answer, sizeof answer, "%.*s", FIELD_WIDTH_MAX, shown);
    if (ui_ask(answer, sizeof answer, 0, "%s", " Nytt namn (ett namn med / flyttar till en annan katalog) : "_cp) ==
            FIELD_ESC ||
        answer[0] == 0 || std::strcmp(answer, shown) == 0)
        return EntryChange::untouched;

    // "sub/" is the folder to move into: the entry keeps its name there.
    char typed[typed_name_room(FIELD_WIDTH_MAX)];
    if (!typed_name(side, answer, typed, sizeof typed)) {
        control_message("[-]Namnet %s är för långt"_cp, answer);
        return EntryChange::failed;
    }
    char to[sizeof typed + ENTRY_NAME_SIZE];
    std::size_t n = std::strlen(typed);
    std::snprintf(to, sizeof to, "%s%s", typed, typed[n - 1] == '/' ? from : "");
    bool here = std::strchr(to, '/') == nullptr;

    VfsResult r;
    if (here && listed(side.shown(), to)) {
        if (!ui_message(MB_WARN | MB_YESNO, "\n '%s' finns redan. \n Vill du ersätta den med '%s'? \n"_cp, to, from))
            return EntryChange::untouched;
        r = side.rename_replace(from, to);
    } else {
        r = side.rename(from, to);
    }
    if (r == VfsResult::lost)
        return EntryChange::failed;  // the session's end has said so already
    if (r != VfsResult::ok) {
        control_message("[-]Kan inte byta namn på %s till %s: %s"_cp, from, to, side.last_error());
        return EntryChange::failed;
    }
    if (here && size)
        std::snprintf(stayed, size, "%s", to);
    return EntryChange::done;
}
