// The scan of a tree and the rules of a walk (see tree_walk.h).
#include "client/fileops/tree_walk.h"

#include <cstdio>
#include <cstring>

#include "client/base/control_store.h"
#include "client/base/ui_hooks.h"
#include "client/fileops/copy.h"
#include "client/fileops/file_ops.h"
#include "platform/clock.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"

namespace {

enum { KEY_CANCEL_ESC = 27, KEY_CANCEL_BREAK = 3, STATUS_EVERY_MS = 100 };

// A name as a comment may show it: CR and LF (which a comment line cannot
// hold) as '?'.
std::string shown(const char* name)
{
    std::string s(name);
    for (char& c : s)
        if (c == '\r' || c == '\n')
            c = '?';
    return s;
}

bool is_dot_name(const char* name)
{
    return name[0] == 0 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

bool real_folder(const FileEntry& e)
{
    return (e.flags & ENTRY_DIR) && !(e.flags & ENTRY_LINK);
}

struct Scanner {
    Vfs& side;
    TreeAim aim;
    bool remote_side;  // a delete on a remote side
    TreeScan& scan;
    uint32_t shown_at = 0;

    std::string target(const char* name) { return tree_target_name(aim, remote_side, name); }

    // The counts in the status box; Esc or Ctrl-C typed meanwhile ends the
    // scan (other keys stay queued).  False when the scan ends.
    bool go_on()
    {
        uint32_t now = ms_count();
        if (shown_at == 0 || now - shown_at >= STATUS_EVERY_MS) {
            shown_at = now ? now : 1;
            ui_status("\n   Läser katalogträdet...   \n   %lu filer, %lu kataloger, %llu bytes   \n"_cp,
                      (unsigned long)scan.files, (unsigned long)scan.folders, (unsigned long long)scan.bytes);
        }
        if (kbd_take_key(KEY_CANCEL_ESC) || kbd_take_key(KEY_CANCEL_BREAK))
            scan.cancelled = true;
        if (!side.connected())
            scan.lost = true;
        return !scan.cancelled && !scan.lost;
    }

    // Whether an entry that is no real folder is taken (as a file; a
    // delete takes all), saying why not.
    bool takes(const FileEntry& e)
    {
        if (aim == TreeAim::remove)
            return true;
        const char* why = nullptr;
        if ((e.flags & ENTRY_LINK) && (e.flags & ENTRY_DIR))
            why = "[-]%s är en länk till en katalog och följs inte"_cp;
        else if (e.flags & ENTRY_FILE)
            return true;
        else if (e.flags & ENTRY_LINK)
            why = "[-]%s är en länk som inte leder till någon fil och hoppas över"_cp;
        else
            why = "[-]%s är ingen vanlig fil och hoppas över"_cp;
        control_message(why, shown(e.name).c_str());
        return false;
    }

    // Scans the folder name of the working folder into f at depth (the
    // chosen folder is 1).  False when the scan ends.
    bool folder(const char* name, int depth, TreeFolder* f)
    {
        f->name = name;
        if (depth > TREE_MAX_DEPTH) {
            control_message("[-]Katalogen %s ligger djupare än %d nivåer och hoppas över"_cp, shown(name).c_str(),
                            TREE_MAX_DEPTH);
            return true;
        }
        VfsResult r = side.enter_folder(name);
        if (r == VfsResult::lost) {
            scan.lost = true;
            return false;
        }
        if (r != VfsResult::ok) {
            control_message("[-]Katalogen %s kan inte läsas: %s"_cp, shown(name).c_str(), side.last_error());
            return true;
        }
        r = side.list_folder(&f->list);
        bool going = true;
        if (r == VfsResult::lost) {
            scan.lost = true;
            going = false;
        } else if (r != VfsResult::ok) {
            control_message("[-]Katalogen %s kan inte läsas: %s"_cp, shown(name).c_str(), side.last_error());
        } else {
            f->read = true;
            scan.folders++;
            going = entries(depth, f);
        }
        if (side.leave_folder() != VfsResult::ok && !scan.lost) {
            control_message("[-]Kan inte gå tillbaka från katalogen %s: %s"_cp, shown(name).c_str(),
                            side.last_error());
            scan.lost = true;
            going = false;
        }
        return going;
    }

    // The entries of f's listing: its files in listing order, then its
    // subfolders, depth first.
    bool entries(int depth, TreeFolder* f)
    {
        for (int32_t i = 0; i < f->list.count; i++) {
            const FileEntry& e = f->list.entries[i];
            if (real_folder(e) || !takes(e) || target(e.name).empty())
                continue;
            f->files.push_back(i);
            f->tree_files++;
            f->tree_bytes += e.size;
            scan.files++;
            scan.bytes += e.size;
        }
        for (int32_t i = 0; i < f->list.count; i++) {
            const FileEntry& e = f->list.entries[i];
            if (!real_folder(e))
                continue;
            std::string name = target(e.name);
            if (name.empty())
                continue;
            if (!go_on())
                return false;
            auto sub = std::make_unique<TreeFolder>();
            sub->target = name;
            bool going = folder(e.name, depth + 1, sub.get());
            if (sub->read) {
                f->tree_files += sub->tree_files;
                f->tree_bytes += sub->tree_bytes;
                f->subs.push_back(std::move(sub));
            }
            if (!going)
                return false;
        }
        return true;
    }
};

// The entry of name in the list, or nullptr.
const FileEntry* find_entry(const DirList& list, const char* name)
{
    for (int32_t i = 0; i < list.count; i++)
        if (std::strcmp(list.entries[i].name, name) == 0)
            return &list.entries[i];
    return nullptr;
}

bool chosen(const FileEntry& e, bool any_marked_entry, bool is_cursor)
{
    if (std::strcmp(e.name, "..") == 0)
        return false;
    return any_marked_entry ? (e.flags & ENTRY_MARKED) != 0 : is_cursor;
}

}  // namespace

bool selection_has_folder(const DirList* list)
{
    if (!list)
        return false;
    bool marked = any_marked(list);
    for (int32_t i = 0; i < list->count; i++) {
        const FileEntry& e = list->entries[i];
        if ((e.flags & ENTRY_DIR) && chosen(e, marked, i == list->cursor))
            return true;
    }
    return false;
}

std::string tree_target_name(TreeAim aim, bool remote_side, const char* name)
{
    if (aim == TreeAim::to_file_side) {
        const char* local = local_name_of(name);
        if (!is_dot_name(local))
            return local;
        control_message("[-]Namnet '%s' kan inte sparas lokalt och hoppas över"_cp, shown(name).c_str());
        return "";
    }
    if (aim == TreeAim::to_remote && std::strpbrk(name, "\r\n")) {
        control_message("[-]Filnamnet '%s' kan inte skickas till värddatorn och hoppas över"_cp, shown(name).c_str());
        return "";
    }
    // The local side names nothing outside its folder but by '/'; a
    // remote side may read '\' and a drive colon as well.
    bool remote = aim == TreeAim::to_remote || remote_side;
    if (is_dot_name(name) || std::strchr(name, '/') || (remote && std::strpbrk(name, "\\:"))) {
        control_message("[-]Namnet '%s' kan leda ut ur katalogen och hoppas över"_cp, shown(name).c_str());
        return "";
    }
    return name;
}

void walk_home(Vfs& side)
{
    // leave_folder does nothing once every folder is left.
    for (int i = 0; i <= TREE_MAX_DEPTH; i++)
        if (side.leave_folder() == VfsResult::lost)
            return;
}

bool scan_selection(Vfs& side, TreeAim aim, TreeScan* scan)
{
    *scan = TreeScan{};
    DirList* panel = side.shown();
    if (!panel)
        return false;
    Scanner s{side, aim, aim == TreeAim::remove && !side.can(VFS_FILE_SIDE), *scan};
    std::vector<std::unique_ptr<TreeItem>> chosen_items;
    bool marked = any_marked(panel);
    for (int32_t i = 0; i < panel->count; i++) {
        const FileEntry& e = panel->entries[i];
        if (!chosen(e, marked, i == panel->cursor) || !(e.flags & (ENTRY_FILE | ENTRY_DIR)))
            continue;
        auto item = std::make_unique<TreeItem>();
        own_entry(&item->entry, &e);
        item->index = i;
        chosen_items.push_back(std::move(item));
    }
    // The panel's own listing may show a link as what it leads to: the
    // walk's listing of the panel's folder says what each chosen folder is.
    DirList here{};
    bool listed = false;
    bool going = s.go_on();
    for (auto& item : chosen_items) {
        if (!going)
            break;
        const FileEntry& e = item->entry.entry;
        std::string target = s.target(e.name);
        if (target.empty())
            continue;
        if (!(e.flags & ENTRY_DIR)) {
            scan->files++;
            scan->bytes += e.size;
            scan->items.push_back(std::move(item));
            continue;
        }
        if (!listed) {
            VfsResult r = side.list_folder(&here);
            if (r != VfsResult::ok) {
                if (r == VfsResult::lost)
                    scan->lost = true;
                else
                    control_message("[-]Katalogen kan inte läsas: %s"_cp, side.last_error());
                break;
            }
            listed = true;
        }
        const FileEntry* real = find_entry(here, e.name);
        if (!real) {
            control_message("[-]%s finns inte längre"_cp, shown(e.name).c_str());
            continue;
        }
        if (real->flags & ENTRY_LINK) {
            if (aim != TreeAim::remove) {
                control_message("[-]%s är en länk till en katalog och följs inte"_cp, shown(e.name).c_str());
                continue;
            }
            // A delete removes it as the link it is.
            item->entry.entry.flags = real->flags;
            scan->files++;
            scan->items.push_back(std::move(item));
            continue;
        }
        item->folder = std::make_unique<TreeFolder>();
        item->folder->target = target;
        going = s.folder(e.name, 1, item->folder.get());
        if (item->folder->read)
            scan->items.push_back(std::move(item));
        going = going && s.go_on();
    }
    dir_list_release(&here);
    walk_home(side);
    if (scan->cancelled)
        control_message("[-]Genomgången av katalogträdet avbröts; ingenting har ändrats"_cp);
    return !scan->cancelled && !scan->lost;
}
