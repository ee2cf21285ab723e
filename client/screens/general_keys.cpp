// The general commands, valid on every screen: logging in and off, the
// bookmark list, quitting, the transfer type and the other switches, the
// connection check, changing the remote directory by name, saving a
// bookmark, redrawing, the general help and the version box.  They get
// every key that the shown screen's own handler did not consume.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/records/dirlist.h"
#include "client/screens/backend_lacks.h"
#include "client/vfs/host_spec.h"
#include "client/vfs/typed_name.h"
#include "client/vfs/vfs_panels.h"
#include "client/screens/host_history.h"
#include "client/screens/screens.h"
#include "client/ui/dialogs.h"
#include "client/ui/editfield.h"
#include "client/ui/fullscreen.h"
#include "client/ui/ui.h"
#include "platform/cp850.h"
#include "platform/memory.h"
#include "platform/vio.h"
#include "settings/keys.h"
#include "settings/settings.h"

// An answer buffer for AskString: wider than any entry field and than any
// text it is proposed (a remote path).
static char* answer_buffer(const char* proposed)
{
    std::size_t size = (std::size_t)(screen_cols > 0 ? screen_cols : 80) + DIR_PATH_SIZE;
    char* buf = (char*)Allocate(size);
    std::snprintf(buf, size, "%s", proposed ? proposed : "");
    return buf;
}

// While connected, asks whether to log off the current host.  1 to go on
// (not connected, or Yes), 0 on No.
static int logoff_question()
{
    Vfs& s = panel_remote();
    if (!s.connected())
        return 1;
    char host[VFS_HOST_SIZE];
    cp850::display_copy(s.host(), std::strlen(s.host()), host, sizeof host);
    return MessageBox(MB_YESNO, "  Logga av  %s ?  ", host);
}

// After a login: read the directory when logged in, ring the login bell,
// and show the remote panel, or the control window with the reason why the
// login failed.
static void login_ending(VfsResult result)
{
    Vfs& s = panel_remote();
    if (result == VfsResult::ok)
        s.list(READ_REFRESH);
    if (s.connected() && settings.login_bell)
        Bell(BELL_LOGIN);
    ScreenMode = s.connected() ? SCREEN_REMOTE : SCREEN_CONTROL;
    refresh_screen(REFRESH_ALL);
}

// Asks for a host argument (any of its forms, "sftp://" included) and
// splits it.  0 when the user cancelled (the screen is redrawn), 1 when
// target is filled, -1 when the answer is no host argument or does not fit
// the session fields (a comment says so).
static int ask_host(HostTarget* target)
{
    char* answer = answer_buffer("");
    std::size_t size = (std::size_t)(screen_cols > 0 ? screen_cols : 80) + DIR_PATH_SIZE;
    int rc = ask_host_argument(" Ange värddator[[:port]sökväg] att logga in hos : "_cp, answer, size);
    int result = 1;
    if (rc == FIELD_ESC) {
        refresh_screen(REFRESH_ALL);
        result = 0;
    } else if (ParseTarget(answer, target) != 0) {
        control_message("[-]Felaktig värddator : %.200s"_cp, answer);
        result = -1;
    }
    DeAllocate(answer);
    return result;
}

static void do_bookmarks()
{
    Vfs& s = panel_remote();
    if (!logoff_question())
        return;
    s.close();
    BookmarkLogin chosen;
    if (!bookmark_list(&chosen)) {
        refresh_screen(REFRESH_ALL);
        return;
    }
    VfsResult rc = open_panel_remote(chosen.login());
    chosen.wipe();
    remember_session_host();
    login_ending(rc);
}

// Asks for the host of a login.  False when the command ends there: the
// user cancelled, or the answer does not fit the session fields (then the
// login ends as one that found no connection).
static bool ask_login_host(HostTarget* target)
{
    int rc = ask_host(target);
    if (rc == 0)
        return false;
    if (rc < 0) {
        login_ending(VfsResult::lost);
        return false;
    }
    return true;
}

static void do_login_anonymous()
{
    Vfs& s = panel_remote();
    if (!logoff_question())
        return;
    s.close();
    refresh_screen(REFRESH_ALL);
    HostTarget t;
    if (!ask_login_host(&t))
        return;
    // A user id written in the argument ("sftp://anna@host") logs in as it.
    VfsLogin login;
    login.kind = t.user[0] ? VfsLogin::NAMED : VfsLogin::ANONYMOUS;
    login.scheme = t.scheme;
    login.host = t.host;
    login.user = t.user;
    login.dir = t.dir;
    login.port = t.port;
    VfsResult rc = open_panel_remote(login);
    remember_session_host();
    login_ending(rc);
}

static void do_login_named()
{
    Vfs& s = panel_remote();
    if (!logoff_question())
        return;
    s.close();
    HostTarget t;
    if (!ask_login_host(&t))
        return;
    char* user = answer_buffer(t.user);
    if (AskString(" Ange ditt användarid : "_cp, user, 0) == FIELD_ESC) {
        DeAllocate(user);
        refresh_screen(REFRESH_ALL);
        return;
    }
    // The login refuses a user id that the session cannot hold.
    VfsLogin login;
    login.kind = VfsLogin::NAMED;
    login.scheme = t.scheme;
    login.host = t.host;
    login.user = user;
    login.dir = t.dir;
    login.port = t.port;
    VfsResult rc = open_panel_remote(login);
    DeAllocate(user);
    remember_session_host();
    login_ending(rc);
}

static void do_logoff()
{
    if (!logoff_question())
        return;
    panel_remote().close();
    refresh_screen(REFRESH_ALL);
}

static void do_exit()
{
    if (!MessageBox(MB_YESNO, "%s", "     Avsluta QARV ?      "))
        return;
    panel_remote().close();
    normal_end();
    std::exit(0);
}

static void do_save_bookmark()
{
    Vfs& s = panel_remote();
    debug_log("userid = %s\n", s.user());
    const DirList* list = s.shown();
    const char* path = list ? list->path : "";
    char user[VFS_FIELD_SIZE], hostport[VFS_HOST_SIZE + 8], host[VFS_HOST_SIZE + 8], shown[DIR_PATH_SIZE];
    cp850::display_copy(s.user(), std::strlen(s.user()), user, sizeof user);
    s.host_spec(hostport, sizeof hostport);
    cp850::display_copy(hostport, std::strlen(hostport), host, sizeof host);
    cp850::display_copy(path, std::strlen(path), shown, sizeof shown);
    if (MessageBox(MB_YESNO, "  Spara katalog                       \n\n  %s %s : %s  \n\n  som bokmärke?  "_cp, user,
                   host, shown) == 1)
        append_bookmark();
}

static void do_change_directory()
{
    Vfs& s = panel_remote();
    const DirList* list = s.shown();
    const char* path = list ? list->path : "";
    // The field shows the path as the panel does; left as it is, the
    // path's own bytes are sent.
    char shown[DIR_PATH_SIZE];
    cp850::display_copy(path, std::strlen(path), shown, sizeof shown);
    char* answer = answer_buffer(shown);
    if (AskString(" Byt katalog på värddatorn till : "_cp, answer, 0) != FIELD_ESC && answer[0]) {
        StatusBox("%s", "   Byter katalog på värddatorn...   "_cp);
        std::size_t room = typed_name_room(std::strlen(answer)) + std::strlen(path);
        char* dir = (char*)Allocate(room);
        answered_name(s, answer, path, dir, room);
        s.change_dir(dir);
        DeAllocate(dir);
    }
    DeAllocate(answer);
    refresh_screen(REFRESH_PANEL | REFRESH_STATUS);
}

// Sets the remote panel's display mode and shows the panel.
static void show_remote_as(int mode)
{
    ScreenMode = SCREEN_REMOTE;
    dir_mode = mode;
    refresh_screen(REFRESH_ALL);
}

int general_key(int key)
{
    Vfs& s = panel_remote();
    int action = key_action(key);
    // Commands that mean nothing without a connection consume their key
    // and do nothing while not connected.
    switch (action) {
    case ACT_CHANGE_TRANSFER_MODE:
    case ACT_NOOP:
    case ACT_DIRECTORY_MODE_RAW:
    case ACT_DIRECTORY_MODE_PARSED:
    case ACT_DIRECTORY_MODE_BLANK:
    case ACT_SAVE_BOOKMARK:
    case ACT_CHANGE_DIRECTORY:
        if (!s.connected())
            return 1;
        break;
    default:
        break;
    }
    // Commands of what only some protocols have.
    switch (action) {
    case ACT_CHANGE_TRANSFER_MODE:
        if (!s.can(VFS_TEXT_MODE)) {
            backend_lacks(s, LACKS_TEXT_MODE);
            return 1;
        }
        break;
    case ACT_NOOP:
        if (!s.can(VFS_RAW_COMMAND)) {
            backend_lacks(s, LACKS_RAW_COMMANDS);
            return 1;
        }
        break;
    case ACT_USEFLAGS: case ACT_DIRECTORY_MODE_RAW: case ACT_DIRECTORY_MODE_BLANK:
        if (s.connected() && !s.can(VFS_LISTING_MODES)) {
            backend_lacks(s, LACKS_LISTING_MODES);
            return 1;
        }
        break;
    default:
        break;
    }

    switch (action) {
    case ACT_BOOKMARKS: do_bookmarks(); break;
    case ACT_LOGIN_ANONYMOUS: do_login_anonymous(); break;
    case ACT_LOGIN_NAMED: do_login_named(); break;
    case ACT_LOGOFF: do_logoff(); break;
    case ACT_EXIT: do_exit(); break;
    case ACT_AUTOCONTROL:
        settings.auto_switch_to_control = 1 - settings.auto_switch_to_control;
        refresh_screen(REFRESH_STATUS);
        break;
    case ACT_CHANGE_TRANSFER_MODE:
        // No TYPE command now: the next transfer sends it.
        s.want_text(!s.text_wanted());
        refresh_screen(REFRESH_STATUS);
        break;
    case ACT_NOOP:
        StatusBox("%s", "   Skickar NO OPERATION kommando...   ");
        refresh_screen(REFRESH_PANEL | REFRESH_STATUS);
        s.keep_alive();
        refresh_screen(REFRESH_ALL);
        break;
    case ACT_USEFLAGS:
        settings.use_flags = 1 - settings.use_flags;
        break;
    case ACT_DIRECTORY_MODE_RAW: show_remote_as(DIR_RAW); break;
    case ACT_DIRECTORY_MODE_PARSED: show_remote_as(DIR_PARSED); break;
    case ACT_DIRECTORY_MODE_BLANK: show_remote_as(DIR_BLANK); break;
    case ACT_SAVE_BOOKMARK: do_save_bookmark(); break;
    case ACT_SCREEN_REDRAW:
        // The terminal may have been written over by something else: paint
        // every cell again, not only the ones that changed.
        vio_invalidate();
        refresh_screen(REFRESH_ALL);
        break;
    case ACT_CHANGE_DIRECTORY: do_change_directory(); break;
    case ACT_GENERAL_HELP: show_help(0); break;
    case ACT_VERSION:
        MessageBox(MB_OK, "  Version%scompiled %s, %s ", QARV_VERSION, QARV_DATE, qarv_build_time);
        break;
    default:
        return 0;
    }
    return 1;
}
