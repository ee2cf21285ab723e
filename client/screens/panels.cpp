// The two file panels: the frame rows, the panel rows of the remote and the
// local list with their colours, the counting status lines, the information
// lines, the cursor movement both panels share, and the size and month
// formatting other screens use too.  Redraw requests come through
// refresh_screen (client frame); this file only draws.  Each drawing reads
// the size once, from the cell screen, so one draw is laid out for one size
// whichever thread asked for it.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/records/dirlist.h"
#include "client/records/entry_size.h"
#include "client/vfs/vfs_panels.h"
#include "client/screens/screens.h"
#include "client/ui/ui.h"
#include "platform/cp850.h"
#include "platform/vio.h"
#include "settings/keys.h"
#include "settings/settings.h"

int dir_mode = DIR_RAW;

// Light grey on black: the colour of the remote panel while not connected.
static const unsigned char NORMAL_ATTR = 0x07;

// Widest screen row the panels build in one buffer; wider screens are cut.
enum { ROW_MAX = 1024 };

// What a NUL byte of a listing line shows as: a NUL cell would be a blank,
// and the byte is there.
static const char CH_NUL_SHOWN = (char)0xFE;

// Shows the NUL bytes among the first len bytes of text.
static void show_nuls(char* text, size_t len)
{
    for (size_t i = 0; i < len; i++)
        if (text[i] == 0)
            text[i] = CH_NUL_SHOWN;
}

int panel_page()
{
    return screen_rows - 5;
}

static int row_width(int cols)
{
    return cols < ROW_MAX ? cols : ROW_MAX;
}

// Puts the list's cursor on the panel rows again after a size change: the
// cursor row stays the same distance from the top where the rows still hold
// it, else it becomes the last panel row.
void keep_cursor_on_page(DirList* l)
{
    if (!l)
        return;
    int rows, cols;
    vio_size(&rows, &cols);
    int32_t shown = rows - 4 > 1 ? rows - 4 : 1;
    if (l->cursor - l->first_row > shown - 1)
        l->first_row = l->cursor - shown + 1;
    if (l->first_row > l->cursor)
        l->first_row = l->cursor;
    if (l->first_row < 0)
        l->first_row = 0;
}

static unsigned char frame_attr()
{
    return ScreenMode == SCREEN_REMOTE ? settings.status : settings.status_local;
}

// Colour slot of an entry row: cursor, marked and directory decide.
static unsigned char entry_attr(const FileEntry* e, bool cursor)
{
    bool marked = (e->flags & ENTRY_MARKED) != 0;
    bool dir = (e->flags & ENTRY_DIR) != 0;
    if (cursor) {
        if (marked)
            return dir ? settings.pointer_marked_dir : settings.pointer_marked;
        return dir ? settings.pointer_dir : settings.pointer;
    }
    if (marked)
        return dir ? settings.marked_dir : settings.marked;
    return dir ? settings.dir : settings.regular_file;
}

// Copies text into the W-wide row (already blank), cut at the row's end.
static void put_row_text(char* row, int width, const char* text)
{
    size_t n = strlen(text);
    if (n > (size_t)width)
        n = (size_t)width;
    memcpy(row, text, n);
}

void draw_frame()
{
    int h, w;
    vio_size(&h, &w);
    unsigned char attr = frame_attr();
    VioWrtNAttr(attr, 2 * w, 0, 0);
    VioWrtNAttr(attr, 2 * w, h - 2, 0);
    VioWrtNChar(' ', w, 0, 0);
    VioWrtNChar(' ', w, h - 1, 0);
    VioWrtNChar((char)CH_HLINE, w, 1, 0);
    VioWrtNChar((char)CH_HLINE, w, h - 2, 0);
}

const char* month_name(int m)
{
    static const char* const names[12] = {"Jan", "Feb", "Mar", "Apr", "Maj", "Jun",
                                          "Jul", "Aug", "Sep", "Okt", "Nov", "Dec"};
    if (m >= 1 && m <= 12)
        return names[m - 1];
    return "Okä"_cp;
}

const char* format_size(uint64_t n)
{
    static char buf[12];
    if (n > 999999999u)
        n = 999999999u;
    unsigned m = (unsigned)(n / 1000000), t = (unsigned)(n / 1000 % 1000), u = (unsigned)(n % 1000);
    memset(buf, ' ', 11);
    buf[11] = 0;
    // Three digits at pos; leading zeros blank unless keep, the last digit
    // shown when last is set.
    auto group = [](char* pos, unsigned v, bool keep, bool last) {
        char d[3] = {(char)('0' + v / 100), (char)('0' + v / 10 % 10), (char)('0' + v % 10)};
        bool shown = keep;
        for (int i = 0; i < 3; i++) {
            if (d[i] != '0' || (last && i == 2))
                shown = true;
            pos[i] = shown ? d[i] : ' ';
        }
    };
    if (m) {
        group(buf, m, false, false);
        buf[3] = ',';
    }
    if (m || t) {
        group(buf + 4, t, m != 0, false);
        buf[7] = ',';
    }
    group(buf + 8, u, m != 0 || t != 0, true);
    return buf;
}

void put_size(uint64_t n, int row, int col)
{
    VioWrtCharStr(format_size(n), 11, row, col);
}

void move_cursor(int key, int32_t* first_row, int32_t* cursor, int32_t count, int page)
{
    int32_t c = *cursor, f = *first_row;
    int32_t last = count > 0 ? count - 1 : 0;
    auto max = [](int32_t a, int32_t b) { return a > b ? a : b; };
    auto min = [](int32_t a, int32_t b) { return a < b ? a : b; };
    switch (key) {
    case KEY_HOME:
        c = 0;
        f = 0;
        break;
    case KEY_UP:
        c = max(0, c - 1);
        f = min(f, c);
        break;
    case KEY_PGUP:
        c = max(0, c - page);
        f = min(f, c);
        break;
    case KEY_END:
        c = last;
        f = max(0, c - page + 1);
        break;
    case KEY_DOWN:
        c = min(c + 1, last);
        f = max(f, min(f + 1, c - page + 1));
        break;
    case KEY_PGDN:
        c = min(c + page, last);
        f = max(f, c - page + 1);
        break;
    default:
        return;
    }
    *cursor = c;
    *first_row = f;
}

// The current month counted as the entries count theirs (12 * year from
// 1900 + month); taken once per panel draw, not once per row.
static long month_now()
{
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    return (long)(tmv.tm_mon + 1) + 12L * tmv.tm_year;
}

// The parsed display line of a remote entry; age in months decides whether
// the time (recent entries) or the year shows.
static void parsed_line(const FileEntry* e, long now_month, char* out, size_t outsz)
{
    long age = now_month - (12L * e->year + e->month);
    char name[ENTRY_NAME_SIZE * 2];
    cp850::display_copy(e->name, strlen(e->name), name, sizeof name);
    // The rights are the listing's first bytes: a NUL among them shows.
    char rights[sizeof e->rights];
    size_t rights_len = sizeof rights - 1;
    while (rights_len > 0 && e->rights[rights_len - 1] == 0)
        rights_len--;
    memcpy(rights, e->rights, rights_len);
    rights[rights_len] = 0;
    show_nuls(rights, rights_len);
    // Eleven columns, as the figures of format_size; ten digits and more
    // with a unit, as the local panel writes them.
    char size[16];
    entry_size_text(e->size, 11, true, size, sizeof size);
    const char vline[2] = {(char)CH_VLINE, 0};
    // A long name is cut where the line ends: the line is only shown.
    int name_len = (int)strlen(name);
    if (age <= 6)
        snprintf(out, outsz, "%10s %3s %2d %2d:%02d %s %s %.*s", rights, month_name(e->month), e->day,
                 e->hour, e->minute, size, vline, name_len, name);
    else
        snprintf(out, outsz, "%10s %3s %2d %4d  %s %s %.*s", rights, month_name(e->month), e->day,
                 e->year + 1900, size, vline, name_len, name);
}

// Row i of the remote panel: text (width blanks, filled in) and colour.
static unsigned char remote_row(int i, long now_month, char* row, int width)
{
    memset(row, ' ', (size_t)width);
    unsigned char attr = settings.regular_file;
    DirList* l = panel_remote().shown();
    if (!panel_remote().connected() || !l)
        return attr;
    int32_t k = l->first_row + i;
    if (k < 0 || k >= l->count)
        return attr;
    const FileEntry* e = &l->entries[k];
    attr = entry_attr(e, k == l->cursor);
    char text[ENTRY_LINE_SIZE * 2];
    switch (dir_mode) {
    case DIR_RAW:
        if (e->line) {
            size_t n = cp850::display_copy(e->line, e->line_len, text, sizeof text);
            show_nuls(text, n);
            put_row_text(row, width, text);
        }
        break;
    case DIR_PARSED:
        parsed_line(e, now_month, text, sizeof text);
        put_row_text(row, width, text);
        break;
    default:
        break;
    }
    return attr;
}

// Row i of the local panel.
static unsigned char local_row(int i, char* row, int width)
{
    memset(row, ' ', (size_t)width);
    int32_t k = local_list.first_row + i;
    if (k < 0 || k >= local_list.count)
        return settings.regular_file;
    const FileEntry* e = &local_list.entries[k];
    put_row_text(row, width, e->line ? e->line : "");
    return entry_attr(e, k == local_list.cursor);
}

// Appends src at *o in out (size bytes), cut to fit, NUL-terminated.
static void append_text(char* out, size_t size, size_t* o, const char* src)
{
    size_t n = strlen(src);
    if (n > size - 1 - *o)
        n = size - 1 - *o;
    memcpy(out + *o, src, n);
    *o += n;
    out[*o] = 0;
}

// Writes text on screen row r of a screen cols wide, cut at the screen's
// edge and padded with blanks, so that a shorter line leaves nothing of a
// longer one behind.
static void padded_line(int r, int cols, const char* text)
{
    char row[ROW_MAX];
    int w = row_width(cols);
    memset(row, ' ', (size_t)w);
    put_row_text(row, w, text);
    VioWrtCharStr(row, w, r, 0);
}

// The latest failure of the command given on a panel, where the user
// looks: on the information line's row, in the colour of warning boxes,
// after a blank as the remote information line has.  A remote panel that
// lost its connection keeps its own line: the black panel says enough, and
// the line says what to do.  False when nothing is shown.
static bool failure_line(int rows, int cols)
{
    if (ScreenMode == SCREEN_REMOTE && !panel_remote().connected())
        return false;
    char failure[ROW_MAX], shown[ROW_MAX];
    size_t n = control_failure(failure, sizeof failure);
    if (n == 0)
        return false;
    shown[0] = ' ';
    cp850::display_copy(failure, n, shown + 1, sizeof shown - 1);
    char row[ROW_MAX];
    int w = row_width(cols);
    memset(row, ' ', (size_t)w);
    put_row_text(row, w, shown);
    VioWrtCharStrAtt(row, w, rows - 1, 0, settings.dialog_box_text_warn);
    return true;
}

// Writes the information line (row H - 1) from text, padded with blanks.
static void info_line(int rows, int cols, const char* text)
{
    if (!failure_line(rows, cols))
        padded_line(rows - 1, cols, text);
}

void draw_remote_panel()
{
    Vfs& s = panel_remote();
    int h, cols;
    vio_size(&h, &cols);
    char row[ROW_MAX];
    int w = row_width(cols);
    int rows = h - 4;
    long now_month = month_now();
    for (int i = 0; i < rows; i++) {
        if (s.connected()) {
            unsigned char attr = remote_row(i, now_month, row, w);
            VioWrtCharStrAtt(row, w, 2 + i, 0, attr);
        } else {
            VioWrtNAttr(NORMAL_ATTR, cols, 2 + i, 0);
            VioWrtNChar(' ', cols, 2 + i, 0);
        }
    }
    char text[ROW_MAX + 16];
    DirList* l = s.shown();
    if (s.connected()) {
        char host[VFS_HOST_SIZE], path[DIR_PATH_SIZE * 2];
        cp850::display_copy(s.host(), strlen(s.host()), host, sizeof host);
        const char* p = l ? l->path : "";
        cp850::display_copy(p, strlen(p), path, sizeof path);
        size_t o = 0;
        append_text(text, sizeof text, &o, " ");
        append_text(text, sizeof text, &o, host);
        append_text(text, sizeof text, &o, ":");
        append_text(text, sizeof text, &o, path);
        debug_log("info IS connected\n");
    } else {
        snprintf(text, sizeof text, " QARV%s Tryck Shift+F1 för allmän information"_cp, QARV_VERSION);
        debug_log("info ISN'T connected\n");
    }
    info_line(h, cols, text);
}

void draw_local_panel()
{
    int h, cols;
    vio_size(&h, &cols);
    char row[ROW_MAX];
    int w = row_width(cols);
    int rows = h - 4;
    for (int i = 0; i < rows; i++) {
        unsigned char attr = local_row(i, row, w);
        VioWrtCharStrAtt(row, w, 2 + i, 0, attr);
    }
    char path[DIR_PATH_SIZE * 2], text[DIR_PATH_SIZE * 2 + 2];
    cp850::display_copy(local_list.path, strlen(local_list.path), path, sizeof path);
    snprintf(text, sizeof text, "/%s", path);
    info_line(h, cols, text);
}

// Counts the files (directories skipped) and marked files of a list and
// writes the status line at row 0.  Sums are 64-bit; the widths stay fixed.
static void status_line(const DirList* l)
{
    unsigned files = 0, marked = 0;
    uint64_t bytes = 0, marked_bytes = 0;
    if (l) {
        for (int32_t i = 0; i < l->count; i++) {
            const FileEntry* e = &l->entries[i];
            if (e->flags & ENTRY_DIR)
                continue;
            files++;
            bytes += e->size;
            if (e->flags & ENTRY_MARKED) {
                marked++;
                marked_bytes += e->size;
            }
        }
    }
    char text[160];
    snprintf(text, sizeof text,
             " Totalt %4u fil(er), %5" PRIu64 " KBytes  [%3s]  Markerade %4u fil(er), %5" PRIu64 " KBytes", files,
             bytes / 1024, panel_remote().text_wanted() ? "ASC" : "BIN", marked, marked_bytes / 1024);
    // Large sums widen the line: it is cut at the screen's edge rather than
    // running on over the frame line below.
    int h, cols;
    vio_size(&h, &cols);
    padded_line(0, cols, text);
}

void remote_status_line()
{
    status_line(panel_remote().connected() ? panel_remote().shown() : nullptr);
}

void local_status_line()
{
    status_line(&local_list);
}
