// Tree deletes: the marked entries of a panel (or the one under the
// cursor), every folder among them with all it holds, on either back end.
// The scan (tree_walk.h) counts the tree first and one question names the
// numbers; then each folder is emptied bottom up (its files and links,
// then its subfolders in turn) and removed.  A link, to a folder or not,
// is removed as a link and never followed.  Q stops it; each failure is
// reported with the back end's words and the rest goes on.
#include <cstdio>

#include "client/base/control_store.h"
#include "client/base/screen_state.h"
#include "client/base/ui_hooks.h"
#include "client/fileops/batch_figures.h"
#include "client/fileops/file_ops.h"
#include "client/fileops/tree_walk.h"
#include "platform/clock.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"

namespace {

enum { STATUS_EVERY_MS = 200 };

struct TreeDelete {
    Vfs& side;
    uint32_t total;
    uint32_t done = 0;
    uint32_t failed = 0;
    uint32_t shown_at = 0;
    bool stop = false;  // Q, or the session lost

    // The progress in a status box now and then; Q typed meanwhile stops.
    bool go_on()
    {
        uint32_t now = ms_count();
        if (shown_at == 0 || now - shown_at >= STATUS_EVERY_MS) {
            shown_at = now ? now : 1;
            ui_status("\n   Raderar...   \n   %lu av %lu   \n"_cp, (unsigned long)done, (unsigned long)total);
        }
        if (kbd_take_key('Q') || kbd_take_key('q')) {
            control_message("[-]Raderingen avbröts"_cp);
            stop = true;
        }
        if (!side.connected())
            stop = true;
        return !stop;
    }

    void outcome(VfsResult r, const char* name)
    {
        if (r == VfsResult::ok) {
            done++;
            return;
        }
        failed++;
        if (r == VfsResult::lost)
            stop = true;
        else
            control_message("[-]Kan inte radera %s: %s"_cp, name, side.last_error());
    }

    void folder(const TreeFolder& f)
    {
        if (!go_on())
            return;
        VfsResult r = side.enter_folder(f.name.c_str());
        if (r != VfsResult::ok) {
            outcome(r, f.name.c_str());
            return;
        }
        for (int32_t index : f.files) {
            if (!go_on())
                break;
            outcome(side.remove_file(f.list.entries[index].name), f.list.entries[index].name);
        }
        for (const auto& sub : f.subs) {
            if (stop)
                break;
            folder(*sub);
        }
        r = side.leave_folder();
        if (r != VfsResult::ok) {
            if (r != VfsResult::lost)
                control_message("[-]Kan inte gå tillbaka från katalogen %s: %s"_cp, f.name.c_str(),
                                side.last_error());
            stop = true;
            return;
        }
        if (!stop)
            outcome(side.remove_dir(f.name.c_str()), f.name.c_str());
    }
};

}  // namespace

int delete_tree(Vfs& side)
{
    TreeScan scan;
    if (!scan_selection(side, TreeAim::remove, &scan) || scan.items.empty())
        return TREE_NOT_STARTED;
    redraw_screen(REFRESH_ALL);  // the scan's box goes
    if (!ui_message(MB_WARN | MB_YESNO, "    Radera %lu filer och %lu kataloger ?    "_cp, (unsigned long)scan.files,
                    (unsigned long)scan.folders))
        return TREE_NOT_STARTED;
    show_control_window();
    TreeDelete d{side, scan.files + scan.folders};
    for (const auto& item : scan.items) {
        if (d.stop || !d.go_on())
            break;
        if (item->folder)
            d.folder(*item->folder);
        else
            d.outcome(side.remove_file(item->entry.entry.name), item->entry.entry.name);
    }
    walk_home(side);
    if (d.failed)
        control_message("[-]%lu poster kunde inte raderas"_cp, (unsigned long)d.failed);
    return d.failed || d.stop ? -1 : 0;
}
