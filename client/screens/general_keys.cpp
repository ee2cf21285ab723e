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
#include "client/ftp/control.h"
#include "client/ftp/remote_list.h"
#include "client/records/dirlist.h"
#include "client/ftp/session.h"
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
    FtpSession& s = panel_session();
    if (!s.Connected)
        return 1;
    char host[SESSION_HOST_SIZE];
    cp850::display_copy(s.SessionHost, std::strlen(s.SessionHost), host, sizeof host);
    return MessageBox(MB_YESNO, "  Logga av  %s ?  ", host);
}

// After a login: read the directory when logged in, ring the login bell,
// and show the remote panel, or the control window with the reason why the
// login failed.
static void login_ending(int result)
{
    FtpSession& s = panel_session();
    if (result == RESULT_COMPLETE)
        build_remote_filelist(s, READ_REFRESH);
    if (s.Connected && settings.login_bell)
        Bell(BELL_LOGIN);
    ScreenMode = s.Connected ? SCREEN_REMOTE : SCREEN_CONTROL;
    refresh_screen(REFRESH_ALL);
}

// Asks for a host argument and splits it.  0 when the user cancelled
// (the screen is redrawn), 1 when host, dir and port are filled, -1 when
// the answer does not fit the session fields (a comment says so).
static int ask_host(char* host, char* dir, int* port)
{
    char* answer = answer_buffer("");
    std::size_t size = (std::size_t)(screen_cols > 0 ? screen_cols : 80) + DIR_PATH_SIZE;
    int rc = ask_host_argument(" Ange värddator[[:port]sökväg] att logga in hos : "_cp, answer, size);
    int result = 1;
    if (rc == FIELD_ESC) {
        refresh_screen(REFRESH_ALL);
        result = 0;
    } else if (ParseHostSpec(answer, host, dir, port) != 0) {
        control_message("[-]Felaktig värddator : %.200s"_cp, answer);
        result = -1;
    }
    DeAllocate(answer);
    return result;
}

static void do_bookmarks()
{
    FtpSession& s = panel_session();
    if (!logoff_question())
        return;
    Logoff(s);
    int port = settings.default_port;
    if (!bookmark_list(&port)) {
        refresh_screen(REFRESH_ALL);
        return;
    }
    int rc = Login(s, port);
    remember_session_host();
    login_ending(rc);
}

// Asks for the host of a login.  False when the command ends there: the
// user cancelled, or the answer does not fit the session fields (then the
// login ends as one that found no connection).
static bool ask_login_host(char* host, char* dir, int* port)
{
    int rc = ask_host(host, dir, port);
    if (rc == 0)
        return false;
    if (rc < 0) {
        login_ending(RESULT_NO_CONNECTION);
        return false;
    }
    return true;
}

static void do_login_anonymous()
{
    FtpSession& s = panel_session();
    if (!logoff_question())
        return;
    Logoff(s);
    refresh_screen(REFRESH_ALL);
    char host[SESSION_HOST_SIZE], dir[SESSION_FIELD_SIZE];
    int port;
    if (!ask_login_host(host, dir, &port))
        return;
    int rc = LoginAnonymous(s, host, dir, port);
    remember_session_host();
    login_ending(rc);
}

static void do_login_named()
{
    FtpSession& s = panel_session();
    if (!logoff_question())
        return;
    Logoff(s);
    char host[SESSION_HOST_SIZE], dir[SESSION_FIELD_SIZE];
    int port;
    if (!ask_login_host(host, dir, &port))
        return;
    s.SessionUser[0] = 0;
    char* user = answer_buffer(s.SessionUser);
    if (AskString(" Ange ditt användarid : "_cp, user, 0) == FIELD_ESC) {
        DeAllocate(user);
        refresh_screen(REFRESH_ALL);
        return;
    }
    // LoginNamed refuses a user id that the session field cannot hold.
    int rc = LoginNamed(s, host, user, dir, port);
    DeAllocate(user);
    remember_session_host();
    login_ending(rc);
}

static void do_logoff()
{
    if (!logoff_question())
        return;
    Logoff(panel_session());
    refresh_screen(REFRESH_ALL);
}

static void do_exit()
{
    if (!MessageBox(MB_YESNO, "%s", "     Avsluta QARV ?      "))
        return;
    Logoff(panel_session());
    normal_end();
    std::exit(0);
}

static void do_save_bookmark()
{
    FtpSession& s = panel_session();
    debug_log("userid = %s\n", s.SessionUser);
    const DirList* list = current_remote_list();
    const char* path = list ? list->path : "";
    char user[SESSION_FIELD_SIZE], hostport[SESSION_HOST_SIZE + 8], host[SESSION_HOST_SIZE + 8], shown[DIR_PATH_SIZE];
    cp850::display_copy(s.SessionUser, std::strlen(s.SessionUser), user, sizeof user);
    SessionHostSpec(s, hostport, sizeof hostport);
    cp850::display_copy(hostport, std::strlen(hostport), host, sizeof host);
    cp850::display_copy(path, std::strlen(path), shown, sizeof shown);
    if (MessageBox(MB_YESNO, "  Spara katalog                       \n\n  %s %s : %s  \n\n  som bokmärke?  "_cp, user,
                   host, shown) == 1)
        append_bookmark();
}

static void do_change_directory()
{
    const DirList* list = current_remote_list();
    char* answer = answer_buffer(list ? list->path : "");
    if (AskString(" Byt katalog på värddatorn till : "_cp, answer, 0) != FIELD_ESC && answer[0]) {
        StatusBox("%s", "   Byter katalog på värddatorn...   "_cp);
        ChangeRemoteDir(panel_session(), answer);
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
    FtpSession& s = panel_session();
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
        if (!s.Connected)
            return 1;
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
        s.WantedType = s.WantedType == TYPE_BINARY ? TYPE_ASCII : TYPE_BINARY;
        refresh_screen(REFRESH_STATUS);
        break;
    case ACT_NOOP:
        StatusBox("%s", "   Skickar NO OPERATION kommando...   ");
        refresh_screen(REFRESH_PANEL | REFRESH_STATUS);
        SendNoop(s);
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
