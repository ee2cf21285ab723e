// The local back end's side of a walk over a tree (see local_vfs.h):
// folders entered through a descriptor opened without following a link,
// left by the descriptor of the folder entered from, each folder entered
// at most once by device and inode, and listings read with lstat.  The
// local panel's list is never touched.
#include "client/local/local_vfs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "client/local/local_listing.h"
#include "platform/cp850.h"

LocalVfs::~LocalVfs()
{
    for (int fd : trail_)
        ::close(fd);
}

const char* LocalVfs::working_folder()
{
    if (!getcwd(working_, sizeof working_))
        working_[0] = 0;
    return working_;
}

VfsResult LocalVfs::enter_folder(const char* name)
{
    // Without O_NOFOLLOW a link to a folder would be entered.
    int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return outcome(errno);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return outcome(err);
    }
    if (trail_.empty()) {
        entered_.clear();
        struct stat start;
        if (::stat(".", &start) == 0)
            entered_.emplace_back(start.st_dev, start.st_ino);
    }
    for (const auto& seen : entered_)
        if (seen.first == st.st_dev && seen.second == st.st_ino) {
            ::close(fd);
            std::snprintf(error_, sizeof error_, "%s", "katalogen har redan besökts (samma enhet och inod)"_cp);
            return VfsResult::refused;
        }
    // O_PATH: the folder left is found again even when it may not be read.
    int from = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (from < 0 || fchdir(fd) != 0) {
        int err = errno;
        if (from >= 0)
            ::close(from);
        ::close(fd);
        return outcome(err);
    }
    ::close(fd);
    trail_.push_back(from);
    entered_.emplace_back(st.st_dev, st.st_ino);
    return outcome(0);
}

VfsResult LocalVfs::leave_folder()
{
    if (trail_.empty())
        return outcome(0);
    int fd = trail_.back();
    trail_.pop_back();
    int err = fchdir(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (trail_.empty())
        entered_.clear();
    return outcome(err);
}

// The kind of a directory entry seen with lstat: a link gets the kind of
// what it leads to beside ENTRY_LINK (and the size of that file).
static uint32_t walk_kind(const char* name, const struct stat& ls, uint64_t* size)
{
    *size = S_ISREG(ls.st_mode) ? (uint64_t)ls.st_size : 0;
    if (S_ISDIR(ls.st_mode))
        return ENTRY_DIR;
    if (S_ISREG(ls.st_mode))
        return ENTRY_FILE;
    if (!S_ISLNK(ls.st_mode))
        return 0;
    struct stat to;
    if (::stat(name, &to) != 0)
        return ENTRY_LINK;
    if (S_ISDIR(to.st_mode))
        return ENTRY_LINK | ENTRY_DIR;
    if (S_ISREG(to.st_mode)) {
        *size = (uint64_t)to.st_size;
        return ENTRY_LINK | ENTRY_FILE;
    }
    return ENTRY_LINK;
}

VfsResult LocalVfs::list_folder(DirList* out)
{
    dir_list_reset(out, 1);
    std::snprintf(out->path, sizeof out->path, "%.*s", (int)sizeof out->path - 1, working_folder());
    DIR* d = opendir(".");
    if (!d)
        return outcome(errno);
    std::vector<std::string> names;
    errno = 0;
    for (struct dirent* de; (de = readdir(d)) != nullptr; errno = 0)
        if (std::strcmp(de->d_name, ".") != 0 && std::strcmp(de->d_name, "..") != 0)
            names.emplace_back(de->d_name);
    int err = errno;
    closedir(d);
    if (err != 0)
        return outcome(err);
    dir_list_reset(out, names.size() + 1);
    for (const std::string& n : names) {
        struct stat ls;
        if (lstat(n.c_str(), &ls) != 0)
            continue;  // gone since the folder was read
        FileEntry* e = &out->entries[out->count];
        set_entry_name(out, e, n.c_str(), n.size());
        set_entry_line(out, e, n.c_str(), n.size());
        e->flags = walk_kind(n.c_str(), ls, &e->size);
        std::snprintf(e->rights, sizeof e->rights, "%s", S_ISDIR(ls.st_mode) ? "drw-rw-rw-" : "-rw-rw-rw-");
        set_local_entry_time(e, ls.st_mtime);
        finish_entry(out, e);
    }
    return outcome(0);
}
