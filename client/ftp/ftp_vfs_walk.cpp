// The FTP back end's side of a walk over a tree (see ftp_vfs.h): folders
// entered with CWD and left by the path PWD gave, listings that show links
// as links, and links told apart by whether CWD takes them.  The panel's
// listing and the directory table are never touched.
#include <cstdio>
#include <cstring>

#include "client/base/control_store.h"
#include "client/ftp/ftp_vfs.h"
#include "client/ftp/remote_list.h"
#include "client/vfs/vfs_result.h"
#include "platform/cp850.h"

void FtpVfs::walk_reset()
{
    walk_listed_.clear();
    trail_.clear();
    working_[0] = 0;
}

const char* FtpVfs::working_folder()
{
    if (!trail_.empty())
        return working_;
    const DirList* l = current_remote_list();
    return l ? l->path : "";
}

// The path of the working folder as the server names it: the walk's, or,
// before the walk has entered a folder, PWD's.
VfsResult FtpVfs::walk_start(char* path, std::size_t size)
{
    if (!trail_.empty()) {
        std::snprintf(path, size, "%s", working_);
        return VfsResult::ok;
    }
    int rc = read_working_dir(s_, path, size);
    if (rc == RESULT_NO_CONNECTION)
        return lost();
    if (rc != 0) {
        set_error("%s", "Värddatorn säger inte vilken katalog den står i"_cp);
        return VfsResult::refused;
    }
    return VfsResult::ok;
}

VfsResult FtpVfs::enter_folder(const char* name)
{
    begin();
    walk_listed_.clear();
    if (!s_.Connected) {
        walk_reset();
        return VfsResult::lost;
    }
    char from[DIR_PATH_SIZE];
    VfsResult r = walk_start(from, sizeof from);
    if (r != VfsResult::ok)
        return r;
    r = command("CWD ", name);
    if (r != VfsResult::ok)
        return r;
    char here[DIR_PATH_SIZE];
    int rc = read_working_dir(s_, here, sizeof here);
    if (rc == RESULT_NO_CONNECTION)
        return lost();
    if (rc != 0) {
        // Without its path the folder could not be left again for sure:
        // back to where the walk stood, and the folder is not entered.
        command("CWD ", from);
        set_error("Sökvägen till %s kan inte läsas, eller är längre än %d byte"_cp, name, DIR_PATH_SIZE - 1);
        return s_.Connected ? VfsResult::refused : VfsResult::lost;
    }
    trail_.push_back(from);
    std::snprintf(working_, sizeof working_, "%s", here);
    return VfsResult::ok;
}

VfsResult FtpVfs::leave_folder()
{
    begin();
    walk_listed_.clear();
    if (trail_.empty())
        return VfsResult::ok;
    std::string back = trail_.back();
    trail_.pop_back();
    if (!s_.Connected) {
        walk_reset();
        return VfsResult::lost;
    }
    std::snprintf(working_, sizeof working_, "%s", back.c_str());
    return command("CWD ", back.c_str());
}

// Gives each link of the list the kind of what it leads to: a folder when
// CWD takes it (and the server is sent back to here at once), else a file.
VfsResult FtpVfs::tell_links(DirList* out, const char* here)
{
    for (int32_t i = 0; i < out->count; i++) {
        FileEntry& e = out->entries[i];
        if (!(e.flags & ENTRY_LINK))
            continue;
        VfsResult r = command("CWD ", e.name);
        if (r == VfsResult::lost)
            return r;
        if (r != VfsResult::ok) {
            // The refusal only answered the question.
            e.flags = ENTRY_LINK | ENTRY_FILE;
            control_message("[-]%s är en länk till en fil"_cp, e.name);
            continue;
        }
        e.flags = ENTRY_LINK | ENTRY_DIR;
        r = command("CWD ", here);
        if (r != VfsResult::ok)
            return r;
    }
    return VfsResult::ok;
}

VfsResult FtpVfs::list_folder(DirList* out)
{
    begin();
    dir_list_reset(out, 1);
    if (!s_.Connected)
        return VfsResult::lost;
    char here[DIR_PATH_SIZE];
    VfsResult r = walk_start(here, sizeof here);
    if (r != VfsResult::ok)
        return r;
    int rc = list_walk_folder(s_, here, out);
    if (rc == RESULT_NO_CONNECTION || !s_.Connected)
        return lost();
    if (rc != 0) {
        if (s_.ReplyBuffer[0] == '4' || s_.ReplyBuffer[0] == '5')
            set_error("%.*s", (int)sizeof error_ - 1, s_.ReplyBuffer);
        else
            set_error("%s", "Katalogens listning kan inte läsas"_cp);
        return VfsResult::refused;
    }
    // "." and ".." are no entries of a walk.
    int32_t kept = 0;
    for (int32_t i = 0; i < out->count; i++) {
        const char* n = out->entries[i].name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0)
            continue;
        if (kept != i)
            out->entries[kept] = std::move(out->entries[i]);
        out->entries[kept].number = kept;
        kept++;
    }
    out->count = kept;
    return tell_links(out, here);
}
