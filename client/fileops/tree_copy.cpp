// Tree transfers: the marked entries of a panel (or the one under the
// cursor), every folder among them as a whole, into the other panel's
// folder, on the one copy routine, so that they serve either direction and
// any two back ends.
//
// The scan (tree_walk.h) lists and counts the tree first; the batch's
// figures cover all of it.  Then, for each chosen entry in panel order: a
// file is copied as a batch's file is; a folder is made on the other side
// (one that is there already is used as it is), entered on both sides,
// its files copied in listing order, then its subfolders, depth first,
// and both sides leave it again.  S skips a file, Q (StopBatch of the side
// that moves the data) stops the batch; a chosen entry is unmarked once it
// is done, so what was not finished stays marked.  A lost connection ends
// the batch keeping every file finished or partial; a full local disk ends
// it with a comment, the partial file kept.  A folder that cannot be made
// or entered is reported and its files count as failed; the batch goes on.
#include <cstdio>
#include <cstring>

#include "client/base/control_store.h"
#include "client/fileops/batch_figures.h"
#include "client/fileops/copy.h"
#include "client/fileops/file_ops.h"
#include "client/fileops/transfer_stats.h"
#include "client/fileops/tree_walk.h"
#include "client/vfs/vfs_panels.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"

namespace {

struct TreeCopy {
    Vfs& from;
    Vfs& to;
    Vfs& mover;
    bool stop = false;  // Q, a lost session, a full disk or a folder not left
};

// Ends the batch when the last file says so: Q, a lost session, a full
// disk.  True when it goes on.
bool after_file(TreeCopy& c)
{
    if (!c.from.connected() || !c.to.connected()) {
        c.stop = true;
    } else if (copy_disk_full()) {
        control_message("[-]Disken är full; överföringen avbryts och den ofullständiga filen sparas"_cp);
        c.mover.counters().StopBatch = 1;
        c.stop = true;
    } else if (c.mover.counters().StopBatch) {
        c.stop = true;
    }
    return !c.stop;
}

// Q typed while no file moves (keys stay queued then) stops the batch too.
bool stop_typed(TreeCopy& c)
{
    if (kbd_take_key('Q') || kbd_take_key('q')) {
        c.mover.counters().StopBatch = 1;
        c.stop = true;
    }
    return c.stop;
}

// Makes (or takes) the folder name on the target side and enters it.
// False after a comment when it cannot be.
bool enter_target(TreeCopy& c, const char* name)
{
    VfsStat st;
    if (c.to.stat(name, &st) == VfsResult::ok && st.exists) {
        if (!st.dir || st.link) {
            control_message("[-]%s finns redan och är ingen katalog; katalogen hoppas över"_cp, name);
            return false;
        }
    } else {
        VfsResult made = c.to.make_dir(name);
        if (made == VfsResult::lost) {
            c.stop = true;
            return false;
        }
        if (made != VfsResult::ok) {
            char why[256];
            std::snprintf(why, sizeof why, "%s", c.to.last_error());
            // A remote side cannot tell in the middle of a walk whether the
            // folder is there already: then it is simply entered.
            control_message("[-]Katalogen %s skapas inte; finns den redan används den"_cp, name);
            if (c.to.enter_folder(name) == VfsResult::ok)
                return true;
            if (!c.to.connected())
                c.stop = true;
            else
                control_message("[-]Katalogen %s kan inte skapas: %s"_cp, name, why);
            return false;
        }
    }
    VfsResult r = c.to.enter_folder(name);
    if (r == VfsResult::ok)
        return true;
    if (r == VfsResult::lost)
        c.stop = true;
    else
        control_message("[-]Kan inte gå in i katalogen %s: %s"_cp, name, c.to.last_error());
    return false;
}

// Leaves the folder on a side (a lost session has left it already); a
// side that cannot go back ends the batch, since its place is no longer
// known.
void leave(TreeCopy& c, Vfs& side, const char* name)
{
    VfsResult r = side.leave_folder();
    if (r == VfsResult::ok)
        return;
    if (r != VfsResult::lost && !c.stop)
        control_message("[-]Kan inte gå tillbaka från katalogen %s: %s"_cp, name, side.last_error());
    c.stop = true;
}

// Counts the files of a folder that is not copied as failed.
void fail_folder(const TreeFolder& f)
{
    transfer_stats().FilesFailed += f.tree_files;
}

void copy_folder(TreeCopy& c, const TreeFolder& f)
{
    if (stop_typed(c))
        return;
    if (!enter_target(c, f.target.c_str())) {
        fail_folder(f);
        return;
    }
    VfsResult r = c.from.enter_folder(f.name.c_str());
    if (r != VfsResult::ok) {
        if (r == VfsResult::lost)
            c.stop = true;
        else
            control_message("[-]Katalogen %s kan inte läsas: %s"_cp, f.name.c_str(), c.from.last_error());
        fail_folder(f);
        leave(c, c.to, f.target.c_str());
        return;
    }
    for (int32_t index : f.files) {
        copy_counted(c.from, c.to, &f.list.entries[index]);
        if (!after_file(c))
            break;
    }
    for (const auto& sub : f.subs) {
        if (c.stop)
            break;
        copy_folder(c, *sub);
    }
    // Left whatever ended the loops, so both sides end where the panels are.
    leave(c, c.from, f.name.c_str());
    leave(c, c.to, f.target.c_str());
}

// Unmarks the chosen entry at index of list once it is done, when the list
// is still the one the scan read (a lost session releases it).
void unmark(Vfs& side, DirList* list, uint32_t generation, const TreeItem& item)
{
    if (side.shown() != list || generation != dir_table_generation || item.index >= list->count)
        return;
    FileEntry& e = list->entries[item.index];
    if (std::strcmp(e.name, item.entry.entry.name) == 0)
        e.flags &= ~(uint32_t)ENTRY_MARKED;
}

int copy_tree(Vfs& from, Vfs& to)
{
    Vfs& mover = moving_side(from, to);
    DirList* list = from.shown();
    const uint32_t generation = dir_table_generation;
    show_control_window();
    TreeScan scan;
    bool download = to.can(VFS_FILE_SIDE);
    if (!scan_selection(from, download ? TreeAim::to_file_side : TreeAim::to_remote, &scan) || scan.items.empty())
        return TREE_NOT_STARTED;
    begin_batch_figures(mover, scan.files, scan.bytes);
    copy_batch_begin();
    TreeCopy c{from, to, mover};
    for (const auto& item : scan.items) {
        if (c.stop || stop_typed(c))
            break;
        if (item->folder) {
            copy_folder(c, *item->folder);
        } else {
            copy_counted(from, to, &item->entry.entry);
            after_file(c);
        }
        if (!c.stop)
            unmark(from, list, generation, *item);
    }
    walk_home(from);
    walk_home(to);
    copy_batch_end();
    end_transfers(mover, false);
    return transfer_stats().FilesDone > 0 ? 0 : -1;
}

}  // namespace

int download_tree()
{
    return copy_tree(panel_remote(), panel_local());
}

int upload_tree()
{
    return copy_tree(panel_local(), panel_remote());
}
