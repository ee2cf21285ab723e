// The local directory: reading the current directory into the local list
// (one entry per directory entry, with its display line), placing the cursor
// after a change of directory, and the drive chooser.  POSIX has one drive,
// C, whose root is "/"; the list's path is the current directory without its
// leading "/".
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/records/dirlist.h"
#include "client/screens/screens.h"
#include "client/ui/overlays.h"
#include "client/ui/ui.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/vio.h"
#include "settings/keys.h"
#include "settings/settings.h"

enum {
    LOCAL_MAX_ENTRIES = 10240,
    LOCAL_NAME_MAX = 63,  // longer local names are left out of the list
    DRIVE_C = 3,
    // Bit map of the existing drives, bit 0 = A: drive C alone.
    DRIVE_MAP = 1u << (DRIVE_C - 1),
};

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

    struct tm tmv;
    time_t t = st->st_mtime;
    if (!localtime_r(&t, &tmv))
        memset(&tmv, 0, sizeof tmv);
    e->day = (signed char)tmv.tm_mday;
    e->month = (signed char)(tmv.tm_mon + 1);
    e->year = tmv.tm_year + 1900 - 1980; // counted from 1980, as the packed date
    e->hour = (signed char)tmv.tm_hour;
    e->minute = (signed char)tmv.tm_min;

    char shown[ENTRY_NAME_SIZE * 2];
    cp850::display_copy(e->name, strlen(e->name), shown, sizeof shown);
    const char vline[2] = {(char)CH_VLINE, 0};
    char line[ENTRY_LINE_SIZE];
    // A long name is cut where the line ends: the line is only shown.
    snprintf(line, sizeof line, " %9" PRIu64 " %s %2d %3s %4d %s %02d:%02d %s %.*s", e->size, vline, e->day,
             month_name(e->month), 1980 + e->year, vline, e->hour, e->minute, vline, (int)strlen(shown), shown);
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
// dangling link is a file with the link's own status.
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

void build_local_filelist(const char* previous)
{
    DirList* l = &local_list;
    local_drive = DRIVE_C;
    current_path(l->path, sizeof l->path);
    bool at_root = l->path[0] == 0;

    // First pass counts, second fills: the array is sized for what is there.
    // Only the first LOCAL_MAX_ENTRIES entries the search returns are looked
    // at, "." and ".." among them.
    int32_t wanted = 0;
    DIR* d = opendir(".");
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

    debug_log("going to sort local files; mode = %d, direction = %d\n", local_sort_mode, local_direction);
    sort_local_list();

    size_t plen = strlen(l->path);
    if (previous && strncmp(previous, l->path, plen) == 0) {
        debug_log("build_local_filelist : current [%s], prev [%s]\n", l->path, previous);
        const char* p = previous + plen;
        if (*p == '/')
            p++;
        debug_log("p = %s\n", p);
        for (int32_t i = 0; i < l->count; i++) {
            debug_log("comparing [%s] and [%s]\n", l->entries[i].name, p);
            if (strcasecmp(l->entries[i].name, p) == 0) {
                l->cursor = i;
                break;
            }
        }
    }
    int32_t first = l->cursor - panel_page();
    l->first_row = first > 0 ? first : 0;
}

// The drive chooser as it stands: the drives, the highlighted one and the
// layout of the last draw.
struct DriveChooser {
    int drives[26];
    int n;
    int hl;
    int top, left;
    int first;  // column of the first drive's cell
};

static void drive_mark(const DriveChooser* d, int i, unsigned char attr)
{
    VioWrtNAttr(attr, 3, d->top + 3, d->first + 3 * i);
}

static const char drive_title[] = " Ange enhet ";

// Lays the box out in the middle of the screen and draws it whole.  Inside
// its frame it is as wide as the drives (three columns each, one blank
// either side) or the title, whichever is wider; the drives are centred.
static void drive_draw(void* state)
{
    DriveChooser* d = (DriveChooser*)state;
    int h = screen_rows, w = screen_cols;
    int title = (int)sizeof drive_title - 1;
    int a = 3 * d->n + 3 > title ? 3 * d->n + 3 : title;
    d->top = (h - 5) / 2;
    d->left = (w - a - 2) / 2;
    d->first = d->left + 1 + (a - 3 * d->n) / 2;
    int bottom = d->top + 5, right = d->left + a + 1;
    FillBox(d->top, d->left, bottom, right, settings.dialog_box_text);
    DrawFrame(d->top, d->left, bottom, right);
    PutString(drive_title, d->top + 1, d->left + 1 + (a - title) / 2);
    for (int i = 0; i < d->n; i++) {
        char letter[2] = {(char)('A' + d->drives[i] - 1), 0};
        PutString(letter, d->top + 3, d->first + 1 + 3 * i);
    }
    drive_mark(d, d->hl, settings.dialog_box_selected);
}

void choose_drive()
{
    DriveChooser d = {};
    int current = 0;
    for (int i = 0; i < 26; i++)
        if (DRIVE_MAP & (1u << i)) {
            if (i + 1 == local_drive)
                current = d.n;
            d.drives[d.n++] = i + 1;
        }
    d.hl = current;
    ui_overlay_open(drive_draw, &d);
    drive_draw(&d);

    int chosen = -1;
    while (chosen < 0) {
        drive_mark(&d, d.hl, settings.dialog_box_selected);
        int key = GetKey();
        int old = d.hl;
        switch (key) {
        case KEY_ENTER:
            chosen = d.hl;
            break;
        case KEY_ESC:
            chosen = current;
            break;
        case KEY_HOME:
            d.hl = 0;
            break;
        case KEY_END:
            d.hl = d.n - 1;
            break;
        case KEY_LEFT:
            d.hl = d.hl == 0 ? d.n - 1 : d.hl - 1;
            break;
        case KEY_RIGHT:
            d.hl = d.hl == d.n - 1 ? 0 : d.hl + 1;
            break;
        default:
            if ((key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z')) {
                int drive = (key | 0x20) - 'a' + 1;
                for (int i = 0; i < d.n; i++)
                    if (d.drives[i] == drive)
                        chosen = i;
            }
            break;
        }
        if (d.hl != old)
            drive_mark(&d, old, settings.dialog_box_text);
    }
    ui_overlay_close();
    // The one drive is already the current one: choosing it changes nothing.
    local_drive = d.drives[chosen];
}
