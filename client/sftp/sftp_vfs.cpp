// The SFTP back end's operations on names and folders (see sftp_vfs.h):
// the paths they name, the requests of mkdir, rmdir, remove, rename and
// chmod with their comments, stat, the folder change, and the results.
#include "client/sftp/sftp_vfs.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/vfs/host_spec.h"
#include "client/vfs/typed_name.h"
#include "platform/cp850.h"

SftpVfs::~SftpVfs()
{
    link_close(link_);
}

uint32_t SftpVfs::capabilities() const
{
    return VFS_RESUME | VFS_PERMISSIONS | VFS_REMOTE | VFS_DIALOGUE;
}

void SftpVfs::begin()
{
    error_[0] = 0;
}

void SftpVfs::set_error(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    vsnprintf(error_, sizeof error_, format, ap);
    va_end(ap);
}

VfsResult SftpVfs::lost()
{
    // After the break key the comment has been made.
    if (!link_.break_taken)
        control_message("[-]Förbindelsen med värddatorn är bruten"_cp);
    if (!error_[0])
        set_error("Förbindelsen med värddatorn är bruten"_cp);
    link_.broken = true;
    link_close(link_);
    connected_ = false;
    // A new login comes back to the folder the panel showed, not to one a
    // walk was in.
    if (!trail_.empty()) {
        std::snprintf(cwd_, sizeof cwd_, "%s", trail_.front().c_str());
        trail_.clear();
    }
    return VfsResult::lost;
}

int SftpVfs::host_spec(char* out, std::size_t size) const
{
    return FormatTarget("sftp", host_, port_, out, size);
}

// The server's path of a name of the current folder (an absolute name as
// it is).  False, with the refusal's words, when the name holds CR or LF
// (no request may carry them) or the path does not fit.
bool SftpVfs::path_of(const char* name, char* out, std::size_t size)
{
    if (std::strpbrk(name, "\r\n")) {
        set_error("Filnamnet '%s' kan inte skickas till värddatorn"_cp, name);
        control_message("[-]%s", error_);
        return false;
    }
    int n;
    if (name[0] == '/')
        n = std::snprintf(out, size, "%s", name);
    else
        n = std::snprintf(out, size, "%s%s%s", cwd_, cwd_[0] && cwd_[std::strlen(cwd_) - 1] == '/' ? "" : "/",
                          name);
    if (n < 0 || (std::size_t)n >= size) {
        set_error("Sökvägen till %s blir längre än %d byte"_cp, name, (int)size - 1);
        control_message("[-]%s", error_);
        return false;
    }
    return true;
}

// One request on a path (and its attributes) whose answer is a STATUS,
// with the request and its outcome in the control window.
VfsResult SftpVfs::simple(const char* what, uint8_t type, const char* name, const SftpAttrs* attrs)
{
    begin();
    if (!connected_)
        return VfsResult::lost;
    char path[DIR_PATH_SIZE * 2];
    if (!path_of(name, path, sizeof path))
        return VfsResult::refused;
    control_message("(-)%s %s", what, path);
    WireBytes p;
    uint32_t id = next_id();
    std::size_t at = wire_begin(p, type, id);
    wire_cstring(p, path);
    if (attrs)
        wire_attrs(p, *attrs);
    wire_end(p, at);
    VfsResult r = status_call(p, id);
    if (r == VfsResult::ok)
        control_message("[-]Klart"_cp);
    else if (r == VfsResult::refused)
        control_message("[-]Värddatorn vägrar: %s"_cp, error_);
    return r;
}

VfsResult SftpVfs::make_dir(const char* name)
{
    SftpAttrs none;
    return simple("mkdir", FXP_MKDIR, name, &none);
}

VfsResult SftpVfs::remove_dir(const char* name)
{
    return simple("rmdir", FXP_RMDIR, name, nullptr);
}

VfsResult SftpVfs::remove_file(const char* name)
{
    return simple("rm", FXP_REMOVE, name, nullptr);
}

VfsResult SftpVfs::set_mode(const char* name, unsigned mode)
{
    SftpAttrs a;
    a.flags = ATTR_PERMISSIONS;
    a.permissions = mode & 07777;
    char what[32];
    std::snprintf(what, sizeof what, "chmod %o", mode & 07777);
    return simple(what, FXP_SETSTAT, name, &a);
}

VfsResult SftpVfs::rename(const char* from, const char* to)
{
    begin();
    if (!connected_)
        return VfsResult::lost;
    // Both names are checked before anything is sent.  The server renames
    // onto no existing name (SFTP version 3): that is refused in its words.
    char a[DIR_PATH_SIZE * 2], b[DIR_PATH_SIZE * 2];
    if (!path_of(from, a, sizeof a) || !path_of(to, b, sizeof b))
        return VfsResult::refused;
    control_message("(-)rename %s %s", a, b);
    WireBytes p;
    uint32_t id = next_id();
    std::size_t at = wire_begin(p, FXP_RENAME, id);
    wire_cstring(p, a);
    wire_cstring(p, b);
    wire_end(p, at);
    VfsResult r = status_call(p, id);
    if (r == VfsResult::ok)
        control_message("[-]Klart"_cp);
    else if (r == VfsResult::refused)
        control_message("[-]Värddatorn vägrar: %s"_cp, error_);
    return r;
}

VfsResult SftpVfs::keep_alive()
{
    begin();
    if (!connected_)
        return VfsResult::ok;
    // A cheap request that every server answers.
    SftpAttrs a;
    bool missing = false;
    VfsResult r = stat_path(FXP_LSTAT, cwd_[0] ? cwd_ : ".", &a, &missing);
    return r == VfsResult::lost ? r : VfsResult::ok;
}

VfsResult SftpVfs::stat(const char* name, VfsStat* st)
{
    *st = VfsStat{};
    begin();
    if (!connected_)
        return VfsResult::lost;
    char path[DIR_PATH_SIZE * 2];
    if (!path_of(name, path, sizeof path))
        return VfsResult::refused;
    SftpAttrs a;
    bool missing = false;
    VfsResult r = stat_path(FXP_LSTAT, path, &a, &missing);
    if (r == VfsResult::refused && missing) {
        error_[0] = 0;
        return VfsResult::ok;
    }
    if (r != VfsResult::ok)
        return r;
    uint32_t kind = a.permissions & 0170000;
    st->exists = true;
    st->regular = (a.flags & ATTR_PERMISSIONS) && kind == 0100000;
    st->link = (a.flags & ATTR_PERMISSIONS) && kind == 0120000;
    st->dir = (a.flags & ATTR_PERMISSIONS) && kind == 0040000;
    st->size = a.size;
    return VfsResult::ok;
}

VfsResult SftpVfs::change_dir(const char* dir)
{
    begin();
    if (!connected_)
        return VfsResult::lost;
    char path[DIR_PATH_SIZE * 2];
    if (!path_of(dir, path, sizeof path))
        return VfsResult::refused;
    control_message("(-)cd %s", path);
    char real[DIR_PATH_SIZE];
    VfsResult r = realpath(path, real, sizeof real);
    SftpAttrs a;
    bool missing = false;
    if (r == VfsResult::ok)
        r = stat_path(FXP_STAT, real, &a, &missing);
    if (r == VfsResult::ok && (!(a.flags & ATTR_PERMISSIONS) || (a.permissions & 0170000) != 0040000)) {
        set_error("%s är ingen katalog"_cp, real);
        r = VfsResult::refused;
    }
    if (r != VfsResult::ok) {
        if (r == VfsResult::refused)
            control_message("[-]Värddatorn vägrar: %s"_cp, error_);
        return r;
    }
    char before[DIR_PATH_SIZE];
    std::snprintf(before, sizeof before, "%s", cwd_);
    std::snprintf(cwd_, sizeof cwd_, "%s", real);
    r = list(READ_CACHED);
    if (r == VfsResult::refused) {
        // A folder that cannot be read is not entered.
        std::snprintf(cwd_, sizeof cwd_, "%s", before);
    }
    return r;
}

VfsResult SftpVfs::list(int readtype)
{
    begin();
    if (!connected_)
        return VfsResult::lost;
    VfsResult r = read_listing(readtype);
    if (r == VfsResult::ok)
        learn_listing_names(shown(), &names_utf8_);
    return r;
}

VfsResult SftpVfs::get(const FileEntry* entry, uint64_t offset, TransferBlock* sink, GetOutcome* out)
{
    begin();
    GetOutcome ignored;
    if (!out)
        out = &ignored;
    *out = GetOutcome{};
    if (!connected_)
        return VfsResult::lost;
    return download(entry, offset, sink, out);
}

VfsResult SftpVfs::put(const char* name, uint64_t offset, TransferBlock* source)
{
    begin();
    if (!connected_)
        return VfsResult::lost;
    return upload(name, offset, source);
}
