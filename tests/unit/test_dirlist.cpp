// The remote directory table and build_remote_filelist: slot reuse and the
// start-over after 256 directories, the PWD path, the cache, the listing
// command and transfer type, failures against a scripted server (no hang),
// the growing listing buffer, NUL bytes in a listing, the cache's memory
// bound, the memory a listing takes, and 5,000-entry directories read from
// vsftpd and pyftpdlib in active and passive mode.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "client/base/control_store.h"
#include "client/ftp/control.h"
#include "client/ftp/data.h"
#include "client/ftp/remote_list.h"
#include "client/records/dirlist.h"
#include "client/ftp/session.h"
#include "client/parsers/parsers.h"
#include "platform/clock.h"
#include "tests/unit/support/fakeftp_util.h"
#include "tests/unit/support/scripted_session.h"
#include "tests/unit/support/servers_util.h"

namespace {

// The line ends are written as backslash escapes for the fake server to turn into bytes. Real
// newlines would break the script, where each line is one step.
const char* const kTwoFiles =
    "-rw-r--r-- 1 u g 10 Jan 1 2000 alpha.txt\\r\\n"
    "-rw-r--r-- 1 u g 20 Jan 1 2000 beta.txt\\r\\n";

// Table-driven tests call TearDown and SetUp by hand after each row, so that every row gets a new
// server, session and directory table.
class DirTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        client_setup();
        clear_dir_table();
        remote_sort_mode = SORT_UNSORTED;
        remote_direction = 1;
        settings.save_bookmark_at_logoff = 0;
        settings.firewalling = 0;
    }
    // After a table-driven test this runs once more with no server started since the last call, so
    // each step has to accept being repeated.
    void TearDown() override
    {
        fakeftp_stop(&fake);
        drop_control();
        clear_dir_table();
        // A limit of 0 selects the normal bound and not an empty one:
        // LargeListingGrowsOrIsCutWithComment reads all 5,000 entries with it.
        set_listing_limit(0);
        set_dir_cache_limit(0);
    }

    // Connects to a fake server playing script ("send 220 ..." is added in
    // front) as a logged-in UNIX session.
    bool connect(const std::string& script, bool pasv, int system = SYS_UNIX)
    {
        if (!fakeftp_start(&fake, "send 220 ready\n" + script))
            return false;
        std::snprintf(panel_session().SessionHost, sizeof panel_session().SessionHost, "127.0.0.1");
        // Only the control connection is opened. The fields below are then set by hand instead of
        // through Login, so the scripts need no USER or PASS exchange.
        if (OpenControlConnection(panel_session(), fake.port) == RESULT_NO_CONNECTION)
            return false;
        panel_session().Connected = 1;
        panel_session().PasvMode = pasv ? 1 : 0;
        panel_session().SystemType = system;
        std::snprintf(panel_session().SystemText, sizeof panel_session().SystemText, "215 Something else");
        // With both types set to binary no TYPE command comes before the listing. A test that
        // wants to see one changes the types after connecting.
        panel_session().ServerType = TYPE_BINARY;
        panel_session().WantedType = TYPE_BINARY;
        return true;
    }

    // The script lines of one listing in passive mode.
    static std::string listing(const char* pwd, const char* command, const std::string& data)
    {
        // The order of these steps is part of what is tested: the directory is asked for first,
        // then the data connection is arranged, and only then is the listing command sent.
        return std::string("expect PWD\nsend ") + pwd + "\nexpect PASV\npasv\nexpect " + command +
               "\nsend 150 here it comes\ndata " + data + "\nsend 226 done\n";
    }

    // Closes the client's side, waits (bounded) for the server to end and
    // returns its transcript.
    std::string finish()
    {
        // Closing the client's end lets a server that still waits for a command finish. The
        // descriptor is set to -1 so that later clean-up does not close the same number again.
        if (panel_session().ControlSocket >= 0) {
            close(panel_session().ControlSocket);
            panel_session().ControlSocket = -1;
        }
        fakeftp_wait(&fake, 5000);
        // The tests search this transcript for "! ", which marks a departure from the script, and
        // for "C " followed by a command, which shows what the client sent.
        return fakeftp_joined(&fake);
    }

    FakeFtp fake;
};

void parse_text(const std::string& text, int dir_no, const char* path)
{
    parse_unix_listing(text.data(), text.size(), dir_no, path);
}

// Reads text as the new directory path, as build_remote_filelist does.
void read_dir(const std::string& text, const char* path)
{
    // A slot number of -1 asks for a new slot, which becomes the current one, so the path can be
    // stored through current_remote_list() right after. The order cannot be turned round.
    parse_text(text, -1, path);
    std::snprintf(current_remote_list()->path, sizeof current_remote_list()->path, "%s", path);
}

// The paths of the table's slots, "-" for a dropped one.
std::string slots()
{
    std::string out;
    // A dropped directory leaves a null entry that still counts in dir_count, so the positions in
    // the text are the slot numbers.
    for (int i = 0; i < dir_count; i++)
        out += std::string(dir_table[i] ? dir_table[i]->path : "-") + ";";
    return out;
}

// n lines of 25 bytes, each one entry.
std::string short_lines(int n)
{
    std::string text;
    // The exact size is reserved up front, so that building the text does not leave outgrown
    // buffers behind to blur the memory measurements.
    text.reserve((std::size_t)n * 25);
    for (int i = 0; i < n; i++) {
        text += "-rw-r--r-- 1 u 1 J 1 1 ";
        // The names repeat after 26 lines. Users of this text count entries and do not rely on
        // distinct names.
        text += (char)('a' + i % 26);
        text += '\n';
    }
    return text;
}

// Resident memory of this process now and at its peak, in bytes.
void resident(std::size_t* now, std::size_t* peak)
{
    *now = *peak = 0;
    std::ifstream in("/proc/self/status");
    std::string key;
    std::size_t kb;
    // Reads the file word by word and takes the number that follows each of the two keys. The
    // values are in kilobytes, so the shift by 10 turns them into bytes; both stay 0 when the file
    // cannot be read.
    while (in >> key) {
        if (key == "VmRSS:" && in >> kb)
            *now = kb << 10;
        else if (key == "VmHWM:" && in >> kb)
            *peak = kb << 10;
    }
}

// Runs body in a child process, which reports through the text it returns
// (an empty text: failure).  Returns that text and the child's exit status.
std::string in_child(std::string (*body)(), int* status)
{
    // The child takes the heap growth and any resource limit of the measured code with it when it
    // ends, so neither reaches the tests that follow.
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string out = body();
        // The whole report goes out in one write, so it has to be short enough for the pipe to
        // take at once. A partial write counts as a failure below.
        ssize_t n = write(fds[1], out.data(), out.size());
        // _exit ends the child without running exit handlers or returning into the test framework,
        // which would otherwise carry on with the remaining tests in a second process.
        _exit(n == (ssize_t)out.size() && !out.empty() ? 0 : 2);
    }
    // The parent must close its own write end, or the read loop below would never see the end of
    // the data.
    close(fds[1]);
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        got.append(buf, (std::size_t)n);
    close(fds[0]);
    int ws = 0;
    // The child is waited for after its output has been read, so it cannot be stuck writing while
    // the parent waits. A child ended by a signal gives status -1, which no test accepts.
    waitpid(pid, &ws, 0);
    *status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return got;
}

std::string names(const DirList* l)
{
    // A null list gives the same empty text as a list without entries, so a failed read shows up
    // as a mismatch and not as a crash.
    std::string out;
    for (int i = 0; l && i < l->count; i++)
        out += std::string(l->entries[i].name) + ";";
    return out;
}

}  // namespace

TEST_F(DirTable, SlotsReuseAndStartOver)
{
    EXPECT_EQ(current_remote_list(), nullptr);
    // Fills each slot of the table. The path is written by hand because prepare_dir_slot only
    // hands out the record.
    for (int i = 0; i < DIR_TABLE_SLOTS; i++) {
        DirList* l = prepare_dir_slot(-1, 2);
        std::snprintf(l->path, sizeof l->path, "/d%d", i);
    }
    EXPECT_EQ(dir_count, 256);
    EXPECT_EQ(current_dir, 255);

    // Re-reading a known directory refills the same slot.
    parse_text("-rw-r--r-- 1 u g 1 Jan 1 2000 again\n", 7, "/d7");
    EXPECT_EQ(dir_count, 256);
    EXPECT_EQ(current_dir, 7);
    EXPECT_STREQ(dir_table[7]->path, "/d7");
    EXPECT_EQ(names(dir_table[7]), "again;");

    // The 257th directory starts the table over in slot 0.
    parse_text("-rw-r--r-- 1 u g 1 Jan 1 2000 fresh\n", -1, "/new");
    // Starting over empties the whole table and not just slot 0: the count falls from 256 to 1 and
    // slot 1 becomes null.
    EXPECT_EQ(dir_count, 1);
    EXPECT_EQ(current_dir, 0);
    EXPECT_EQ(names(current_remote_list()), "fresh;");
    EXPECT_EQ(dir_table[1], nullptr);
}

TEST_F(DirTable, PwdPath)
{
    FtpSession& s = panel_session();
    // The path runs from the first quote to the matching one of the same kind, so an apostrophe
    // inside double quotes is kept. A reply without quotes or without a closing one gives 7. In
    // "/x"" the doubled quote belongs to the path, which leaves nothing to close it.
    struct Row {
        const char* reply;
        int result;
        const char* path;
    } rows[] = {
        {"257 \"/pub\" is the current directory", 0, "/pub"},
        {"257 '/pub' is current", 0, "/pub"},
        {"257 \"/it's\" here", 0, "/it's"},
        {"257 /pub is current", 7, nullptr},
        {"257 \"/pub is current", 7, nullptr},
        // A doubled quote inside the path stands for one quote.
        {"257 \"/a \"\"b\"\" c\" is current", 0, "/a \"b\" c"},
        {"257 \"\"\"/q\"\"\" here", 0, "\"/q\""},
        {"257 \"/end\"\"\" \"x\"", 0, "/end\""},
        {"257 \"/x\"\" never closed", 7, nullptr},
        {"550 no", 7, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.reply);
        clear_dir_table();
        // A readable path goes on to a full listing. An unreadable one must end the session with
        // QUIT, since the client then does not know which directory a listing would belong to.
        std::string script = r.result == 0 ? listing(r.reply, "NLST -lLa", kTwoFiles)
                                           : std::string("expect PWD\nsend ") + r.reply + "\nexpect QUIT\nsend 221 bye\n";
        ASSERT_TRUE(connect(script, true));
        EXPECT_EQ(build_remote_filelist(s, READ_REFRESH), r.result);
        if (r.path) {
            ASSERT_NE(current_remote_list(), nullptr);
            EXPECT_STREQ(current_remote_list()->path, r.path);
            EXPECT_EQ(names(current_remote_list()), "alpha.txt;beta.txt;");
        } else {
            EXPECT_EQ(dir_count, 0);
            EXPECT_FALSE(s.Connected);
        }
        // finish() has to come before the transcript is judged, because the server may still be
        // working through its last steps until then.
        std::string all = finish();
        EXPECT_EQ(all.find("! "), std::string::npos) << all;
        TearDown();
        SetUp();
    }
}

TEST_F(DirTable, APathTooLongIsNeverCut)
{
    FtpSession& s = panel_session();
    // A stored directory whose path is the first 511 bytes of a deeper one:
    // a cut path would match it, and the panel would show it while the
    // server sits elsewhere.  The deeper one is refused, and the server is
    // sent back to the directory the panel shows.
    const std::string prefix = "/" + std::string(DIR_PATH_SIZE - 2, 'd');
    // The slash and the 600 quotes that remain after reading make 601 bytes, so this path is too
    // long even when measured after the doubling is undone.
    const std::string quoted_doubles = "/" + std::string(1200, '"');  // 600 quotes once read
    const std::string refused = "[-]Katalogens sökväg är längre än 511 byte och kan inte visas"_cp;
    struct Row {
        const char* what;
        const char* cwd;
        std::string script;   // after the CWD and its 250
        const char* shown;    // the path the panel shows after it; nullptr: none
    } rows[] = {
        {"a deeper path that a stored one begins", "deeper",
         "expect PWD\nsend 257 \"" + prefix + "/level128\" is current\nexpect CWD /short\nsend 250 ok\n", "/short"},
        {"doubled quotes past the record", "quotes",
         "expect PWD\nsend 257 \"" + quoted_doubles + "\" is current\nexpect CWD /short\nsend 250 ok\n", "/short"},
        {"the way back refused", "deeper",
         "expect PWD\nsend 257 \"" + prefix + "/x\"\nexpect CWD /short\nsend 550 gone\n", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The refusal is searched for in the whole comment window, so each row starts with a new
        // store and cannot find the message of the row before.
        control_store_init();
        // The stored long path goes into the first slot and /short into the second. The slot
        // prepared last is the current one, so the panel shows /short when the change begins.
        DirList* cached = prepare_dir_slot(-1, 1);
        std::snprintf(cached->path, sizeof cached->path, "%s", prefix.c_str());
        DirList* shown = prepare_dir_slot(-1, 1);
        std::snprintf(shown->path, sizeof shown->path, "/short");
        ASSERT_TRUE(connect(std::string("expect CWD ") + r.cwd + "\nsend 250 ok\n" + r.script, true));
        ChangeRemoteDir(s, r.cwd);
        if (r.shown) {
            ASSERT_NE(current_remote_list(), nullptr);
            EXPECT_STREQ(current_remote_list()->path, r.shown);
        } else {
            // When the server refuses the way back, no directory is shown at all. Keeping /short
            // would let later commands act on a directory the server is not in.
            EXPECT_EQ(current_remote_list(), nullptr);
        }
        EXPECT_TRUE(s.Connected);
        EXPECT_NE(control_window_text().find(refused), std::string::npos) << control_window_text();
        std::string all = finish();
        EXPECT_EQ(all.find("! "), std::string::npos) << all;
        // No listing may be asked for in any of the rows: the deeper directory is refused and the
        // way back uses the stored /short.
        EXPECT_EQ(all.find("C NLST"), std::string::npos) << all;
        TearDown();
        SetUp();
    }
}

TEST_F(DirTable, ADirectoryChangeThatCannotFitSendsNothing)
{
    // The panel shows a directory of 500 bytes: a name that would take its
    // path past 511 bytes is refused before CWD is sent, as is a typed
    // absolute path that long.
    const std::string deep = "/" + std::string(499, 'e');
    // The slash and DIR_PATH_SIZE letters exceed the limit on their own, so this path must be
    // refused without regard to the directory shown.
    const std::string long_absolute = "/" + std::string(DIR_PATH_SIZE, 'a');
    struct Row {
        const char* what;
        std::string dir;
        bool sent;
    } rows[] = {
        {"a name that fits", std::string(10, 'n'), true},
        {"a name past the bound", std::string(12, 'n'), false},
        {"a typed absolute path past the bound", long_absolute, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        control_store_init();
        DirList* shown = prepare_dir_slot(-1, 1);
        std::snprintf(shown->path, sizeof shown->path, "%s", deep.c_str());
        // The shown path has 500 bytes. A slash and 10 more make 511, which just fits, while a
        // slash and 12 make 513, which does not.
        const std::string target = deep + "/" + r.dir;
        // A refused change gets an empty script, so the server has nothing to answer after its
        // greeting. Any CWD in the transcript means the length was checked too late.
        ASSERT_TRUE(connect(r.sent ? "expect CWD " + r.dir + "\nsend 250 ok\nexpect PWD\nsend 257 \"" + target +
                                         "\"\nexpect PASV\npasv\nexpect NLST -lLa\nsend 150 go\ndata " + kTwoFiles +
                                         "\nsend 226 done\n"
                                   : "",
                            true));
        ChangeRemoteDir(panel_session(), r.dir.c_str());
        std::string all = finish();
        EXPECT_EQ(all.find("! "), std::string::npos) << all;
        EXPECT_EQ(all.find("C CWD") != std::string::npos, r.sent) << all;
        ASSERT_NE(current_remote_list(), nullptr);
        // After a refusal the panel must still show the directory it had, since the server has not
        // moved either.
        EXPECT_STREQ(current_remote_list()->path, r.sent ? target.c_str() : deep.c_str());
        std::string comments = control_window_text();
        EXPECT_EQ(comments.find("[-]Sökvägen till "_cp) != std::string::npos, !r.sent) << comments;
        TearDown();
        SetUp();
    }
}

TEST_F(DirTable, CachedAndRefreshed)
{
    FtpSession& s = panel_session();
    std::string script = listing("257 \"/pub\"", "NLST -lLa", kTwoFiles) +
                         "expect PWD\nsend 257 \"/pub\"\n" +  // cached: nothing more
                         listing("257 \"/pub\"", "NLST -lLa",
                                 "-rw-r--r-- 1 u g 30 Jan 1 2000 gamma.txt\\r\\n");
    ASSERT_TRUE(connect(script, true));
    ASSERT_EQ(build_remote_filelist(s, READ_REFRESH), 0);
    // The cursor and first row are moved away from 0 so that the two ways of reading can be told
    // apart: the cached one must keep them, and the refresh must reset the cursor.
    current_remote_list()->cursor = 1;
    current_remote_list()->first_row = 1;
    ASSERT_EQ(build_remote_filelist(s, READ_CACHED), 0);
    EXPECT_EQ(current_remote_list()->cursor, 1);
    EXPECT_EQ(current_remote_list()->first_row, 1);
    EXPECT_EQ(names(current_remote_list()), "alpha.txt;beta.txt;");
    ASSERT_EQ(build_remote_filelist(s, READ_REFRESH), 0);
    // The refresh refills the slot that already holds /pub, so the count stays at 1 instead of
    // gaining a second entry for the same path.
    EXPECT_EQ(dir_count, 1);
    EXPECT_EQ(current_remote_list()->cursor, 0);
    EXPECT_EQ(names(current_remote_list()), "gamma.txt;");
    finish();
    // A cached read still sends PWD, because the path is needed to find the stored listing. The
    // lone fourth command is that read.
    std::vector<std::string> want = {"PWD", "PASV", "NLST -lLa", "PWD", "PWD", "PASV", "NLST -lLa"};
    EXPECT_EQ(fakeftp_commands(&fake), want);
}

TEST_F(DirTable, ListingCommandAndType)
{
    FtpSession& s = panel_session();
    // Builds one line in fixed columns: the size digit at column 17 and the name from column 53,
    // with blanks elsewhere.
    std::string ibm(53, ' ');
    ibm.replace(17, 1, "5");
    ibm += "OS2.TXT";
    // The listing flags are used only for a UNIX system with use_flags set. Windows NT and OS/2
    // get a plain LIST even with the setting on.
    struct Row {
        const char* name;
        int system;
        int use_flags;
        int server_type;
        const char* pre;        // commands before PASV
        const char* command;
        std::string data;
        const char* listed;
    } rows[] = {
        {"unix with flags", SYS_UNIX, 1, TYPE_BINARY, "", "NLST -lLa", kTwoFiles, "alpha.txt;beta.txt;"},
        {"unix without flags", SYS_UNIX, 0, TYPE_BINARY, "", "LIST", kTwoFiles, "alpha.txt;beta.txt;"},
        {"windows nt", SYS_WINNT, 1, TYPE_BINARY, "", "LIST", kTwoFiles, "alpha.txt;beta.txt;"},
        {"ibm os/2", SYS_OS2, 1, TYPE_BINARY, "", "LIST", ibm + "\\r\\n", "OS2.TXT;"},
        {"after an ascii transfer", SYS_UNIX, 1, TYPE_ASCII, "expect TYPE I\nsend 200 ok\n", "NLST -lLa", kTwoFiles,
         "alpha.txt;beta.txt;"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        settings.use_flags = r.use_flags;
        std::string script = std::string("expect PWD\nsend 257 \"/x\"\n") + r.pre +
                             "expect PASV\npasv\nexpect " + r.command + "\nsend 150 go\ndata " + r.data +
                             "\nsend 226 done\n";
        ASSERT_TRUE(connect(script, true, r.system));
        s.ServerType = r.server_type;
        s.WantedType = r.server_type;
        EXPECT_EQ(build_remote_filelist(s, READ_REFRESH), 0);
        EXPECT_EQ(names(current_remote_list()), r.listed);
        // The listing changes only what the server is set to. The wanted type stays as it was, so
        // the user's ASCII choice survives a listing read in binary.
        EXPECT_EQ(s.ServerType, (int)TYPE_BINARY);
        EXPECT_EQ(s.WantedType, r.server_type);
        std::string all = finish();
        EXPECT_EQ(all.find("! "), std::string::npos) << all;
        TearDown();
        SetUp();
    }
}

TEST_F(DirTable, RefusedFlagsFallBackToList)
{
    FtpSession& s = panel_session();
    settings.use_flags = 1;
    // After the refusal a new PASV must come before LIST, since each attempt needs its own data
    // connection. Compare FailuresEndWithoutHanging, where 450 and 425 in the same place end the
    // session instead of leading to a second try.
    std::string script = "expect PWD\nsend 257 \"/\"\nexpect PASV\npasv\nexpect NLST -lLa\n"
                         "send 550 No such file or directory.\n" +
                         std::string("expect PASV\npasv\nexpect LIST\nsend 150 go\ndata ") + kTwoFiles +
                         "\nsend 226 done\n";
    ASSERT_TRUE(connect(script, true));
    EXPECT_EQ(build_remote_filelist(s, READ_REFRESH), 0);
    EXPECT_EQ(names(current_remote_list()), "alpha.txt;beta.txt;");
    // The flags are switched off in the settings, so later listings in the session go straight to
    // LIST and do not repeat the refused command.
    EXPECT_EQ(settings.use_flags, 0);
    EXPECT_NE(control_window_text().find("[-]"), std::string::npos);
    EXPECT_TRUE(s.Connected);
}

TEST_F(DirTable, FailuresEndWithoutHanging)
{
    // The outcome depends on the control connection. If it is lost in mid-listing the result is 7
    // and nothing is stored. If it survives and reports 426, the complete lines are kept and the
    // half line is left out, so only alpha.txt is listed.
    struct Row {
        const char* name;
        bool pasv;
        int system;
        std::string script;     // after the PWD exchange
        int result;
        const char* listed;     // nullptr: table unchanged (empty)
        int boxes;              // message boxes to answer
    } rows[] = {
        {"server drops everything mid-listing", true, SYS_UNIX,
         "expect PASV\npasv\nexpect NLST -lLa\nsend 150 go\n"
         "data -rw-r--r-- 1 u g 10 Jan 1 2000 alpha.txt\\r\\n-rw-r--r-- 1 u g 2\ndrop\n",
         7, nullptr, 0},
        {"active: server drops everything mid-listing", false, SYS_UNIX,
         "expect-prefix PORT\nsend 200 ok\nexpect NLST -lLa\nsend 150 go\nport\n"
         "data -rw-r--r-- 1 u g 10 Jan 1 2000 alpha.txt\\r\\n-rw-r--r-- 1 u g 2\ndrop\n",
         7, nullptr, 0},
        {"server drops after 150, before any data connection", true, SYS_UNIX,
         "expect PASV\npasv\nexpect NLST -lLa\nsend 150 go\ndrop\n", 7, nullptr, 0},
        {"active: server drops after 150, never connects", false, SYS_UNIX,
         "expect-prefix PORT\nsend 200 ok\nexpect NLST -lLa\nsend 150 go\ndrop\n", 7, nullptr, 0},
        {"data cut, control says 426", true, SYS_UNIX,
         "expect PASV\npasv\nexpect NLST -lLa\nsend 150 go\n"
         "data -rw-r--r-- 1 u g 10 Jan 1 2000 alpha.txt\\r\\n-rw-r--r-- 1 u g 2\nsend 426 broken\n",
         0, "alpha.txt;", 0},
        {"listing refused", true, SYS_UNIX,
         "expect PASV\npasv\nexpect NLST -lLa\nsend 450 busy\nexpect QUIT\nsend 221 bye\n", 7, nullptr, 0},
        {"active: listing refused", false, SYS_UNIX,
         "expect-prefix PORT\nsend 200 ok\nexpect NLST -lLa\nsend 425 no data\nexpect QUIT\nsend 221 bye\n", 7,
         nullptr, 0},
        {"active: connection lost at PORT", false, SYS_UNIX, "expect-prefix PORT\ndrop\n", 7, nullptr, 0},
        // An unknown system is named once, then listed by its looks.
        {"active: unknown system", false, SYS_UNKNOWN,
         "expect-prefix PORT\nsend 200 ok\nexpect LIST\nsend 150 go\nport\n"
         "data -rw-r--r-- 1 u g 10 Jan 1 2000 alpha.txt\\r\\n\nsend 226 done\n",
         0, "alpha.txt;", 1},
        {"PASV refused", true, SYS_UNIX, "expect PASV\nsend 500 no\nexpect EPSV\nsend 500 no\nexpect QUIT\nsend 221 bye\n",
         7, nullptr, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        settings.use_flags = 1;
        ASSERT_TRUE(connect("expect PWD\nsend 257 \"/pub\"\n" + r.script, r.pasv, r.system));
        // The Enter keys are queued before the call, because a message box inside it would
        // otherwise wait for input that nobody gives.
        for (int i = 0; i < r.boxes; i++)
            kbd_script_key(13);
        // A hang ends the test program before the fake server's own 10 s
        // time-out could end the wait for it.
        alarm(8);
        EXPECT_EQ(build_remote_filelist(panel_session(), READ_REFRESH), r.result);
        // The alarm must be cancelled before the clean-up and the next row, or it would end the
        // test program during a slower but correct step.
        alarm(0);
        if (r.listed) {
            EXPECT_EQ(names(current_remote_list()), r.listed);
        } else {
            // A failed read must not leave an empty or half-filled slot behind, since a later
            // cached visit would take it for the directory's contents.
            EXPECT_EQ(dir_count, 0);
        }
        std::string all = finish();
        EXPECT_EQ(all.find("! "), std::string::npos) << all;
        TearDown();
        SetUp();
    }
}

TEST_F(DirTable, LargeListingGrowsOrIsCutWithComment)
{
    char tmpl[] = "/tmp/qarv-dirlist-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string file = std::string(tmpl) + "/listing";
    {
        std::ofstream out(file, std::ios::binary);
        // Each line has 72 bytes, so the file has 360,000. A limit of 100,000 then has room for
        // about 1,388 lines, which is why the cut row expects between 1,000 and 5,000 entries.
        for (int i = 0; i < 5000; i++) {
            char line[128];
            std::snprintf(line, sizeof line, "-rw-r--r--    1 0        0            %5d Jan 01  2000 file%05d.dat\r\n",
                          i, i);
            out << line;
        }
    }
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // Guards the test's own premise: with a file of 256 KB or less the first row would pass
    // without the buffer ever growing.
    ASSERT_GT(st.st_size, 262144);
    struct Row {
        const char* name;
        int64_t limit;
        bool all;
    } rows[] = {{"grows past 256 KB", 0, true}, {"cut at the limit", 100000, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        set_listing_limit(r.limit);
        std::string script = "expect PWD\nsend 257 \"/big\"\nexpect PASV\npasv\nexpect NLST -lLa\nsend 150 go\n"
                             "data-file " + file + "\nsend 226 done\n";
        ASSERT_TRUE(connect(script, true));
        ASSERT_EQ(build_remote_filelist(panel_session(), READ_REFRESH), 0);
        DirList* l = current_remote_list();
        ASSERT_NE(l, nullptr);
        bool commented = control_window_text().find("[-]Kataloglistningen"_cp) != std::string::npos;
        if (r.all) {
            EXPECT_EQ(l->count, 5000);
            EXPECT_FALSE(commented);
        } else {
            EXPECT_GT(l->count, 1000);
            EXPECT_LT(l->count, 5000);
            EXPECT_TRUE(commented);
        }
        // The names are numbered in file order, so this finds a line lost or damaged where the
        // buffer grew, and in the cut row a last entry with a shortened name.
        for (int i = 0; i < l->count; i++) {
            char want[32];
            std::snprintf(want, sizeof want, "file%05d.dat", i);
            ASSERT_STREQ(l->entries[i].name, want);
        }
        TearDown();
        SetUp();
    }
    std::remove(file.c_str());
    rmdir(tmpl);
}

TEST_F(DirTable, FiveThousandEntriesFromRealServers)
{
    FtpSession& s = panel_session();
    struct Row {
        const char* kind;
        bool pasv;
    } rows[] = {{"vsftpd", false}, {"vsftpd", true}, {"pyftpdlib", false}, {"pyftpdlib", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.kind) + (r.pasv ? " passive" : " active"));
        TestServer srv;
        // A server that does not start is recorded as a failure, and the loop goes on so that the
        // other kinds are still tested.
        if (!start_test_server(r.kind, &srv)) {
            ADD_FAILURE() << srv.error;
            continue;
        }
        for (int i = 0; i < 5000; i++) {
            char name[64];
            std::snprintf(name, sizeof name, "%s/entry%04d.txt", srv.pub.c_str(), i);
            int fd = open(name, O_CREAT | O_WRONLY, 0644);
            ASSERT_GE(fd, 0);
            close(fd);
        }
        // The passive setting has to be in place before Login, which passes it on to the session's
        // PasvMode as checked below.
        settings.use_flags = 1;
        settings.use_pasv_mode = r.pasv ? 1 : 0;
        std::snprintf(s.SessionHost, sizeof s.SessionHost, "127.0.0.1");
        std::snprintf(s.SessionUser, sizeof s.SessionUser, "anonymous");
        std::snprintf(s.SessionPassword, sizeof s.SessionPassword, "test@example.org");
        s.SessionStartDir[0] = 0;
        // Login returns 2 when the session is ready for use. The start directory was cleared
        // above, so the listing is that of the directory the server chose.
        ASSERT_EQ(Login(s, srv.port), 2);
        EXPECT_EQ(s.PasvMode, r.pasv ? 1 : 0);
        ASSERT_EQ(build_remote_filelist(s, READ_REFRESH), 0);
        DirList* l = current_remote_list();
        ASSERT_NE(l, nullptr);
        EXPECT_STREQ(l->path, "/");
        std::set<std::string> seen;
        // The entry count alone could hide a name read twice in place of a missing one. A set of
        // 5,000 different names rules that out without relying on the server's order.
        for (int i = 0; i < l->count; i++)
            seen.insert(l->entries[i].name);
        EXPECT_EQ(l->count, 5000);
        EXPECT_EQ(seen.size(), 5000u);
        EXPECT_TRUE(seen.count("entry0000.txt") && seen.count("entry4999.txt"));
        // The session is logged off while the server still runs, so that the exchange has someone
        // to answer it. Only then are the server and its files removed.
        Logoff(s);
        stop_test_server(&srv);
        remove_test_server_dir(&srv);
        TearDown();
        SetUp();
    }
}

TEST_F(DirTable, NamedUserSeesOwnArea)
{
    FtpSession& s = panel_session();
    for (const char* kind : {"vsftpd", "pyftpdlib"}) {
        SCOPED_TRACE(kind);
        TestServer srv;
        if (!start_test_server(kind, &srv)) {
            ADD_FAILURE() << srv.error;
            continue;
        }
        // The temporary stream is destroyed at the end of the statement, which closes the file, so
        // its contents are complete before the server lists it.
        std::ofstream(srv.rw + "/mine.txt") << "mine\n";
        settings.use_flags = 0;
        settings.use_pasv_mode = 1;
        std::snprintf(s.SessionHost, sizeof s.SessionHost, "127.0.0.1");
        std::snprintf(s.SessionUser, sizeof s.SessionUser, "%s", srv.user.c_str());
        std::snprintf(s.SessionPassword, sizeof s.SessionPassword, "%s", srv.password.c_str());
        s.SessionStartDir[0] = 0;
        ASSERT_EQ(Login(s, srv.port), 2);
        ASSERT_EQ(build_remote_filelist(s, READ_REFRESH), 0);
        // vsftpd shows the real path of the area, pyftpdlib its own root.
        EXPECT_STREQ(current_remote_list()->path, std::string(kind) == "vsftpd" ? srv.rw.c_str() : "/");
        // The single name shows that the user sees the writable area and not the public directory
        // the anonymous test uses.
        EXPECT_EQ(names(current_remote_list()), "mine.txt;");
        Logoff(s);
        stop_test_server(&srv);
        remove_test_server_dir(&srv);
        TearDown();
        SetUp();
    }
}

TEST_F(DirTable, NulInListingHidesNothing)
{
    // The listing comes with its length: a NUL is a byte of its line, the
    // line is kept with it, and an entry whose name holds one is left out.
    std::string data = "-rw-r--r-- 1 u\\x00x g 10 Jan 1 2000 alpha.txt\\r\\n"
                       "-rw-r--r-- 1 u g 20 Jan 1 2000 be\\x00ta.txt\\r\\n"
                       "-rw-r--r-- 1 u g 30 Jan 1 2000 gamma.txt\\r\\n";
    ASSERT_TRUE(connect(listing("257 \"/pub\"", "NLST -lLa", data), true));
    ASSERT_EQ(build_remote_filelist(panel_session(), READ_REFRESH), 0);
    EXPECT_EQ(names(current_remote_list()), "alpha.txt;gamma.txt;");
    const FileEntry& e = current_remote_list()->entries[0];
    // The text is compared by length, because a C string would end at the NUL and hide everything
    // after it. The subtraction leaves out the literal's own terminator, and the line end is not
    // part of the stored line.
    const char line[] = "-rw-r--r-- 1 u\0x g 10 Jan 1 2000 alpha.txt";
    EXPECT_EQ(std::string(e.line, e.line_len), std::string(line, sizeof line - 1));
    finish();
}

// A stored listing is used again only for the same back end, user, host
// and port: the same path elsewhere is another directory.
TEST_F(DirTable, AStoredListingBelongsToItsServerAndUser)
{
    FtpSession& s = panel_session();
    // The last two rows would both read anna@x@h if user and host were joined with an @, so the
    // parts have to be compared one by one.
    struct Row {
        const char* what;
        const char* user;
        const char* host;
        int port;
        bool read_again;
        int slot;  // the table slot shown afterwards
    } rows[] = {
        {"first read", "anna", "127.0.0.1", 21, true, 0},
        {"another user", "bo", "127.0.0.1", 21, true, 1},
        {"the first user again", "anna", "127.0.0.1", 21, false, 0},
        {"another host name", "anna", "localhost", 21, true, 2},
        {"another port", "anna", "127.0.0.1", 2121, true, 3},
        {"an @ in the user", "anna@x", "h", 21, true, 4},
        {"the same text split elsewhere", "anna", "x@h", 21, true, 5},
    };
    std::string script;
    std::vector<std::string> want;
    // All rows share one connection, so the script and the expected commands are built in a first
    // pass before connecting. A cached row adds only a PWD.
    for (const Row& r : rows) {
        if (r.read_again) {
            script += listing("257 \"/pub\"", "NLST -lLa", kTwoFiles);
            want.insert(want.end(), {"PWD", "PASV", "NLST -lLa"});
        } else {
            script += "expect PWD\nsend 257 \"/pub\"\n";
            want.push_back("PWD");
        }
    }
    ASSERT_TRUE(connect(script, true));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Only the session's description changes here; the socket still leads to the same fake
        // server. The stored user, host and port are thus the only thing that can tell the equal
        // paths apart.
        std::snprintf(s.SessionUser, sizeof s.SessionUser, "%s", r.user);
        std::snprintf(s.SessionHost, sizeof s.SessionHost, "%s", r.host);
        s.SessionPort = r.port;
        ASSERT_EQ(build_remote_filelist(s, READ_CACHED), 0);
        EXPECT_EQ(current_dir, r.slot);
        EXPECT_STREQ(current_remote_list()->path, "/pub");
        EXPECT_EQ(names(current_remote_list()), "alpha.txt;beta.txt;");
    }
    // Seven visits give six slots, because the third row finds the first listing again.
    EXPECT_EQ(dir_count, 6);
    finish();
    EXPECT_EQ(fakeftp_commands(&fake), want);
}

TEST_F(DirTable, CacheStaysUnderItsBound)
{
    FtpSession& s = panel_session();
    const std::string text = short_lines(1000);
    read_dir(text, "/probe");
    // The size of one listing is measured and not assumed, so the bound of two and a half listings
    // keeps its meaning when the layout of the records changes.
    const std::size_t one = dir_list_memory(current_remote_list());
    clear_dir_table();
    set_dir_cache_limit(one * 5 / 2);  // room for two listings, not three

    read_dir(text, "/a");
    read_dir(text, "/b");
    show_dir_slot(0);  // /a is shown again: /b is now the least recently shown
    read_dir(text, "/c");
    // The order of dropping follows when a listing was last shown, not when it was read. /b was
    // read after /a but goes first. Its slot stays empty and /c takes the next one.
    EXPECT_EQ(slots(), "/a;-;/c;");
    EXPECT_LE(dir_cache_memory(), dir_cache_limit());
    read_dir(text, "/d");
    EXPECT_EQ(slots(), "-;-;/c;/d;") << "/a was shown before /c was";
    EXPECT_LE(dir_cache_memory(), dir_cache_limit());

    // Re-reading the shown directory keeps its slot and drops what it must.
    show_dir_slot(2);
    // The doubled text makes /c about as large as two listings. Together with /d that is three
    // against a bound of two and a half, so /d has to go.
    parse_text(text + text, 2, "/c");
    EXPECT_EQ(slots(), "-;-;/c;-;");
    EXPECT_EQ(current_remote_list()->count, 2000) << "the shown listing is never dropped, even over the bound";

    // A dropped directory is read again when visited; a kept one is not.
    ASSERT_TRUE(connect(listing("257 \"/b\"", "NLST -lLa", kTwoFiles) + "expect PWD\nsend 257 \"/b\"\n", true));
    // The first visit to /b needs a full listing because it was dropped. The second finds it
    // stored and sends only PWD, as the script and the command list require.
    ASSERT_EQ(build_remote_filelist(s, READ_CACHED), 0);
    EXPECT_EQ(names(current_remote_list()), "alpha.txt;beta.txt;");
    ASSERT_EQ(build_remote_filelist(s, READ_CACHED), 0);
    finish();
    std::vector<std::string> want = {"PWD", "PASV", "NLST -lLa", "PWD"};
    EXPECT_EQ(fakeftp_commands(&fake), want);
}

// A listing of 25-byte lines takes memory close to its size while it is
// read and while it is kept (a fixed 256-byte line and 64-byte name took
// about 370 bytes for each such entry).
TEST(ListingMemory, FollowsTheLines)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the resident size counts the thread sanitizer's shadow of every heap byte";
#endif
    int status = 0;
    std::string got = in_child(
        [] {
            const int lines = 400000;
            std::string text = short_lines(lines);
            std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
            std::size_t before, peak_before, after, peak;
            resident(&before, &peak_before);
            parse_text(text, -1, "/big");
            resident(&after, &peak);
            DirList* l = current_remote_list();
            // This text still ends the child with status 0, as any non-empty report does. The
            // failure appears when the parent cannot read two numbers from it.
            if (!l || l->count != lines)
                return std::string("entries missing");
            char out[128];
            // If the peak could not be reset it may already be above the current size. Starting
            // from the larger of the two counts only what the parser itself added.
            std::size_t base = peak_before > before ? peak_before : before;
            // Both differences are unsigned, so they are taken only when positive; a size that
            // shrank counts as 0 instead of a huge number. Dividing by the number of lines gives
            // bytes per entry.
            std::snprintf(out, sizeof out, "%zu %zu", (after > before ? after - before : 0) / lines,
                          (peak > base ? peak - base : 0) / lines);
            return std::string(out);
        },
        &status);
    ASSERT_EQ(status, 0) << got;
    std::size_t kept = 0, peak = 0;
    ASSERT_EQ(std::sscanf(got.c_str(), "%zu %zu", &kept, &peak), 2) << got;
    // For 400,000 lines a limit of 128 bytes each comes to about 51 MB, for 10 MB of text.
    EXPECT_LE(kept, 128u) << "bytes kept per 25-byte line";
    EXPECT_LE(peak, 128u) << "bytes at the peak per 25-byte line";
}

// Under a memory limit, visiting one large directory after another never
// ends the program: the cache drops the older ones.
TEST(ListingMemory, DirectoriesFitUnderAMemoryLimit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address space limit does not mix with the sanitizer's shadow memory";
#endif
    int status = 0;
    std::string got = in_child(
        [] {
            const int lines = 400000;  // 10 MB of listing
            std::string text = short_lines(lines);
            // The bound is far below what six such directories would take together, so the loop
            // depends on older listings being dropped as new ones arrive.
            set_dir_cache_limit(48u << 20);
            std::ifstream in("/proc/self/statm");
            std::size_t pages = 0;
            in >> pages;
            rlimit lim{};
            // The first number in statm is the process's present address space in pages. The limit
            // is set 160 MB above it, so the room for the listings is the same however large the
            // test program is.
            lim.rlim_cur = lim.rlim_max = pages * (std::size_t)sysconf(_SC_PAGESIZE) + (160u << 20);
            if (setrlimit(RLIMIT_AS, &lim) != 0)
                return std::string("no limit");
            for (int d = 0; d < 6; d++) {
                char path[16];
                std::snprintf(path, sizeof path, "/d%d", d);
                read_dir(text, path);
                // Each new listing must be complete while the cache stays within its bound. Either
                // one alone could be had by giving up the other.
                if (current_remote_list()->count != lines || dir_cache_memory() > dir_cache_limit())
                    return std::string("listing lost");
            }
            return std::string("ok");
        },
        &status);
    EXPECT_EQ(status, 0) << got;
    // The text has to be checked besides the status, since the two failure messages also leave the
    // child with status 0.
    EXPECT_EQ(got, "ok");
}

// A flags field that fills its whole size has no terminator in the record:
// only its own bytes go into the command (the next field is use_flags).
TEST_F(DirTable, FullFlagsFieldStaysWithinItsBytes)
{
    // memcpy copies just as many bytes as the field has, so the literal's terminator is left out.
    // Reading on past the field would pick up the 1 stored in use_flags next, and the command
    // would no longer match the script.
    std::memcpy(settings.listing_flags, "-lLaaaaaaaaaaaaa", sizeof settings.listing_flags);
    settings.use_flags = 1;
    ASSERT_TRUE(connect("expect PWD\nsend 257 \"/x\"\nexpect PASV\npasv\nexpect NLST -lLaaaaaaaaaaaaa\n"
                        "send 150 go\ndata " + std::string(kTwoFiles) + "\nsend 226 done\n",
                        true));
    EXPECT_EQ(build_remote_filelist(panel_session(), READ_REFRESH), 0);
    EXPECT_EQ(names(current_remote_list()), "alpha.txt;beta.txt;");
    std::string all = finish();
    EXPECT_EQ(all.find("! "), std::string::npos) << all;
}
