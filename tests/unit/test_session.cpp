// Login, logoff and the session commands: host arguments, the login
// dialogues against the scripted fake server (including the firewall proxy
// and server type detection), two sessions side by side, and whole
// sessions against real servers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "client/ftp/remote_list.h"
#include "tests/unit/support/file_util.h"
#include "client/ftp/control.h"
#include "client/ftp/data.h"
#include "client/ftp/session.h"
#include "client/ui/editfield.h"
#include "client/records/dirlist.h"
#include "tests/unit/support/fakeftp_util.h"
#include "tests/unit/support/modal_probe.h"

// Runs ParseHostSpec over a table of host arguments. A colon after the host introduces a port and
// a slash starts the directory, so a later colon belongs to the path: "host:21/a:b" gives "/a:b".
// Port 0, an empty port and a port that is not a number all fall back to the default port, while
// 99999 is an error. An address with several colons is accepted only in brackets, and brackets
// accept only an IPv6 address.
TEST(Session, ParseHostSpec)
{
    struct Row {
        std::string hostspec;
        int result;
        // Null means that the whole hostspec must come back as the host. The row with
        // SESSION_HOST_SIZE - 1 letters uses it: that is the longest host which still leaves room
        // for the closing zero, and one letter more is refused.
        const char* host;
        const char* dir;
        int port;
    };
    const Row rows[] = {
        {"ftp.example.org", 0, "ftp.example.org", "", 21},
        {"ftp.example.org:2121", 0, "ftp.example.org", "", 2121},
        {"ftp.example.org:21/pub", 0, "ftp.example.org", "/pub", 21},
        {"ftp.example.org/pub/x", 0, "ftp.example.org", "/pub/x", 21},
        {"host:0/a", 0, "host", "/a", 21},
        {"host:pub", 0, "host", "", 21},
        {"host:", 0, "host", "", 21},
        {"host:99999", -1, "", "", 21},
        {std::string(SESSION_HOST_SIZE, 'h'), -1, "", "", 21},
        {std::string(SESSION_HOST_SIZE - 1, 'h'), 0, nullptr, "", 21},
        {"h/" + std::string(SESSION_FIELD_SIZE, 'd'), -1, "", "", 21},
        // IPv6 addresses go in brackets.
        {"[2001:db8::1]", 0, "2001:db8::1", "", 21},
        {"[2001:db8::1]:2121/pub", 0, "2001:db8::1", "/pub", 2121},
        {"[::1]/pub/x", 0, "::1", "/pub/x", 21},
        {"[::1]:", 0, "::1", "", 21},
        {"[::ffff:10.0.0.5]:21", 0, "::ffff:10.0.0.5", "", 21},
        {"[::1]:0/a", 0, "::1", "/a", 21},
        {"[::1", -1, "", "", 21},
        {"[::1:21/pub", -1, "", "", 21},
        {"[::1]:99999", -1, "", "", 21},
        {"[::1]x", -1, "", "", 21},
        {"[]", -1, "", "", 21},
        {"[ftp.example.org]:21", -1, "", "", 21},
        {"[10.0.0.5]", -1, "", "", 21},
        {"[::1/64]", -1, "", "", 21},
        {"2001:db8::1", -1, "", "", 21},
        {"::1/pub", -1, "", "", 21},
        {"host:21/a:b", 0, "host", "/a:b", 21},
    };
    settings_defaults(&settings);
    // The rows that name no usable port expect 21, so the default is fixed here and does not
    // depend on the settings.
    settings.default_port = 21;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.hostspec.substr(0, 40));
        char host[SESSION_HOST_SIZE], dir[SESSION_FIELD_SIZE];
        // Starts at a value that no row expects, so a parser that returned 0 without setting the
        // port would be caught. For refused arguments only the result is compared, not the three
        // outputs.
        int port = -1;
        EXPECT_EQ(ParseHostSpec(r.hostspec.c_str(), host, dir, &port), r.result);
        if (r.result != 0)
            continue;
        EXPECT_STREQ(host, r.host ? r.host : r.hostspec.c_str());
        EXPECT_STREQ(dir, r.dir);
        EXPECT_EQ(port, r.port);
    }
}

static const char login_tail[] =
    "expect FEAT\nsend 502 not here\nexpect SYST\nsend 215 UNIX Type: L8\nexpect TYPE I\nsend 200 ok\n";

// Logs in anonymously to a fake server; returns Login's result.
static int login_fake(FakeFtp* f, const std::string& script, const char* dir = "")
{
    // The greeting is put in front here, so the callers' scripts begin at USER. If the server does
    // not start, -1 comes back, which none of the callers expects as a login result.
    if (!fakeftp_start(f, "send 220 hello\n" + script))
        return -1;
    return LoginAnonymous(panel_session(), "127.0.0.1", dir, f->port);
}

TEST(Session, LoginDialogues)
{
    // These tests share the one panel session, so what a test leaves in its fields is still there
    // for the next one unless something resets it.
    FtpSession& s = panel_session();
    struct Row {
        const char* name;
        std::string script;
        const char* dir;
        int result;
        int connected;
        // The commands the server must have heard, from the first one on. Commands after the last
        // of these are not compared.
        std::vector<std::string> commands;
    };
    const Row rows[] = {
        {"USER accepted at once: no PASS", "expect USER anonymous\nsend 230 in\n" + std::string(login_tail) +
                                               "expect NOOP\nsend 200 ok\n",
         "", 2, 1, {"USER anonymous", "FEAT", "SYST", "TYPE I", "NOOP"}},
        {"PASS answered 332: empty ACCT, its refusal ignored",
         "expect USER anonymous\nsend 331 pw\nexpect-prefix PASS\nsend 332 acct\nexpect ACCT \nsend 502 no\n" +
             std::string(login_tail) + "expect CWD /pub\nsend 550 no such\nexpect NOOP\nsend 200 ok\n",
         "/pub", 2, 1, {"USER anonymous", "PASS guest@", "ACCT ", "FEAT", "SYST", "TYPE I", "CWD /pub", "NOOP"}},
        {"refused password: QUIT, 6", "expect USER anonymous\nsend 331 pw\nexpect-prefix PASS\nsend 530 no\n"
                                      "expect QUIT\nsend 221 bye\n",
         "", RESULT_FAILED, 0, {"USER anonymous", "PASS guest@", "QUIT"}},
        {"refused user: QUIT, 6", "expect USER anonymous\nsend 421 go away\nexpect QUIT\nsend 221 bye\n", "",
         RESULT_FAILED, 0, {"USER anonymous", "QUIT"}},
        {"USER answered with a 7xx line: a refusal, not a lost connection",
         "expect USER anonymous\nsend 799 odd\nexpect QUIT\nsend 221 bye\n", "", RESULT_FAILED, 0,
         {"USER anonymous", "QUIT"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        client_setup();
        // Fixed so that the expected "PASS guest@" in the rows holds whatever the default password
        // is.
        std::snprintf(settings.anonymous_password, sizeof settings.anonymous_password, "guest@");
        FakeFtp f;
        EXPECT_EQ(login_fake(&f, r.script, r.dir), r.result);
        EXPECT_EQ(s.Connected, r.connected);
        EXPECT_EQ(ScreenMode, SCREEN_CONTROL);
        if (r.result == 2) {
            EXPECT_NE(control_window_text().find("[-]Loggade in som 'anonymous@127.0.0.1'"), std::string::npos);
        }
        // Closes the connection by hand for accepted and refused logins alike. The transcript is
        // read only after fakeftp_wait, when the server has finished with its script.
        s.Connected = 0;
        CloseControlConnection(s);
        fakeftp_wait(&f);
        auto cmds = fakeftp_commands(&f);
        // Cuts only what follows the expected commands. For the first row five are expected, so a
        // sixth, QUIT, is dropped, whereas a missing or misplaced command still makes the
        // comparison fail.
        if (cmds.size() > r.commands.size())
            cmds.resize(r.commands.size()); // the QUIT of the clean-up
        EXPECT_EQ(cmds, r.commands);
        std::string t = fakeftp_joined(&f);
        EXPECT_EQ(t.find("!"), std::string::npos) << t;
    }
}

// Feeds one SYST reply per row through a whole login and looks at the type that was chosen. The
// match ignores case ("Unix-like"), and UNIX wins over another system named earlier in the reply,
// as in "Windows_NT emulating UNIX". A 215 reply with no known name gives SYS_UNKNOWN, but a reply
// other than 215 counts as UNIX with a text of the client's own.
TEST(Session, SystemTypeDetection)
{
    FtpSession& s = panel_session();
    struct Row {
        const char* reply;
        int type;
        // Null where the stored text is not compared.
        const char* text;
    };
    const Row rows[] = {
        {"215 UNIX Type: L8", SYS_UNIX, "215 UNIX Type: L8"},
        {"215 Unix-like", SYS_UNIX, nullptr},
        {"215 OS/2", SYS_OS2, nullptr},
        {"215 Windows_NT version 5.0", SYS_WINNT, nullptr},
        {"215 MSDOS A N (WFTPD 2.0)", SYS_WFTPD, nullptr},
        {"215 Windows_NT emulating UNIX", SYS_UNIX, nullptr},
        {"215 VMS", SYS_UNKNOWN, "215 VMS"},
        {"500 SYST not understood", SYS_UNIX, "cannot determine system type; UNIX assumed"},
        {"799 odd", SYS_UNIX, "cannot determine system type; UNIX assumed"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.reply);
        client_setup();
        FakeFtp f;
        // The script is written out because login_tail fixes the SYST reply, which is the part
        // that varies here. The login must return 2 in each row, so a server that refuses SYST can
        // still be used.
        std::string script = std::string("expect USER anonymous\nsend 230 in\nexpect FEAT\nsend 502 not here\n"
                                         "expect SYST\nsend ") + r.reply +
                             "\nexpect TYPE I\nsend 200 ok\nexpect NOOP\nsend 200 ok\n";
        EXPECT_EQ(login_fake(&f, script), 2);
        EXPECT_EQ(s.SystemType, r.type);
        if (r.text) {
            EXPECT_STREQ(s.SystemText, r.text);
        }
        Logoff(s);
        fakeftp_wait(&f);
    }
}

TEST(Session, NamedLoginAsksPasswordSecretly)
{
    FtpSession& s = panel_session();
    client_setup();
    FakeFtp f;
    // The exact "expect PASS wonder1and" checks that the typed password reaches the server whole,
    // while the search further down checks that the control window does not show it.
    ASSERT_TRUE(fakeftp_start(&f, "send 220 hello\nexpect USER alice\nsend 331 pw\nexpect PASS wonder1and\n"
                                  "send 230 in\n" + std::string(login_tail) + "expect NOOP\nsend 200 ok\n"));
    // Queued before the call, since LoginNamed reads the answer itself and does not return before
    // the dialogue is over.
    script_answer("wonder1and");
    EXPECT_EQ(LoginNamed(s, "127.0.0.1", "alice", "", f.port), 2);
    EXPECT_EQ(control_window_text().find("wonder1and"), std::string::npos);
    Logoff(s);
    fakeftp_wait(&f);
    EXPECT_EQ(fakeftp_joined(&f).find("!"), std::string::npos) << fakeftp_joined(&f);

    // Esc at the password prompt: no connection is made.
    kbd_script_key(27);
    // Set beforehand so that the check after the login does not rest on what the logoff left. Port
    // 1 needs no server behind it, because the password is asked before connecting.
    s.ControlSocket = -1;
    EXPECT_EQ(LoginNamed(s, "127.0.0.1", "alice", "", 1), RESULT_NO_CONNECTION);
    EXPECT_EQ(s.ControlSocket, -1);
}

TEST(Session, FirewallCredentialsAskedOncePerProcess)
{
    FtpSession& s = panel_session();
    client_setup();
    settings.firewalling = 1;
    std::snprintf(settings.proxy_server, sizeof settings.proxy_server, "127.0.0.1");
    std::snprintf(settings.proxy_login, sizeof settings.proxy_login, "fwuser");
    // The dialogue of one login through the proxy: first the firewall user and password, then SITE
    // with the real target, and only after that the ordinary login. It includes the QUIT of the
    // logoff, so it can be played twice in a row.
    const std::string proxy =
        "expect USER fwuser\nsend 331 pw\nexpect PASS fwpass\nsend 230 ok\n"
        "expect SITE target.invalid\nsend 220 connected to target\n"
        "expect USER anonymous\nsend 230 in\n" + std::string(login_tail) +
        "expect NOOP\nsend 200 ok\nexpect QUIT\nsend 221 bye\n";
    {
        // Esc at the first firewall question ends the login and the connection.
        FakeFtp f;
        // QUIT is expected straight after the greeting: the firewall questions come once the
        // connection stands but before USER is sent, so an Esc still has a connection to close.
        ASSERT_TRUE(fakeftp_start(&f, "send 220 proxy\nexpect QUIT\nsend 221 bye\n"));
        kbd_script_key(27);
        EXPECT_EQ(LoginAnonymous(s, "target.invalid", "", f.port), RESULT_NO_CONNECTION);
        EXPECT_EQ(s.ControlSocket, -1);
        EXPECT_EQ(s.Connected, 0);
        fakeftp_wait(&f);
        EXPECT_EQ(fakeftp_joined(&f).find("!"), std::string::npos) << fakeftp_joined(&f);
    }
    {
        // Esc at the password question after typing: nothing of it is kept,
        // so the next login asks again (the keys queued below are used up).
        FakeFtp f;
        ASSERT_TRUE(fakeftp_start(&f, "send 220 proxy\nexpect QUIT\nsend 221 bye\n"));
        // Enter accepts the proposed user id, so the typed text goes to the password question,
        // where Esc then abandons it.
        kbd_script_key(13);
        kbd_script_text("half");
        kbd_script_key(27);
        EXPECT_EQ(LoginAnonymous(s, "target.invalid", "", f.port), RESULT_NO_CONNECTION);
        EXPECT_STREQ(s.FirewallPassword, "");
        fakeftp_wait(&f);
    }
    FakeFtp f;
    // One server plays both logins, with "next" between the two connections. The second half
    // expects the same PASS fwpass although no keys are queued for it, so the password can only
    // come from the session's field.
    ASSERT_TRUE(fakeftp_start(&f, "send 220 proxy\n" + proxy + "next\nsend 220 proxy\n" + proxy));
    kbd_script_key(13);          // keeps the proposed firewall user id
    script_answer("fwpass");
    // The target host is never looked up: only the proxy is.
    EXPECT_EQ(LoginAnonymous(s, "target.invalid", "", f.port), 2);
    // With the queue empty after the first login, both questions were asked there, and no key is
    // left over that could answer a question in the second.
    EXPECT_EQ(kbd_script_pending(), 0);
    Logoff(s);
    // No keys queued now: a second question would end the test program.
    EXPECT_EQ(LoginAnonymous(s, "target.invalid", "", f.port), 2);
    Logoff(s);
    fakeftp_wait(&f);
    std::string t = fakeftp_joined(&f);
    EXPECT_EQ(t.find("!"), std::string::npos) << t;
    EXPECT_EQ(control_window_text().find("fwpass"), std::string::npos);
    // The settings and the panel session outlive this test. Left on, the firewall would send later
    // logins through a proxy, and a kept password would keep the question from being asked.
    settings.firewalling = 0;
    s.FirewallPassword[0] = 0;
}

TEST(Session, Ipv6LoginDirectAndThroughProxy)
{
    FtpSession& s = panel_session();
    // A login to an IPv6 address, and one through a firewall proxy that is
    // reached over IPv6; both list passively with EPSV.
    if (!ipv6_loopback())
        GTEST_SKIP() << "no IPv6 loopback (::1 cannot be bound) on this machine";
    // Ends with a passive fetch, so the data connection is tried over IPv6 as well as the control
    // connection. The script expects EPSV here, not PASV.
    const std::string login = "expect USER anonymous\nsend 230 in\n" + std::string(login_tail) +
                              "expect NOOP\nsend 200 ok\nexpect EPSV\nepsv\nexpect RETR f\nsend 150 here\n"
                              "data over six\nsend 226 done\nexpect QUIT\nsend 221 bye\n";
    for (int firewall : {0, 1}) {
        SCOPED_TRACE(firewall ? "through the proxy" : "direct");
        client_setup();
        settings.use_pasv_mode = 1;
        settings.firewalling = firewall;
        std::snprintf(settings.proxy_server, sizeof settings.proxy_server, "::1");
        // Filled in for both rounds so that the login through the proxy asks nothing: this test
        // queues no keys.
        std::snprintf(s.FirewallUser, sizeof s.FirewallUser, "fw");
        std::snprintf(s.FirewallPassword, sizeof s.FirewallPassword, "fwpass");
        std::string proxy = firewall ? "expect USER fw\nsend 331 pw\nexpect PASS fwpass\nsend 230 ok\n"
                                       "expect SITE target.invalid\nsend 220 connected\n"
                                     : "";
        FakeFtp f;
        ASSERT_TRUE(fakeftp_start(&f, "listen ::1\nsend 220 hello\n" + proxy + login));
        // In the direct round the target itself is ::1. Through the proxy it is a name under the
        // reserved domain .invalid, so the login succeeds only if the proxy's address is the one
        // connected to.
        EXPECT_EQ(LoginAnonymous(s, firewall ? "target.invalid" : "::1", "", f.port), 2);
        EXPECT_EQ(s.PasvMode, 1);
        static char buf[256];
        TransferBlock mem{};
        mem.handler = memory_sink;
        mem.buffer = buf;
        mem.capacity = sizeof buf;
        // run_transfer is given no session, which is why the login above uses the panel session.
        // The script's "data over six" arrives as the eight bytes "over six", and their number is
        // taken from mem.filled because nothing ends the buffer with a zero.
        EXPECT_EQ(run_transfer(true, "RETR ", "f", &mem), 2);
        EXPECT_EQ(std::string(buf, (std::size_t)mem.filled), "over six");
        Logoff(s);
        fakeftp_wait(&f);
        std::string t = fakeftp_joined(&f);
        EXPECT_EQ(t.find("!"), std::string::npos) << t;
        EXPECT_EQ(control_window_text().find("fwpass"), std::string::npos);
    }
    settings.firewalling = 0;
    s.FirewallPassword[0] = 0;
    s.FirewallUser[0] = 0;
}

TEST(Session, NoLineBreaksReachTheServer)
{
    FtpSession& s = panel_session();
    client_setup();
    FakeFtp f;
    // The script goes straight from NOOP to CWD good, so any part of the two refused commands that
    // was sent would turn up in its place.
    ASSERT_EQ(login_fake(&f, "expect USER anonymous\nsend 230 in\n" + std::string(login_tail) +
                                 "expect NOOP\nsend 200 ok\nexpect CWD good\nsend 250 ok\n"),
              2);
    // The refusal returns the same value as a lost connection, yet the session stays usable: the
    // next directory change on the same connection succeeds.
    EXPECT_EQ(ChangeRemoteDir(s, "bad\r\nDELE victim"), RESULT_NO_CONNECTION);
    EXPECT_EQ(SendCommand(s, "NOOP\r\nDELE victim"), RESULT_NO_CONNECTION);
    EXPECT_EQ(ChangeRemoteDir(s, "good"), 0);
    Logoff(s);
    fakeftp_wait(&f);
    for (const auto& c : fakeftp_commands(&f))
        EXPECT_EQ(c.find("DELE"), std::string::npos) << c;
    EXPECT_EQ(s.Connected, 0);
}

// A user id that would carry a second command is not sent: the login says
// so and leaves no connection open.
TEST(Session, LoginWithALineBreakInTheUserIdClosesTheConnection)
{
    FtpSession& s = panel_session();
    client_setup();
    FakeFtp f;
    // Only QUIT is scripted after the greeting, so a USER in any form would depart from the
    // script.
    ASSERT_TRUE(fakeftp_start(&f, "send 220 hello\nexpect QUIT\nsend 221 bye\n"));
    // The name is a global setting that later logins use. It is put back right after the call,
    // before the checks.
    char saved[sizeof settings.anonymous_name];
    std::memcpy(saved, settings.anonymous_name, sizeof saved);
    std::snprintf(settings.anonymous_name, sizeof settings.anonymous_name, "%s", "anon\r\nDELE victim");
    EXPECT_EQ(LoginAnonymous(s, "127.0.0.1", "", f.port), RESULT_NO_CONNECTION);
    std::memcpy(settings.anonymous_name, saved, sizeof saved);
    EXPECT_EQ(s.ControlSocket, -1);
    EXPECT_EQ(s.Connected, 0);
    bool said = false;
    for (int i = 0; i < line_count; i++)
        said = said || std::strstr(control_line(i), "[-]USER skickas inte") != nullptr;
    EXPECT_TRUE(said);
    fakeftp_wait(&f);
    for (const auto& c : fakeftp_commands(&f))
        EXPECT_EQ(c.find("DELE"), std::string::npos) << c;
}

// A server that closes before its greeting gets no USER: the login ends as
// a lost connection at once.
TEST(Session, NoGreetingEndsTheLoginBeforeAnythingIsSent)
{
    FtpSession& s = panel_session();
    client_setup();
    FakeFtp f;
    // The script sends no 220 at all; the server just closes the connection.
    ASSERT_TRUE(fakeftp_start(&f, "drop\n"));
    EXPECT_EQ(LoginAnonymous(s, "127.0.0.1", "", f.port), RESULT_NO_CONNECTION);
    EXPECT_EQ(s.ControlSocket, -1);
    EXPECT_EQ(s.Connected, 0);
    fakeftp_wait(&f);
    // Commands sent are shown in the control window with "(-)" in front, so the window tells
    // whether USER was attempted even though the server is gone. The seven characters compared are
    // "(-)USER".
    for (int i = 0; i < line_count; i++)
        EXPECT_NE(std::strncmp(control_line(i), "(-)USER", 7), 0) << "USER sent to a closed connection";
}

TEST(Session, TypeRefusedEndsProgram)
{
    FakeFtp f;
    ASSERT_TRUE(fakeftp_start(&f, "send 220 hello\nexpect USER anonymous\nsend 230 in\nexpect FEAT\n"
                                  "send 502 not here\nexpect SYST\n"
                                  "send 215 UNIX Type: L8\nexpect TYPE I\nsend 504 no such type\n"));
    // The block runs in a child process, since the refused TYPE ends the program. The exit(0) is
    // reached only if the login returns, and then the expected code 1 does not match. The key is
    // queued inside the block, so it does not stay in this process's own queue.
    EXPECT_EXIT(
        {
            client_setup();
            kbd_script_key(13); // closes the fatal-error box
            LoginAnonymous(panel_session(), "127.0.0.1", "", f.port);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "");
    fakeftp_wait(&f);
}

TEST(Session, LogoffAsksToSaveBookmark)
{
    FtpSession& s = panel_session();
    client_setup();
    FakeFtp f;
    ASSERT_EQ(login_fake(&f, "expect USER anonymous\nsend 230 in\n" + std::string(login_tail) +
                                 "expect NOOP\nsend 200 ok\nexpect QUIT\nsend 221 bye\n"),
              2);
    // Set only after the login, so the question can come from the logoff alone. Declining to save
    // must not stop the logoff: QUIT still has to be the last command the server hears.
    settings.save_bookmark_at_logoff = 1;
    kbd_script_key(27); // No to the question
    EXPECT_EQ(Logoff(s), 2);
    EXPECT_EQ(kbd_script_pending(), 0) << "the question was asked";
    EXPECT_EQ(s.Connected, 0);
    EXPECT_EQ(s.ControlSocket, -1);
    fakeftp_wait(&f);
    auto cmds = fakeftp_commands(&f);
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.back(), "QUIT");
    EXPECT_EQ(fakeftp_joined(&f).find("!"), std::string::npos) << fakeftp_joined(&f);
}

TEST(Session, LogoffWhenNotConnected)
{
    FtpSession& s = panel_session();
    client_setup();
    s.Connected = 0;
    // The number of lines in the control window stands for what was sent or said, since both are
    // shown there.
    int before = line_count;
    EXPECT_EQ(Logoff(s), 2);
    EXPECT_EQ(line_count, before) << "nothing sent, nothing said";
}

// A real server from tests/servers/servers.py, stopped by its pid.
// Stopped (and its folder removed) by its destructor too, so that a failed
// assertion leaves no server behind.
struct RealServer {
    // A pid of -1 means that there is nothing to stop. real_stop sets it back to that, so the
    // destructor does nothing after an explicit stop.
    int pid = -1, port = 0;
    // The test puts files for the anonymous user into pub and finds the named user's uploads under
    // rw. The folder root is deleted as a whole when the server is stopped.
    std::string pub, rw, user, password, root;
    ~RealServer();
};

static std::string json_field(const std::string& json, const char* key)
{
    // Not a JSON parser: it finds the quoted key followed by a colon and exactly one space. In
    // {"pid": 41, "port": 2121} the key port gives "2121", read up to the comma or brace. A quoted
    // value ends at the next quote, with no escapes decoded, and a missing key gives an empty
    // string.
    std::string k = std::string("\"") + key + "\": ";
    std::size_t at = json.find(k);
    if (at == std::string::npos)
        return "";
    at += k.size();
    if (json[at] == '"') {
        std::size_t end = json.find('"', at + 1);
        return json.substr(at + 1, end - at - 1);
    }
    return json.substr(at, json.find_first_of(",}", at) - at);
}

static bool real_start(const char* kind, RealServer* s)
{
    // QARV_SOURCE_DIR has to be an absolute path, because RealServers has already changed to its
    // own folder when it calls this.
    std::string cmd = "/usr/bin/python3 " QARV_SOURCE_DIR "/tests/servers/servers.py start " + std::string(kind);
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return false;
    char line[4096] = "";
    if (!std::fgets(line, sizeof line, p))
        line[0] = 0;
    // pclose waits for the command to end, so the script must leave the server running on its own
    // and exit after printing its one line.
    pclose(p);
    std::string json = line;
    // If nothing was printed, the fields are empty and atoi turns them into 0, which the test at
    // the end reports as a failed start.
    s->pid = std::atoi(json_field(json, "pid").c_str());
    s->port = std::atoi(json_field(json, "port").c_str());
    s->pub = json_field(json, "pub");
    s->rw = json_field(json, "rw");
    s->root = json_field(json, "root");
    s->user = json_field(json, "user");
    s->password = json_field(json, "password");
    return s->pid > 0 && s->port > 0;
}

static void real_stop(RealServer* s)
{
    if (s->pid <= 0)
        return;
    std::string cmd = "/usr/bin/python3 " QARV_SOURCE_DIR "/tests/servers/servers.py stop " + std::to_string(s->pid);
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    s->pid = -1;
    std::string rm = "rm -rf '" + s->root + "'";
    // Only a folder under /tmp/ is deleted. If root is empty or lies elsewhere, rfind does not
    // return 0 and the command is not run.
    if (s->root.rfind("/tmp/", 0) == 0)
        std::system(rm.c_str());
}

RealServer::~RealServer()
{
    real_stop(this);
}



// Control window lines of commands that open a data connection or list.
static int listing_commands()
{
    // One listing can add several of these lines, for instance a PASV and a LIST, so the number is
    // only good for comparing before and after. EPSV is not counted; the caller connects over
    // IPv4.
    int n = 0;
    for (int i = 0; i < line_count; i++)
        for (const char* verb : {"(-)PASV", "(-)PORT", "(-)NLST", "(-)LIST"})
            if (std::strncmp(control_line(i), verb, std::strlen(verb)) == 0)
                n++;
    return n;
}

// The names of a listing but "..", each followed by ';'.
static std::string listed_names(const DirList* l)
{
    // A null list and a directory that holds only ".." both give an empty string. A list of ".."
    // and "up.bin" gives "up.bin;".
    std::string out;
    for (int i = 0; l && i < l->count; i++)
        if (std::strcmp(l->entries[i].name, "..") != 0)
            out += std::string(l->entries[i].name) + ";";
    return out;
}

// Runs the same session four times: against two servers, each in active and in passive mode. Both
// modes use the same running server, so files and directories made in the first pass are still
// there in the second.
TEST(Session, RealServers)
{
    FtpSession& s = panel_session();
    const std::string content = "real server bytes\n" + std::string(40000, 'r');
    const char* anon_password = "anon-pw@example.org";
    // The debug log is written in the current folder: a private one, left
    // (and removed) however the test ends.
    struct LogFolder {
        char dir[32] = "/tmp/qarv-session-log-XXXXXX";
        char old_cwd[4096] = "";
        std::string log;
        // Members are initialised in the order they are declared, so this has to stay below dir
        // and old_cwd, which it fills. The folder is changed only if it could be made and the old
        // one is known.
        bool ok = mkdtemp(dir) && getcwd(old_cwd, sizeof old_cwd) && chdir(dir) == 0;
        ~LogFolder()
        {
            // The order matters: the log is closed and deleted first because rmdir removes only an
            // empty folder, and the process goes back to its old folder before this one
            // disappears.
            debug_log_close();
            settings.debug = 0;
            unlink(log.c_str());
            if (old_cwd[0] && chdir(old_cwd) != 0)
                std::perror(old_cwd);
            rmdir(dir);
        }
    } folder;
    ASSERT_TRUE(folder.ok);
    // Must be the name that debug_log_open gives its file, process id included, since the log is
    // read back through this path.
    folder.log = std::string(folder.dir) + "/qarv.dbg." + std::to_string(getpid());
    const std::string& log_path = folder.log;
    for (const char* kind : {"pyftpdlib", "vsftpd"}) {
        RealServer srv;
        ASSERT_TRUE(real_start(kind, &srv)) << kind;
        write_file(srv.pub + "/hello.txt", content);
        for (int pasv : {0, 1}) {
            SCOPED_TRACE(std::string(kind) + (pasv ? " passive" : " active"));
            client_setup();
            // Tall enough that the whole login, FEAT's reply included,
            // stays in the control window on the screen.
            headless_setup(50, 80);
            // Otherwise each logoff would stop at the bookmark question, for which no key is
            // queued.
            settings.save_bookmark_at_logoff = 0;
            // The directory table outlives a pass, and the counts of 1 and 2 below hold only if it
            // starts empty.
            clear_dir_table();
            settings.use_pasv_mode = pasv;
            settings.use_flags = 1;
            settings.debug = 1;
            std::snprintf(settings.anonymous_password, sizeof settings.anonymous_password, "%s", anon_password);
            // Removes the log of the pass before, so the search at the end sees this pass only.
            unlink(log_path.c_str());
            debug_log_open();

            // Anonymous: log in, ask where we are, fetch a file, log off.
            ASSERT_EQ(LoginAnonymous(s, "127.0.0.1", "", srv.port), 2);
            EXPECT_EQ(s.SystemType, SYS_UNIX);
            EXPECT_EQ(s.PasvMode, pasv);
            EXPECT_EQ(SendCommand(s, "PWD"), 2);
            static char buf[1 << 17];
            TransferBlock mem{};
            mem.handler = memory_sink;
            mem.buffer = buf;
            mem.capacity = sizeof buf;
            EXPECT_EQ(run_transfer(true, "RETR ", "hello.txt", &mem), 2);
            EXPECT_EQ(std::string(buf, (std::size_t)mem.filled), content);
            EXPECT_EQ(Logoff(s), 2);
            EXPECT_EQ(s.Connected, 0);

            // Named: the password typed at the prompt shows as asterisks.
            std::string prompt_screen, after_screen;
            {
                // The login runs inside the probe and waits at its prompt while the code below
                // types and looks at the screen. The first wait_still lets the prompt appear, the
                // second lets the typed characters be drawn.
                ModalProbe probe([&] {
                    EXPECT_EQ(LoginNamed(s, "127.0.0.1", srv.user.c_str(), "", srv.port), 2);
                });
                ScreenCopy seen;
                ASSERT_TRUE(probe.wait_still(&seen));
                probe.send(srv.password.c_str());
                ASSERT_TRUE(probe.wait_still(&seen));
                prompt_screen = screen_text();
                // Enter is sent on its own, after the screen was copied. Sent together with the
                // password, it would close the prompt before the asterisks could be seen.
                probe.send("\r");
                EXPECT_TRUE(probe.finish());
            }
            ASSERT_EQ(s.Connected, 1);
            after_screen = screen_text();
            EXPECT_NE(prompt_screen.find(std::string(srv.password.size(), '*')), std::string::npos) << prompt_screen;

            // Directories: the home listing, a new directory, into it (a new
            // listing), an upload, a delete, CDUP and back in: directories
            // read before come from the table, without a second listing.
            ASSERT_EQ(build_remote_filelist(s, READ_REFRESH), 0);
            const int home = current_dir;
            const std::string home_path = current_remote_list()->path;
            // Each mode has its own name because the directory is not removed afterwards, and a
            // second MKD of the same name on the same server would be refused.
            const char* dir = pasv ? "qdir-p" : "qdir-a";
            EXPECT_EQ(SendCommand(s, (std::string("MKD ") + dir).c_str()), 2);
            ASSERT_EQ(build_remote_filelist(s, READ_REFRESH), 0);
            // The second reading of the home directory replaces its entry in the table and does
            // not add another, so the count stays 1 and the index stays the same.
            EXPECT_EQ(dir_count, 1);
            EXPECT_EQ(current_dir, home);
            EXPECT_EQ(ChangeRemoteDir(s, dir), 0);
            EXPECT_EQ(dir_count, 2);
            const int sub = current_dir;
            EXPECT_NE(sub, home);
            // If the home directory is "/", the path is "/qdir-a"; for any other home a slash goes
            // in between, as in "/home/x/qdir-a".
            EXPECT_EQ(std::string(current_remote_list()->path), (home_path == "/" ? "/" : home_path + "/") + dir);
            EXPECT_EQ(listed_names(current_remote_list()), "");
            std::string src = srv.root + "/upload.src";
            write_file(src, content);
            TransferBlock up{};
            up.handler = file_source;
            up.handle = open(src.c_str(), O_RDONLY);
            EXPECT_EQ(run_transfer(false, "STOR ", "up.bin", &up), 2);
            close(up.handle);
            struct stat st{};
            EXPECT_EQ(stat((srv.rw + "/" + dir + "/up.bin").c_str(), &st), 0);
            EXPECT_EQ((std::size_t)st.st_size, content.size());
            // Has to ask the server again, since the list read on entering the directory was
            // empty.
            ASSERT_EQ(build_remote_filelist(s, READ_REFRESH), 0);
            EXPECT_EQ(listed_names(current_remote_list()), "up.bin;");
            for (int i = 0; i < current_remote_list()->count; i++) {
                if (std::strcmp(current_remote_list()->entries[i].name, "up.bin") == 0) {
                    EXPECT_EQ(current_remote_list()->entries[i].size, content.size());
                }
            }
            // Deleted with a plain command and not listed again, so the table still names the file
            // although the server no longer has it. This difference shows later that the stored
            // listing was used.
            EXPECT_EQ(SendCommand(s, "DELE up.bin"), 2);
            EXPECT_NE(stat((srv.rw + "/" + dir + "/up.bin").c_str(), &st), 0);
            // Taken after the last real listing and before the moves between directories, which
            // must leave it unchanged.
            const int listed = listing_commands();
            EXPECT_EQ(SendCommand(s, "CDUP"), 2);
            EXPECT_EQ(build_remote_filelist(s, READ_CACHED), 0);
            EXPECT_EQ(current_dir, home);
            EXPECT_EQ(ChangeRemoteDir(s, dir), 0);
            EXPECT_EQ(current_dir, sub);
            EXPECT_EQ(listed_names(current_remote_list()), "up.bin;") << "the stored listing, not a new one";
            EXPECT_EQ(ChangeRemoteDir(s, ".."), 0);
            EXPECT_EQ(current_dir, home);
            EXPECT_EQ(dir_count, 2);
            EXPECT_EQ(listing_commands(), listed) << "no data connection for directories read before";
            EXPECT_EQ(SendNoop(s), 2);
            EXPECT_EQ(Logoff(s), 2);
            std::string window = control_window_text();
            EXPECT_NE(window.find("(-)QUIT"), std::string::npos);
            EXPECT_NE(window.find("221"), std::string::npos) << "the server answered QUIT";
            // Closed before it is read back, so that the file is complete.
            debug_log_close();
            settings.debug = 0;

            // No password in the window store, the debug log or on the screen.
            std::ifstream in(log_path);
            std::stringstream log;
            log << in.rdbuf();
            // Without this check and the next, the search for passwords below would also pass on
            // an empty log or on a screen that never showed the login.
            EXPECT_NE(log.str().find("sending line [PASS *\r\n]"), std::string::npos) << "the log was written";
            EXPECT_NE(after_screen.find("PASS *"), std::string::npos) << after_screen;
            for (const std::string& text : {window, log.str(), prompt_screen, after_screen, screen_text()}) {
                EXPECT_EQ(text.find(srv.password), std::string::npos) << text.substr(0, 2000);
                EXPECT_EQ(text.find(anon_password), std::string::npos) << text.substr(0, 2000);
            }
        }
        real_stop(&srv);
    }
}

// Two sessions at once, each with its own scripted server: both logged in,
// one's data transfer (passive) accepted and its data thread running while
// the other runs a whole transfer (active), then a command each.  Each
// server hears its own session's dialogue only, each session keeps its own
// reply, and one session's logoff leaves the other working.
TEST(Session, TwoSessionsSideBySide)
{
    client_setup();
    std::snprintf(settings.anonymous_password, sizeof settings.anonymous_password, "guest@");
    const std::string login = "expect USER anonymous\nsend 331 pw\nexpect PASS guest@\nsend 230 in\n" +
                              std::string(login_tail) + "expect NOOP\nsend 200 ok\n";
    FakeFtp fa, fb;
    ASSERT_TRUE(fakeftp_start(&fa, "send 220 server a\n" + login +
                                       "expect PASV\npasv\nexpect RETR a.txt\nsend 150 here\ndata from a\n"
                                       "send 226 done\nexpect SITE A\nsend 200 a ok\nexpect QUIT\nsend 221 bye\n"));
    // In active mode the server connects to the client, so "port" follows the 150 here, whereas
    // A's "pasv" comes before its RETR. Only the start of PORT is fixed, because the last two
    // numbers encode a port that differs from run to run.
    ASSERT_TRUE(fakeftp_start(&fb, "send 220 server b\n" + login +
                                       "expect-prefix PORT 127,0,0,1,\nsend 200 ok\nexpect RETR b.txt\n"
                                       "send 150 here\nport\ndata from b\nsend 226 done\nexpect SITE B\n"
                                       "send 200 b ok\nexpect NOOP\nsend 200 still\nexpect QUIT\nsend 221 bye\n"));
    FtpSession a, b;
    ASSERT_EQ(LoginAnonymous(a, "127.0.0.1", "", fa.port), 2);
    ASSERT_EQ(LoginAnonymous(b, "127.0.0.1", "", fb.port), 2);
    EXPECT_EQ(a.Connected, 1);
    EXPECT_EQ(b.Connected, 1);
    EXPECT_NE(a.ControlSocket, b.ControlSocket);
    // Set after the logins, because a login takes the mode from the settings, which are the same
    // for both sessions.
    a.PasvMode = 1;
    b.PasvMode = 0;

    char abuf[64], bbuf[64];
    TransferBlock ablock{};
    ablock.handler = memory_sink;
    ablock.handle = -1;
    ablock.buffer = abuf;
    ablock.capacity = sizeof abuf;
    TransferBlock bblock = ablock;
    // The copy still points at A's buffer; without this both transfers would write into the same
    // memory.
    bblock.buffer = bbuf;
    // A's transfer by its steps, so that its data thread may still run
    // while B's whole hand-over goes (B resets and waits for its own
    // semaphores only).
    ASSERT_EQ(SendPasv(a), RESULT_COMPLETE);
    data_thread_start(a, true, &ablock);
    ASSERT_EQ(set_command(a, "RETR ", "a.txt"), 0);
    ASSERT_EQ(WriteControlConnection(a), 0);
    // A's transfer is now open: the 150 has been read, but the 226 stays unread until B has
    // finished its own.
    ASSERT_EQ(ReadControlConnection(a), RESULT_PRELIMINARY);

    TransferPlan plan{};
    plan.receiver = true;
    plan.verb = "RETR ";
    plan.arg = "b.txt";
    plan.block = &bblock;
    TransferOutcome out = transfer_run(b, &plan);
    EXPECT_EQ(out.status, TRANSFER_DONE);
    EXPECT_EQ(out.reply, RESULT_COMPLETE);
    EXPECT_TRUE(out.data_ended);
    EXPECT_EQ(std::string(bbuf, (std::size_t)bblock.filled), "from b");

    // The data thread is waited for and joined before abuf is looked at, and only then is the 226
    // read that was left over from A's RETR.
    EXPECT_TRUE(data_thread_wait(a));
    data_thread_join(a);
    EXPECT_EQ(ReadControlConnection(a), RESULT_COMPLETE);
    EXPECT_EQ(std::string(abuf, (std::size_t)ablock.filled), "from a");

    EXPECT_EQ(SendCommand(a, "SITE A"), RESULT_COMPLETE);
    EXPECT_EQ(SendCommand(b, "SITE B"), RESULT_COMPLETE);
    // Compared only after both commands, so a reply buffer shared by the sessions would show B's
    // reply here.
    EXPECT_STREQ(a.ReplyBuffer, "200 a ok");
    EXPECT_STREQ(b.ReplyBuffer, "200 b ok");
    Logoff(a);
    EXPECT_EQ(a.Connected, 0);
    EXPECT_EQ(a.ControlSocket, -1);
    EXPECT_EQ(b.Connected, 1);
    EXPECT_EQ(SendNoop(b), RESULT_COMPLETE);
    EXPECT_STREQ(b.ReplyBuffer, "200 still");
    Logoff(b);
    EXPECT_EQ(b.ControlSocket, -1);

    EXPECT_TRUE(fakeftp_wait(&fa));
    EXPECT_TRUE(fakeftp_wait(&fb));
    const std::vector<std::string> head = {"USER anonymous", "PASS guest@", "FEAT", "SYST", "TYPE I", "NOOP"};
    std::vector<std::string> want_a = head;
    want_a.insert(want_a.end(), {"PASV", "RETR a.txt", "SITE A", "QUIT"});
    EXPECT_EQ(fakeftp_commands(&fa), want_a);
    std::vector<std::string> got_b = fakeftp_commands(&fb);
    // Six commands of the login and five more: PORT, RETR, SITE, NOOP and QUIT. PORT, at index 6,
    // is compared by its beginning and then taken out, so that the rest can be compared exactly.
    ASSERT_EQ(got_b.size(), head.size() + 5);
    EXPECT_EQ(got_b[head.size()].rfind("PORT 127,0,0,1,", 0), 0u) << got_b[head.size()];
    got_b.erase(got_b.begin() + (long)head.size());
    std::vector<std::string> want_b = head;
    want_b.insert(want_b.end(), {"RETR b.txt", "SITE B", "NOOP", "QUIT"});
    EXPECT_EQ(got_b, want_b);
}
