// Logging in again after the server ended the remote session (see
// reconnect.h).  What a new login comes back to is noted at the start of
// every command that talks to the server, while the listing still exists:
// a lost connection releases it, and the back end then knows only its
// host, user and port.
#include "client/screens/reconnect.h"

#include <cstdio>
#include <cstring>

#include "client/base/control_store.h"
#include "client/base/screen_state.h"
#include "client/base/ui_hooks.h"
#include "client/fileops/file_ops.h"
#include "client/records/dirlist.h"
#include "client/ui/dialogs.h"
#include "platform/cp850.h"
#include "platform/memory.h"
#include "settings/settings.h"

namespace {

struct Noted {
    bool taken = false;    // by the command now running (or the idle look)
    bool lost = false;     // the session was lost: the next command offers
    char scheme[16] = "";
    char host[VFS_HOST_SIZE] = "";
    char user[VFS_FIELD_SIZE] = "";
    int port = 0;
    char path[DIR_PATH_SIZE] = "";
    char cursor[ENTRY_NAME_SIZE] = "";  // the name under the cursor ("" none)
    int32_t cursor_row = 0;             // its row on the page
    char* marked = nullptr;             // the marked names, each NUL-ended
    std::size_t marked_size = 0;
    int sort_mode = 0, sort_direction = 1;
    bool text = false;
};
Noted noted;

void copy_text(char* out, std::size_t size, const char* text)
{
    std::snprintf(out, size, "%s", text ? text : "");
}

void forget_marks()
{
    if (noted.marked)
        DeAllocate(noted.marked);
    noted.marked = nullptr;
    noted.marked_size = 0;
}

void note(Vfs& s)
{
    noted.taken = true;
    noted.lost = false;
    copy_text(noted.scheme, sizeof noted.scheme, s.scheme());
    copy_text(noted.host, sizeof noted.host, s.host());
    copy_text(noted.user, sizeof noted.user, s.user());
    noted.port = s.port();
    noted.sort_mode = remote_sort_mode;
    noted.sort_direction = remote_direction;
    noted.text = s.text_wanted();
    forget_marks();
    const DirList* l = s.shown();
    copy_text(noted.path, sizeof noted.path, l ? l->path : "");
    const FileEntry* c = cursor_entry(l);
    copy_text(noted.cursor, sizeof noted.cursor, c ? c->name : "");
    noted.cursor_row = l ? l->cursor - l->first_row : 0;
    std::size_t size = 0;
    for (int32_t i = 0; l && i < l->count; i++)
        if (l->entries[i].flags & ENTRY_MARKED)
            size += std::strlen(l->entries[i].name) + 1;
    if (size == 0)
        return;
    noted.marked = (char*)Allocate(size);
    noted.marked_size = size;
    char* at = noted.marked;
    for (int32_t i = 0; i < l->count; i++)
        if (l->entries[i].flags & ENTRY_MARKED) {
            std::size_t n = std::strlen(l->entries[i].name) + 1;
            std::memcpy(at, l->entries[i].name, n);
            at += n;
        }
}

// The user gave up the session, or another login took its place.
void forget()
{
    noted.taken = false;
    noted.lost = false;
    forget_marks();
}

// Whether the back end still names the session noted: a login to another
// host or as another user since then ends the offer.
bool same_session(Vfs& s)
{
    return std::strcmp(noted.scheme, s.scheme()) == 0 && std::strcmp(noted.host, s.host()) == 0 &&
           std::strcmp(noted.user, s.user()) == 0;
}

bool anonymous_user(const char* user)
{
    char name[sizeof settings.anonymous_name + 1];
    std::snprintf(name, sizeof name, "%.*s", (int)sizeof settings.anonymous_name, settings.anonymous_name);
    return std::strcmp(user, name) == 0;
}

int32_t find_name(const DirList* l, const char* name)
{
    for (int32_t i = 0; l && i < l->count; i++)
        if (std::strcmp(l->entries[i].name, name) == 0)
            return i;
    return -1;
}

// The panel as it was: the cursor on the same name at the same row, and,
// when the listing was there until the command began, the same marks.
void restore_panel(Vfs& s, bool marks)
{
    DirList* l = s.shown();
    if (!l)
        return;
    int32_t at = noted.cursor[0] ? find_name(l, noted.cursor) : -1;
    if (at >= 0) {
        l->cursor = at;
        l->first_row = at - noted.cursor_row > 0 ? at - noted.cursor_row : 0;
    }
    if (!marks)
        return;
    for (const char* name = noted.marked; name && name < noted.marked + noted.marked_size;
         name += std::strlen(name) + 1) {
        int32_t i = find_name(l, name);
        if (i >= 0)
            l->entries[i].flags |= ENTRY_MARKED;
    }
}

// Asks whether to log in again, and does: the same host, port and user,
// then the noted folder.  True when the session is back.
bool offer(Vfs& s, bool marks)
{
    if (!same_session(s)) {
        forget();
        return false;
    }
    int shown_screen = ScreenMode;
    char host[VFS_HOST_SIZE];
    cp850::display_copy(noted.host, std::strlen(noted.host), host, sizeof host);
    noted.lost = false;
    if (ui_message(MB_YESNO, "  Förbindelsen med %s är bruten.  \n  Logga in igen?  "_cp, host) != 1) {
        forget();
        redraw_screen(REFRESH_ALL);
        return false;
    }
    VfsLogin login;
    login.kind = anonymous_user(noted.user) ? VfsLogin::ANONYMOUS : VfsLogin::NAMED;
    login.host = noted.host;
    login.user = noted.user;
    login.port = noted.port;
    login.scheme = noted.scheme;
    if (s.open(login) != VfsResult::ok || !s.connected()) {
        // The control window says why; the next command may try again.
        noted.taken = false;
        noted.lost = true;
        ScreenMode = SCREEN_CONTROL;
        redraw_screen(REFRESH_ALL);
        return false;
    }
    remote_sort_mode = noted.sort_mode;
    remote_direction = noted.sort_direction;
    s.want_text(noted.text);
    if ((!noted.path[0] || s.change_dir(noted.path) != VfsResult::ok) && s.connected())
        s.list(READ_REFRESH);
    restore_panel(s, marks);
    // The loss is over: the panel's bottom line keeps what goes wrong from
    // here on (the control window keeps it all).
    control_failure_mark();
    if (s.connected() && settings.login_bell)
        Bell(BELL_LOGIN);
    ScreenMode = shown_screen;
    redraw_screen(REFRESH_ALL);
    return s.connected();
}

} // namespace

void remote_session_note(Vfs& s)
{
    if (s.connected())
        note(s);
}

bool remote_command_begin(Vfs& s)
{
    if (s.connected()) {
        note(s);
        // Gone before this command said a word: the listing noted was the
        // panel's until now, marks and all.
        return s.still_connected() || offer(s, true);
    }
    noted.taken = false;
    return noted.lost && offer(s, false);
}

void remote_command_end(Vfs& s)
{
    if (noted.taken && !s.connected())
        noted.lost = true;
    noted.taken = false;
}

int batch_with_reconnect(Vfs& s, int (*batch)())
{
    int rc = batch();
    while (batch_interrupted() && noted.taken && offer(s, false))
        rc = continue_batch();
    forget_batch();
    return rc;
}
