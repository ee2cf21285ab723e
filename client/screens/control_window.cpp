// The control-connection window: its key handler (scrolling through the
// stored dialogue, sending a raw command, leaving the window) and its
// drawing.  The lines themselves live in the control window store; the
// window colours each line by the kind stored with it and strips the prefix
// of the client's own lines.
#include <cstdio>
#include <cstring>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/screens/backend_lacks.h"
#include "client/vfs/typed_name.h"
#include "client/vfs/vfs_panels.h"
#include "client/screens/screens.h"
#include "client/ui/dialogs.h"
#include "client/ui/editfield.h"
#include "client/ui/ui.h"
#include "platform/cp850.h"
#include "platform/memory.h"
#include "platform/vio.h"
#include "settings/keys.h"
#include "settings/settings.h"

static int max_int(int a, int b)
{
    return a > b ? a : b;
}

static int min_int(int a, int b)
{
    return a < b ? a : b;
}

// Index of the line in the first text row while the window of rows rows
// follows the newest lines.
static int newest_first(int rows)
{
    return max_int(0, line_count + 2 - rows);
}

// Asks for a command and sends it word for word, the whole line in the
// encoding of the server's names; only while connected.
static void quote_command()
{
    Vfs& s = panel_remote();
    if (!s.connected())
        return;
    if (!s.can(VFS_RAW_COMMAND)) {
        backend_lacks(s, LACKS_RAW_COMMANDS);
        return;
    }
    std::size_t size = (std::size_t)max_int(screen_cols, 80) + VFS_COMMAND_SIZE;
    char* answer = (char*)Allocate(size);
    if (AskString(" Ange kommando att skickas ordagrannt : "_cp, answer, 0) != FIELD_ESC && answer[0]) {
        StatusBox("%s", "   Sänder kommando till värd...   "_cp);
        std::size_t room = typed_name_room(std::strlen(answer));
        char* line = (char*)Allocate(room);
        typed_name(s, answer, line, room);
        s.raw_command(line);
        DeAllocate(line);
    }
    DeAllocate(answer);
    refresh_screen(REFRESH_ALL);
}

int control_window_key(int key)
{
    int action = key_action(key);
    switch (action) {
    case ACT_QUOTE:
        quote_command();
        return 1;
    case ACT_SWITCH_TO_CC:
        ScreenMode = SCREEN_REMOTE;
        first_shown = -1;
        debug_log("do_key : SPACE : %u\n", (unsigned)first_shown);
        refresh_screen(REFRESH_ALL);
        return 1;
    case ACT_SWITCH_LOCAL_REMOTE:
        ScreenMode = SCREEN_LOCAL;
        refresh_screen(REFRESH_ALL);
        return 1;
    case ACT_HELP:
        show_help(2);
        return 1;
    case ACT_UP:
    case ACT_DOWN:
    case ACT_PGUP:
    case ACT_PGDN:
        if (first_shown == -1)
            first_shown = newest_first(screen_rows);
        break;
    case ACT_HOME:
    case ACT_END:
    case ACT_ESC:
        break;
    default:
        return 0;
    }

    int page = screen_rows - 2;
    switch (action) {
    case ACT_UP:
        first_shown = max_int(0, first_shown - 1);
        break;
    case ACT_DOWN:
        // May scroll on until only the newest line is left at the top; an
        // empty store gives -1, the following state.
        first_shown = min_int(first_shown + 1, line_count - 1);
        debug_log("do_key : DOWN : %u\n", (unsigned)first_shown);
        break;
    case ACT_PGUP:
        first_shown = max_int(0, first_shown - page);
        debug_log("do_key : PGUP : %u\n", (unsigned)first_shown);
        break;
    case ACT_PGDN:
        first_shown = min_int(first_shown + page, newest_first(screen_rows));
        debug_log("do_key : PGDN : %u\n", (unsigned)first_shown);
        break;
    case ACT_HOME:
        first_shown = 0;
        debug_log("do_key : HOME : %u\n", (unsigned)first_shown);
        break;
    default: // End, Esc
        first_shown = -1;
        debug_log("do_key : ESC : %u\n", (unsigned)first_shown);
        break;
    }
    refresh_screen(REFRESH_ALL);
    return 1;
}

void draw_control_window()
{
    int rows, cols;
    vio_size(&rows, &cols);
    VioWrtNAttr(settings.controlconn_header, 2 * cols, 0, 0);

    // A row of text: cols characters, padded with blanks.  Display copies of
    // long lines are cut, so the buffer only needs one row and a margin.
    std::size_t size = (std::size_t)cols + 8;
    char* row = (char*)Allocate(size);

    std::memset(row, ' ', (std::size_t)cols);
    int n = std::snprintf(row, size, " Kontroll av förbindelse : %u lines"_cp, (unsigned)line_count);
    if (n >= 0 && n < cols)
        row[n] = ' ';
    VioWrtCharStr(row, cols, 0, 0);
    VioWrtNChar((char)CH_HLINE, cols, 1, 0);

    int first = first_shown == -1 ? newest_first(rows) : first_shown;
    for (int r = 2; r < rows; r++) {
        int k = first + r - 2;
        unsigned char attr = settings.controlconn_respline;
        std::size_t len = 0;
        if (k >= 0 && k < line_count) {
            // The kind was recorded when the line was stored: a reply is
            // shown whole even when it begins like a line of the client's.
            const char* text = control_line(k);
            ControlKind kind = control_line_kind(k);
            if (kind != CONTROL_REPLY) {
                attr = kind == CONTROL_COMMAND ? settings.controlconn_command : settings.controlconn_comment;
                std::size_t prefix = std::strlen(text) < 3 ? std::strlen(text) : 3;
                text += prefix;
            }
            len = cp850::display_copy(text, std::strlen(text), row, size);
        }
        if (len < size)
            std::memset(row + len, ' ', size - len);
        VioWrtCharStrAtt(row, cols, r, 0, attr);
    }
    DeAllocate(row);
}
