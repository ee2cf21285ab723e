// The control connection against the scripted fake server: reply reading,
// connect failures, IPv6 and the order addresses are tried in, command
// lines (no CR/LF inside, no password in the window or the debug log) and
// the lost-connection paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "client/ftp/control.h"
#include "client/ftp/session.h"
#include "tests/unit/support/fakeftp_util.h"

// Connects to a fake server playing script; true when connected.
static int connect_fake(FakeFtp* f, const std::string& script)
{
    FtpSession& s = panel_session();
    if (!fakeftp_start(f, script))
        return -1;
    std::snprintf(s.SessionHost, sizeof s.SessionHost, "127.0.0.1");
    return OpenControlConnection(s, f->port);
}

static int server_lines()
{
    // Counts by recorded kind, because the same store also holds the client's own lines, such as
    // "[-]Kontakt med", which must not add to the total.
    int n = 0;
    for (int i = 0; i < line_count; i++)
        if (control_line_kind(i) == CONTROL_REPLY)
            n++;
    return n;
}

TEST(Control, ReplyReading)
{
    FtpSession& s = panel_session();
    struct Row {
        const char* name;
        std::string greeting;   // bytes the server sends, then "drop"
        int result;             // of the greeting read
        std::string last;       // ReplyBuffer afterwards
        int lines;              // server lines in the control window
        int second;             // result of one more read (0: not tried)
        std::string second_last;
    };
    const std::string longline(9000, 'a');
    const Row rows[] = {
        {"three-line greeting", "220-Welcome\\r\\n to the test\\r\\n220 ready\\r\\n", 2, "220 ready", 3, 0, ""},
        {"inner code+space ends it", "230-a\\r\\n230 b\\r\\n230 c\\r\\n", 2, "230 b", 2, 2, "230 c"},
        {"two-character line ends it", "220-first\\r\\n55\\r\\n", 5, "55", 2, 0, ""},
        {"a line without a reply code ends nothing", "220-a\\r\\n(-)PASS x\\r\\nhello\\r\\n220 ok\\r\\n", 2,
         "220 ok", 4, 0, ""},
        {"empty lines and lone CR/LF skipped", "\\r\\n\\n\\r220 ok\\r", 2, "220 ok", 1, 0, ""},
        {"end of stream inside a reply", "220-partial\\r\\n220", 6, "", 1, 0, ""},
        {"overlong line cut, rest dropped", "220 " + longline + "\\r\\n421 next\\r\\n", 2,
         "220 " + std::string(8191 - 4, 'a'), 1, 4, "421 next"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        client_setup();
        FakeFtp f;
        int rc = connect_fake(&f, "sendraw " + r.greeting + "\ndrop\n");
        EXPECT_EQ(rc, r.result);
        EXPECT_EQ(std::string(s.ReplyBuffer), r.last);
        EXPECT_EQ(server_lines(), r.lines);
        if (r.second) {
            EXPECT_EQ(ReadControlConnection(s), r.second);
            EXPECT_EQ(std::string(s.ReplyBuffer), r.second_last);
        }
        std::string window = control_window_text();
        EXPECT_NE(window.find("[-]Kontakt med " + std::to_string(f.port)), std::string::npos) << window;
        CloseControlConnection(s);
        fakeftp_wait(&f);
    }
}

TEST(Control, ConnectRefusedClosesEverything)
{
    client_setup();
    int port = closed_port();

    std::snprintf(panel_session().SessionHost, sizeof panel_session().SessionHost, "127.0.0.1");
    panel_session().Connected = 1;
    EXPECT_EQ(OpenControlConnection(panel_session(), port), RESULT_NO_CONNECTION);
    EXPECT_EQ(panel_session().ControlSocket, -1);
    EXPECT_EQ(panel_session().Connected, 0);
    std::string window = control_window_text();
    EXPECT_NE(window.find("[-]Kunde inte få kontakt med 127.0.0.1 port "_cp + std::to_string(port)), std::string::npos);
    // A dotted address is looked up by address only to have a name to show.
    EXPECT_NE(window.find("[-]Söker efter \"127.0.0.1\""_cp), std::string::npos) << window;
    EXPECT_TRUE(window.find("[-]Hittade \""_cp) != std::string::npos ||
                window.find("[-]Finner inte \"127.0.0.1\", försöker med IP nummer"_cp) != std::string::npos)
        << window;

    // With the firewall on, only the proxy is looked up.
    settings.firewalling = 1;
    settings.proxy_server[0] = 0;
    std::snprintf(panel_session().SessionHost, sizeof panel_session().SessionHost, "target.invalid");
    panel_session().Connected = 1;
    EXPECT_EQ(OpenControlConnection(panel_session(), port), RESULT_NO_CONNECTION);
    EXPECT_EQ(panel_session().Connected, 0);
    window = control_window_text();
    EXPECT_NE(window.find("[-]Finner inte \"\"\n"_cp), std::string::npos) << window;
    EXPECT_EQ(window.find("target.invalid"), std::string::npos) << window;
    settings.firewalling = 0;

    panel_session().SessionHost[0] = 0;
    int before = line_count;
    EXPECT_EQ(OpenControlConnection(panel_session(), 21), RESULT_NO_CONNECTION);
    EXPECT_EQ(line_count, before) << "an empty host is refused without a word";
}

static sockaddr_storage loopback(int family)
{
    // Zeroed, so the port is 0; connect_first_address gets the port as an argument of its own.
    sockaddr_storage ss{};
    if (family == AF_INET6) {
        ((sockaddr_in6*)&ss)->sin6_family = AF_INET6;
        ((sockaddr_in6*)&ss)->sin6_addr = in6addr_loopback;
    } else {
        ((sockaddr_in*)&ss)->sin_family = AF_INET;
        ((sockaddr_in*)&ss)->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    return ss;
}

static std::string text_of(const sockaddr_storage& ss)
{
    // The longest textual IPv6 address needs 46 bytes with its terminator.
    char text[64];
    address_text(&ss, text, sizeof text);
    return text;
}

TEST(Control, Ipv6Literal)
{
    FtpSession& s = panel_session();
    if (!ipv6_loopback())
        GTEST_SKIP() << "no IPv6 loopback (::1 cannot be bound) on this machine";
    client_setup();
    FakeFtp f;
    ASSERT_TRUE(fakeftp_start(&f, "listen ::1\nsend 220 six\n"));
    std::snprintf(s.SessionHost, sizeof s.SessionHost, "::1");
    s.LocalAddress = 0;
    EXPECT_EQ(OpenControlConnection(s, f.port), 2);
    EXPECT_EQ(text_of(control_peer_address(s)), "::1");
    EXPECT_EQ(text_of(control_local_address(s)), "::1");
    EXPECT_EQ(s.ServerAddress.ss_family, AF_INET6);
    EXPECT_EQ(s.LocalAddress, 0u) << "the IPv4 fallback of PORT is not filled from an IPv6 socket";
    std::string window = control_window_text();
    EXPECT_NE(window.find("[-]Söker efter \"::1\""_cp), std::string::npos) << window;
    EXPECT_TRUE(window.find("[-]Hittade \""_cp) != std::string::npos ||
                window.find("[-]Finner inte \"::1\", försöker med IP nummer"_cp) != std::string::npos)
        << window;
    EXPECT_NE(window.find("[-]Kontakt med " + std::to_string(f.port)), std::string::npos) << window;
    CloseControlConnection(s);
    fakeftp_wait(&f);
    EXPECT_EQ(fakeftp_joined(&f).find("!"), std::string::npos) << fakeftp_joined(&f);
    sockaddr_storage none = control_peer_address(s);
    EXPECT_EQ(none.ss_family, AF_UNSPEC) << "no connection, no address";
}

TEST(Control, AddressesTriedInOrder)
{
    // A name's addresses are tried in turn: one family refuses (nobody
    // listens there), the other answers.
    if (!ipv6_loopback())
        GTEST_SKIP() << "no IPv6 loopback (::1 cannot be bound) on this machine";
    struct Row {
        const char* name;
        const char* listen;   // where the server is
        int first, second;    // families in the order tried
        int connected;        // family of the address that answered
    };
    const Row rows[] = {
        {"IPv6 refused, IPv4 answers", "127.0.0.1", AF_INET6, AF_INET, AF_INET},
        {"IPv4 refused, IPv6 answers", "::1", AF_INET, AF_INET6, AF_INET6},
        {"the first that answers wins", "::1", AF_INET6, AF_INET, AF_INET6},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        client_setup();
        FakeFtp f;
        ASSERT_TRUE(fakeftp_start(&f, std::string("listen ") + r.listen + "\nsend 220 hi\n"));
        sockaddr_storage addrs[2] = {loopback(r.first), loopback(r.second)};
        bool made = false;
        int s = connect_first_address(panel_session(), addrs, 2, f.port, &made);
        ASSERT_GE(s, 0);
        EXPECT_TRUE(made);
        EXPECT_EQ(panel_session().ServerAddress.ss_family, r.connected);
        close(s);
        fakeftp_wait(&f);
    }
    // None answers (a port just freed): no socket is left behind.
    client_setup();
    sockaddr_storage addrs[2] = {loopback(AF_INET6), loopback(AF_INET)};
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    socklen_t len = sizeof(sockaddr_in);
    ASSERT_EQ(bind(ls, (sockaddr*)&addrs[1], len), 0);
    getsockname(ls, (sockaddr*)&addrs[1], &len);
    int port = ntohs(((sockaddr_in*)&addrs[1])->sin_port);
    close(ls);
    bool made = false;
    int before = dup(0);
    close(before);
    EXPECT_EQ(connect_first_address(panel_session(), addrs, 2, port, &made), -1);
    EXPECT_TRUE(made);
    int after = dup(0);
    close(after);
    EXPECT_EQ(after, before) << "the sockets of failed connects are closed";
}

TEST(Control, SetCommandRefusesLineBreaks)
{
    FtpSession& s = panel_session();
    struct Row {
        const char* verb;
        std::string arg;
        int result;
        const char* line;
    };
    const Row rows[] = {
        {"CWD ", "/pub", 0, "CWD /pub\r\n"},
        {"NOOP", "", 0, "NOOP\r\n"},
        {"CWD ", "x\r\nDELE y", -1, ""},
        {"USER ", "a\nPASS b", -1, ""},
        {"RETR ", "name\r", -1, ""},
        {"RETR ", std::string(COMMAND_BUFFER_SIZE, 'n'), -1, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.verb + r.arg.substr(0, 20));
        std::snprintf(s.CommandBuffer, sizeof s.CommandBuffer, "untouched");
        EXPECT_EQ(set_command(s, r.verb, r.arg.c_str()), r.result);
        if (r.result == 0) {
            EXPECT_STREQ(s.CommandBuffer, r.line);
        } else {
            EXPECT_EQ(std::strstr(s.CommandBuffer, "\n"), nullptr);
        }
    }
}

TEST(Control, PasswordNeverReachesWindowOrLog)
{
    FtpSession& s = panel_session();
    client_setup();
    char tmpl[] = "/tmp/qarv-ctl-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(tmpl), 0);
    settings.debug = 1;
    debug_log_open();

    FakeFtp f;
    ASSERT_EQ(connect_fake(&f, "send 220 hi\nexpect PASS s3cret\nsend 230 ok\n"
                               "expect pass l0wer\nsend 230 ok\n"),
              2);
    set_command(s, "PASS ", "s3cret");
    EXPECT_EQ(WriteControlConnection(s), 0);
    EXPECT_EQ(ReadControlConnection(s), 2);
    EXPECT_EQ(SendCommand(s, "pass l0wer"), 2);
    CloseControlConnection(s);
    fakeftp_wait(&f);
    debug_log_close();
    settings.debug = 0;

    std::ifstream in(std::string(tmpl) + "/qarv.dbg." + std::to_string(getpid()));
    std::stringstream log;
    log << in.rdbuf();
    ASSERT_EQ(chdir(old), 0);
    unlink((std::string(tmpl) + "/qarv.dbg." + std::to_string(getpid())).c_str());
    rmdir(tmpl);
    std::string window = control_window_text();
    for (const std::string& text : {window, log.str()}) {
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
        EXPECT_EQ(text.find("l0wer"), std::string::npos) << text;
    }
    // The verb keeps the spelling it was sent with; only its argument is masked.
    EXPECT_NE(window.find("(-)PASS *\n"), std::string::npos) << window;
    EXPECT_NE(window.find("(-)pass *\n"), std::string::npos) << window;
    EXPECT_NE(log.str().find("sending line [PASS *\r\n]..."), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("sending line [pass *\r\n]..."), std::string::npos) << log.str();
    // Both commands did reach the server unchanged.
    auto cmds = fakeftp_commands(&f);
    ASSERT_GE(cmds.size(), 2u);
    EXPECT_EQ(cmds[0], "PASS s3cret");
    EXPECT_EQ(cmds[1], "pass l0wer");
}

TEST(Control, LostConnection)
{
    FtpSession& s = panel_session();
    client_setup();
    FakeFtp f;
    ASSERT_EQ(connect_fake(&f, "send 220 hi\ndrop\n"), 2);
    s.Connected = 1;
    fakeftp_wait(&f);
    kbd_script_keys({13, 13, 13});
    // The first command may still leave before the reset comes back; its
    // reply cannot be read.
    int rc = SendCommand(s, "PWD");
    EXPECT_TRUE(rc == RESULT_FAILED || rc == RESULT_NO_CONNECTION) << rc;
    usleep(100000);
    EXPECT_EQ(SendNoop(s), RESULT_NO_CONNECTION);
    EXPECT_EQ(s.Connected, 0);
    EXPECT_EQ(s.ControlSocket, -1);
    int keys = kbd_script_pending();
    // Once the connection is known gone, a raw command shows the box again.
    EXPECT_EQ(SendCommand(s, "PWD"), RESULT_NO_CONNECTION);
    EXPECT_EQ(kbd_script_pending(), keys - 1) << "the lost-connection box was shown";
    // A reply cannot be read from a connection that is gone.
    EXPECT_EQ(ReadControlConnection(s), RESULT_FAILED);
    while (kbd_script_pending())
        PeekKey();
}

// A server may say something between two exchanges that no command asked
// for (a late word about an earlier transfer; pyftpdlib's 421 when a
// passive listener of a refused STOR times out).  It is read and shown
// before the next command goes out, so every later reply answers its own
// command; a 421 is the server closing: the command is not sent and the
// connection counts as lost.
TEST(Control, RepliesNobodyAskedFor)
{
    FtpSession& s = panel_session();
    struct Row {
        const char* name;
        std::string script;        // after the greeting and the first exchange's reply
        const char* first;         // the first command
        int next_result;           // of the next command, PWD
        std::string reply;         // ReplyBuffer after it
        std::string unasked;       // the line the window shows before "(-)PWD" / the end
        bool lost;
    };
    const Row rows[] = {
        {"a late 226", "send 226 late word\nexpect PWD\nsend 257 \"/x\"\n", "NOOP", 2, "257 \"/x\"",
         "226 late word", false},
        {"a late multi-line reply", "sendraw 211-one\\r\\n two\\r\\n211 end\\r\\n\nexpect PWD\nsend 257 \"/x\"\n",
         "NOOP", 2, "257 \"/x\"", "211 end", false},
        {"421 after a refused STOR in passive mode", "sleep 100\nsend 421 Passive data channel timed out.\nhold\n",
         "STOR up.bin", RESULT_NO_CONNECTION, "", "421 Passive data channel timed out.", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        client_setup();
        FakeFtp f;
        std::string first = std::string("expect ") + r.first + "\nsend " +
                            (std::strcmp(r.first, "NOOP") == 0 ? "200 ok" : "553 refused") + "\n";
        ASSERT_EQ(connect_fake(&f, "send 220 hi\n" + first + r.script), 2);
        s.Connected = 1;
        EXPECT_GE(SendCommand(s, r.first), 2);
        usleep(400000); // the unasked reply is there before the next command
        if (r.lost)
            kbd_script_key(13); // the lost-connection box
        EXPECT_EQ(SendCommand(s, "PWD"), r.next_result);
        if (!r.lost) {
            EXPECT_EQ(std::string(s.ReplyBuffer), r.reply);
        }
        std::string window = control_window_text();
        std::size_t unasked = window.find(r.unasked);
        EXPECT_NE(unasked, std::string::npos) << window;
        if (r.lost) {
            EXPECT_NE(window.find("[-]Förbindelsen med värddatorn är bruten"_cp), std::string::npos) << window;
            EXPECT_EQ(window.find("(-)PWD"), std::string::npos) << "nothing is sent to a server that closes";
            EXPECT_EQ(s.Connected, 0);
            EXPECT_EQ(s.ControlSocket, -1);
            EXPECT_EQ(kbd_script_pending(), 0);
        } else {
            EXPECT_LT(unasked, window.find("(-)PWD")) << window;
            EXPECT_EQ(s.Connected, 1);
            CloseControlConnection(s);
        }
        fakeftp_wait(&f);
        for (const auto& c : fakeftp_commands(&f)) {
            if (r.lost) {
                EXPECT_NE(c, "PWD");
            }
        }
    }
}
