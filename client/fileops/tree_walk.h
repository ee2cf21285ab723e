// The scan of the tree transfers and deletes: the panel's chosen entries
// (the marked ones, or the one under the cursor) with every folder among
// them listed down to its last file, counted, and checked against the
// rules of a walk:
//
// - a name that could leave its folder is never used: "", ".", "..", and
//   for a copy to the plain-file side the name is first reduced as a
//   single download's is (local_name_of), while a name sent to a remote
//   side or removed there must hold no '/', '\' or ':' at all; a name with
//   a CR or LF cannot be sent.  Such an entry is left out with a comment;
// - a link to a folder is never followed on either side; a copy leaves it
//   out with a comment and takes a link to a file as the file, a delete
//   removes every link as a link;
// - at most TREE_MAX_DEPTH levels of folders (the chosen folder is the
//   first); deeper ones are left out with a comment;
// - a folder that cannot be entered or read is reported and left out, and
//   the scan goes on (the back end refuses a folder it has entered in the
//   same walk already);
// - Esc or Ctrl-C (key 3) between two folders ends the scan; a break key
//   that a network wait takes ends the connection as it always does.
//
// The scan walks with enter_folder / leave_folder and list_folder of the
// side, so the panels keep their place.  Nothing is transferred or removed
// here.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/records/dirlist.h"
#include "client/vfs/vfs.h"

enum { TREE_MAX_DEPTH = 64 };

// What the walk is for: which names it may use and what it takes.
enum class TreeAim {
    to_file_side,   // a copy into the plain-file side (a download)
    to_remote,      // a copy from the plain-file side into the other (an upload)
    remove,         // a delete on the side walked
};

// One folder of a scanned tree.
struct TreeFolder {
    std::string name;          // its name on the side walked
    std::string target;        // the name a copy makes (a delete: the name)
    DirList list{};            // its listing as the side gave it
    std::vector<int32_t> files;  // the entries of list the walk takes (files; for a delete every non-folder)
    std::vector<std::unique_ptr<TreeFolder>> subs;  // its subfolders taken, in listing order
    uint32_t tree_files = 0;   // files in it and below
    uint64_t tree_bytes = 0;   // their listed bytes
    bool read = false;         // it was entered and listed (a folder that was not is left out)

    TreeFolder() = default;
    TreeFolder(const TreeFolder&) = delete;
    TreeFolder& operator=(const TreeFolder&) = delete;
    ~TreeFolder() { dir_list_release(&list); }
};

// One chosen entry of the panel.
struct TreeItem {
    OwnedEntry entry;                    // the panel's entry
    int32_t index = -1;                  // its place in the panel's list
    std::unique_ptr<TreeFolder> folder;  // a folder's tree; nullptr for a file (or a link a delete removes)
};

// The scan's outcome.
struct TreeScan {
    std::vector<std::unique_ptr<TreeItem>> items;  // in panel order; entries left out are not here
    uint32_t files = 0;     // files found (a delete: every entry that is not a folder)
    uint32_t folders = 0;   // folders found, the chosen ones among them
    uint64_t bytes = 0;     // listed bytes of the files
    bool cancelled = false; // Esc or Ctrl-C ended it
    bool lost = false;      // the side's session ended under it, or it could not find its way back
};

// The name a copy or delete with aim uses for name, or "" (after a
// comment) when the walk leaves the entry out.  remote_side: a delete
// walks a remote side (where '\' and ':' may name other folders).
std::string tree_target_name(TreeAim aim, bool remote_side, const char* name);

// Leaves every folder a walk of side is still in (at most TREE_MAX_DEPTH
// + 1 of them): a walk that ended in trouble comes back where the panel
// is, as far as the back end can go.
void walk_home(Vfs& side);

// Scans the selection of side's shown list for aim into *scan, showing
// its counts in a status box as it goes.  False when it was cancelled or
// the session was lost (scan says which).
bool scan_selection(Vfs& side, TreeAim aim, TreeScan* scan);
