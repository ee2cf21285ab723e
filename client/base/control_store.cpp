// The control window store: every command sent ("(-)" prefix), every client
// comment ("[-]") and every server line, packed NUL-terminated into one
// 64 KB text area with a table of 8,192 line starts and one kind byte per
// line.  It only grows; a line that does not fit any more is dropped and the
// session goes on.  A PASS command is stored as "(-)PASS *", never with its
// password.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "platform/memory.h"

int line_count = 0;
int first_shown = -1;

static char* control_text = nullptr;
static char** control_lines = nullptr;
static ControlKind* control_kinds = nullptr;
// Only the main thread appends and draws the window (the data thread's
// comments are queued and appended by it); the lock keeps an append whole
// should another thread ever call in.
static std::mutex control_lock;

void control_store_init()
{
    std::lock_guard<std::mutex> lk(control_lock);
    if (!control_text)
        control_text = (char*)Allocate(CONTROL_TEXT_SIZE);
    else
        std::memset(control_text, 0, CONTROL_TEXT_SIZE);
    if (!control_lines)
        control_lines = (char**)Allocate(CONTROL_MAX_LINES * sizeof(char*));
    if (!control_kinds)
        control_kinds = (ControlKind*)Allocate(CONTROL_MAX_LINES * sizeof(ControlKind));
    line_count = 0;
    first_shown = -1;
}

const char* control_line(int i)
{
    if (!control_lines || i < 0 || i >= line_count)
        return "";
    return control_lines[i];
}

ControlKind control_line_kind(int i)
{
    if (!control_kinds || i < 0 || i >= line_count)
        return CONTROL_REPLY;
    return control_kinds[i];
}

// Stores one line of the given kind; returns false when it was dropped.
static bool store_line(const char* text, ControlKind kind)
{
    std::lock_guard<std::mutex> lk(control_lock);
    if (!control_text || line_count >= CONTROL_MAX_LINES)
        return false;
    std::size_t offset = 0;
    if (line_count > 0) {
        const char* prev = control_lines[line_count - 1];
        offset = (std::size_t)(prev - control_text) + std::strlen(prev) + 1;
    }
    std::size_t len = std::strlen(text);
    if (offset + len + 2 > CONTROL_TEXT_SIZE)
        return false;
    char* dst = control_text + offset;
    static const char pass_prefix[] = "(-)PASS ";
    if (kind == CONTROL_COMMAND && std::strncmp(text, pass_prefix, sizeof pass_prefix - 1) == 0) {
        // Only the prefix and one asterisk are ever copied.
        std::memcpy(dst, pass_prefix, sizeof pass_prefix - 1);
        dst[sizeof pass_prefix - 1] = '*';
        dst[sizeof pass_prefix] = 0;
    } else {
        std::memcpy(dst, text, len + 1);
    }
    control_lines[line_count] = dst;
    control_kinds[line_count] = kind;
    line_count++;
    return true;
}

void add_control_line(const char* text)
{
    if (store_line(text, CONTROL_REPLY))
        redraw_screen(REFRESH_CONTROL);
}

void control_message(const char* format, ...)
{
    // The kind comes from the format, which is the client's own text; the
    // arguments (server names, replies, file names) never decide it.
    ControlKind kind = CONTROL_COMMENT;
    std::size_t skip = 0;
    if (std::strncmp(format, "(-)", 3) == 0)
        kind = CONTROL_COMMAND;
    else if (std::strncmp(format, "[-]", 3) != 0)
        skip = 3; // no prefix of its own: it gets the comment's
    char buf[512];
    std::memcpy(buf, "[-]", 3);
    va_list ap;
    va_start(ap, format);
    if (std::vsnprintf(buf + skip, sizeof buf - skip, format, ap) < 0)
        buf[skip] = 0;
    va_end(ap);
    if (store_line(buf, kind))
        redraw_screen(REFRESH_CONTROL);
}
