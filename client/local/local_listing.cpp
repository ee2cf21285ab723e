// Reading the current local folder into a directory list: one entry per
// directory entry, with its display line.  POSIX has one drive, whose root
// is "/"; the list's path is the current folder without its leading "/".
#include "client/local/local_listing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/records/entry_size.h"
#include "platform/cp850.h"

enum {
    LOCAL_MAX_ENTRIES = 10240,
    LOCAL_NAME_MAX = 63,  // longer local names are left out of the list
    LINE_VLINE = 0xB3,    // the box-drawing vertical line between the columns
};

// The month abbreviations of the panels' date column.
static const char* short_month(int m)
{
    static const char* const names[12] = {"Jan", "Feb", "Mar", "Apr", "Maj", "Jun",
                                          "Jul", "Aug", "Sep", "Okt", "Nov", "Dec"};
    if (m >= 1 && m <= 12)
        return names[m - 1];
    return "Okä"_cp;
}

// The current directory without its leading "/" into path (cut to fit);
// empty at the root and when it cannot be read.
static void current_path(char* path, size_t size)
{
    char buf[4096];
    path[0] = 0;
    if (!getcwd(buf, sizeof buf))
        return;
    const char* p = buf[0] == '/' ? buf + 1 : buf;
    size_t n = strnlen(p, size - 1);
    memcpy(path, p, n);
    path[n] = 0;
}

void set_local_entry_time(FileEntry* e, time_t t)
{
    struct tm tmv;
    if (!localtime_r(&t, &tmv))
        memset(&tmv, 0, sizeof tmv);
    e->day = (signed char)tmv.tm_mday;
    e->month = (signed char)(tmv.tm_mon + 1);
    e->year = tmv.tm_year + 1900 - 1980; // counted from 1980, as the packed date
    e->hour = (signed char)tmv.tm_hour;
    e->minute = (signed char)tmv.tm_min;
}

// Fills one local entry from the directory entry's name and status.
static void fill_entry(DirList* l, FileEntry* e, const char* name, const struct stat* st, bool is_dir,
                       int32_t number)
{
    set_entry_name(l, e, name, strlen(name));
    e->number = number;
    e->ext_offset = compute_ext_offset(e->name);
    snprintf(e->rights, sizeof e->rights, "%s", is_dir ? "drw-rw-rw-" : "-rw-rw-rw-");
    e->flags = is_dir ? ENTRY_DIR : ENTRY_FILE;
    e->size = (uint64_t)st->st_size;
    set_local_entry_time(e, st->st_mtime);

    char shown[ENTRY_NAME_SIZE * 2];
    cp850::display_copy(e->name, strlen(e->name), shown, sizeof shown);
    const char vline[2] = {(char)LINE_VLINE, 0};
    char line[ENTRY_LINE_SIZE];
    char size[16];
    entry_size_text(e->size, ENTRY_SIZE_DIGITS, false, size, sizeof size);
    // A long name is cut where the line ends: the line is only shown.
    snprintf(line, sizeof line, " %s %s %2d %3s %4d %s %02d:%02d %s %.*s", size, vline, e->day,
             short_month(e->month), 1980 + e->year, vline, e->hour, e->minute, vline, (int)strlen(shown), shown);
    if (is_dir)
        memset(line, ' ', 11);
    set_entry_line(l, e, line, strlen(line));
}

// Whether a directory entry belongs in the list.
static bool keep_name(const char* name, bool at_root)
{
    if (strcmp(name, ".") == 0)
        return false;
    if (at_root && strcmp(name, "..") == 0)
        return false;
    return strlen(name) <= LOCAL_NAME_MAX;
}

// Status of a directory entry: a link counts as what it points to; a
// dangling link is a file with the link's own status.  stat never opens
// the entry, so a FIFO or a device is listed without being touched.
static void entry_status(const char* name, struct stat* st, bool* is_dir)
{
    if (stat(name, st) == 0) {
        *is_dir = S_ISDIR(st->st_mode);
        return;
    }
    *is_dir = false;
    if (lstat(name, st) != 0)
        memset(st, 0, sizeof *st);
}

int read_local_folder(DirList* l)
{
    current_path(l->path, sizeof l->path);
    bool at_root = l->path[0] == 0;

    // First pass counts, second fills: the array is sized for what is there.
    // Only the first LOCAL_MAX_ENTRIES entries the search returns are looked
    // at, "." and ".." among them.
    int32_t wanted = 0;
    DIR* d = opendir(".");
    int failure = d ? 0 : errno;
    if (d) {
        struct dirent* de;
        for (int32_t seen = 0; seen < LOCAL_MAX_ENTRIES && (de = readdir(d)) != nullptr; seen++)
            if (keep_name(de->d_name, at_root))
                wanted++;
        rewinddir(d);
    }

    dir_list_reset(l, (size_t)wanted + 1);
    int32_t count = 0;
    if (d) {
        struct dirent* de;
        for (int32_t seen = 0; seen < LOCAL_MAX_ENTRIES && count < wanted && (de = readdir(d)) != nullptr;
             seen++) {
            if (!keep_name(de->d_name, at_root))
                continue;
            struct stat st;
            bool is_dir;
            entry_status(de->d_name, &st, &is_dir);
            fill_entry(l, &l->entries[count], de->d_name, &st, is_dir, count);
            count++;
        }
        closedir(d);
    }
    l->count = count;
    l->cursor = 0;
    l->first_row = 0;
    return failure;
}
