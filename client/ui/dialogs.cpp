// The modal dialogs: the message box with Yes/No or OK buttons, the chooser
// with a row of answers, the one-line question and the multi-field entry
// form.  Each saves the whole screen before it draws and puts it back when it
// closes, so the caller never redraws; each reads its keys itself, the key
// map plays no part here.
#include "client/ui/dialogs.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "client/frame/control_store.h"
#include "client/frame/debug_log.h"
#include "client/frame/screen_state.h"
#include "client/ui/dialog_text.h"
#include "client/ui/editfield.h"
#include "client/ui/ui.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/vio.h"
#include "settings/keys.h"
#include "settings/settings.h"

enum { DIALOG_TEXT_SIZE = 8192, CHOOSE_MAX_ANSWERS = 16 };

static const char YES_LABEL[] = "  Yes  ";
static const char NO_LABEL[] = "  No   ";
static const char OK_LABEL[] = "   OK   ";

// Box of a message box or chooser: frame rows and columns, text lines shown.
struct DialogBox {
    int top, bottom, left, right;
    int lines;
};

void dialog_measure(const char* text, int* lines, int* longest)
{
    int n = 1, w = 0, cur = 0;
    for (const char* p = text; *p; p++) {
        if (*p == '\n') {
            n++;
            cur = 0;
        } else if (++cur > w) {
            w = cur;
        }
    }
    *lines = n;
    *longest = w;
}

int dialog_clamp_lines(int n)
{
    if (n > screen_rows - 4)
        n = screen_rows - 4;
    if (n < 1)
        n = 1;
    return n;
}

int dialog_clamp_width(int w)
{
    if (w > screen_cols - 2)
        w = screen_cols - 2;
    if (w < 20)
        w = 20;
    return w;
}

static DialogBox dialog_place(int n, int w)
{
    DialogBox b;
    b.lines = n;
    b.top = (screen_rows - n - 4) / 2;
    b.bottom = b.top + n + 3;
    b.left = (screen_cols - w - 2) / 2;
    b.right = b.left + w + 1;
    return b;
}

// Blanks and frames the box, draws the separator above the button row and
// writes the first b.lines lines of the text.  A line wider than the box
// (a long server text or file name) is cut at the frame rather than run on
// over the frame and the rows below.
static void dialog_draw(const DialogBox& b, const char* text, unsigned char colour)
{
    VioCell blank = {' ', colour};
    VioScrollDn(b.top, b.left, b.bottom, b.right, b.bottom - b.top + 1, blank);
    DrawFrame(b.top, b.left, b.bottom, b.right);
    DrawSeparator(b.bottom - 2, b.left, b.right);
    const char* p = text;
    for (int k = 0; k < b.lines && p; k++) {
        const char* end = strchr(p, '\n');
        int len = end ? (int)(end - p) : (int)strlen(p);
        if (len > b.right - b.left - 1)
            len = b.right - b.left - 1;
        if (len > 0)
            VioWrtCharStrAtt(p, len, b.top + 1 + k, b.left + 1, colour);
        p = end ? end + 1 : nullptr;
    }
}

int MessageBox(int options, const char* format, ...)
{
    char text[DIALOG_TEXT_SIZE];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);

    unsigned char colour = (options & MB_WARN) ? settings.dialog_box_text_warn : settings.dialog_box_text;
    int n, w;
    dialog_measure(text, &n, &w);
    n = dialog_clamp_lines(n);
    w = dialog_clamp_width(w);
    DialogBox b = dialog_place(n, w);

    unsigned char* saved = SaveScreen();
    dialog_draw(b, text, colour);
    int row = b.bottom - 1;
    int yes_col = b.left + (b.right - b.left - 17) / 2 + 1;
    int no_col = yes_col + 9;
    if (options & MB_YESNO) {
        PutString(YES_LABEL, row, yes_col);
        PutString(NO_LABEL, row, no_col);
    }
    if (options & MB_OK) {
        int ok_col = b.left + (b.right - b.left - 9) / 2 + 1;
        VioWrtCharStrAtt(OK_LABEL, (int)strlen(OK_LABEL), row, ok_col, settings.dialog_box_selected);
    }

    int selection = 1;
    int result = -1;
    while (result < 0) {
        if (options & MB_YESNO) {
            VioWrtNAttr(selection == 1 ? settings.dialog_box_selected : colour, 7, row, yes_col);
            VioWrtNAttr(selection == 0 ? settings.dialog_box_selected : colour, 7, row, no_col);
        }
        switch (GetKey()) {
        case 'Y':
        case 'y':
            result = 1;
            break;
        case 'N':
        case 'n':
        case KEY_ESC:
            result = 0;
            break;
        case KEY_TAB:
        case ' ':
        case KEY_LEFT:
        case KEY_RIGHT:
            selection = 1 - selection;
            break;
        case KEY_ENTER:
            result = selection;
            break;
        default:
            break;
        }
    }
    RestoreScreen(saved);
    return result;
}

int Choose(int options, const char* format, const char* answers, ...)
{
    char text[DIALOG_TEXT_SIZE];
    va_list ap;
    va_start(ap, answers);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);

    unsigned char colour = (options & MB_WARN) ? settings.dialog_box_text_warn : settings.dialog_box_text;
    int n, w;
    dialog_measure(text, &n, &w);
    debug_log("cols = %d\n", w);
    n = dialog_clamp_lines(n);
    int answers_len = (int)strlen(answers);
    if (w <= answers_len + 4)
        w = answers_len + 4;
    if (w < 20)
        w = 20;
    if (w > screen_cols - 2)
        w = screen_cols - 2;
    debug_log("cols = %d\n", w);
    DialogBox b = dialog_place(n, w);
    debug_log("r1 = %d, r2 = %d, c1 = %d, c2 = %d\n", b.top, b.bottom, b.left, b.right);

    unsigned char* saved = SaveScreen();
    dialog_draw(b, text, colour);

    // Answers side by side on the button row, one blank apart.
    int row = b.bottom - 1;
    int col_of[CHOOSE_MAX_ANSWERS], len_of[CHOOSE_MAX_ANSWERS];
    int count = 0;
    int col = b.left + 2;
    for (const char* p = answers; p && count < CHOOSE_MAX_ANSWERS; count++) {
        const char* end = strchr(p, '\n');
        int len = end ? (int)(end - p) : (int)strlen(p);
        if (len > 0)
            VioWrtCharStrAtt(p, len, row, col, colour);
        col_of[count] = col;
        len_of[count] = len;
        col += len + 1;
        p = end ? end + 1 : nullptr;
    }
    debug_log("answers = [%s], numchoices = %d\n", answers, count);

    int selection = 1;
    int result = -1;
    while (result < 0) {
        for (int i = 0; i < count; i++)
            if (len_of[i] > 0)
                VioWrtNAttr(i + 1 == selection ? settings.dialog_box_selected : colour, len_of[i], row, col_of[i]);
        switch (GetKey()) {
        case KEY_ENTER:
            result = selection;
            break;
        case KEY_ESC:
            result = 0;
            break;
        case KEY_LEFT:
            selection = selection > 1 ? selection - 1 : count;
            break;
        case KEY_RIGHT:
            selection = selection < count ? selection + 1 : 1;
            break;
        default:
            break;
        }
    }
    RestoreScreen(saved);
    return result;
}

int AskString(const char* prompt, char* buffer, int options)
{
    int h = screen_rows, w = screen_cols;
    unsigned char* saved = SaveScreen();
    FillBox(h - 6, 4, h - 4, w - 4, settings.dialog_box_text);
    DrawFrame(h - 6, 4, h - 4, w - 4);
    // The prompt sits on the top frame line (prompts begin and end with a blank).
    PutString(prompt, h - 6, 6);
    SetCursorVisible(1);
    // Only FIELD_SECRET applies: a one-line question has no other field to move to.
    int result = EditField(buffer, w - 11, settings.dialog_box_entryfield, h - 5, 6, options & FIELD_SECRET);
    SetCursorVisible(0);
    RestoreScreen(saved);
    return result;
}

int EditForm(int count, const char* const labels[], char* const values[])
{
    if (count < 1)
        return FIELD_ESC;
    int h = screen_rows, w = screen_cols;
    int top = h - 4 - 3 * count, bottom = h - 4, left = 4, right = w - 4;

    unsigned char* saved = SaveScreen();
    FillBox(top, left, bottom, right, settings.dialog_box_text);
    DrawFrame(top, left, bottom, right);
    for (int i = 0; i < count; i++) {
        int r = top + 3 * i;
        if (i > 0)
            DrawSeparator(r, left, right);
        PutString(labels[i], r + 1, 6);
        VioWrtNAttr(settings.dialog_box_entryfield, w - 11, r + 2, 6);
        PutString(values[i], r + 2, 6);
    }
    PutString(" Använd Tab/Shift-Tab för att flytta mellan fälten "_cp, bottom, 6);

    SetCursorVisible(1);
    int f = 0;
    int result;
    do {
        result = EditField(values[f], w - 11, settings.dialog_box_entryfield, top + 3 * f + 2, 6, FIELD_TABS);
        if (result == FIELD_NEXT)
            f = (f + 1) % count;
        else if (result == FIELD_PREV)
            f = (f + count - 1) % count;
    } while (result == FIELD_NEXT || result == FIELD_PREV);
    SetCursorVisible(0);
    RestoreScreen(saved);
    return result;
}
