// Start-up of the client in its fixed order (banner, command line, settings,
// keyboard, debug log, screen, network state, login, local directory), the
// routing of every key to the shown screen's handler, and the orderly end.
// Before init_screen every failure is plain console text and exit status 1.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/app/startup.h"
#include "client/bookmarks/bookmarks.h"
#include "client/fileops/backends.h"
#include "client/fileops/transfer_log.h"
#include "client/records/dirlist.h"
#include "client/screens/screens.h"
#include "client/screens/client_hooks.h"
#include "client/screens/host_history.h"
#include "client/ui/dialogs.h"
#include "client/ui/fullscreen.h"
#include "client/ui/ui.h"
#include "platform/beep.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "platform/vio.h"
#include "client/vfs/host_spec.h"
#include "client/vfs/vfs_panels.h"
#include "settings/settings.h"

void usage()
{
    PutTTY("\r\nAnvändning : qarv [värddator[:[port]katalog]] [användarid]\r\n"
           "             qarv sftp://[användarid@]värddator[:port][/katalog]\r\n\r\n"_cp);
}

void dispatch_key(int key)
{
    // A failure shown on a panel's bottom line stands until the next key;
    // what a key given on a panel makes fail is shown there in turn.
    bool panel = ScreenMode == SCREEN_REMOTE || ScreenMode == SCREEN_LOCAL;
    char shown[2];
    bool was_shown = control_failure(shown, sizeof shown) > 0;
    if (panel)
        control_failure_mark();
    else
        control_failure_forget();
    if (was_shown && panel)
        refresh_screen(REFRESH_ALL); // the frame gives the line its colour back
    int consumed = 0;
    switch (ScreenMode) {
    case SCREEN_REMOTE: consumed = remote_panel_key(key); break;
    case SCREEN_CONTROL: consumed = control_window_key(key); break;
    case SCREEN_LOCAL: consumed = local_panel_key(key); break;
    default: break; // the transfer status screen has no handler of its own
    }
    if (!consumed && !general_key(key))
        DosBeep(100, 50);
}

// A default-download-path of "d:path" names a drive; there is one drive
// here, so only the path after the colon counts.  Failures are ignored.
static void change_to_download_path()
{
    char path[sizeof settings.default_download_path + 1];
    std::snprintf(path, sizeof path, "%.*s", (int)sizeof settings.default_download_path,
                  settings.default_download_path);
    if (path[0] == 0)
        return;
    const char* dir = path[1] == ':' ? path + 2 : path;
    if (dir[0] && chdir(dir) != 0) {
        // Ignored: the local panel simply shows the start directory.
    }
}

// The path of the running executable (so qarv started through PATH or a
// link still finds the qarv.ini beside its binary); argv[0] when unknown.
static void program_path(const char* argv0, char* out, std::size_t size)
{
    ssize_t n = readlink("/proc/self/exe", out, size - 1);
    if (n > 0 && (std::size_t)n < size - 1) {
        out[n] = 0;
        return;
    }
    std::snprintf(out, size, "%s", argv0 ? argv0 : "qarv");
}

// Arguments that the session fields cannot hold are refused rather than
// cut, since a cut host, user or directory would silently name another.
static bool arguments_fit(int argc, char** argv)
{
    if (argc >= 2) {
        HostTarget t;
        if (ParseTarget(argv[1], &t) != 0)
            return false;
    }
    return argc < 3 || std::strlen(argv[2]) < VFS_FIELD_SIZE;
}

void startup(int argc, char** argv)
{
    char banner[128];
    std::snprintf(banner, sizeof banner, "QARV Version%sof %s, %s\r\n", QARV_VERSION, QARV_DATE, qarv_build_time);
    PutTTY(banner);

    // Options: a host never starts with '-' (and a user id should not), so
    // the first argument that does is an option.  The banner above is the
    // version line; --help and -h add the usage text.  Anything else
    // starting with '-' is a wrong command line.
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] != '-')
            continue;
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0)
            std::exit(0);
        usage();
        std::exit(std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 ? 0 : 1);
    }

    if (argc > 3 || !arguments_fit(argc, argv)) {
        usage();
        std::exit(1);
    }

    char self[4096];
    program_path(argc > 0 ? argv[0] : nullptr, self, sizeof self);
    if (LoadSettings(self) != 0 && LoadSettings(self) != 0) {
        PutTTY("Kunde inte läsa/konvertera qarv.ini.\r\nkontrollera sökvägen efter äldre versioner av QARV.EXE och "
               "QARV-OPT.EXE\r\n"_cp);
        std::exit(1);
    }

    if (strncmp(settings.anonymous_password, "your-e-mail-address", sizeof settings.anonymous_password) == 0) {
        // Where to look and what to write there, before the general advice.
        char shown[4096], where[4096 + 256];
        settings_text_shown(shown, sizeof shown);
        std::snprintf(where, sizeof where,
                      "\r\nI %s är anonymous-password (under [network]) fortfarande exemplets\r\n"
                      "your-e-mail-address: skriv din e-mail adress där, "
                      "t.ex. anonymous-password = namn@example.org\r\n"_cp,
                      shown);
        PutTTY(where);
        PutTTY("\r\nDu måste konfigurera qarv.ini före du startar QARV. \r\nDu bör åtminstone ange din e-mail "
               "adress.\r\n"_cp);
        std::exit(1);
    }

    // A relative transfer-log name means a file beside qarv.ini, wherever
    // the local panel is when a transfer ends.
    char log_path[SETTINGS_FOLDER_SIZE + sizeof settings.log_transfers_name];
    if (settings_file_path(settings.log_transfers_name, sizeof settings.log_transfers_name, log_path,
                           sizeof log_path) == 0)
        set_transfer_log_path(log_path);

    // Past a file size limit (ulimit -f) a write fails with EFBIG and the
    // transfer says so in a "[-]" comment; the signal's default action
    // would end the program at once, with the terminal still raw.
    signal(SIGXFSZ, SIG_IGN);
    kbd_set_binary();
    if (settings.debug)
        debug_log_open();
    debug_log("-------------------starting-----------------\n");
    install_panel_backends();
    start_panel_backends();
    install_client_hooks();
    init_screen();
    dir_mode = settings.default_dir_mode;

    local_list.count = 0;
    local_sort_mode = SORT_NAME;
    local_direction = 1;

    control_message("[-]initiering() klar......");
    refresh_screen(REFRESH_ALL);

    HostTarget t;
    if (argc >= 2)
        ParseTarget(argv[1], &t);
    debug_log("argv[1]={%s}, buf1={%s}, buf2={%s}, port=%d\n", argc >= 2 ? argv[1] : "", t.host, t.dir, t.port);

    VfsResult rc = VfsResult::lost;
    bool tried = true;
    if (argc < 2) {
        BookmarkLogin chosen;
        tried = bookmark_list(&chosen) == 1;
        if (tried)
            rc = open_panel_remote(chosen.login());
        chosen.wipe();
    } else {
        // The user id: the second argument, else one written in the host
        // argument ("sftp://anna@host"), else an anonymous login.
        const char* user = argc >= 3 ? argv[2] : t.user;
        VfsLogin login;
        login.kind = user[0] ? VfsLogin::NAMED : VfsLogin::ANONYMOUS;
        login.scheme = t.scheme;
        login.host = t.host;
        login.user = user;
        login.dir = t.dir;
        login.port = t.port;
        rc = open_panel_remote(login);
    }
    if (tried)
        remember_session_host();
    // The login chose the remote panel's back end.
    Vfs& s = panel_remote();
    if (rc == VfsResult::ok)
        s.list(READ_REFRESH);

    if (s.connected() && settings.login_bell)
        Bell(BELL_LOGIN);

    change_to_download_path();

    ScreenMode = SCREEN_LOCAL;
    build_local_filelist(nullptr);

    ScreenMode = s.connected() ? SCREEN_REMOTE : SCREEN_CONTROL;
    refresh_screen(REFRESH_ALL);
}
