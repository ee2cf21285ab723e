// The UI hook table (see ui_hooks.h): empty until start-up fills it, and
// the wrappers that format a text and run an entry or its headless default.
#include "client/base/ui_hooks.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "platform/terminal.h"

UiHooks ui_hooks = {};

// Bounded copy: at most size - 1 bytes of text, always terminated.
static void copy_text(char* dst, std::size_t size, const char* text)
{
    if (size == 0)
        return;
    std::size_t len = strnlen(text, size - 1);
    std::memcpy(dst, text, len);
    dst[len] = 0;
}

int ui_ask(char* buffer, std::size_t size, int options, const char* format, ...)
{
    if (!ui_hooks.ask || size == 0)
        return FIELD_ESC;
    char prompt[UI_TEXT_SIZE];
    va_list ap;
    va_start(ap, format);
    vsnprintf(prompt, sizeof prompt, format, ap);
    va_end(ap);
    // The field may be as wide as FIELD_WIDTH_MAX whatever the caller's
    // buffer holds, so it is edited in a scratch of that width.
    char answer[FIELD_WIDTH_MAX + 1];
    copy_text(answer, sizeof answer, buffer);
    int rc = ui_hooks.ask(prompt, answer, options);
    answer[FIELD_WIDTH_MAX] = 0;
    copy_text(buffer, size, answer);
    explicit_bzero(answer, sizeof answer);
    return rc;
}

int ui_choose(int options, const char* answers, const char* format, ...)
{
    if (!ui_hooks.choose)
        return 0;
    char text[UI_TEXT_SIZE];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    return ui_hooks.choose(options, text, answers);
}

int ui_message(int options, const char* format, ...)
{
    if (!ui_hooks.message)
        return 0;
    char text[UI_TEXT_SIZE];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    return ui_hooks.message(options, text);
}

void ui_status(const char* format, ...)
{
    if (!ui_hooks.status)
        return;
    char text[UI_TEXT_SIZE];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    ui_hooks.status(text);
}

void ui_show_screen(int mode)
{
    if (ui_hooks.show_screen)
        ui_hooks.show_screen(mode);
    else
        ScreenMode = mode;
}

void ui_fatal(const char* format, ...)
{
    char text[UI_FATAL_TEXT_SIZE];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (ui_hooks.fatal)
        ui_hooks.fatal(text);
    debug_log("crashed with error - %s\n", text);
    term_restore();
    std::exit(1);
}

void ui_transfer_resumed(uint64_t bytes)
{
    if (ui_hooks.transfer_resumed)
        ui_hooks.transfer_resumed(bytes);
}

void ui_transfer_screen()
{
    if (ui_hooks.screens.transfer_screen)
        ui_hooks.screens.transfer_screen();
}

void ui_sort_remote()
{
    if (ui_hooks.screens.sort_remote)
        ui_hooks.screens.sort_remote();
}

void ui_offer_bookmark()
{
    if (ui_hooks.screens.offer_bookmark)
        ui_hooks.screens.offer_bookmark();
}

void ui_browse_text(char* text, int64_t length, const char* title)
{
    if (ui_hooks.screens.browse_text)
        ui_hooks.screens.browse_text(text, length, title);
}
