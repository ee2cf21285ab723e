// The internal viewer: a text held in memory, shown on the whole screen and
// scrolled by line and by column.  The text's bytes reach the cell screen as
// they are (CP850), so tabs, escapes and other control bytes show as their
// glyphs and never act on the terminal; a text that is UTF-8 as a whole is
// shown through display copies, as names are everywhere else.  The lines
// are found through a compact index, and memory that cannot be had for a
// view gives a message instead of ending the program.
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/base/debug_log.h"
#include "client/records/dirlist.h"
#include "client/fileops/file_ops.h"
#include "client/fileops/view_memory.h"
#include "client/screens/help.h"
#include "client/screens/screens.h"
#include "client/screens/viewer.h"
#include "client/ui/dialogs.h"
#include "client/ui/editfield.h"
#include "client/ui/overlays.h"
#include "client/ui/ui.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/vio.h"
#include "settings/keys.h"
#include "settings/settings.h"

// 256 + scan code, as the key decoder delivers them.
enum { KEY_CTRL_LEFT = 371, KEY_CTRL_RIGHT = 372 };

int64_t viewer_page()
{
    return screen_rows > 3 ? screen_rows - 2 : 1;
}

// The page is one line shorter than the text rows, so End stops with two
// blank rows below the last line; on a screen of three rows or fewer End
// still shows the last line rather than nothing.
int64_t viewer_last(const Viewer* v)
{
    int64_t last = v->count - viewer_page() + 1;
    if (last > v->count - 1)
        last = v->count - 1;
    return last > 0 ? last : 0;
}

static void draw_header(const Viewer* v)
{
    VioWrtNCell(VioCell{' ', settings.viewer_header}, screen_cols, 0, 0);
    VioWrtCharStr(v->title, (int)strnlen(v->title, VIEW_TITLE_CHARS), 0, 0);

    int64_t shown = v->top + viewer_page();
    if (shown > v->count)
        shown = v->count;
    const char vline[2] = {(char)CH_VLINE, 0};
    char pos[VIEW_POSITION_CHARS + 64];
    int n = snprintf(pos, sizeof pos, " %s %lld/%lld %+d ", vline, (long long)shown, (long long)v->count,
                     v->shift);
    if (n < 0)
        n = 0;
    if (n < VIEW_POSITION_CHARS)
        memset(pos + n, ' ', (size_t)(VIEW_POSITION_CHARS - n));
    // It covers the right end of a long title; a screen narrower than the
    // position shows its start, where the figures are.
    int col = screen_cols - VIEW_POSITION_CHARS;
    int len = VIEW_POSITION_CHARS;
    if (col < 0) {
        col = 0;
        len = screen_cols;
    }
    VioWrtCharStr(pos, len, 0, col);
}

// The line of an indexed text that starts at pos, and where the next one
// starts.
static ViewLine line_at(const ViewText* v, int64_t pos, int64_t* next)
{
    const char* t = v->bytes;
    const char* nl = (const char*)memchr(t + pos, '\n', (size_t)(v->length - pos));
    int64_t end = nl ? nl - t : v->length;
    *next = end + 1;
    int64_t len = end - pos;
    if (v->copied)
        return ViewLine{t + pos, (int32_t)len};  // cut already, their CRs are bytes of the line
    // CR LF ends a line like LF; a CR anywhere else is a byte of the line.
    if (nl && len > 0 && t[end - 1] == '\r')
        len--;
    return ViewLine{t + pos, (int32_t)(len < VIEW_LINE_CHARS ? len : (int64_t)VIEW_LINE_CHARS)};
}

// Where line i of an indexed text starts: its mark, then the lines after it.
static int64_t line_start(const ViewText* v, int64_t i)
{
    int64_t pos = v->marks[i / VIEW_MARK_LINES];
    for (int64_t k = i % VIEW_MARK_LINES; k > 0; k--) {
        const char* nl = (const char*)memchr(v->bytes + pos, '\n', (size_t)(v->length - pos));
        pos = nl - v->bytes + 1;  // line i exists, so every line before it ends in a line feed
    }
    return pos;
}

ViewLine view_text_line(const ViewText* v, int64_t i)
{
    int64_t next;
    return line_at(v, line_start(v, i), &next);
}

void viewer_draw(const Viewer* v)
{
    draw_header(v);
    // An indexed text is walked from the first line shown to the last.
    int64_t next = v->text && v->top < v->count ? line_start(v->text, v->top) : 0;
    for (int r = 1; r < screen_rows; r++) {
        VioWrtNCell(VioCell{' ', settings.viewer_text}, screen_cols, r, 0);
        int64_t i = v->top + r - 1;
        if (i >= v->count)
            continue;
        const ViewLine line = v->text ? line_at(v->text, next, &next) : v->lines[i];
        if (v->shift >= line.len)
            continue;
        int len = line.len - v->shift;
        VioWrtCharStr(line.text + v->shift, len < screen_cols ? len : screen_cols, r, 0);
    }
}

// A CP850 byte with the case of a letter folded away: the lower-case code
// point of its glyph (ASCII and the Latin-1 letters CP850 holds).
static constexpr char32_t folded(unsigned char b)
{
    char32_t u = cp850::glyph[b];
    if (b < 0x80)
        u = b;
    if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7))
        u += 0x20;
    return u;
}

static const std::array<char32_t, 256> fold_table = [] {
    std::array<char32_t, 256> t{};
    for (int b = 0; b < 256; b++)
        t[(std::size_t)b] = folded((unsigned char)b);
    return t;
}();

// Whether line holds the text (len bytes), in any letter case.
static bool line_holds(const ViewLine& line, const char* text, std::size_t len)
{
    if (len == 0 || (std::size_t)line.len < len)
        return false;
    for (std::size_t at = 0; at + len <= (std::size_t)line.len; at++) {
        std::size_t i = 0;
        while (i < len && fold_table[(unsigned char)line.text[at + i]] == fold_table[(unsigned char)text[i]])
            i++;
        if (i == len)
            return true;
    }
    return false;
}

bool viewer_find(Viewer* v)
{
    std::size_t len = strnlen(v->search, sizeof v->search);
    bool shown = v->found >= v->top && v->found <= v->top + viewer_page();
    int64_t from = shown ? v->found + 1 : v->top;
    if (len == 0 || from >= v->count)
        return false;
    // An indexed text is walked line by line from where the search starts.
    int64_t next = v->text ? line_start(v->text, from) : 0;
    for (int64_t i = from; i < v->count; i++) {
        const ViewLine line = v->text ? line_at(v->text, next, &next) : v->lines[i];
        if (line_holds(line, v->search, len)) {
            v->found = i;
            int64_t last = viewer_last(v);
            v->top = i < last ? i : last;
            return true;
        }
    }
    return false;
}

// "/": asks for the text (the last one proposed) and searches; "n" searches
// again, asking first when nothing was searched for yet.
static void search_command(Viewer* v, bool ask)
{
    if (ask || v->search[0] == 0) {
        static_assert(VIEW_SEARCH_SIZE >= FIELD_WIDTH_MAX + 1, "room for an entry field's text");
        char answer[VIEW_SEARCH_SIZE];
        snprintf(answer, sizeof answer, "%s", v->search);
        if (AskString(" Sök efter text : "_cp, answer, 0) == FIELD_ESC || answer[0] == 0)
            return;
        if (strcmp(answer, v->search) != 0)
            v->found = -1;  // a new text is looked for from the first line shown
        snprintf(v->search, sizeof v->search, "%s", answer);
    }
    if (!viewer_find(v))
        MessageBox(MB_OK, " Texten '%s' finns inte längre fram i filen. "_cp, v->search);
}

bool viewer_key(Viewer* v, int key)
{
    int64_t page = viewer_page();
    int64_t last = viewer_last(v);
    switch (key) {
    case KEY_ESC:
    case 'q':
    case 'Q':
        return false;
    case '/':
        search_command(v, true);
        break;
    case 'n':
    case 'N':
        search_command(v, false);
        break;
    case KEY_F1:
        show_help(HELP_VIEWER);
        break;
    case KEY_UP:
        if (v->top > 0)
            v->top--;
        break;
    case KEY_DOWN:
        if (v->top < last)
            v->top++;
        break;
    case KEY_PGUP:
        v->top = v->top > page ? v->top - page : 0;
        break;
    case KEY_PGDN:
        v->top = v->top + page < last ? v->top + page : last;
        break;
    case KEY_HOME:
        v->top = 0;
        v->shift = 0;
        break;
    case KEY_END:
        v->top = last;
        break;
    case KEY_LEFT:
        if (v->shift > 0)
            v->shift--;
        break;
    case KEY_RIGHT:
        if (v->shift < VIEW_SHIFT_MAX)
            v->shift++;
        break;
    case KEY_CTRL_LEFT:
        v->shift = v->shift > 10 ? v->shift - 10 : 0;
        break;
    case KEY_CTRL_RIGHT:
        v->shift = v->shift + 10 < VIEW_SHIFT_MAX ? v->shift + 10 : VIEW_SHIFT_MAX;
        break;
    default:
        break;
    }
    return true;
}

// The viewer's layer: after a size change the first line shown stays the
// same, so a passing change of size loses no place; the page and the last
// top follow the size at each key.
static void viewer_layer_draw(void* state)
{
    viewer_draw((const Viewer*)state);
}

static void run_viewer(Viewer& v)
{
    unsigned char* saved = SaveScreen();
    int was_visible = SetCursorVisible(0);
    ui_overlay_open(viewer_layer_draw, &v);
    do
        viewer_draw(&v);
    while (viewer_key(&v, GetKey()));
    ui_overlay_close();
    RestoreScreen(saved);
    SetCursorVisible(was_visible);
}

void view_text(const ViewLine* lines, int64_t count, const char* title)
{
    Viewer v{lines, count, title ? title : "", 0, 0};
    run_viewer(v);
}

// Whether the text is UTF-8 as a whole and holds at least one character
// beyond ASCII (an ASCII text looks the same either way).
static bool utf8_text(const char* text, int64_t length)
{
    const unsigned char* s = (const unsigned char*)text;
    bool multibyte = false;
    for (int64_t i = 0; i < length;) {
        if (s[i] < 0x80) {
            i++;
            continue;
        }
        char32_t u;
        int n = cp850::utf8_decode(s + i, (std::size_t)(length - i), &u);
        if (n <= 0)
            return false;
        multibyte = true;
        i += n;
    }
    return multibyte;
}

// Bytes of the first VIEW_LINE_CHARS characters of a UTF-8 line.
static int32_t utf8_prefix(const char* line, int64_t len)
{
    int chars = 0;
    int64_t i = 0;
    for (; i < len; i++) {
        if (((unsigned char)line[i] & 0xC0) == 0x80)
            continue;
        if (chars == VIEW_LINE_CHARS)
            break;
        chars++;
    }
    return (int32_t)i;
}

// The line of text that starts at pos: its bytes up to the line feed (or
// the text's end) without a CR before that line feed; *end is where the
// line feed is (or the length).
static int64_t raw_line(const char* text, int64_t length, int64_t pos, int64_t* end)
{
    const char* nl = (const char*)memchr(text + pos, '\n', (size_t)(length - pos));
    *end = nl ? nl - text : length;
    int64_t len = *end - pos;
    if (nl && len > 0 && text[*end - 1] == '\r')
        len--;
    return len;
}

bool index_view_text(char* text, int64_t length, ViewText* out)
{
    *out = ViewText{nullptr, 0, 0, nullptr, false};
    if (!text || length < 0)
        length = 0;
    int64_t count = 0;
    for (const char* p = text; length > 0 && (p = (const char*)memchr(p, '\n', (size_t)(text + length - p)));
         p++)
        count++;
    if (length > 0 && text[length - 1] != '\n')
        count++;
    debug_log("numlines = %lld\n", (long long)count);
    ViewText v{text, length, count, nullptr, false};

    if (utf8_text(text, length)) {
        // Each line becomes its display copy, cut to VIEW_LINE_CHARS
        // characters, and its line feed, written over the text itself: a copy
        // is never longer than its line, so the writing never overtakes the
        // reading, and the text takes no second buffer.
        char line[VIEW_LINE_CHARS * 4 + 1];
        int64_t at = 0;
        for (int64_t pos = 0; pos < length;) {
            int64_t end;
            int64_t len = raw_line(text, length, pos, &end);
            int32_t kept = utf8_prefix(text + pos, len);
            std::size_t n = cp850::display_copy(text + pos, (std::size_t)kept, line, sizeof line);
            std::memcpy(text + at, line, n);
            at += (int64_t)n;
            if (end < length)
                text[at++] = '\n';
            pos = end + 1;
        }
        v.length = at;
        v.copied = true;
    }

    std::size_t marks = (std::size_t)((count + VIEW_MARK_LINES - 1) / VIEW_MARK_LINES);
    if (marks) {
        v.marks = (int64_t*)view_allocate(marks * sizeof(int64_t));
        if (!v.marks)
            return false;
        int64_t pos = 0;
        for (int64_t i = 0; i < count; i++) {
            if (i % VIEW_MARK_LINES == 0)
                v.marks[i / VIEW_MARK_LINES] = pos;
            const char* nl = (const char*)memchr(v.bytes + pos, '\n', (size_t)(v.length - pos));
            if (!nl)
                break;
            pos = nl - v.bytes + 1;
        }
    }
    *out = v;
    return true;
}

void release_view_text(ViewText* v)
{
    view_release(v->marks);
    *v = ViewText{nullptr, 0, 0, nullptr, false};
}

std::size_t view_text_memory(const ViewText* v)
{
    std::size_t marks = (std::size_t)((v->count + VIEW_MARK_LINES - 1) / VIEW_MARK_LINES);
    return v->marks ? marks * sizeof(int64_t) : 0;
}

// The text (CP850 title) cannot be shown: the memory ran out.
static void short_of_memory(const char* shown)
{
    MessageBox(MB_WARN | MB_OK, " Minnet räcker inte för att visa '%s'. "_cp, shown);
}

void browse_buffer(char* text, int64_t length, const char* title)
{
    if (!text || length < 0)
        length = 0;
    debug_log("browse_buffer: [%.*s]\n", (int)(length < INT_MAX ? length : INT_MAX), text ? text : "");
    char shown[VIEW_TITLE_CHARS + 1];
    cp850::display_copy(title ? title : "", title ? strlen(title) : 0, shown, sizeof shown);
    ViewText index;
    if (!index_view_text(text, length, &index)) {
        short_of_memory(shown);
        return;
    }
    Viewer v{nullptr, index.count, shown, 0, 0, &index};
    run_viewer(v);
    release_view_text(&index);
}

// Marks where a file longer than the viewer's memory bound was cut.
static const char cut_banner[] = "\r\n ============  FILSLUT  ============ \r\n";

static void cannot_read(const char* shown, int err)
{
    MessageBox(MB_WARN | MB_OK, " Filen '%s' kan inte läsas -- %s. "_cp, shown, strerror(err));
}

int view_local_file()
{
    const FileEntry* e = cursor_entry(&local_list);
    if (!e)
        return -1;
    char name[ENTRY_NAME_SIZE];
    snprintf(name, sizeof name, "%s", e->name);
    char shown[ENTRY_NAME_SIZE * 2];
    cp850::display_copy(name, strlen(name), shown, sizeof shown);

    // Non-blocking, so that a FIFO or a device never holds the client up
    // before it is found not to be a regular file.
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        cannot_read(shown, errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int err = errno;
        close(fd);
        cannot_read(shown, err);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        MessageBox(MB_WARN | MB_OK, " '%s' är ingen vanlig fil och kan inte visas. "_cp, shown);
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    int64_t size = (int64_t)st.st_size;
    if (size > VIEW_LARGE_FILE &&
        !MessageBox(MB_WARN | MB_YESNO,
                    " Filen '%s' är stor -- %lld bytes. \n Vill du fortfarande titta på den med den interna "
                    "filvisaren? "_cp,
                    shown, (long long)size)) {
        close(fd);
        return -1;
    }

    // The memory taken never follows the file past the bound the remote view
    // keeps too; a longer file is shown up to there, with the end banner.
    bool cut = size > VIEW_MEMORY_LIMIT;
    int64_t want = cut ? VIEW_MEMORY_LIMIT : size;
    char* text = (char*)view_allocate((size_t)want + sizeof cut_banner);
    if (!text) {
        close(fd);
        short_of_memory(shown);
        return -1;
    }
    int64_t got = 0;
    int err = 0;
    while (got < want) {
        int64_t chunk = want - got < (1 << 20) ? want - got : (1 << 20);
        ssize_t r = read(fd, text + got, (size_t)chunk);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            err = errno;
            break;
        }
        if (r == 0)
            break;
        got += r;
    }
    close(fd);
    if (err) {
        view_release(text);
        cannot_read(shown, err);
        return -1;
    }
    if (cut) {
        memcpy(text + got, cut_banner, sizeof cut_banner - 1);
        got += (int64_t)sizeof cut_banner - 1;
    }
    browse_buffer(text, got, name);
    view_release(text);
    return 0;
}
