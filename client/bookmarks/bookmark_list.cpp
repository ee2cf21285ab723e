// The bookmark list dialog: the window with its rows, its keys (choose,
// move, add with an entry form, delete, help), the question whether to save
// a changed list, and filling the session fields from the chosen bookmark.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string.h>

#include "client/bookmarks/bookmark_table.h"
#include "client/bookmarks/bookmarks.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/vfs/host_spec.h"
#include "client/ui/dialogs.h"
#include "client/ui/editfield.h"
#include "client/ui/overlays.h"
#include "client/ui/ui.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/vio.h"
#include "settings/keys.h"
#include "settings/settings.h"

void (*bookmark_help)() = nullptr;

void draw_bookmark_rows(int top, int bottom, int left, int right)
{
    const BookmarkTable& t = bookmark_table;
    int width = right - left + 1;
    if (width < 1)
        return;
    for (int r = top; r <= bottom; r++) {
        int i = t.first_row + (r - top);
        bool shown = i >= 0 && i < t.count;
        unsigned char attr = shown && i == t.cursor ? settings.bookmark_pointer : settings.bookmark_background;
        VioWrtNCell(VioCell{' ', attr}, width, r, left);
        if (shown) {
            char text[BOOKMARK_PIECE + 1];
            int len = (int)cp850::display_copy(t.lines[i], std::strlen(t.lines[i]), text, sizeof text);
            if (len > 0)
                VioWrtCharStr(text, std::min(len, width), r, left);
        }
    }
}

int bookmark_insert(const char* line)
{
    BookmarkTable& t = bookmark_table;
    std::size_t len = std::strlen(line);
    if (!t.text || t.count == BOOKMARK_MAX || t.used + len + 1 > BOOKMARK_TEXT_SIZE)
        return -1;
    char* slot = t.text + t.used;
    std::memcpy(slot, line, len + 1);
    t.used += len + 1;
    int at = std::clamp(t.cursor, 0, t.count);
    std::memmove(&t.lines[at + 1], &t.lines[at], sizeof t.lines[0] * (std::size_t)(t.count - at));
    t.lines[at] = slot;
    t.count++;
    t.cursor = at;
    t.modified = 1;
    return 0;
}

// Bytes of an entry buffer for size bytes of text that the entry fields
// (screen_cols - 11 bytes) cannot overrun on any screen width.
static std::size_t entry_room(std::size_t size)
{
    return size + (std::size_t)std::max(screen_cols, 80);
}

static char* entry_buffer(std::size_t size, const char* initial)
{
    char* buf = (char*)Allocate(entry_room(size));
    std::snprintf(buf, entry_room(size), "%s", initial);
    return buf;
}

// Ins: the form for a new bookmark, shown again while the host is empty or
// a field cannot be used; the new line goes in at the cursor.
static void add_bookmark()
{
    BookmarkTable& t = bookmark_table;
    if (t.count == BOOKMARK_MAX)
        return;
    char* user = entry_buffer(VFS_FIELD_SIZE, "");
    char* host = entry_buffer(VFS_HOST_SIZE, "");
    char* dir = entry_buffer(VFS_FIELD_SIZE, "/");
    const char* const labels[3] = {" Ange ditt loginid (blankt för anonym): "_cp,
                                   " Ange värddatorns namn eller IP adress: "_cp, " Ange katalog: "_cp};
    char* const values[3] = {user, host, dir};
    char line[BOOKMARK_PIECE + 1];
    for (;;) {
        if (EditForm(3, labels, values) == FIELD_ESC)
            break;
        if (host[0] == 0)
            continue;
        const char* who = user[0] ? user : "*";
        int len = std::snprintf(line, sizeof line, "%s %s : %s", who, host, dir);
        int reason = len < 0 || len >= BOOKMARK_PIECE ? PLACE_TOO_LONG : check_new_bookmark(line, who, host, dir);
        if (reason != PLACE_OK) {
            bookmark_refusal(reason, line);
            continue;
        }
        bookmark_insert(line); // a full text area adds nothing
        break;
    }
    DeAllocate(user);
    DeAllocate(host);
    DeAllocate(dir);
}

static void delete_bookmark()
{
    BookmarkTable& t = bookmark_table;
    if (t.count == 0)
        return;
    char shown[BOOKMARK_PIECE + 1];
    cp850::display_copy(t.lines[t.cursor], std::strlen(t.lines[t.cursor]), shown, sizeof shown);
    if (MessageBox(MB_WARN | MB_YESNO, "  Radera bokmärket\n  %s ?  "_cp, shown) != 1)
        return;
    std::memmove(&t.lines[t.cursor], &t.lines[t.cursor + 1], sizeof t.lines[0] * (std::size_t)(t.count - t.cursor - 1));
    t.count--;
    t.cursor = std::max(0, std::min(t.cursor, t.count - 1));
    t.first_row = std::max(0, std::min(t.first_row, t.count - 1));
    t.modified = 1;
}

void bookmark_key(int key)
{
    BookmarkTable& t = bookmark_table;
    int last = std::max(t.count - 1, 0);
    switch (key) {
    case KEY_ENTER: {
        if (t.count == 0) {
            t.selection = -1;
            break;
        }
        // A line that cannot be used says why, and the list stays.
        BookmarkPlace place;
        int reason = split_bookmark(t.lines[t.cursor], &place);
        if (reason == PLACE_OK)
            t.selection = t.cursor;
        else
            bookmark_refusal(reason, t.lines[t.cursor]);
        break;
    }
    case KEY_ESC: t.selection = -1; break;
    case KEY_F1:
        if (bookmark_help)
            bookmark_help();
        break;
    case KEY_UP:
        t.cursor = std::max(t.cursor - 1, 0);
        t.first_row = std::min(t.first_row, t.cursor);
        break;
    case KEY_DOWN:
        t.cursor = std::min(t.cursor + 1, last);
        t.first_row = std::max(t.first_row, std::min(t.first_row + 1, t.cursor - t.rows + 1));
        break;
    case KEY_PGUP:
        t.cursor = std::max(t.cursor - t.rows + 1, 0);
        t.first_row = std::min(t.first_row, t.cursor);
        break;
    case KEY_PGDN:
        t.cursor = std::min(t.cursor + t.rows - 1, last);
        t.first_row = std::max(t.first_row, std::min(t.cursor - t.rows + 1, t.count - t.rows));
        break;
    case KEY_HOME:
        t.cursor = 0;
        t.first_row = 0;
        break;
    case KEY_END:
        t.first_row = std::max(t.count - t.rows, 0);
        t.cursor = last;
        break;
    case KEY_DELETE: delete_bookmark(); break;
    case KEY_INSERT: add_bookmark(); break;
    default: break;
    }
}

// Asks for one text of a session field of size bytes, through a buffer the
// entry field cannot overrun.  A text the field cannot hold is refused with
// a message and asked for again.  FIELD_ESC or FIELD_ENTER.
static int ask_session_field(const char* prompt, char* field, std::size_t size, int options)
{
    char* answer = entry_buffer(size, field);
    int rc;
    for (;;) {
        rc = AskString(prompt, answer, options);
        if (rc == FIELD_ESC || std::strlen(answer) < size)
            break;
        MessageBox(MB_WARN | MB_OK, "  Texten är för lång: högst %d tecken.  "_cp, (int)size - 1);
        if (options & FIELD_SECRET)
            answer[0] = 0;
    }
    if (rc == FIELD_ENTER)
        std::snprintf(field, size, "%s", answer);
    explicit_bzero(answer, entry_room(size)); // it may have held a password
    DeAllocate(answer);
    return rc;
}

static void copy_field(char* field, std::size_t size, const char* text, std::size_t len)
{
    std::snprintf(field, size, "%.*s", (int)len, text);
}

// Empties what a cancelled choice had filled in.
static int cancel_choice(BookmarkLogin* chosen)
{
    chosen->wipe();
    *chosen = BookmarkLogin{};
    release_bookmarks();
    return 0;
}

// The window for the screen's size as it is now (it may have changed since
// the list opened): the frame, and the rows from the first one shown, moved
// so that the cursor stays in sight.
static void draw_bookmark_window(void*)
{
    BookmarkTable& t = bookmark_table;
    int rows = screen_rows, cols = screen_cols;
    t.rows = std::max(rows - 6, 1);
    if (t.cursor >= t.first_row + t.rows)
        t.first_row = t.cursor - t.rows + 1;
    if (t.cursor < t.first_row)
        t.first_row = t.cursor;
    FillBox(2, 4, rows - 3, cols - 5, settings.bookmark_background);
    DrawFrame(2, 4, rows - 3, cols - 5);
    PutString(" Aktuella bokmärken "_cp, 2, 4 + 1 + (cols - 9 - 20) / 2);
    draw_bookmark_rows(3, rows - 4, 6, cols - 7);
}

int bookmark_list(BookmarkLogin* chosen)
{
    BookmarkLogin& s = *chosen;
    s = BookmarkLogin{};
    BookmarkTable& t = bookmark_table;
    if (load_bookmarks() != 0) {
        release_bookmarks();
        return 0;
    }
    t.cursor = 0;
    t.first_row = 0;
    t.selection = -2;
    t.modified = 0;
    ui_overlay_open(draw_bookmark_window, nullptr);
    while (t.selection == -2) {
        draw_bookmark_window(nullptr);
        bookmark_key(GetKey());
    }
    ui_overlay_close();
    redraw_screen(REFRESH_ALL);
    debug_log("selected bookmark #%d\n", t.selection);

    if (t.modified &&
        MessageBox(MB_YESNO, "%s", " Bokmärkesinformation har ändrats.  \n  Spara den nya listan?  "_cp) == 1)
        save_bookmarks();
    if (t.selection < 0) {
        release_bookmarks();
        return 0;
    }

    // Enter took only a line that splits and fits the session fields.
    BookmarkPlace place;
    split_bookmark(t.lines[t.selection], &place);
    bookmark_host(&place, s.host, &s.port, s.scheme);
    if (place.user_len == 1 && place.user[0] == '*') {
        // The anonymous login's own name and password.
        s.anonymous = true;
    } else {
        copy_field(s.user, sizeof s.user, place.user, place.user_len);
        s.password[0] = 0;
        // An FTP login needs the password here; over SFTP the back end
        // asks for what the server wants, nothing when a key logs in.
        bool ftp = s.scheme[0] == 0 || std::strcmp(s.scheme, "ftp") == 0;
        if (ftp &&
            ask_session_field(" Ange ditt lösenord : "_cp, s.password, sizeof s.password, FIELD_SECRET) == FIELD_ESC)
            return cancel_choice(chosen);
    }
    copy_field(s.dir, sizeof s.dir, place.dir, std::strlen(place.dir));
    // The entry field shows screen_cols - 12 characters (FIELD_WIDTH_MAX - 1
    // at most) and would empty a longer text: such a directory is taken as
    // it stands.
    if ((int)std::strlen(s.dir) <= std::min(screen_cols - 12, FIELD_WIDTH_MAX - 1) &&
        ask_session_field(" Välj startkatalog (tryck ENTER för att fortsätta) : "_cp, s.dir, sizeof s.dir, 0) ==
            FIELD_ESC)
        return cancel_choice(chosen);
    debug_log("bookmark selected - HOSTNAME = [%s], USERID = [%s], PASSWD = [%s], LOGINDIR = [%s]\n", s.host,
              s.anonymous ? "*" : s.user, "*", s.dir);
    release_bookmarks();
    return 1;
}
