// The modal dialogs: the message box with Yes/No or OK buttons, the chooser
// with a row of answers, the one-line question and the multi-field entry
// form.  Each saves the whole screen before it draws and puts it back when it
// closes, so the caller never redraws; each reads its keys itself, the key
// map plays no part here.  Each keeps what it shows and where in a state
// that its layer draws from, so that after a size change it stands laid
// out for the new screen and its loop goes on there.
#include "client/ui/dialogs.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/ui/dialog_text.h"
#include "client/ui/editfield.h"
#include "client/ui/overlays.h"
#include "client/ui/ui.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/vio.h"
#include "settings/keys.h"
#include "settings/settings.h"

enum { DIALOG_TEXT_SIZE = 8192, CHOOSE_MAX_ANSWERS = 16 };

// The width of an entry field opened now: W - 11, at most FIELD_WIDTH_MAX.
// The bound keeps the field inside a buffer its caller sized for the
// screen before a size change (a form asked again after a message).
static int field_width()
{
    int w = screen_cols - 11;
    return w < FIELD_WIDTH_MAX ? w : FIELD_WIDTH_MAX;
}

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

int dialog_clamp_lines(int n, int rows)
{
    if (n > rows - 4)
        n = rows - 4;
    if (n < 1)
        n = 1;
    return n;
}

int dialog_clamp_width(int w, int cols)
{
    if (w > cols - 2)
        w = cols - 2;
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

// A message box as it stands: its text, the selected button and the
// layout of the last draw.
struct MessageState {
    const char* text;
    int options;
    unsigned char colour;
    int selection;
    int row, yes_col, no_col;
};

// Shows the selected Yes/No button.
static void message_mark(const MessageState* m)
{
    if (!(m->options & MB_YESNO))
        return;
    VioWrtNAttr(m->selection == 1 ? settings.dialog_box_selected : m->colour, 7, m->row, m->yes_col);
    VioWrtNAttr(m->selection == 0 ? settings.dialog_box_selected : m->colour, 7, m->row, m->no_col);
}

// Lays the box out for the screen and draws it whole.
static void message_draw(void* state)
{
    MessageState* m = (MessageState*)state;
    int n, w;
    dialog_measure(m->text, &n, &w);
    n = dialog_clamp_lines(n, screen_rows);
    w = dialog_clamp_width(w, screen_cols);
    DialogBox b = dialog_place(n, w);
    dialog_draw(b, m->text, m->colour);
    m->row = b.bottom - 1;
    m->yes_col = b.left + (b.right - b.left - 17) / 2 + 1;
    m->no_col = m->yes_col + 9;
    if (m->options & MB_YESNO) {
        PutString(YES_LABEL, m->row, m->yes_col);
        PutString(NO_LABEL, m->row, m->no_col);
    }
    if (m->options & MB_OK) {
        int ok_col = b.left + (b.right - b.left - 9) / 2 + 1;
        VioWrtCharStrAtt(OK_LABEL, (int)strlen(OK_LABEL), m->row, ok_col, settings.dialog_box_selected);
    }
    message_mark(m);
}

int MessageBox(int options, const char* format, ...)
{
    char text[DIALOG_TEXT_SIZE];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);

    unsigned char colour = (options & MB_WARN) ? settings.dialog_box_text_warn : settings.dialog_box_text;
    MessageState m = {text, options, colour, 1, 0, 0, 0};

    unsigned char* saved = SaveScreen();
    ui_overlay_open(message_draw, &m);
    message_draw(&m);

    int result = -1;
    while (result < 0) {
        message_mark(&m);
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
            m.selection = 1 - m.selection;
            break;
        case KEY_ENTER:
            result = m.selection;
            break;
        default:
            break;
        }
    }
    ui_overlay_close();
    RestoreScreen(saved);
    return result;
}

// A chooser as it stands: text, answers, the selected answer and where
// the last draw put each answer.
struct ChooseState {
    const char* text;
    const char* answers;
    unsigned char colour;
    int selection;
    int row, count;
    int col_of[CHOOSE_MAX_ANSWERS], len_of[CHOOSE_MAX_ANSWERS];
};

// Shows the selected answer.
static void choose_mark(const ChooseState* c)
{
    for (int i = 0; i < c->count; i++)
        if (c->len_of[i] > 0)
            VioWrtNAttr(i + 1 == c->selection ? settings.dialog_box_selected : c->colour, c->len_of[i], c->row,
                        c->col_of[i]);
}

// Lays the box out for the screen and draws it whole.
static void choose_draw(void* state)
{
    ChooseState* c = (ChooseState*)state;
    int n, w;
    dialog_measure(c->text, &n, &w);
    debug_log("cols = %d\n", w);
    n = dialog_clamp_lines(n, screen_rows);
    int answers_len = (int)strlen(c->answers);
    if (w <= answers_len + 4)
        w = answers_len + 4;
    if (w < 20)
        w = 20;
    if (w > screen_cols - 2)
        w = screen_cols - 2;
    debug_log("cols = %d\n", w);
    DialogBox b = dialog_place(n, w);
    debug_log("r1 = %d, r2 = %d, c1 = %d, c2 = %d\n", b.top, b.bottom, b.left, b.right);
    dialog_draw(b, c->text, c->colour);

    // Answers side by side on the button row, one blank apart.
    c->row = b.bottom - 1;
    c->count = 0;
    int col = b.left + 2;
    for (const char* p = c->answers; p && c->count < CHOOSE_MAX_ANSWERS; c->count++) {
        const char* end = strchr(p, '\n');
        int len = end ? (int)(end - p) : (int)strlen(p);
        if (len > 0)
            VioWrtCharStrAtt(p, len, c->row, col, c->colour);
        c->col_of[c->count] = col;
        c->len_of[c->count] = len;
        col += len + 1;
        p = end ? end + 1 : nullptr;
    }
    debug_log("answers = [%s], numchoices = %d\n", c->answers, c->count);
    choose_mark(c);
}

int Choose(int options, const char* format, const char* answers, ...)
{
    char text[DIALOG_TEXT_SIZE];
    va_list ap;
    va_start(ap, answers);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);

    ChooseState c = {};
    c.text = text;
    c.answers = answers;
    c.colour = (options & MB_WARN) ? settings.dialog_box_text_warn : settings.dialog_box_text;
    c.selection = 1;

    unsigned char* saved = SaveScreen();
    ui_overlay_open(choose_draw, &c);
    choose_draw(&c);

    int result = -1;
    while (result < 0) {
        choose_mark(&c);
        switch (GetKey()) {
        case KEY_ENTER:
            result = c.selection;
            break;
        case KEY_ESC:
            result = 0;
            break;
        case KEY_LEFT:
            c.selection = c.selection > 1 ? c.selection - 1 : c.count;
            break;
        case KEY_RIGHT:
            c.selection = c.selection < c.count ? c.selection + 1 : 1;
            break;
        default:
            break;
        }
    }
    ui_overlay_close();
    RestoreScreen(saved);
    return result;
}

// A one-line question as it stands: the prompt, the answer being edited
// and the field's place.  The field keeps the width it was opened with (the
// caller's buffer is sized for it); a narrower screen cuts it.
struct AskState {
    const char* prompt;
    char* buffer;
    int width;
    int options;
    FieldPlace place;
};

static void ask_draw(void* state)
{
    AskState* a = (AskState*)state;
    int h = screen_rows, w = screen_cols;
    FillBox(h - 6, 4, h - 4, w - 4, settings.dialog_box_text);
    DrawFrame(h - 6, 4, h - 4, w - 4);
    // The prompt sits on the top frame line (prompts begin and end with a blank).
    PutString(a->prompt, h - 6, 6);
    a->place.row = h - 5;
    a->place.col = 6;
    a->place.right = w - 6;
    EditFieldDraw(a->buffer, a->width, settings.dialog_box_entryfield, &a->place, a->options);
}

int AskString(const char* prompt, char* buffer, int options)
{
    // FIELD_SECRET and FIELD_LINES apply: a one-line question has no other
    // field to move to.
    AskState a = {prompt, buffer, field_width(), options & (FIELD_SECRET | FIELD_LINES), {0, 0, -1, -1}};
    unsigned char* saved = SaveScreen();
    ui_overlay_open(ask_draw, &a);
    ask_draw(&a);
    SetCursorVisible(1);
    int result = EditFieldAt(buffer, a.width, settings.dialog_box_entryfield, &a.place, a.options);
    SetCursorVisible(0);
    ui_overlay_close();
    RestoreScreen(saved);
    return result;
}

// An entry form as it stands: labels, values, the field being edited and
// every field's place (a field's cursor stays -1 until it was edited, so
// that it is drawn as it was: the text alone, without fill dots).
struct FormState {
    int count;
    const char* const* labels;
    char* const* values;
    int width;
    int field;
    FieldPlace* places;
};

static void form_draw(void* state)
{
    FormState* f = (FormState*)state;
    int h = screen_rows, w = screen_cols;
    int top = h - 4 - 3 * f->count, bottom = h - 4, left = 4, right = w - 4;
    FillBox(top, left, bottom, right, settings.dialog_box_text);
    DrawFrame(top, left, bottom, right);
    for (int i = 0; i < f->count; i++) {
        int r = top + 3 * i;
        if (i > 0)
            DrawSeparator(r, left, right);
        PutString(f->labels[i], r + 1, 6);
        f->places[i].row = r + 2;
        f->places[i].col = 6;
        f->places[i].right = w - 6;
        // A narrower screen than the form was opened on cuts the fields.
        int room = f->width < w - 11 ? f->width : w - 11;
        if (f->places[i].cursor < 0 && room > 0) {
            VioWrtNAttr(settings.dialog_box_entryfield, room, r + 2, 6);
            int len = (int)strnlen(f->values[i], (size_t)room);
            if (len > 0)
                VioWrtCharStr(f->values[i], len, r + 2, 6);
        }
    }
    PutString(" Använd Tab/Shift-Tab för att flytta mellan fälten "_cp, bottom, 6);
    // The field being edited last, so that the cursor ends up in it.
    for (int i = 0; i < f->count; i++)
        if (i != f->field && f->places[i].cursor >= 0)
            EditFieldDraw(f->values[i], f->width, settings.dialog_box_entryfield, &f->places[i], FIELD_TABS);
    if (f->places[f->field].cursor >= 0)
        EditFieldDraw(f->values[f->field], f->width, settings.dialog_box_entryfield, &f->places[f->field], FIELD_TABS);
}

int EditForm(int count, const char* const labels[], char* const values[])
{
    if (count < 1)
        return FIELD_ESC;
    FieldPlace* places = (FieldPlace*)Allocate(sizeof(FieldPlace) * (std::size_t)count);
    for (int i = 0; i < count; i++)
        places[i] = FieldPlace{0, 0, -1, -1};
    FormState form = {count, labels, values, field_width(), 0, places};

    unsigned char* saved = SaveScreen();
    ui_overlay_open(form_draw, &form);
    form_draw(&form);

    SetCursorVisible(1);
    int result;
    do {
        result = EditFieldAt(values[form.field], form.width, settings.dialog_box_entryfield, &places[form.field],
                             FIELD_TABS);
        if (result == FIELD_NEXT)
            form.field = (form.field + 1) % count;
        else if (result == FIELD_PREV)
            form.field = (form.field + count - 1) % count;
    } while (result == FIELD_NEXT || result == FIELD_PREV);
    SetCursorVisible(0);
    ui_overlay_close();
    RestoreScreen(saved);
    DeAllocate(places);
    return result;
}
