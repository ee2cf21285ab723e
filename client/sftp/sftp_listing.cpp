// The SFTP folder listing (see sftp_vfs.h): the folder read with OPENDIR
// and READDIR into the remote directory table, each entry as a parsed
// UNIX listing line gives it (size, date and time in local time, rights
// letters, the link flag) with a display line in the columns of "ls -l",
// and the stored listing found again by the back end, user, host, port
// and path.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/ui_hooks.h"
#include "client/records/dirlist.h"
#include "client/sftp/sftp_vfs.h"
#include "platform/cp850.h"

// One entry as READDIR gave it.
struct SftpListItem {
    std::string name;
    std::string links, owner, group;  // from the long name, when it has them
    SftpAttrs attrs;
};

namespace {

using Item = SftpListItem;

// The link count, owner and group columns of a long name that looks like
// an "ls -l" line.
void long_name_columns(const unsigned char* text, uint32_t len, Item* item)
{
    std::string fields[4];
    uint32_t i = 0;
    for (int f = 0; f < 4; f++) {
        while (i < len && text[i] == ' ')
            i++;
        uint32_t start = i;
        while (i < len && text[i] != ' ')
            i++;
        if (i >= len || i == start)
            return;
        fields[f].assign((const char*)text + start, i - start);
    }
    if (fields[0].size() < 10 || std::strchr("-dlcbps", fields[0][0]) == nullptr)
        return;
    item->links = fields[1];
    item->owner = fields[2];
    item->group = fields[3];
}

const char* const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The entry's fields and display line from the attributes.
void fill_entry(DirList* list, FileEntry* e, const Item& it, std::time_t now)
{
    const SftpAttrs& a = it.attrs;
    uint32_t mode = (a.flags & ATTR_PERMISSIONS) ? a.permissions : 0100000;
    uint32_t kind = mode & 0170000;
    e->flags = kind == 0040000 ? ENTRY_DIR : kind == 0120000 ? ENTRY_LINK : ENTRY_FILE;
    mode_letters(mode, e->rights);
    e->size = (a.flags & ATTR_SIZE) ? a.size : 0;
    char when[32] = "            ";
    if (a.flags & ATTR_ACMODTIME) {
        std::time_t t = (std::time_t)a.mtime;
        std::tm tm{};
        localtime_r(&t, &tm);
        e->year = tm.tm_year;  // from 1900, as the UNIX parser gives it
        e->month = (signed char)(tm.tm_mon + 1);
        e->day = (signed char)tm.tm_mday;
        e->hour = (signed char)tm.tm_hour;
        e->minute = (signed char)tm.tm_min;
        // Within half a year: the time of day, else the year (as ls does).
        bool recent = t > now - 15778476 && t < now + 15778476;
        if (recent)
            std::snprintf(when, sizeof when, "%s %2d %02d:%02d", MONTHS[tm.tm_mon], tm.tm_mday, tm.tm_hour,
                          tm.tm_min);
        else
            std::snprintf(when, sizeof when, "%s %2d  %4d", MONTHS[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900);
    }
    char owner[32], group[32];
    if (!it.owner.empty())
        std::snprintf(owner, sizeof owner, "%s", it.owner.c_str());
    else
        std::snprintf(owner, sizeof owner, "%u", (unsigned)a.uid);
    if (!it.group.empty())
        std::snprintf(group, sizeof group, "%s", it.group.c_str());
    else
        std::snprintf(group, sizeof group, "%u", (unsigned)a.gid);
    char line[ENTRY_LINE_SIZE];
    int n = std::snprintf(line, sizeof line, "%s %3s %-8s %-8s %8llu %s ", e->rights,
                          it.links.empty() ? "1" : it.links.c_str(), owner, group, (unsigned long long)e->size,
                          when);
    std::size_t len = n < 0 ? 0 : (std::size_t)n < sizeof line ? (std::size_t)n : sizeof line - 1;
    std::size_t take = it.name.size() < sizeof line - 1 - len ? it.name.size() : sizeof line - 1 - len;
    std::memcpy(line + len, it.name.data(), take);
    len += take;
    set_entry_line(list, e, line, len);
    set_entry_name(list, e, it.name.data(), it.name.size());
}

} // namespace

// The directory cache's key of the session's listings: the scheme, the
// user (with its length, so that an "@" in it cannot make two keys alike),
// the host and the port.
static_assert(DIR_KEY_SIZE >= sizeof "sftp:20:@:65535" + 20 + SFTP_USER_SIZE + SFTP_HOST_SIZE,
              "every session's key fits");

VfsResult SftpVfs::read_folder(const char* path, std::vector<SftpListItem>* items)
{
    WireBytes handle;
    WireBytes p;
    uint32_t id = next_id();
    std::size_t at = wire_begin(p, FXP_OPENDIR, id);
    wire_cstring(p, path);
    wire_end(p, at);
    send(p);
    uint8_t type = 0;
    VfsResult r = wait_reply(id, &type);
    if (r != VfsResult::ok)
        return r;
    WireReader hw(reply_.data(), reply_.size());
    const unsigned char* h;
    uint32_t hn;
    if (type == FXP_STATUS) {
        status_result();
        control_message("[-]Värddatorn vägrar: %s"_cp, error_);
        return VfsResult::refused;
    }
    if (type != FXP_HANDLE || !hw.string(&h, &hn)) {
        set_error("Oväntat svar från värddatorn"_cp);
        return VfsResult::refused;
    }
    handle.assign(h, h + hn);

    unsigned too_long = 0;
    for (;;) {
        p.clear();
        id = next_id();
        at = wire_begin(p, FXP_READDIR, id);
        wire_string(p, handle.data(), handle.size());
        wire_end(p, at);
        send(p);
        r = wait_reply(id, &type);
        if (r != VfsResult::ok)
            return r;
        if (type == FXP_STATUS) {
            r = status_result();
            if (status_code_ == FX_EOF)
                r = VfsResult::ok;
            break;
        }
        WireReader w(reply_.data(), reply_.size());
        uint32_t count = type == FXP_NAME ? w.u32() : 0;
        if (type != FXP_NAME || w.bad) {
            set_error("Oväntat svar från värddatorn"_cp);
            r = VfsResult::refused;
            break;
        }
        for (uint32_t i = 0; i < count && !w.bad; i++) {
            const unsigned char *name, *longname;
            uint32_t nl, ll;
            Item it;
            if (!w.string(&name, &nl) || !w.string(&longname, &ll) || !w.attrs(&it.attrs))
                break;
            if (!entry_name_kept((const char*)name, nl, path, 1))
                continue;
            if (nl > ENTRY_NAME_SIZE - 1) {
                too_long++;
                continue;
            }
            it.name.assign((const char*)name, nl);
            long_name_columns(longname, ll, &it);
            items->push_back(std::move(it));
        }
        if (w.bad) {
            set_error("Oväntat svar från värddatorn"_cp);
            r = VfsResult::refused;
            break;
        }
    }
    VfsResult closed = close_handle(handle);
    if (closed == VfsResult::lost)
        return closed;
    if (r != VfsResult::ok) {
        control_message("[-]Värddatorn vägrar: %s"_cp, error_);
        return r;
    }
    if (too_long)
        control_message("[-]%u poster visas inte: namnet är längre än %d byte"_cp, too_long, ENTRY_NAME_SIZE - 1);
    return VfsResult::ok;
}

// Fills list (made with room for every item) with the items.
static void fill_list(DirList* list, const std::vector<Item>& items)
{
    std::time_t now = std::time(nullptr);
    for (const Item& it : items) {
        FileEntry* e = &list->entries[list->count];
        *e = FileEntry{};
        fill_entry(list, e, it, now);
        finish_entry(list, e);
    }
    list->entries[list->count] = FileEntry{};
    list->cursor = 0;
    list->first_row = 0;
}

static std::size_t text_bytes_of(const std::vector<Item>& items)
{
    std::size_t text_bytes = 0;
    for (const Item& it : items)
        text_bytes += ENTRY_LINE_SIZE + it.name.size() + 1;
    return text_bytes;
}

VfsResult SftpVfs::read_listing(int readtype)
{
    char key[DIR_KEY_SIZE];
    std::snprintf(key, sizeof key, "sftp:%zu:%s@%s:%d", std::strlen(user_), user_, host_, port_);
    int dir_no = -1;
    for (int i = 0; i < dir_count; i++) {
        if (dir_table[i] && std::strcmp(dir_table[i]->key, key) == 0 && std::strcmp(dir_table[i]->path, cwd_) == 0) {
            show_dir_slot(i);
            if (readtype == READ_CACHED)
                return VfsResult::ok;
            dir_no = i;
            break;
        }
    }
    ui_status("   Hämtar fillista... "_cp);
    control_message("(-)ls %s", cwd_);
    std::vector<Item> items;
    VfsResult r = read_folder(cwd_, &items);
    if (r != VfsResult::ok)
        return r;
    DirList* list = prepare_dir_slot(dir_no, (unsigned)items.size(), text_bytes_of(items));
    fill_list(list, items);
    std::snprintf(list->key, sizeof list->key, "%s", key);
    std::snprintf(list->path, sizeof list->path, "%s", cwd_);
    control_message("[-]%d poster"_cp, (int)list->count);
    ui_sort_remote();
    return VfsResult::ok;
}

// A walk's listing (see vfs.h): READDIR's attributes are the entries' own
// (a link is a link), and each link is looked at with STAT to tell what it
// leads to.  The directory table and the panel are left alone.
VfsResult SftpVfs::list_folder(DirList* out)
{
    begin();
    dir_list_reset(out, 1);
    std::snprintf(out->path, sizeof out->path, "%s", cwd_);
    if (!connected_)
        return VfsResult::lost;
    control_message("(-)ls %s", cwd_);
    std::vector<Item> items;
    VfsResult r = read_folder(cwd_, &items);
    if (r != VfsResult::ok)
        return r;
    dir_list_reset(out, items.size() + 1, text_bytes_of(items));
    fill_list(out, items);
    for (int32_t i = 0; i < out->count; i++) {
        FileEntry& e = out->entries[i];
        if (std::strcmp(e.name, "..") == 0) {
            e.flags = 0;  // left out below
            continue;
        }
        if (!(e.flags & ENTRY_LINK))
            continue;
        char path[DIR_PATH_SIZE * 2];
        if (!path_of(e.name, path, sizeof path))
            continue;
        SftpAttrs a;
        bool missing = false;
        r = stat_path(FXP_STAT, path, &a, &missing);
        if (r == VfsResult::lost)
            return r;
        uint32_t kind = (r == VfsResult::ok && (a.flags & ATTR_PERMISSIONS)) ? a.permissions & 0170000 : 0;
        if (kind == 0040000) {
            e.flags = ENTRY_LINK | ENTRY_DIR;
        } else if (kind == 0100000) {
            e.flags = ENTRY_LINK | ENTRY_FILE;
            e.size = (a.flags & ATTR_SIZE) ? a.size : 0;
        }
    }
    // ".." is no entry of a walk.
    int32_t kept = 0;
    for (int32_t i = 0; i < out->count; i++) {
        if (std::strcmp(out->entries[i].name, "..") == 0)
            continue;
        if (kept != i)
            out->entries[kept] = std::move(out->entries[i]);
        out->entries[kept].number = kept;
        kept++;
    }
    out->count = kept;
    error_[0] = 0;
    return VfsResult::ok;
}

DirList* SftpVfs::shown()
{
    return current_remote_list();
}
