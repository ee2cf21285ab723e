// The one-line entry field editor: edits a caller's buffer in place on one
// screen row, with insert and overwrite, the cursor keys, and the first-key
// rule that lets a proposed text be kept (Enter), edited (after a cursor
// key) or replaced by simply typing.  It draws only its own width of cells
// and never writes the buffer beyond byte width - 1.
#include "client/ui/editfield.h"

#include <cstring>

#include "client/ui/ui.h"
#include "platform/keyboard.h"
#include "platform/vio.h"
#include "settings/keys.h"

// Keys that end the edit; 0 for any other key.
static int editfield_end_key(int key, int options)
{
    switch (key) {
    case KEY_ENTER:
        return FIELD_ENTER;
    case KEY_ESC:
        return FIELD_ESC;
    case KEY_TAB:
        return (options & FIELD_TABS) ? FIELD_NEXT : 0;
    case KEY_SHIFT_TAB:
        return (options & FIELD_TABS) ? FIELD_PREV : 0;
    case KEY_UP:
        return (options & FIELD_LINES) ? FIELD_UP : 0;
    case KEY_DOWN:
        return (options & FIELD_LINES) ? FIELD_DOWN : 0;
    default:
        return 0;
    }
}

// A field with no room at all (a terminal narrower than the dialogs assume)
// keeps the text untouched and only waits for a key that ends the edit.
static int editfield_no_room(int options)
{
    for (;;) {
        int result = editfield_end_key(GetKey(), options);
        if (result)
            return result;
    }
}

// Cells of a run of count from column col that the place lets the field
// write: cut at its right limit.
static int field_cells(const FieldPlace* place, int col, int count)
{
    if (place->right >= 0 && col + count > place->right + 1)
        count = place->right + 1 - col;
    return count > 0 ? count : 0;
}

void EditFieldDraw(const char* buffer, int width, unsigned char attr, const FieldPlace* place, int options)
{
    if (width < 1)
        return;
    int row = place->row, col = place->col;
    VioWrtNAttr(attr, field_cells(place, col, width), row, col);
    int len = (int)strnlen(buffer, (size_t)width - 1);
    if (options & FIELD_SECRET) {
        if (len > 0)
            VioWrtNChar('*', field_cells(place, col, len), row, col);
    } else {
        VioWrtCharStr(buffer, field_cells(place, col, len), row, col);
    }
    VioWrtNChar((char)CH_MIDDOT, field_cells(place, col + len, width - len), row, col + len);
    if (place->cursor >= 0 && field_cells(place, col + place->cursor, 1) == 1)
        VioSetCurPos(row, col + place->cursor);
}

int EditField(char* buffer, int width, unsigned char attr, int row, int col, int options)
{
    FieldPlace place = {row, col, -1, -1};
    return EditFieldAt(buffer, width, attr, &place, options);
}

int EditFieldAt(char* buffer, int width, unsigned char attr, FieldPlace* place, int options)
{
    if (width < 1)
        return editfield_no_room(options);

    VioWrtNAttr(attr, field_cells(place, place->col, width), place->row, place->col);

    // Reading one byte past width is safe for any terminated text: it is
    // only reached when the first width bytes are all characters.
    int len = (int)strnlen(buffer, (size_t)width + 1);
    int cursor;
    if (len > width) {
        buffer[0] = 0;
        cursor = 0;
    } else {
        cursor = len < width ? len : width - 1;
    }
    bool insert = true;
    bool first = true;
    bool redraw = true;

    for (;;) {
        buffer[width - 1] = 0;
        len = (int)strlen(buffer);
        // The place is read afresh each time: a size change while the key
        // wait runs may have moved the dialog, and it drew the field there.
        place->cursor = cursor;
        if (redraw) {
            EditFieldDraw(buffer, width, attr, place, options);
            redraw = false;
        } else {
            VioSetCurPos(place->row, place->col + cursor);
        }
        int key = GetKey();

        int result = editfield_end_key(key, options);
        if (result)
            return result;

        switch (key) {
        case KEY_TAB:
        case KEY_SHIFT_TAB:
            break;
        case KEY_HOME:
            cursor = 0;
            break;
        case KEY_LEFT:
            if (cursor > 0)
                cursor--;
            break;
        case KEY_RIGHT:
            if (cursor < len)
                cursor++;
            break;
        case KEY_END:
            cursor = len;
            break;
        case KEY_INSERT:
            insert = !insert;
            break;
        case KEY_BACKSPACE:
            if (first) {
                buffer[0] = 0;
                cursor = 0;
                redraw = true;
            } else if (cursor > 0) {
                cursor--;
                memmove(buffer + cursor, buffer + cursor + 1, (size_t)(len - cursor));
                redraw = true;
            }
            break;
        case KEY_DELETE:
            if (first) {
                buffer[0] = 0;
                cursor = 0;
                redraw = true;
            } else if (cursor < len) {
                memmove(buffer + cursor, buffer + cursor + 1, (size_t)(len - cursor));
                redraw = true;
            }
            break;
        default:
            if (first) {
                buffer[0] = 0;
                cursor = 0;
                len = 0;
                redraw = true;
            }
            if (key >= 32 && key <= 255 && cursor < width - 1) {
                if (insert) {
                    // Shift the rest (terminator included) one place right
                    // within the buffer; in a full text the last character
                    // lands in byte width - 1 and is cut at the next pass.
                    int count = len - cursor + 1;
                    if (cursor + 1 + count > width)
                        count = width - cursor - 1;
                    memmove(buffer + cursor + 1, buffer + cursor, (size_t)count);
                } else if (cursor == len) {
                    buffer[cursor + 1] = 0;
                }
                buffer[cursor] = (char)key;
                cursor++;
                redraw = true;
            }
            break;
        }
        first = false;
    }
}
