// Data connections against the scripted fake server: PASV variants, PORT,
// EPSV and EPRT (on ::1, and EPSV where PASV is refused), whole transfers
// through the Receiver and Sender, a server that drops the connection
// mid-transfer, the abort keys, the peer check of active mode and the data
// handlers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>
#include <thread>

#include "platform/clock.h"

#include "client/ftp/control.h"
#include "client/ftp/data.h"
#include "client/records/dirlist.h"
#include "client/ftp/session.h"
#include "tests/unit/support/fakeftp_util.h"

// Each test pairs a scripted server with the one client session that panel_session returns, runs a
// command or a whole transfer, and then checks the result, the session's fields and the transcript
// of what the server saw. connect_fake starts the server and logs the client in. retrieve and
// run_transfer drive the data connection through a TransferBlock, whose handler takes or supplies
// the bytes. Because the session is shared, a test that transfers sets PasvMode itself after
// connecting. The transcript is read after fakeftp_wait, and in it a "!" counts as a departure
// from the script.
static const char greeting[] = "send 220 fake ready\n";

// Connects to a fake server playing script on host (127.0.0.1 or ::1).
static bool connect_fake(FakeFtp* f, const std::string& script, const char* host = "127.0.0.1")
{
    // The session is the same object in every test, so fields written here stay set for whatever
    // runs next in the process.
    FtpSession& s = panel_session();
    client_setup();
    std::string listen = std::strchr(host, ':') ? std::string("listen ") + host + "\n" : "";
    if (!fakeftp_start(f, listen + greeting + script))
        return false;
    std::snprintf(s.SessionHost, sizeof s.SessionHost, "%s", host);
    // The result is the first digit of the reply class, so the 220 greeting gives 2.
    if (OpenControlConnection(s, f->port) != 2)
        return false;
    // Set by hand here so that later checks mean something: a test that expects a log-off looks
    // for this flag falling back to 0.
    s.Connected = 1;
    return true;
}

// An address from its text ("127.0.0.1", "::1", "::ffff:127.0.0.1").
static sockaddr_storage address(const char* text)
{
    // Zeroing leaves the port at 0, which lets a later bind pick a free port.
    sockaddr_storage ss{};
    if (std::strchr(text, ':')) {
        ((sockaddr_in6*)&ss)->sin6_family = AF_INET6;
        inet_pton(AF_INET6, text, &((sockaddr_in6*)&ss)->sin6_addr);
    } else {
        ((sockaddr_in*)&ss)->sin_family = AF_INET;
        inet_pton(AF_INET, text, &((sockaddr_in*)&ss)->sin_addr);
    }
    return ss;
}

// The IPv4 address (network order) of ss; 0 when it holds another family.
static uint32_t ipv4_of(const sockaddr_storage& ss)
{
    // The value stays in network order, so it is compared with htonl(INADDR_LOOPBACK). An IPv6
    // address gives 0 and fails that comparison.
    return ss.ss_family == AF_INET ? ((const sockaddr_in*)&ss)->sin_addr.s_addr : 0;
}

static std::string text_of(const sockaddr_storage& ss)
{
    char text[64];
    address_text(&ss, text, sizeof text);
    return text;
}

// One RETR into a memory buffer; *text gets the bytes.
static int retrieve(const char* name, std::string* text, bool monitor = false)
{
    // One static buffer serves every call, so the bytes are copied into *text before returning.
    // memory_sink keeps one byte free, which leaves room for 65535 bytes; the largest transfer
    // through here is 50000.
    static char buf[1 << 16];
    TransferBlock block{};
    block.handler = memory_sink;
    block.buffer = buf;
    block.capacity = sizeof buf;
    int rc = run_transfer(true, "RETR ", name, &block, monitor);
    // The length comes from filled and not from a terminator, so zero bytes survive, and a
    // transfer that failed half way still hands back what had arrived.
    text->assign(buf, (std::size_t)block.filled);
    return rc;
}

TEST(Data, PasvRepliesAndPeerAddress)
{
    FtpSession& s = panel_session();
    struct Row {
        const char* name;
        const char* reply;
    };
    const Row rows[] = {
        {"plain", "227 Entering Passive Mode ({a},{b},{c},{d},{p1},{p2})"},
        {"comma and space", "227 Entering Passive Mode ({a}, {b}, {c}, {d}, {p1}, {p2})"},
        {"no parentheses, text after", "227 ok ={a},{b},{c},{d},{p1},{p2} thanks"},
        {"foreign address is not followed", "227 Entering Passive Mode (10,0,0,5,{p1},{p2})"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FakeFtp f;
        ASSERT_TRUE(connect_fake(&f, std::string("expect PASV\npasv ") + r.reply +
                                         "\nexpect RETR f\nsend 150 here\ndata hello\nsend 226 done\n"));
        s.PasvMode = 1;
        std::string got;
        // The 2 comes from the closing 226, so the preliminary 150 and the data have both been
        // dealt with by then.
        EXPECT_EQ(retrieve("f", &got), 2);
        EXPECT_EQ(got, "hello");
        EXPECT_EQ(ipv4_of(s.ServerDataAddress), htonl(INADDR_LOOPBACK));
        CloseControlConnection(s);
        fakeftp_wait(&f);
        EXPECT_EQ(fakeftp_joined(&f).find("!"), std::string::npos) << fakeftp_joined(&f);
    }
}

TEST(Data, PasvPortNumbers)
{
    FtpSession& s = panel_session();
    // The port from the numbers, checked without a data connection.
    FakeFtp f;
    ASSERT_TRUE(connect_fake(&f, "expect PASV\nsend 227 Entering Passive Mode (10, 0, 0, 5, 4, 1)\n"));
    EXPECT_EQ(SendPasv(s), 2);
    EXPECT_EQ(s.DataPort, 1025);
    EXPECT_EQ(ipv4_of(s.ServerDataAddress), htonl(INADDR_LOOPBACK));
    CloseControlConnection(s);
    fakeftp_wait(&f);
}

TEST(Data, MalformedPasvEndsProgram)
{
    FtpSession& s = panel_session();
    // Three ways to be unreadable: five numbers instead of six, none at all, and a sixth number of
    // 1000, which does not fit in a byte.
    const char* replies[] = {
        "227 Entering Passive Mode (10,0,0,5,4)",
        "227 no numbers at all",
        "227 Entering Passive Mode (10,0,0,5,4,1000)",
    };
    for (const char* reply : replies) {
        SCOPED_TRACE(reply);
        FakeFtp f;
        // Only the server is started here. The connection is made inside the death test, because
        // the client code that exits has to run in the child process.
        ASSERT_TRUE(fakeftp_start(&f, std::string(greeting) + "expect PASV\nsend " + reply + "\n"));
        // The block runs in a child process, so the exit does not end the test program. The
        // exit(0) at its end tells the cases apart: if SendPasv returned instead of ending the
        // program, the code would be 0 and not the expected 1. The key is queued before the call
        // because the box waits for it.
        EXPECT_EXIT(
            {
                client_setup();
                std::snprintf(s.SessionHost, sizeof s.SessionHost, "127.0.0.1");
                OpenControlConnection(s, f.port);
                kbd_script_key(13); // closes the fatal-error box
                SendPasv(s);
                std::exit(0);
            },
            testing::ExitedWithCode(1), "");
        fakeftp_wait(&f);
    }
}

// A refused PASV leads to EPSV, and when that is refused as well the client says QUIT, closes the
// control socket and reports that there is no connection. The queued key answers the box that
// would otherwise wait for input.
TEST(Data, PasvRefusedLogsOff)
{
    FtpSession& s = panel_session();
    // Only when EPSV is refused too.
    FakeFtp f;
    ASSERT_TRUE(connect_fake(&f, "expect PASV\nsend 502 no passive here\nexpect EPSV\nsend 502 nor that\n"
                                 "expect QUIT\nsend 221 bye\n"));
    kbd_script_key(13);
    EXPECT_EQ(SendPasv(s), RESULT_NO_CONNECTION);
    EXPECT_EQ(s.Connected, 0);
    EXPECT_EQ(s.ControlSocket, -1);
    fakeftp_wait(&f);
    EXPECT_EQ(fakeftp_joined(&f).find("!"), std::string::npos) << fakeftp_joined(&f);
}

TEST(Data, EpsvReplyForms)
{
    // The port is the only thing taken from the reply, so a row needs nothing but the text and the
    // expected number.
    struct Row {
        const char* reply;
        int port;  // -1: no port in it
    };
    // The accepted rows show that the delimiter may be any of several characters, that text may
    // follow the parenthesis and that both ends of the range, 1 and 65535, count. The refused ones
    // cover 0 and 65536, too many digits, an empty port, a missing or mixed delimiter, missing
    // parentheses, a digit or a space as delimiter, and filled-in protocol and address fields.
    const Row rows[] = {
        {"229 Entering Extended Passive Mode (|||6446|)", 6446},
        {"229 Entering Extended Passive Mode (!!!1!)", 1},
        {"229 ok (###65535#) thanks", 65535},
        {"229-(~~~21~)", 21},
        {"229 Entering Extended Passive Mode (|||0|)", -1},
        {"229 Entering Extended Passive Mode (|||65536|)", -1},
        {"229 Entering Extended Passive Mode (|||123456|)", -1},
        {"229 Entering Extended Passive Mode (||||)", -1},
        {"229 Entering Extended Passive Mode (||6446|)", -1},
        {"229 Entering Extended Passive Mode (|!|6446|)", -1},
        {"229 Entering Extended Passive Mode (|||6446!)", -1},
        {"229 Entering Extended Passive Mode (|||6446|", -1},
        {"229 Entering Extended Passive Mode (1116446)", -1},
        {"229 Entering Extended Passive Mode (   6446 )", -1},
        {"229 Entering Extended Passive Mode |||6446|", -1},
        {"229 Entering Extended Passive Mode (|2|::1|6446|)", -1},
        {"229", -1},
        {"", -1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.reply);
        EXPECT_EQ(parse_epsv_reply(r.reply), r.port);
    }
}

TEST(Data, PasvRefusedFallsBackToEpsv)
{
    FtpSession& s = panel_session();
    FakeFtp f;
    // The refusal here is 500, while the log-off tests use 502; both lead to EPSV.
    ASSERT_TRUE(connect_fake(&f, "expect PASV\nsend 500 PASV not understood\nexpect EPSV\nepsv\n"
                                 "expect RETR f\nsend 150 here\ndata extended\nsend 226 done\n"));
    s.PasvMode = 1;
    std::string got;
    EXPECT_EQ(retrieve("f", &got), 2);
    EXPECT_EQ(got, "extended");
    // An EPSV reply carries only a port, so the address has to come from the control connection.
    EXPECT_EQ(ipv4_of(s.ServerDataAddress), htonl(INADDR_LOOPBACK)) << "the control connection's peer";
    // A refused PASV alone must not cost the session: only the failure of both commands logs off.
    EXPECT_EQ(s.Connected, 1);
    CloseControlConnection(s);
    fakeftp_wait(&f);
    auto cmds = fakeftp_commands(&f);
    ASSERT_GE(cmds.size(), 3u);
    EXPECT_EQ(cmds[0], "PASV");
    EXPECT_EQ(cmds[1], "EPSV");
    EXPECT_EQ(cmds[2], "RETR f");
    EXPECT_EQ(fakeftp_joined(&f).find("!"), std::string::npos) << fakeftp_joined(&f);
}

TEST(Data, EpsvRefusedOrUnreadableLogsOff)
{
    FtpSession& s = panel_session();
    if (!ipv6_loopback())
        GTEST_SKIP() << "no IPv6 loopback (::1 cannot be bound) on this machine";
    // The two kinds of failure end in the same log-off but leave different traces: a plain refusal
    // shows only the server's reply, while a 229 without a usable port also gets a comment in the
    // control window.
    struct Row {
        const char* name;
        const char* host;
        std::string script;
        bool unreadable;  // the "[-]" comment on the reply
    };
    // Over IPv6 the dialogue starts with EPSV, so those scripts expect no PASV before it. The IPv4
    // row gets there through a refused PASV, and its port 99999 is above 65535.
    const Row rows[] = {
        {"IPv6, EPSV refused", "::1", "expect EPSV\nsend 502 no\n", false},
        {"IPv6, no port in the reply", "::1", "expect EPSV\nsend 229 Entering Extended Passive Mode\n", true},
        {"IPv4, PASV and EPSV refused, odd reply", "127.0.0.1",
         "expect PASV\nsend 502 no\nexpect EPSV\nsend 229 (|||99999|)\n", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FakeFtp f;
        ASSERT_TRUE(connect_fake(&f, r.script + "expect QUIT\nsend 221 bye\n", r.host));
        kbd_script_key(13); // closes the box
        EXPECT_EQ(SendPasv(s), RESULT_NO_CONNECTION);
        // Nothing left in the key queue means that the box took the key. Without this check a
        // client that logged off silently would pass.
        EXPECT_EQ(kbd_script_pending(), 0) << "the box was shown";
        EXPECT_EQ(s.Connected, 0);
        EXPECT_EQ(s.ControlSocket, -1);
        // The comparison works in both directions: the comment must appear for the unreadable
        // replies and must be absent after a plain refusal.
        EXPECT_EQ(control_window_text().find("[-]Obegripligt svar på EPSV"_cp) != std::string::npos, r.unreadable);
        fakeftp_wait(&f);
        EXPECT_EQ(fakeftp_joined(&f).find("!"), std::string::npos) << fakeftp_joined(&f);
    }
}

TEST(Data, Ipv6TransfersUseEpsvAndEprt)
{
    FtpSession& s = panel_session();
    if (!ipv6_loopback())
        GTEST_SKIP() << "no IPv6 loopback (::1 cannot be bound) on this machine";
    struct Row {
        const char* name;
        int pasv;
        bool receiver;
        const char* epsv;  // reply template of the passive rows
    };
    const Row rows[] = {
        {"passive download", 1, true, ""},
        {"passive download, odd delimiters", 1, true, "229 Extended (!!!{port}!)"},
        {"active download", 0, true, ""},
        {"passive upload", 1, false, ""},
        {"active upload", 0, false, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The script is put together in the order of the dialogue: the data address first, then
        // the transfer command with its 150, then the data. An empty epsv column leaves the reply
        // text to the fake server.
        std::string script = r.pasv ? std::string("expect EPSV\nepsv ") + r.epsv + "\n"
                                    : "expect-prefix EPRT |2|::1|\nsend 200 ok\n";
        script += r.receiver ? "expect RETR f\nsend 150 here\n" : "expect STOR f\nsend 150 go\n";
        // In active mode the server opens the data connection, and here it does so only after its
        // 150, so the client must already be listening while it waits.
        if (!r.pasv)
            script += "port\n";
        script += r.receiver ? "data six bytes\n" : "recv-data\n";
        script += "send 226 done\n";
        FakeFtp f;
        ASSERT_TRUE(connect_fake(&f, script, "::1"));
        s.PasvMode = r.pasv;
        if (r.receiver) {
            std::string got;
            EXPECT_EQ(retrieve("f", &got), 2);
            EXPECT_EQ(got, "six bytes");
        } else {
            char path[] = "/tmp/qarv-up6-XXXXXX";
            int fd = mkstemp(path);
            ASSERT_EQ(write(fd, "uploaded", 8), 8);
            // Writing left the file offset at 8, the end of the file. Without going back to the
            // start, file_source would find nothing to read and the upload would be empty.
            lseek(fd, 0, SEEK_SET);
            TransferBlock block{};
            block.handler = file_source;
            block.handle = fd;
            EXPECT_EQ(run_transfer(false, "STOR ", "f", &block), 2);
            close(fd);
            unlink(path);
        }
        if (r.pasv) {
            EXPECT_EQ(text_of(s.ServerDataAddress), "::1") << "the control connection's peer";
        }
        CloseControlConnection(s);
        fakeftp_wait(&f);
        std::string t = fakeftp_joined(&f);
        EXPECT_EQ(t.find("!"), std::string::npos) << t;
        EXPECT_EQ(t.find("C PASV"), std::string::npos) << "PASV cannot name an IPv6 address";
        if (!r.receiver) {
            // The server's own count of received data: "uploaded" is 8 bytes.
            EXPECT_NE(t.find("D 8\n"), std::string::npos) << t;
        }
        if (!r.pasv) {
            auto cmds = fakeftp_commands(&f);
            ASSERT_FALSE(cmds.empty());
            // The whole command is checked here, since the script matches only its beginning. The
            // port is sent as one decimal number, unlike the two bytes of PORT.
            EXPECT_EQ(cmds[0], "EPRT |2|::1|" + std::to_string(s.DataPort) + "|");
        }
    }
}

TEST(Data, Ipv6DataConnectionThatNeverOpens)
{
    FtpSession& s = panel_session();
    // EPRT accepted, 150 sent, no connection ever comes: the open limit ends
    // the wait, the final reply is read.
    if (!ipv6_loopback())
        GTEST_SKIP() << "no IPv6 loopback (::1 cannot be bound) on this machine";
    FakeFtp f;
    ASSERT_TRUE(connect_fake(&f, "expect-prefix EPRT |2|::1|\nsend 200 ok\nexpect RETR f\nsend 150 go\nsleep 800\n"
                                 "send 425 no data connection\n",
                             "::1"));
    s.PasvMode = 0;
    // The limit of 300 is set well below the script's sleep of 800, so the wait for the connection
    // ends before the server sends its 425.
    set_data_open_timeout(300);
    std::string got;
    // The 4 is the class of the 425 reply: the time-out ends the data thread but not the reading
    // of replies, which keeps the control connection in step.
    EXPECT_EQ(retrieve("f", &got), 4);
    // The limit outlives the session, so it is put back at once; otherwise later tests would
    // inherit the short wait.
    set_data_open_timeout(0);
    EXPECT_TRUE(data_open_timed_out(s));
    EXPECT_EQ(s.Connected, 1);
    CloseControlConnection(s);
    fakeftp_wait(&f);
    EXPECT_EQ(fakeftp_joined(&f).find("!"), std::string::npos) << fakeftp_joined(&f);
}

TEST(Data, ActiveModeAnnouncesControlAddress)
{
    FtpSession& s = panel_session();
    FakeFtp f;
    ASSERT_TRUE(connect_fake(&f, "expect-prefix PORT 127,0,0,1,\nsend 200 ok\nexpect RETR f\nsend 150 here\n"
                                 "port\ndata active bytes\nsend 226 done\n"));
    s.PasvMode = 0;
    s.LocalAddress = htonl(0xC0A80102); // what a host-name lookup might give
    std::string got;
    EXPECT_EQ(retrieve("f", &got), 2);
    EXPECT_EQ(got, "active bytes");
    CloseControlConnection(s);
    fakeftp_wait(&f);
    auto cmds = fakeftp_commands(&f);
    ASSERT_FALSE(cmds.empty());
    char want[64];
    // PORT sends the port as high and low byte: a DataPort of 1025 would read "4,1".
    std::snprintf(want, sizeof want, "PORT 127,0,0,1,%d,%d", s.DataPort / 256, s.DataPort % 256);
    EXPECT_EQ(cmds[0], want);
}

// Calls accept_data_peer directly, with a listener and a control peer of the test's choosing, and
// connects to it as the server would. Only addresses are compared, since the ports of the two
// connections differ; a mapped IPv4 address counts as the IPv4 address inside it.
TEST(Data, ActiveModeAcceptsOnlyTheServer)
{
    struct Row {
        const char* name;
        const char* listen;  // where the data listener is (the client connects there)
        const char* peer;    // the control connection's peer
        bool taken;
        bool ipv6;           // needs ::1
    };
    const Row rows[] = {
        {"from the control peer", "127.0.0.1", "127.0.0.1", true, false},
        {"from another address", "127.0.0.1", "10.1.2.3", false, false},
        {"IPv6, from the control peer", "::1", "::1", true, true},
        {"IPv6, control peer on IPv4", "::1", "127.0.0.1", false, true},
        {"IPv4-mapped, the same IPv4 peer", "::ffff:127.0.0.1", "127.0.0.1", true, true},
        {"IPv4-mapped, control peer on IPv6", "::ffff:127.0.0.1", "::1", false, true},
    };
    const bool six = ipv6_loopback();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.ipv6 && !six) {
            // A single row is passed over and not the whole test, so that the plain IPv4 rows
            // still run on a machine without ::1.
            std::printf("skipped (no IPv6 loopback): %s\n", r.name);
            continue;
        }
        sockaddr_storage sa = address(r.listen);
        socklen_t len = sa.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        int ls = socket(sa.ss_family, SOCK_STREAM, 0);
        ASSERT_EQ(bind(ls, (sockaddr*)&sa, len), 0);
        // The bind used port 0, so the port the system chose has to be read back before anyone can
        // connect.
        getsockname(ls, (sockaddr*)&sa, &len);
        // Listening starts before the thread does, so a connection made before the thread reaches
        // its accept waits in the queue and is not refused.
        listen(ls, 1);
        // Neither a descriptor nor the -1 of a refusal, so a thread that never stored a result
        // fails the check in either kind of row.
        int accepted = -2;
        sockaddr_storage peer = address(r.peer);
        // The lambda refers to this loop's ls, peer and accepted, so the thread must be joined
        // before they go out of scope, and accepted may be read only after the join.
        std::thread t([&] { accepted = accept_data_peer(panel_session(), ls, &peer); });
        // A mapped listener is reached over IPv4.
        sockaddr_storage to = sa;
        socklen_t to_len = len;
        // The listener is an IPv6 socket, but the connection is made from an IPv4 one, so that it
        // arrives with a mapped address. The port is copied as it is, because both structures hold
        // it in network order.
        if (std::strncmp(r.listen, "::ffff:", 7) == 0) {
            to = address("127.0.0.1");
            ((sockaddr_in*)&to)->sin_port = ((sockaddr_in6*)&sa)->sin6_port;
            to_len = sizeof(sockaddr_in);
        }
        int c = socket(to.ss_family, SOCK_STREAM, 0);
        ASSERT_EQ(connect(c, (sockaddr*)&to, to_len), 0);
        // A refused connection is closed by the client: we read its end.
        pollfd p{c, POLLIN, 0};
        // The two cases wait for opposite things. An accepted connection must stay silent, so the
        // full 300 ms pass and poll returns 0. A refused one becomes readable when it is closed,
        // so the 5000 ms are only an upper limit.
        int ready = poll(&p, 1, r.taken ? 300 : 5000);
        if (r.taken) {
            EXPECT_EQ(ready, 0) << "the server's own connection stays open";
        } else {
            char b;
            EXPECT_EQ(ready, 1);
            // A recv of 0 is an orderly end of the stream; a byte of data or an error would not
            // match.
            EXPECT_EQ(recv(c, &b, 1, 0), 0);
        }
        // After a refusal accept_data_peer goes on waiting for the right peer, so without this the
        // join below would never return.
        shutdown(ls, SHUT_RDWR); // ends a wait that is still going on
        t.join();
        if (r.taken) {
            EXPECT_GE(accepted, 0);
        } else {
            EXPECT_EQ(accepted, -1);
        }
        if (accepted >= 0)
            close(accepted);
        close(c);
        close(ls);
    }
}

TEST(Data, UploadThroughSender)
{
    FtpSession& s = panel_session();
    FakeFtp f;
    ASSERT_TRUE(connect_fake(&f, "expect PASV\npasv\nexpect STOR up\nsend 150 go\nrecv-data\nsend 226 stored\n"));
    s.PasvMode = 1;
    char path[] = "/tmp/qarv-up-XXXXXX";
    int fd = mkstemp(path);
    // The size is deliberately not a multiple of DATA_CHUNK: three full blocks and a last one of
    // 123 bytes, so a short final read is covered too.
    std::string content(3 * DATA_CHUNK + 123, 'u');
    ASSERT_EQ(write(fd, content.data(), content.size()), (ssize_t)content.size());
    lseek(fd, 0, SEEK_SET);
    TransferBlock block{};
    block.handler = file_source;
    block.handle = fd;
    EXPECT_EQ(run_transfer(false, "STOR ", "up", &block), 2);
    // Counted by the client; the "D" line in the transcript gives the server's count of the same
    // bytes, and the two must agree.
    EXPECT_EQ(s.BytesMoved.load(), content.size());
    EXPECT_EQ(block.write_error, 0);
    close(fd);
    unlink(path);
    CloseControlConnection(s);
    fakeftp_wait(&f);
    std::string t = fakeftp_joined(&f);
    EXPECT_NE(t.find("D " + std::to_string(content.size())), std::string::npos) << t;
}

TEST(Data, RefusedTransferEndsDataThread)
{
    FtpSession& s = panel_session();
    // The server refuses the command after the data address is known: the
    // waiting data thread is ended at once, whatever it is blocked in.
    struct Row {
        const char* host;
        int pasv;
        const char* announce;  // the data address part of the dialogue
    };
    // Each row leaves the data thread in a different state: a passive one has an address to
    // connect to, an active one listens for a connection that the script never makes.
    const Row rows[] = {
        {"127.0.0.1", 1, "expect PASV\npasv\n"},
        {"127.0.0.1", 0, "expect-prefix PORT\nsend 200 ok\n"},
        {"::1", 1, "expect EPSV\nepsv\n"},
        {"::1", 0, "expect-prefix EPRT\nsend 200 ok\n"},
    };
    const bool six = ipv6_loopback();
    for (const auto& r : rows) {
        if (r.host[0] == ':' && !six) {
            std::printf("skipped (no IPv6 loopback): %s\n", r.host);
            continue;
        }
        // Both directions are run, because receiving and sending have separate data threads, and
        // each has to be ended by the refusal.
        for (bool receiver : {true, false}) {
            const int pasv = r.pasv;
            SCOPED_TRACE(std::string(r.host) + (pasv ? " passive " : " active ") + (receiver ? "Receiver" : "Sender"));
            FakeFtp f;
            std::string script = r.announce;
            script += receiver ? "expect RETR nope\n" : "expect STOR nope\n";
            script += "send 550 no such file\n";
            ASSERT_TRUE(connect_fake(&f, script, r.host));
            s.PasvMode = pasv;
            char area[16];
            TransferBlock block{};
            block.handler = receiver ? memory_sink : file_source;
            block.buffer = area;
            block.capacity = sizeof area;
            // No data should flow after a 550, so the handler has nothing to work on: the upload
            // gets no valid descriptor and the download only 16 bytes.
            block.handle = -1;
            // The refusal must end the waiting thread itself: a hang ends the
            // test program before the fake server's 10 s time-out could.
            alarm(8);
            // A command refused before any transfer gives -1 and not the reply class 5, which sets
            // it apart from a transfer that began and then failed, such as the 4 after a 426.
            EXPECT_EQ(run_transfer(receiver, receiver ? "RETR " : "STOR ", "nope", &block), -1);
            alarm(0);
            // The posted semaphore shows that the data thread has reached its end and was not
            // merely left behind.
            EXPECT_TRUE(s.DataDoneSem.posted());
            CloseControlConnection(s);
            fakeftp_wait(&f);
        }
    }
}

TEST(Data, LocalWriteFailureStopsReceiver)
{
    FtpSession& s = panel_session();
    char path[] = "/tmp/qarv-ro-XXXXXX";
    // The file is created first and then reopened for reading only. A write to such a descriptor
    // fails whatever rights the user has, which removing permissions from the file would not
    // ensure for root.
    int fd = mkstemp(path);
    close(fd);
    FakeFtp f;
    ASSERT_TRUE(connect_fake(&f, "expect PASV\npasv\nexpect RETR f\nsend 150 here\ndata-size 4000000\n"
                                 "send 426 connection closed\n"));
    s.PasvMode = 1;
    TransferBlock block{};
    block.handler = file_sink;
    block.handle = open(path, O_RDONLY); // every write fails
    // The 4 is the class of the 426 reply, so the final reply is still read after the local
    // failure. The cause on this side is visible only in write_error.
    EXPECT_EQ(run_transfer(true, "RETR ", "f", &block), 4);
    EXPECT_EQ(block.write_error, 1);
    // 4000000 bytes are offered so that an early stop shows clearly in the count.
    EXPECT_LT(s.BytesMoved.load(), 4000000u) << "the Receiver stopped at the first failed write";
    close(block.handle);
    unlink(path);
    CloseControlConnection(s);
    fakeftp_wait(&f);
}

TEST(Data, ServerDropsMidTransfer)
{
    FtpSession& s = panel_session();
    // The data thread and the watch end, the final reply read fails: no hang.
    for (int pasv : {1, 0}) {
        SCOPED_TRACE(pasv ? "passive" : "active");
        FakeFtp f;
        std::string script = pasv ? "expect PASV\npasv\n" : "expect-prefix PORT\nsend 200 ok\n";
        script += "expect RETR big\nsend 150 here\n";
        if (!pasv)
            script += "port\n";
        script += "data-drop 50000\n";
        ASSERT_TRUE(connect_fake(&f, script));
        s.PasvMode = pasv;
        std::string got;
        // The control connection is gone as well, so there is no reply class to return. The 50000
        // bytes that came before the drop are still delivered to the sink.
        EXPECT_EQ(retrieve("big", &got, true), RESULT_FAILED);
        EXPECT_EQ(got.size(), 50000u);
        fakeftp_wait(&f);
        CloseControlConnection(s);
    }
}

TEST(Data, AbortKeysSendInterruptAndAbor)
{
    FtpSession& s = panel_session();
    // One key per look of the transfer watch; Space toggles between the
    // control window and the transfer status screen before the abort key.
    struct Row {
        const char* keys;
        int stop_batch;
        int screen;  // ScreenMode afterwards (the transfer starts on the control window)
    };
    // The lower-case and upper-case keys are both tried. S skips this file only, while Q also sets
    // StopBatch. One space leaves the transfer screen showing; two spaces lead back to the control
    // window.
    for (const Row& r : {Row{"s", 0, SCREEN_CONTROL}, Row{"Q", 1, SCREEN_CONTROL}, Row{" s", 0, SCREEN_TRANSFER},
                         Row{"  q", 1, SCREEN_CONTROL}}) {
        SCOPED_TRACE(r.keys);
        FakeFtp f;
        ASSERT_TRUE(connect_fake(&f, "expect PASV\npasv\nexpect RETR slow\nsend 150 here\ndata-until-abort\n"
                                     "expect ABOR\nsend 426 aborted\nsend 226 ABOR ok\n"));
        s.PasvMode = 1;
        // ScreenMode is a global that the previous row may have changed, so each row starts from a
        // known screen.
        ScreenMode = SCREEN_CONTROL;
        // The keys are queued before the transfer starts; the watch inside retrieve, switched on
        // by its last argument, takes them out while data flows.
        kbd_script_text(r.keys);
        std::string got;
        // Two replies follow the abort, 426 for the transfer and 226 for ABOR. The result and
        // ReplyBuffer must come from the second; if it were left unread, the next command would
        // take it for its own answer.
        EXPECT_EQ(retrieve("slow", &got, true), 2);
        EXPECT_STREQ(s.ReplyBuffer, "226 ABOR ok");
        EXPECT_EQ(s.SkipFile.load(), 1);
        EXPECT_EQ(s.StopBatch.load(), r.stop_batch);
        EXPECT_EQ(ScreenMode, r.screen);
        CloseControlConnection(s);
        fakeftp_wait(&f);
        auto t = fakeftp_transcript(&f);
        std::string all = fakeftp_joined(&f);
        // IAC IP in the stream, IAC then the urgent DM, then ABOR.
        EXPECT_NE(all.find("C \\xff\\xf4\\xffABOR\n"), std::string::npos) << all;
        EXPECT_NE(all.find("U f2\n"), std::string::npos) << all;
        EXPECT_EQ(all.find("!"), std::string::npos) << all;
    }
}

TEST(Data, AbortAnsweredOnlyOnceTheDataConnectionIsClosed)
{
    FtpSession& s = panel_session();
    // Some servers (vsftpd) go on sending after ABOR and answer it only
    // once the client has closed the data connection: the client closes it
    // after its grace and then reads the answers, and the session goes on.
    FakeFtp f;
    // The script stays in data-until-closed until the client closes the data connection and only
    // then looks for ABOR, although the client sent it earlier.
    ASSERT_TRUE(connect_fake(&f, "expect PASV\npasv\nexpect RETR slow\nsend 150 here\ndata-until-closed\n"
                                 "send 426 Failure writing network stream.\nexpect ABOR\n"
                                 "send 226 ABOR successful.\n"));
    s.PasvMode = 1;
    s.Connected = 1;
    kbd_script_key('s');
    std::string got;
    EXPECT_EQ(retrieve("slow", &got, true), 2);
    EXPECT_STREQ(s.ReplyBuffer, "226 ABOR successful.");
    EXPECT_EQ(s.SkipFile.load(), 1);
    // The forced close concerns the data connection only: the control socket must stay open and
    // the session logged in.
    EXPECT_EQ(s.Connected, 1);
    EXPECT_GE(s.ControlSocket, 0);
    std::string window = control_window_text();
    // Shows the order from the client's side: ABOR went out before the 426 was read, even though
    // the server handled them the other way round.
    EXPECT_LT(window.find("(-)ABOR"), window.find("426 Failure writing network stream.")) << window;
    CloseControlConnection(s);
    fakeftp_wait(&f);
    std::string all = fakeftp_joined(&f);
    EXPECT_NE(all.find("X the client closed the data connection"), std::string::npos) << all;
    EXPECT_EQ(all.find("!"), std::string::npos) << all;
}

TEST(Data, AbortOnBrokenControlConnection)
{
    FtpSession& s = panel_session();
    // The control connection is reset while the data still flows; S is
    // pressed.  The abort's sends fail, but the session (and with it the
    // remote directory table the transfer is using) is ended by the main
    // thread once the transfer's threads are joined, never behind its back
    // (the sanitizer build sees a table freed under the transfer).
    FakeFtp f;
    ASSERT_TRUE(connect_fake(&f, "expect PASV\npasv\nexpect RETR slow\nsend 150 here\nreset-control\n"
                                 "data-trickle 1500\n"));
    s.PasvMode = 1;
    // An entry is put into the table so that there is something to lose: dir_table[0] turning null
    // at the end shows that the session's end cleared it.
    clear_dir_table();
    prepare_dir_slot(-1, 1);
    kbd_script_key('s');
    kbd_script_key(13); // closes a lost-connection box, if one comes
    std::string got;
    // By the time this returns the transfer's threads have finished, so the command that follows
    // runs with nobody else using the table.
    EXPECT_EQ(retrieve("slow", &got, true), RESULT_FAILED);
    EXPECT_EQ(s.SkipFile.load(), 1);
    // The next command is what reports the loss: it returns RESULT_NO_CONNECTION, and the flag,
    // the socket and the table are all found cleared after it.
    EXPECT_EQ(SendNoop(s), RESULT_NO_CONNECTION);
    EXPECT_EQ(s.Connected, 0);
    EXPECT_EQ(s.ControlSocket, -1);
    EXPECT_EQ(dir_table[0], nullptr);
    fakeftp_wait(&f);
    EXPECT_EQ(fakeftp_joined(&f).find("!"), std::string::npos) << fakeftp_joined(&f);
}

// Calls the handlers directly, without a transfer, to pin down their return values: the number of
// bytes taken, 0 for nothing, and -1 with write_error set when the file operation fails.
TEST(Data, Handlers)
{
    char path[] = "/tmp/qarv-h-XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    char bytes[20] = "0123456789abcdefghi";

    // Writing to a file opened for reading fails: the sink says so.
    TransferBlock sink{};
    sink.handle = open(path, O_RDONLY);
    // A length of 0 must count as success even on a descriptor that cannot be written, or
    // receiving an empty file would look like a failure.
    EXPECT_EQ(file_sink(&sink, bytes, 0), 0) << "an empty file's final call";
    EXPECT_EQ(sink.write_error, 0);
    EXPECT_EQ(file_sink(&sink, bytes, 10), -1);
    EXPECT_EQ(sink.write_error, 1);
    close(sink.handle);

    TransferBlock source{};
    // Opened for writing only, so reading fails. The source reports this in write_error too,
    // despite the field's name.
    source.handle = open(path, O_WRONLY);
    EXPECT_EQ(file_source(&source, bytes, 10), -1);
    EXPECT_EQ(source.write_error, 1);
    close(source.handle);
    unlink(path);

    // The memory sink keeps the last byte free and refuses what does not fit.
    char area[10];
    TransferBlock mem{};
    mem.buffer = area;
    mem.capacity = sizeof area;
    EXPECT_EQ(memory_sink(&mem, bytes, 6), 6);
    // With a capacity of 10 and one byte kept free, 9 can be used: the first call takes 6, the
    // second only the 3 that are left, and the third none. A count smaller than the length tells
    // the caller that the buffer is full.
    EXPECT_EQ(memory_sink(&mem, bytes, 6), 3);
    EXPECT_EQ(mem.filled, 9);
    EXPECT_EQ(memory_sink(&mem, bytes, 6), 0);
}

TEST(Data, ProgressBoxCountsPast4GiB)
{
    client_setup();
    // Both numbers are above 4294967296, so a 32-bit count anywhere on the way would show:
    // 5000000000 would turn into 705032704. The rest is 6000000001 - 5000000000 = 1000000001.
    ShowTransferProgress(5000000000ull, 6000000001ull);
    std::string screen = screen_text();
    EXPECT_NE(screen.find("5000000000 bytes mottagna"), std::string::npos) << screen;
    EXPECT_NE(screen.find("1000000001 bytes återstår"_cp), std::string::npos) << screen;
}
