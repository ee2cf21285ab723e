// The local back end's session, folders and entries: the calls of the
// system on the current folder, each refusal with the system's words.
#include "client/local/local_vfs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/local/local_listing.h"
#include "client/local/local_locale.h"
#include "platform/cp850.h"

VfsResult LocalVfs::outcome(int err, VfsResult result)
{
    if (err == 0) {
        error_[0] = 0;
        return VfsResult::ok;
    }
    // The system's words may come in the locale's UTF-8: kept as CP850.
    const char* words = std::strerror(err);
    cp850::display_copy(words, std::strlen(words), error_, sizeof error_);
    return result;
}

bool LocalVfs::names_utf8() const
{
    return locale_names_utf8();
}

int LocalVfs::host_spec(char* out, std::size_t size) const
{
    if (size == 0)
        return -1;
    out[0] = 0;
    return 0;
}

VfsResult LocalVfs::list(int)
{
    // The folder is read anew every time: there is nothing to keep.
    return outcome(read_local_folder(&local_list));
}

DirList* LocalVfs::shown()
{
    return &local_list;
}

VfsResult LocalVfs::change_dir(const char* dir)
{
    if (chdir(dir) != 0)
        return outcome(errno);
    return list(READ_REFRESH);
}

VfsResult LocalVfs::make_dir(const char* name)
{
    // The umask filters the mode.
    return outcome(mkdir(name, 0777) == 0 ? 0 : errno);
}

VfsResult LocalVfs::remove_dir(const char* name)
{
    return outcome(rmdir(name) == 0 ? 0 : errno);
}

VfsResult LocalVfs::remove_file(const char* name)
{
    return outcome(unlink(name) == 0 ? 0 : errno);
}

// rename(2) that never replaces an existing name.  0, or the errno.
static int rename_no_replace(const char* from, const char* to)
{
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL: the file system cannot do it so (ENOSYS: nor the kernel).
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    // A check just before: the best there is without the kernel's help.
    struct stat st;
    if (lstat(to, &st) == 0)
        return EEXIST;
    return std::rename(from, to) == 0 ? 0 : errno;
}

VfsResult LocalVfs::rename(const char* from, const char* to)
{
    return outcome(rename_no_replace(from, to));
}

VfsResult LocalVfs::rename_replace(const char* from, const char* to)
{
    struct stat src, dst, target;
    if (lstat(from, &src) != 0)
        return outcome(errno);
    // A folder replaces nothing: rename(2) would put it in an empty
    // folder's place.  A file never replaces a folder (the kernel refuses
    // that itself), nor a link to one, which the panel shows as a folder.
    if (S_ISDIR(src.st_mode) || lstat(to, &dst) != 0)
        return rename(from, to);
    if (S_ISLNK(dst.st_mode) && ::stat(to, &target) == 0 && S_ISDIR(target.st_mode))
        return outcome(EISDIR);
    return outcome(std::rename(from, to) == 0 ? 0 : errno);
}

VfsResult LocalVfs::set_mode(const char* name, unsigned mode)
{
    return outcome(chmod(name, (mode_t)mode) == 0 ? 0 : errno);
}

VfsResult LocalVfs::raw_command(const char*)
{
    return outcome(ENOTSUP);
}

VfsResult LocalVfs::stat(const char* name, VfsStat* st)
{
    *st = VfsStat{};
    struct stat ls;
    if (lstat(name, &ls) != 0) {
        // Nothing of that name (nor the folder it would be in): not there.
        if (errno == ENOENT || errno == ENOTDIR)
            return outcome(0);
        return outcome(errno);
    }
    st->exists = true;
    st->dir = S_ISDIR(ls.st_mode);
    st->link = S_ISLNK(ls.st_mode) || (S_ISREG(ls.st_mode) && ls.st_nlink > 1);
    st->regular = S_ISREG(ls.st_mode) && ls.st_nlink == 1;
    if (S_ISREG(ls.st_mode))
        st->size = (uint64_t)ls.st_size;
    st->mtime = ls.st_mtime;
    struct stat target;
    if (!S_ISLNK(ls.st_mode))
        st->mode = (int)(ls.st_mode & 07777);
    else if (::stat(name, &target) == 0)
        st->mode = (int)(target.st_mode & 07777);
    return outcome(0);
}

// A local-to-local copy is not a thing the panels do: the local back end
// is always the file side, and the other back end moves the data.
VfsResult LocalVfs::get(const FileEntry*, uint64_t, TransferBlock*, GetOutcome* out)
{
    if (out)
        *out = GetOutcome{};
    return outcome(ENOTSUP);
}

VfsResult LocalVfs::put(const char*, uint64_t, TransferBlock*)
{
    return outcome(ENOTSUP);
}
