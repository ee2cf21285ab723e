// Login, logoff and the session commands: resetting the session's state,
// the login dialogue (with the firewall proxy variant), server type
// detection, the host argument, the transfer type and changing the
// remote directory.
//
// A password is kept no longer than it is needed, so that a core dump or
// a look at the memory of the running program finds none: the session's
// copy is wiped once the login is over (nothing reconnects with it later;
// every login asks anew or takes the anonymous password from the
// settings), the prompt's scratch once it has been copied.  A password
// the server refused (530) may be typed again, on the same connection,
// a few times; each try goes into the session's copy, which is wiped
// before it.  The firewall
// password is the exception: it is asked once per session record (for the
// panels' session, once per process) and given to every later login
// through the proxy.
#include "client/ftp/remote_list.h"
#include "client/ftp/session.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>

#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/base/ui_hooks.h"
#include "client/ftp/control.h"
#include "client/records/dirlist.h"
#include "client/ftp/features_session.h"
#include "platform/cp850.h"
#include "settings/settings.h"

void reset_session(FtpSession& s)
{
    s.Connected = 0;
    clear_dir_table();
    s.SystemText[0] = 0;
    remote_sort_mode = settings.default_sort;
    remote_direction = 1;
    s.WantedType = TYPE_BINARY;
}

// Bounded copy: at most size - 1 bytes of text, always terminated.
static void copy_text(char* dst, std::size_t size, const char* text)
{
    std::size_t len = std::strlen(text);
    if (len >= size)
        len = size - 1;
    std::memcpy(dst, text, len);
    dst[len] = 0;
}

// Copies text into a field of size bytes.  0, or -1 (field emptied) when it
// does not fit: a cut host name or directory would silently mean another.
static int set_field(char* field, std::size_t size, const char* text)
{
    if (!text)
        text = "";
    std::size_t len = std::strlen(text);
    if (len >= size) {
        field[0] = 0;
        return -1;
    }
    std::memcpy(field, text, len + 1);
    return 0;
}

// Result of exchange when nothing could be sent.  It is kept apart from the
// reply classes: a reply line may begin with any character, '7' included.
enum { NOT_SENT = -1000 };

// Sends verb + arg and reads the reply.  NOT_SENT when nothing could be sent
// (a CR/LF in the argument, or the connection is gone).
static int exchange(FtpSession& s, const char* verb, const char* arg)
{
    if (set_command(s, verb, arg) != 0) {
        int len = (int)std::strcspn(verb, " ");
        control_message("[-]%.*s skickas inte: texten har en radbrytning eller är för lång"_cp, len, verb);
        return NOT_SENT;
    }
    if (WriteControlConnection(s) != 0)
        return NOT_SENT;
    return ReadControlConnection(s);
}

// A reply that could not be read (the connection closed, was reset, or was
// shut down after its time-out) means that the connection is gone: the
// session ends here, so that nothing goes on, or counts as logged in, on a
// dead connection.
int connection_lost(FtpSession& s)
{
    control_message("[-]Förbindelsen med värddatorn är bruten"_cp);
    CloseControlConnection(s);
    return RESULT_NO_CONNECTION;
}

// Asks for one text into a field of SESSION_FIELD_SIZE bytes.  FIELD_ESC
// or FIELD_ENTER.
static int ask_field(const char* prompt, char* field, int options)
{
    return ui_ask(field, SESSION_FIELD_SIZE, options, "%s", prompt);
}

// The proxy dialogue: the firewall's own user id and password (asked once
// per process), then SITE with the real host.  7 when the user cancelled.
static int firewall_login(FtpSession& s)
{
    if (s.FirewallPassword[0] == 0) {
        std::snprintf(s.FirewallUser, sizeof s.FirewallUser, "%.*s", (int)sizeof settings.proxy_login,
                      settings.proxy_login);
        if (ask_field(" Ange ditt FIREWALL användarid: "_cp, s.FirewallUser, 0) == FIELD_ESC ||
            ask_field(" Ange ditt FIREWALL lösenord: "_cp, s.FirewallPassword, FIELD_SECRET) == FIELD_ESC) {
            // A cancelled login leaves no connection open behind it, and a
            // half-typed password is not taken as given by the next login.
            s.login_declined = true;
            explicit_bzero(s.FirewallPassword, sizeof s.FirewallPassword);
            CloseControlConnection(s);
            Logoff(s);
            return RESULT_NO_CONNECTION;
        }
    }
    exchange(s, "USER ", s.FirewallUser);
    exchange(s, "PASS ", s.FirewallPassword);
    exchange(s, "SITE ", s.SessionHost);
    return 0;
}

// Names in SYST replies, searched in this order (first match wins).
static const struct {
    const char* text;
    int type;
} system_names[] = {
    {"unix", SYS_UNIX},
    {"os/2", SYS_OS2},
    {"windows_nt", SYS_WINNT},
    {"msdos a n (wftpd", SYS_WFTPD},
};

// Reads the SYST reply into SystemType and SystemText.  7 on a send failure.
// A system none of the names matches stays SYS_UNKNOWN: its listings are
// read by their looks.
static int detect_system(FtpSession& s)
{
    forget_listing_session(s);
    int rc = exchange(s, "SYST", "");
    if (rc == NOT_SENT)
        return RESULT_NO_CONNECTION;
    if (rc == RESULT_FAILED)
        return connection_lost(s);
    if (rc != 2) {
        s.SystemType = SYS_UNIX;
        std::snprintf(s.SystemText, sizeof s.SystemText, "cannot determine system type; UNIX assumed");
        return 0;
    }
    copy_text(s.SystemText, sizeof s.SystemText, s.ReplyBuffer);
    char lower[REPLY_BUFFER_SIZE];
    std::size_t i = 0;
    for (; s.ReplyBuffer[i] && i < sizeof lower - 1; i++)
        lower[i] = (char)std::tolower((unsigned char)s.ReplyBuffer[i]);
    lower[i] = 0;
    s.SystemType = SYS_UNKNOWN;
    for (const auto& n : system_names) {
        if (std::strstr(lower, n.text)) {
            s.SystemType = n.type;
            break;
        }
    }
    return 0;
}

// A login step that could not be sent: the connection (if it is still
// there) is closed.  RESULT_NO_CONNECTION.
static int login_not_sent(FtpSession& s)
{
    if (s.ControlSocket >= 0)
        CloseControlConnection(s);
    return RESULT_NO_CONNECTION;
}

// How often a refused password may be typed again in one login.
enum { PASSWORD_RETRIES = 3 };

// After a 530 to PASS of a user who typed the password (anyone but the
// anonymous user, whose password comes from the settings): asks for it
// again and sends USER and PASS anew, as servers want after a refusal, up
// to PASSWORD_RETRIES times.  rc is the reply class to the first PASS;
// returns the class of the last reply, NOT_SENT, or RESULT_FAILED.
static int retry_password(FtpSession& s, int rc)
{
    char anonymous[sizeof settings.anonymous_name + 1];
    std::snprintf(anonymous, sizeof anonymous, "%.*s", (int)sizeof settings.anonymous_name, settings.anonymous_name);
    if (std::strcmp(s.SessionUser, anonymous) == 0)
        return rc;
    for (int tries = 0; rc == 5 && std::strncmp(s.ReplyBuffer, "530", 3) == 0 && tries < PASSWORD_RETRIES; tries++) {
        explicit_bzero(s.SessionPassword, sizeof s.SessionPassword);
        redraw_screen(REFRESH_CONTROL);
        if (ask_field(" Fel lösenord? Ange det igen (Esc avbryter) : "_cp, s.SessionPassword, FIELD_SECRET) ==
            FIELD_ESC) {
            s.login_declined = true;
            break;
        }
        rc = exchange(s, "USER ", s.SessionUser);
        if (rc != 3)
            return rc;
        rc = exchange(s, "PASS ", s.SessionPassword);
    }
    return rc;
}

static int login_steps(FtpSession& s, int port)
{
    ui_show_screen(SCREEN_CONTROL);
    int opened = OpenControlConnection(s, port);
    if (opened == RESULT_NO_CONNECTION)
        return RESULT_NO_CONNECTION;
    if (opened == RESULT_FAILED)
        return connection_lost(s); // no greeting: nothing is said to a dead connection
    redraw_screen(REFRESH_CONTROL);
    // TLS (when the settings ask for it) before anything else is said.
    int secured = SecureControlConnection(s);
    if (secured != 0)
        return secured;

    if (settings.firewalling && firewall_login(s) != 0)
        return RESULT_NO_CONNECTION;

    // A login that cannot go on leaves no connection open behind it.
    int rc = exchange(s, "USER ", s.SessionUser);
    if (rc == NOT_SENT)
        return login_not_sent(s);
    if (rc == 3) {
        rc = exchange(s, "PASS ", s.SessionPassword);
        if (rc == 5)
            rc = retry_password(s, rc);
        if (rc == NOT_SENT)
            return login_not_sent(s);
    }
    if (rc != 2 && rc != 3) {
        CloseControlConnection(s);
        return RESULT_FAILED;
    }
    if (rc == 3) {
        rc = exchange(s, "ACCT ", s.SessionAccount);
        if (rc == NOT_SENT)
            return login_not_sent(s);
        if (rc == RESULT_FAILED)
            return connection_lost(s);
    }
    control_message("[-]Loggade in som '%s@%s'", s.SessionUser, s.SessionHost);
    int protected_data = ProtectDataConnections(s);
    if (protected_data != 0)
        return protected_data;
    int learnt = learn_server_features(s);
    if (learnt == RESULT_FAILED)
        return connection_lost(s);
    if (learnt != 0)
        return RESULT_NO_CONNECTION;

    if (detect_system(s) != 0)
        return RESULT_NO_CONNECTION;
    s.ServerType = TYPE_BINARY;
    if (SetTransferMode(s) != 0)
        return RESULT_NO_CONNECTION;
    if (s.SessionStartDir[0]) {
        rc = exchange(s, "CWD ", s.SessionStartDir);
        if (rc == NOT_SENT)
            return RESULT_NO_CONNECTION;
        if (rc == RESULT_FAILED)
            return connection_lost(s);
    }
    s.Connected = 1;
    s.PasvMode = settings.use_pasv_mode ? 1 : 0;
    rc = SendNoop(s);
    return rc == RESULT_FAILED ? connection_lost(s) : rc;
}

int Login(FtpSession& s, int port)
{
    s.SessionPort = port;
    s.login_declined = false;
    int rc = login_steps(s, port);
    explicit_bzero(s.SessionPassword, sizeof s.SessionPassword);
    return rc;
}

int LoginAnonymous(FtpSession& s, const char* host, const char* dir, int port)
{
    s.SessionPort = port;
    char name[sizeof settings.anonymous_name + 1];
    char pass[sizeof settings.anonymous_password + 1];
    std::snprintf(name, sizeof name, "%.*s", (int)sizeof settings.anonymous_name, settings.anonymous_name);
    std::snprintf(pass, sizeof pass, "%.*s", (int)sizeof settings.anonymous_password, settings.anonymous_password);
    if (set_field(s.SessionHost, sizeof s.SessionHost, host) != 0 ||
        set_field(s.SessionStartDir, sizeof s.SessionStartDir, dir) != 0) {
        debug_log("LoginAnonymous: host or directory too long\n");
        explicit_bzero(pass, sizeof pass);
        return RESULT_NO_CONNECTION;
    }
    set_field(s.SessionUser, sizeof s.SessionUser, name);
    set_field(s.SessionPassword, sizeof s.SessionPassword, pass);
    explicit_bzero(pass, sizeof pass);
    s.SessionAccount[0] = 0;
    return Login(s, port);
}

int LoginNamed(FtpSession& s, const char* host, const char* user, const char* dir, int port, const char* password)
{
    s.SessionPort = port;
    if (set_field(s.SessionHost, sizeof s.SessionHost, host) != 0 ||
        set_field(s.SessionUser, sizeof s.SessionUser, user) != 0 ||
        set_field(s.SessionStartDir, sizeof s.SessionStartDir, dir) != 0) {
        debug_log("LoginNamed: host, user or directory too long\n");
        return RESULT_NO_CONNECTION;
    }
    s.SessionAccount[0] = 0;
    explicit_bzero(s.SessionPassword, sizeof s.SessionPassword);
    s.login_declined = false;
    if (password) {
        if (set_field(s.SessionPassword, sizeof s.SessionPassword, password) != 0) {
            explicit_bzero(s.SessionPassword, sizeof s.SessionPassword);
            return RESULT_NO_CONNECTION;
        }
    } else if (ask_field(" Ange ditt lösenord : "_cp, s.SessionPassword, FIELD_SECRET) == FIELD_ESC) {
        s.login_declined = true;
        explicit_bzero(s.SessionPassword, sizeof s.SessionPassword);
        return RESULT_NO_CONNECTION;
    }
    return Login(s, port);
}

int Logoff(FtpSession& s)
{
    if (settings.auto_switch_to_control) {
        ui_show_screen(SCREEN_CONTROL);
        redraw_screen(REFRESH_CONTROL);
    }
    if (s.Connected) {
        ui_status("   Bryter kontakten med %s   ", s.SessionHost);
        if (settings.save_bookmark_at_logoff) {
            const DirList* list = current_remote_list();
            const char* path = list ? list->path : "";
            // The server's path as the panels show it (UTF-8 decoded).
            char shown[1024];
            cp850::display_copy(path, std::strlen(path), shown, sizeof shown);
            char host[SESSION_HOST_SIZE + 8];
            SessionHostSpec(s, host, sizeof host);
            if (ui_message(MB_YESNO, "  Spara katalog                       \n\n  %s %s : %s  \n\n  som bokmärke?  "_cp,
                           s.SessionUser, host, shown) == 1)
                ui_offer_bookmark();
        }
        CloseControlConnection(s);
    }
    s.Connected = 0;
    redraw_screen(REFRESH_ALL);
    return 2;
}

int SessionHostSpec(FtpSession& s, char* out, std::size_t size)
{
    if (s.SessionPort != 0 && s.SessionPort != settings.default_port)
        return FormatHostSpec(s.SessionHost, s.SessionPort, out, size);
    int n = std::snprintf(out, size, "%s", s.SessionHost);
    if (n < 0 || (std::size_t)n >= size) {
        if (size > 0)
            out[0] = 0;
        return -1;
    }
    return 0;
}

int SetTransferMode(FtpSession& s)
{
    debug_log("SetTransferMode\n");
    int rc = exchange(s, "TYPE ", s.ServerType == TYPE_ASCII ? "A" : "I");
    if (rc == NOT_SENT)
        return 1;
    // Only a refusal is fatal; a reply that never came is a lost connection.
    if (rc == RESULT_FAILED) {
        connection_lost(s);
        return 1;
    }
    if (rc != 2)
        ui_fatal(" Fatal error : ftp server does not support TYPE command ");
    return 0;
}

// Whether the directory dir, relative to the one the panel shows, would
// have a path a listing can hold.  An absolute dir counts as it is; ".."
// only shortens the path.
static bool dir_path_fits(const char* dir)
{
    std::size_t len = std::strlen(dir);
    if (dir[0] == '/')
        return len < DIR_PATH_SIZE;
    const DirList* list = current_remote_list();
    if (!list || std::strcmp(dir, "..") == 0)
        return true;
    std::size_t base = strnlen(list->path, DIR_PATH_SIZE - 1);
    bool slash = base > 0 && list->path[base - 1] == '/';
    return base + (slash ? 0 : 1) + len < DIR_PATH_SIZE;
}

int ChangeRemoteDir(FtpSession& s, const char* dir)
{
    return change_remote_dir(s, dir, nullptr);
}

int change_remote_dir(FtpSession& s, const char* dir, int* cwd_reply)
{
    if (cwd_reply)
        *cwd_reply = 0;
    if (!dir_path_fits(dir)) {
        // Nothing is sent: the server stays in the directory the panel shows.
        control_message("[-]Sökvägen till %s blir längre än %d byte; katalogen byts inte"_cp, dir,
                        DIR_PATH_SIZE - 1);
        return -1;
    }
    int saved = ScreenMode;
    if (settings.auto_switch_to_control) {
        ui_show_screen(SCREEN_CONTROL);
        redraw_screen(REFRESH_CONTROL);
    }
    if (set_command(s, "CWD ", dir) != 0) {
        ui_show_screen(saved);
        return RESULT_NO_CONNECTION;
    }
    if (WriteControlConnection(s) != 0)
        return RESULT_NO_CONNECTION;
    int reply = ReadControlConnection(s);
    if (cwd_reply)
        *cwd_reply = reply;
    build_remote_filelist(s, READ_CACHED);
    ui_show_screen(saved);
    redraw_screen(REFRESH_ALL);
    return 0;
}
