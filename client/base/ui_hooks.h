// The calls of the layers below the screens up into the user interface:
// the questions, boxes and screen switches of the protocol back ends and
// the listing parsers, in one table of entries.  Those layers never name a
// dialog; they call the wrappers below, which format the text (bounded)
// and run the entry.  Start-up fills the table with the real dialogs and
// screens (install_client_hooks of client/screens); tests fill what they
// look at.  An empty entry does its headless default, so that the engine
// runs without any screen:
//
//   entry             headless default          filled with
//   ask               Esc, the answer unchanged  AskString
//   choose            0 (as Esc)                 Choose
//   message           0 (no / cancelled)         MessageBox
//   status            nothing                    StatusBox
//   show_screen       ScreenMode takes the mode  the same (the screens draw it at the next redraw)
//   fatal             the program ends (1)       FatalError
//   transfer_resumed  nothing                    the statistics' resumed bytes
//   screens.*         nothing                    the status screen, sort, bookmark, viewer
#pragma once
#include <cstddef>
#include <cstdint>

#include "client/base/dialog_codes.h"

// The entries that reach one screen each.
struct UiScreenHooks {
    void (*transfer_screen)();  // the transfer status screen, drawn afresh and shown
    void (*sort_remote)();      // sorts the remote listing just read
    void (*offer_bookmark)();   // adds the session's folder to the bookmarks
    void (*browse_text)(char* text, int64_t length, const char* title); // the viewer on a text in memory
};

struct UiHooks {
    // The one-line question: prompt on the frame, buffer edited in place
    // (it holds FIELD_WIDTH_MAX + 1 bytes); options FIELD_SECRET,
    // FIELD_LINES.  FIELD_ESC or FIELD_ENTER (FIELD_UP / FIELD_DOWN).
    int (*ask)(const char* prompt, char* buffer, int options);
    // answers: up to 16 texts separated by line feeds; options MB_WARN.
    // 0 on Esc, else the number (from 1) of the answer chosen.
    int (*choose)(int options, const char* text, const char* answers);
    // options MB_WARN, MB_YESNO, MB_OK.  1 yes / confirmed, 0 no / cancelled.
    int (*message)(int options, const char* text);
    // The box that stays until the next redraw; returns at once.
    void (*status)(const char* text);
    // Makes mode (SCREEN_* of screen_state.h) the shown screen.
    void (*show_screen)(int mode);
    // Shows the text and ends the program; does not return.
    void (*fatal)(const char* text);
    // A download goes on after bytes that the local copy holds already.
    void (*transfer_resumed)(uint64_t bytes);
    UiScreenHooks screens;
};
extern UiHooks ui_hooks;

// Texts are formatted into UI_TEXT_SIZE bytes (the dialogs' own bound), the
// text of a fatal error into UI_FATAL_TEXT_SIZE; what lies beyond is cut.
enum { UI_TEXT_SIZE = 8192, UI_FATAL_TEXT_SIZE = 1024 };

// Asks with the formatted prompt; buffer (size bytes, terminated) holds
// the text the field opens with and gets the answer, cut to size - 1
// bytes.  The field is edited in a scratch that is wiped afterwards (the
// answer may be a password).
int ui_ask(char* buffer, std::size_t size, int options, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int ui_choose(int options, const char* answers, const char* format, ...) __attribute__((format(printf, 3, 4)));
int ui_message(int options, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ui_status(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ui_show_screen(int mode);
// The fatal entry with the text; without one (or should it return) the
// program ends all the same, with the terminal put back and exit status 1.
[[noreturn]] void ui_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ui_transfer_resumed(uint64_t bytes);
void ui_transfer_screen();
void ui_sort_remote();
void ui_offer_bookmark();
void ui_browse_text(char* text, int64_t length, const char* title);
