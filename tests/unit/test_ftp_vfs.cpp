// The FTP back end of the protocol boundary against the scripted server:
// each operation's dialogue and result (refused with the server's words,
// lost, names with line breaks sent nowhere), downloads from an offset with
// REST accepted and refused, S after the last byte, the view in memory,
// uploads from an offset (REST, or APPE when it is refused), the login
// kinds, folders, stat from the shown listing, the exact size and time
// (SIZE, MDTM) where the server has them, and a range of a file read and
// the rest aborted.
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "client/base/screen_state.h"
#include "client/fileops/transfer_stats.h"
#include "client/ftp/data.h"
#include "client/ftp/ftp_vfs.h"
#include "client/ftp/session.h"
#include "client/vfs/typed_name.h"
#include "platform/clock.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "tests/unit/support/copy_calls.h"
#include "tests/unit/support/fakeftp_util.h"
#include "tests/unit/support/file_util.h"
#include "tests/unit/support/remote_entry.h"
#include "tests/unit/support/scripted_session.h"

namespace {

// The opening shared by the plain download dialogues: passive mode, RETR and the 150. A test
// appends the data and the closing reply. The name f is fixed in it, so a test that builds on it
// has to fetch f.
const char* const kPasvRetr = "expect PASV\npasv\nexpect RETR f\nsend 150 go\n";

// A logged-in passive UNIX session against the scripted server, in a fresh
// local folder, with the remote panel showing /pub.
class FtpBackEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        client_setup();
        char tmpl[] = "/tmp/qarv-ftpvfs-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The old folder is noted before the change, since TearDown goes back to it. From here on
        // the relative names in the tests, such as f and up, lie in the temporary folder.
        ASSERT_EQ(getcwd(old_cwd, sizeof old_cwd), old_cwd);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        clear_dir_table();
        // The tests that need entries write them straight into this list, up to three of them, and
        // set its count themselves.
        DirList* l = prepare_dir_slot(-1, 4);
        std::snprintf(l->path, sizeof l->path, "/pub");
        set_data_open_timeout(0);
        set_reply_timeouts(0, 0);
        // These counters are shared by the whole process, so a value left by another test would
        // otherwise show up here.
        transfer_stats().ResumedBytes = 0;
    }
    void TearDown() override
    {
        fakeftp_stop(&fake);
        drop_control();
        clear_dir_table();
        // The process leaves the temporary folder before that is removed. A failure is passed
        // over: dir is an absolute path, so remove_tree finds it from anywhere.
        if (chdir(old_cwd) != 0) {
        }
        remove_tree(dir);
    }

    // The script starts after the login: it holds only the dialogue the test itself causes, and
    // commands() returns no login commands either.
    bool connect(const std::string& script) { return log_in_scripted(&fake, script); }

    // The commands the server read, once the client has let go.
    std::vector<std::string> commands()
    {
        // The order matters: letting go of the connection lets the server come to its end, and
        // only then is its list of commands complete. A row that needs the connection, if only to
        // ask connected(), must do so before this call.
        drop_control();
        fakeftp_wait(&fake, 5000);
        return fakeftp_commands(&fake);
    }

    // Bound to the session that panel_session() returns, which the fixture does not own. A test
    // sets features or counters there and sees the effect through vfs, and what it changes can
    // outlive the test.
    FtpVfs vfs{panel_session()};
    FakeFtp fake;
    std::string dir;
    char old_cwd[4096];
};

// A local file opened as a download's sink opens it: at its start.
TransferBlock file_block(const char* name, const char* before)
{
    // The old content stays, since the file is opened without truncation or append. Bytes written
    // from offset 4 therefore follow "abcd", while bytes written from 0 replace it. The caller
    // closes the handle.
    write_file(name, before);
    TransferBlock b{};
    b.handler = file_sink;
    b.handle = open(name, O_RDWR);
    return b;
}

} // namespace

// Each operation is called through the Vfs interface on a connection of its own, and is judged by
// four things: the result, the error text, whether the connection still stands, and the exact
// commands sent.
TEST_F(FtpBackEnd, CommandsAndTheirResults)
{
    using Op = std::function<VfsResult(Vfs&)>;
    // An empty script together with an empty sent list means that the operation has to fail before
    // a single command goes out. The error is then the client's own text instead of the server's.
    struct Row {
        const char* what;
        Op op;
        std::string script;
        VfsResult result;
        const char* error;
        std::vector<std::string> sent;
        bool connected;
    };
    // A rename takes two commands, and both names have to be checked before the first: with a bad
    // new name, an RNFR already sent would leave the server waiting for an RNTO that never comes.
    // For a raw command a 331 counts as success, as a 2yz does, while a 500 is a refusal.
    const Row rows[] = {
        {"make_dir", [](Vfs& v) { return v.make_dir("new"); }, "expect MKD new\nsend 257 made\n", VfsResult::ok, "",
         {"MKD new"}, true},
        {"make_dir refused", [](Vfs& v) { return v.make_dir("new"); }, "expect MKD new\nsend 550 exists\n",
         VfsResult::refused, "550 exists", {"MKD new"}, true},
        {"remove_dir", [](Vfs& v) { return v.remove_dir("old"); }, "expect RMD old\nsend 250 gone\n", VfsResult::ok,
         "", {"RMD old"}, true},
        {"remove_file", [](Vfs& v) { return v.remove_file("f"); }, "expect DELE f\nsend 250 deleted\n",
         VfsResult::ok, "", {"DELE f"}, true},
        {"remove_file, the connection lost", [](Vfs& v) { return v.remove_file("f"); }, "expect DELE f\ndrop\n",
         VfsResult::lost, "", {"DELE f"}, false},
        {"rename", [](Vfs& v) { return v.rename("a", "b"); },
         "expect RNFR a\nsend 350 go on\nexpect RNTO b\nsend 250 renamed\n", VfsResult::ok, "", {"RNFR a", "RNTO b"},
         true},
        {"rename, RNFR refused: no RNTO", [](Vfs& v) { return v.rename("a", "b"); },
         "expect RNFR a\nsend 550 no such file\n", VfsResult::refused, "550 no such file", {"RNFR a"}, true},
        {"rename, RNTO refused", [](Vfs& v) { return v.rename("a", "b"); },
         "expect RNFR a\nsend 350 go on\nexpect RNTO b\nsend 553 not allowed\n", VfsResult::refused,
         "553 not allowed", {"RNFR a", "RNTO b"}, true},
        {"set_mode", [](Vfs& v) { return v.set_mode("f", 0644); }, "expect SITE CHMOD 644 f\nsend 200 done\n",
         VfsResult::ok, "", {"SITE CHMOD 644 f"}, true},
        {"raw_command answered 331", [](Vfs& v) { return v.raw_command("USER x"); }, "expect USER x\nsend 331 pw\n",
         VfsResult::ok, "", {"USER x"}, true},
        {"raw_command refused", [](Vfs& v) { return v.raw_command("SITE x"); }, "expect SITE x\nsend 500 what\n",
         VfsResult::refused, "500 what", {"SITE x"}, true},
        {"keep_alive", [](Vfs& v) { return v.keep_alive(); }, "expect NOOP\nsend 200 ok\n", VfsResult::ok, "",
         {"NOOP"}, true},
        {"a name with a line break", [](Vfs& v) { return v.remove_file("x\r\nDELE y"); }, "", VfsResult::refused,
         "DELE skickas inte: texten har en radbrytning eller är för lång"_cp, {}, true},
        {"a new name with a line break: not even RNFR", [](Vfs& v) { return v.rename("a", "b\nDELE y"); }, "",
         VfsResult::refused, "RNTO skickas inte: texten har en radbrytning eller är för lång"_cp, {}, true},
        {"a folder with a line break", [](Vfs& v) { return v.change_dir("x\r\nDELE y"); }, "", VfsResult::refused,
         "CWD skickas inte: texten har en radbrytning eller är för lång"_cp, {}, true},
        {"a download's name with a line break: not even PASV",
         [](Vfs& v) {
             // The sink has no handler and no handle, which is enough here because the name is
             // refused before any byte could reach it.
             TransferBlock sink{};
             FileEntry e = remote_file("x\r\nDELE y", 1);
             return v.get(&e, 0, &sink, nullptr);
         },
         "", VfsResult::refused, "Filnamnet 'x\r\nDELE y' kan inte skickas till värddatorn"_cp, {}, true},
        {"an upload's name with a line break",
         [](Vfs& v) {
             // An empty source will do for the same reason: the name is turned down before
             // anything is read.
             TransferBlock source{};
             return v.put("x\nDELE y", 3, &source);
         },
         "", VfsResult::refused, "Filnamnet 'x\nDELE y' kan inte skickas till värddatorn"_cp, {}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh login for each row, since commands() ends the connection of the row before.
        ASSERT_TRUE(connect(r.script));
        // The key is queued before the operation runs, because the box opens inside the operation.
        if (!r.connected)
            kbd_script_key(13);  // the box that says the connection is broken
        EXPECT_EQ(r.op(vfs), r.result);
        // A row that succeeds expects an empty text even straight after a refused one, so "550
        // exists" from one make_dir must not be left for the remove_dir that follows.
        EXPECT_STREQ(vfs.last_error(), r.error);
        EXPECT_EQ(vfs.connected(), r.connected);
        EXPECT_EQ(commands(), r.sent);
    }
    // The refused upload name is also told in the control window, not only through last_error().
    EXPECT_NE(control_window_text().find("[-]Filnamnet 'x\nDELE y' kan inte skickas"_cp), std::string::npos);
}

// The offset is only a wish: the server decides by its reply to REST where the download really
// starts, and the outcome, the local file and the resumed count must all agree on that start.
TEST_F(FtpBackEnd, GetFromAnOffsetFollowsTheServer)
{
    // The offset is what the caller asks for, start is what was used. They differ when REST is
    // refused: 4 asked, 0 used. Complete and partial are both false when RETR was refused, since
    // no data came at all.
    struct Row {
        const char* what;
        const char* before;   // the local file the sink writes
        uint64_t offset;
        uint64_t size;        // the listed size
        std::string script;
        VfsResult result;
        const char* content;  // the local file afterwards
        uint64_t start;       // out.offset
        bool complete, partial;
        const char* error;
    };
    // With REST accepted, the 4 bytes in the file and the 6 that come make the listed 10. With
    // REST refused, ten bytes are written from 0 over "abcd". A 226 alone is not enough for
    // success: 5 bytes against a listed 10 are refused with the client's own message, and the file
    // counts as partial.
    const Row rows[] = {
        {"whole file", "", 0, 5, std::string(kPasvRetr) + "data hello\nsend 226 done\n", VfsResult::ok, "hello", 0,
         true, false, ""},
        {"REST accepted", "abcd", 4, 10,
         "expect PASV\npasv\nexpect REST 4\nsend 350 ok\nexpect RETR f\nsend 150 go\ndata efghij\nsend 226 done\n",
         VfsResult::ok, "abcdefghij", 4, true, false, ""},
        {"REST refused: from the start", "abcd", 4, 10,
         "expect PASV\npasv\nexpect REST 4\nsend 502 no\nexpect RETR f\nsend 150 go\ndata 0123456789\n"
         "send 226 done\n",
         VfsResult::ok, "0123456789", 0, true, false, ""},
        {"RETR refused", "", 0, 5, "expect PASV\npasv\nexpect RETR f\nsend 550 no such file\n", VfsResult::refused,
         "", 0, false, false, "550 no such file"},
        {"426 after the data", "", 0, 5, std::string(kPasvRetr) + "data hel\nsend 426 broken\n", VfsResult::refused,
         "hel", 0, false, true, "426 broken"},
        {"less than listed, said to be done", "", 0, 10, std::string(kPasvRetr) + "data hello\nsend 226 done\n",
         VfsResult::refused, "hello", 0, false, true,
         "Den lokala filen f blev 5 bytes, värddatorns fil har 10 bytes"_cp},
        {"the connection lost", "", 0, 5, std::string(kPasvRetr) + "data-drop 3\n", VfsResult::lost, "xxx", 0, false,
         true, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(connect(r.script));
        transfer_stats().ResumedBytes = 0;
        // Set to the other screen first, so that the check for SCREEN_TRANSFER below shows that
        // get() itself made the switch, even in the row where RETR is refused.
        ScreenMode = SCREEN_CONTROL;
        TransferBlock sink = file_block("f", r.before);
        FileEntry e = remote_file("f", r.size);
        GetOutcome out;
        EXPECT_EQ(vfs.get(&e, r.offset, &sink, &out), r.result);
        // get() leaves the handle open; closing it is the caller's part.
        close(sink.handle);
        EXPECT_EQ(read_file("f"), r.content);
        EXPECT_EQ(out.offset, r.start);
        EXPECT_EQ(out.complete, r.complete);
        // Partial is derived, not stored: data ran, yet the file is not complete.
        EXPECT_EQ(out.data_ran && !out.complete, r.partial);
        EXPECT_STREQ(vfs.last_error(), r.error);
        // The count follows the start that was used, not the one asked for, so a refused REST must
        // leave it at 0.
        EXPECT_EQ(transfer_stats().ResumedBytes.load(), r.start) << "the status screen counts the resumed bytes";
        EXPECT_EQ(ScreenMode, SCREEN_TRANSFER);
        EXPECT_EQ(sink.text_mode, 0);
        // Called for its effect here: the connection is let go and the server has finished before
        // the next row starts another.
        commands();
    }
    EXPECT_NE(control_window_text().find("[-]Värddatorn vägrar skicka f"_cp), std::string::npos);
    EXPECT_NE(control_window_text().find("[-]Överföringen av f misslyckades"_cp), std::string::npos);
}

// want_text() only notes the wish. TYPE A goes out with the next download, so text_in_use() is
// false before the get() and true after it.
TEST_F(FtpBackEnd, TextIsFetchedWithTheWantedType)
{
    ASSERT_TRUE(connect("expect TYPE A\nsend 200 ok\n" + std::string(kPasvRetr) + "data a\\r\\nb\\r\\n\n"
                        "send 226 done\n"));
    vfs.want_text(true);
    EXPECT_TRUE(vfs.text_wanted());
    EXPECT_FALSE(vfs.text_in_use());
    TransferBlock sink = file_block("f", "");
    // The listed size counts the bytes on the wire: "a\r\nb\r\n" is 6, while the local file ends
    // up with 4. The shorter local text must not be taken for a download cut short.
    FileEntry e = remote_file("f", 6);
    EXPECT_EQ(vfs.get(&e, 0, &sink, nullptr), VfsResult::ok);
    close(sink.handle);
    EXPECT_TRUE(vfs.text_in_use());
    EXPECT_EQ(sink.text_mode, 1);
    EXPECT_EQ(read_file("f"), "a\nb\n");
    commands();
    // The wish is kept in the shared session, so it is taken back before other tests use that.
    vfs.want_text(false);
}

// S once every byte has come, with the server's 2yz after it, leaves a
// whole file; S before the last byte, with the same replies, does not.
TEST_F(FtpBackEnd, SkipAfterTheLastByteKeepsTheFileWhole)
{
    // Both rows get the same replies after the ABOR; only the number of bytes that came before S
    // differs, and that alone must decide the result.
    struct Row {
        const char* what;
        int sent;  // bytes of the 5 the server sends before S
        VfsResult result;
        bool complete;
    };
    for (const Row& r : {Row{"every byte there", 5, VfsResult::ok, true},
                         Row{"two bytes missing", 3, VfsResult::aborted, false}}) {
        SCOPED_TRACE(r.what);
        // Below, a text is checked to be absent from the control window, so what earlier rows or
        // tests wrote there must not be in the way.
        control_store_init();
        // The server holds back its final replies until it has read ABOR, so the transfer cannot
        // end by itself before S is pressed.
        ASSERT_TRUE(connect(std::string(kPasvRetr) + "data-send " + std::to_string(r.sent) +
                            "\nexpect ABOR\ndata \nsend 226 done\nsend 225 abor ok\n"));
        std::atomic<bool> done{false};
        // get() blocks this thread, so a second one presses S. It looks at BytesMoved every 10 ms
        // until the row's count is reached, and gives up after 500 tries, about 5 seconds, so that
        // a failing test does not hang here.
        std::thread typist([&] {
            for (int i = 0; i < 500 && !done; i++) {
                if (panel_session().BytesMoved.load() >= (uint64_t)r.sent) {
                    kbd_script_key('s');
                    return;
                }
                usleep(10000);
            }
        });
        TransferBlock sink = file_block("f", "");
        FileEntry e = remote_file("f", 5);
        GetOutcome out;
        EXPECT_EQ(vfs.get(&e, 0, &sink, &out), r.result);
        // Set before the join, so that a typist still polling stops at once if get() came back
        // early. The thread uses done and r by reference and has to be over before either goes
        // away.
        done = true;
        typist.join();
        close(sink.handle);
        EXPECT_EQ(out.complete, r.complete);
        // S is recorded in both rows, even when the file came whole. This flag therefore does not
        // tell whether the file is usable; out.complete does.
        EXPECT_EQ(panel_session().SkipFile.load(), 1);
        EXPECT_EQ(read_file("f").size(), (std::size_t)r.sent);
        // The comment about an aborted transfer must be there exactly when the file is not whole.
        EXPECT_EQ(control_window_text().find("[-]Överföringen av f avbröts"_cp) != std::string::npos, !r.complete)
            << control_window_text();
        std::vector<std::string> sent = commands();
        ASSERT_FALSE(sent.empty());
        // The word is looked for inside the line instead of compared with all of it, so bytes sent
        // ahead of ABOR do not matter.
        EXPECT_NE(sent.back().find("ABOR"), std::string::npos);
    }
}

// The view in memory: always TYPE I, no status screen, no verdict comment;
// an unfinished text is kept as partial.
TEST_F(FtpBackEnd, ViewInMemoryIsBinaryWithoutTheStatusScreen)
{
    struct Row {
        const char* what;
        const char* end;
        VfsResult result;
        bool complete, partial;
    };
    for (const Row& r : {Row{"whole", "send 226 done\n", VfsResult::ok, true, false},
                         Row{"451 after the data", "send 451 local error\n", VfsResult::refused, false, true}}) {
        SCOPED_TRACE(r.what);
        control_store_init();
        ASSERT_TRUE(connect("expect TYPE I\nsend 200 ok\n" + std::string(kPasvRetr) + "data text\n" + r.end));
        // Here the mode must still be the same afterwards, the opposite of a download to a file.
        ScreenMode = SCREEN_CONTROL;
        // A sink without a file: the bytes go into a buffer of 64, and filled says how many there
        // are. The text is read by that length, as nothing here relies on a closing zero. The
        // caller owns the buffer and frees it.
        TransferBlock sink{};
        sink.handler = memory_sink;
        sink.handle = -1;
        sink.buffer = (char*)Allocate(64);
        sink.capacity = 64;
        sink.progress = 1;
        FileEntry e = remote_file("f", 4);
        GetOutcome out;
        EXPECT_EQ(vfs.get(&e, 0, &sink, &out), r.result);
        EXPECT_EQ(std::string(sink.buffer, (std::size_t)sink.filled), "text");
        DeAllocate(sink.buffer);
        EXPECT_EQ(out.complete, r.complete);
        // After the 451 the outcome still reports data that ran, which is how a caller learns that
        // the 4 bytes in the buffer can be shown as an unfinished text.
        EXPECT_EQ(out.data_ran && !out.complete, r.partial);
        EXPECT_EQ(ScreenMode, SCREEN_CONTROL);
        EXPECT_EQ(control_window_text().find("[-]Överföringen"_cp), std::string::npos) << control_window_text();
        std::vector<std::string> want = {"TYPE I", "PASV", "RETR f"};
        EXPECT_EQ(commands(), want);
    }
}

// Unlike a download, an upload whose REST is refused does not start over: it appends, so the bytes
// the server has are kept in both cases.
TEST_F(FtpBackEnd, PutFromAnOffsetRestartsOrAppends)
{
    // The received text is the server's own count of data bytes: "D 10" for the whole file, "D 6"
    // when the first 4 of 10 are left out. It is null where no data connection is used.
    struct Row {
        const char* what;
        uint64_t offset;
        std::string script;
        VfsResult result;
        std::vector<std::string> sent;
        const char* received;  // the server's data count
        const char* error;
    };
    // After a refused REST, a plain STOR would replace the remote file with its last six bytes.
    // APPE puts them at the end instead, which gives a right file as long as the server holds
    // exactly the first 4.
    const Row rows[] = {
        {"whole file", 0, "expect PASV\npasv\nexpect STOR up\nsend 150 go\nrecv-data\nsend 226 ok\n", VfsResult::ok,
         {"PASV", "STOR up"}, "D 10", ""},
        {"REST accepted", 4,
         "expect PASV\npasv\nexpect REST 4\nsend 350 ok\nexpect STOR up\nsend 150 go\nrecv-data\nsend 226 ok\n",
         VfsResult::ok, {"PASV", "REST 4", "STOR up"}, "D 6", ""},
        {"REST refused: APPE", 4,
         "expect PASV\npasv\nexpect REST 4\nsend 502 no\nexpect APPE up\nsend 150 go\nrecv-data\nsend 226 ok\n",
         VfsResult::ok, {"PASV", "REST 4", "APPE up"}, "D 6", ""},
        {"STOR refused", 0, "expect PASV\npasv\nexpect STOR up\nsend 553 not allowed\n", VfsResult::refused,
         {"PASV", "STOR up"}, nullptr, "553 not allowed"},
    };
    write_file("up", "0123456789");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(connect(r.script));
        TransferBlock source{};
        source.handler = file_source;
        source.handle = open("up", O_RDONLY);
        // The offset handed to put() concerns the server's file; the local handle is already in
        // place when put() gets it. From position 4 there are 6 bytes left to read.
        lseek(source.handle, (off_t)r.offset, SEEK_SET);  // as the file side opens it
        transfer_stats().ResumedBytes = 0;
        EXPECT_EQ(vfs.put("up", r.offset, &source), r.result);
        close(source.handle);
        // The count equals the offset even when REST was refused, since APPE keeps those bytes as
        // well. A download in the same situation counts 0.
        EXPECT_EQ(transfer_stats().ResumedBytes.load(), r.offset) << "the bytes the server keeps count as resumed";
        EXPECT_STREQ(vfs.last_error(), r.error);
        EXPECT_EQ(commands(), r.sent);
        std::string t = fakeftp_joined(&fake);
        if (r.received) {
            EXPECT_NE(t.find(r.received), std::string::npos) << t;
        }
    }
    // The refused STOR is also told in the control window.
    EXPECT_NE(control_window_text().find("[-]Värddatorn tar inte emot up"_cp), std::string::npos);
}

TEST_F(FtpBackEnd, LoginKindsAndLogoff)
{
    // What the client asks after a password is accepted, the same for each kind of login: the
    // features, the system, binary type, and a NOOP.
    const std::string tail = "expect FEAT\nsend 502 not here\nexpect SYST\nsend 215 UNIX Type: L8\n"
                             "expect TYPE I\nsend 200 ok\nexpect NOOP\nsend 200 ok\n";
    // The port is left 0 in the table and filled in once the server runs. With keys at 13 the row
    // types the whole password "secret"; any other value above 0 is pressed as a single key, such
    // as 27 for Esc.
    struct Row {
        const char* what;
        VfsLogin login;
        std::string script;
        int keys;  // 0: none; else one key answers the password prompt
        VfsResult result;
        const char* error;
    };
    const Row rows[] = {
        {"anonymous", {VfsLogin::ANONYMOUS, "127.0.0.1", "", "", 0},
         "expect USER anonymous\nsend 331 pw\nexpect-prefix PASS\nsend 230 in\n" + tail, 0, VfsResult::ok, ""},
        {"anonymous refused", {VfsLogin::ANONYMOUS, "127.0.0.1", "", "", 0},
         "expect USER anonymous\nsend 331 pw\nexpect-prefix PASS\nsend 530 Login incorrect.\nexpect QUIT\n"
         "send 221 bye\n",
         0, VfsResult::refused, "530 Login incorrect."},
        {"named, Esc at the password", {VfsLogin::NAMED, "127.0.0.1", "anna", "", 0}, "", 27, VfsResult::aborted, ""},
        {"named", {VfsLogin::NAMED, "127.0.0.1", "anna", "", 0},
         "expect USER anna\nsend 331 pw\nexpect PASS secret\nsend 230 in\n" + tail, 13, VfsResult::ok, ""},
        {"again, with the same user and host", {VfsLogin::AGAIN, "", "", "", 0},
         "expect USER anna\nsend 331 pw\nexpect PASS \nsend 230 in\n" + tail, 0, VfsResult::ok, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(fakeftp_start(&fake, "send 220 hello\n" + r.script));
        VfsLogin login = r.login;
        login.port = fake.port;
        if (r.keys == 13)
            script_answer("secret");
        else if (r.keys)
            kbd_script_key(r.keys);
        EXPECT_EQ(vfs.open(login), r.result);
        EXPECT_STREQ(vfs.last_error(), r.error);
        EXPECT_EQ(vfs.connected(), r.result == VfsResult::ok);
        // No key may be left over. That shows the prompt did appear and took its answer, and it
        // keeps a stray key from answering something in the next row.
        EXPECT_EQ(kbd_script_pending(), 0);
        if (r.result == VfsResult::ok) {
            EXPECT_STREQ(vfs.host(), "127.0.0.1");
            EXPECT_EQ(vfs.port(), fake.port);
            char spec[64];
            EXPECT_EQ(vfs.host_spec(spec, sizeof spec), 0);
            EXPECT_EQ(std::string(spec), "127.0.0.1:" + std::to_string(fake.port));
            vfs.close();
            EXPECT_FALSE(vfs.connected());
            std::vector<std::string> sent = fakeftp_commands(&fake);
            ASSERT_FALSE(sent.empty());
            // close() logs off in due form instead of merely dropping the line, so QUIT is the
            // last command the server sees.
            EXPECT_EQ(sent.back(), "QUIT");
        }
        drop_control();
        fakeftp_wait(&fake, r.script.empty() ? 0 : 5000);  // no dialogue: nothing to wait for
    }
    // The user name outlives the log-off, which is what a later login of the AGAIN kind builds on.
    EXPECT_STREQ(vfs.user(), "anna");
}

TEST_F(FtpBackEnd, FoldersAndTheirListings)
{
    // One read of a folder with a single file, used twice below: after the change of folder and
    // for the refresh.
    const std::string listing = "expect PASV\npasv\nexpect NLST -lLa\nsend 150 here\n"
                                "data -rw-r--r-- 1 u g 10 Jan 1 2000 a.txt\\r\\n\nsend 226 done\n";
    // Each change of folder is followed by PWD, also a refused one, so the client goes by the
    // server's word on where it stands. After the refused CWD the script has no listing, so a
    // client that read the folder again would fall out of step with it.
    ASSERT_TRUE(connect("expect CWD sub\nsend 250 ok\nexpect PWD\nsend 257 \"/pub/sub\"\n" + listing +
                        "expect CWD nowhere\nsend 550 no such folder\nexpect PWD\nsend 257 \"/pub/sub\"\n"
                        "expect PWD\nsend 257 \"/pub/sub\"\n" + listing));
    EXPECT_EQ(vfs.change_dir("sub"), VfsResult::ok);
    ASSERT_NE(vfs.shown(), nullptr);
    EXPECT_STREQ(vfs.shown()->path, "/pub/sub");
    EXPECT_EQ(vfs.change_dir("nowhere"), VfsResult::refused);
    EXPECT_STREQ(vfs.last_error(), "550 no such folder");
    EXPECT_STREQ(vfs.shown()->path, "/pub/sub") << "the stored listing, nothing read again";
    // A refresh goes to the server although the folder is already stored; the script therefore
    // holds a second PWD and listing.
    EXPECT_EQ(vfs.list(READ_REFRESH), VfsResult::ok);
    EXPECT_EQ(vfs.shown()->count, 1);
    commands();
}

// No connection is made in this test, so the answers can only come from the list in memory.
TEST_F(FtpBackEnd, StatAnswersFromTheShownListing)
{
    DirList* l = current_remote_list();
    const char* names[] = {"file", "link", "dir"};
    // A link carries the file flag as well. The link flag has to win: such an entry is reported as
    // a link and not as a regular file.
    const uint32_t flags[] = {ENTRY_FILE, ENTRY_FILE | ENTRY_LINK, ENTRY_DIR};
    for (int i = 0; i < 3; i++) {
        // The sizes are 100, 101 and 102, so an answer taken from the wrong entry shows. The flags
        // are set afterwards because the whole entry is overwritten here.
        l->entries[i] = remote_file(names[i], 100 + (uint64_t)i);
        l->entries[i].flags = flags[i];
    }
    l->count = 3;
    struct Row {
        const char* name;
        bool exists, regular, link, dir;
        uint64_t size;
    };
    for (const Row& r : {Row{"file", true, true, false, false, 100}, Row{"link", true, false, true, false, 101},
                         Row{"dir", true, false, false, true, 102}, Row{"none", false, false, false, false, 0}}) {
        SCOPED_TRACE(r.name);
        VfsStat st;
        // Set to the wrong answer beforehand, so that stat() must really write the field.
        st.exists = !r.exists;
        // A name that is not listed is no error: the result is ok, with exists false and size 0.
        // Callers have to look at exists.
        EXPECT_EQ(vfs.stat(r.name, &st), VfsResult::ok);
        EXPECT_EQ(st.exists, r.exists);
        EXPECT_EQ(st.regular, r.regular);
        EXPECT_EQ(st.link, r.link);
        EXPECT_EQ(st.dir, r.dir);
        EXPECT_EQ(st.size, r.size);
    }
}

// SIZE and MDTM where FEAT listed them: the exact size and time.  A server
// without the command (500, 502) is not asked it again on the connection;
// a refusal for the file keeps what the listing says; neither is a failure
// of the command the user gave.
TEST_F(FtpBackEnd, ExactSizeAndTimeWhereTheServerHasThem)
{
    DirList* l = current_remote_list();
    l->entries[0] = remote_file("f", 10);
    l->count = 1;
    const time_t when = 1704164645;  // 2 January 2024, 03:04:05 UTC
    // size_kept and mdtm_kept tell whether the session still believes in the command afterwards.
    // They are also false where FEAT never listed it.
    struct Row {
        const char* what;
        bool size, mdtm;  // listed by FEAT
        bool ascii;       // the type in use is ASCII (binary is wanted)
        std::string script;
        uint64_t size_after;
        time_t mtime;
        bool size_kept, mdtm_kept;  // still asked on the connection
        std::vector<std::string> sent;
    };
    // A 502 or 500 speaks about the command and switches it off, while a 550 speaks about the file
    // and leaves it on. The fraction ".250" is dropped, giving the same whole second. In
    // 20241302030405 the month would be 13, so there is no time, yet MDTM stays on because the
    // server did answer. SIZE depends on the transfer type, so ASCII is changed to binary first.
    const Row rows[] = {
        {"both answered", true, true, false, "expect SIZE f\nsend 213 12345\nexpect MDTM f\nsend 213 20240102030405\n",
         12345, when, true, true, {"SIZE f", "MDTM f"}},
        {"a fraction of a second", false, true, false, "expect MDTM f\nsend 213 20240102030405.250\n", 10, when,
         false, true, {"MDTM f"}},
        {"not for this file", true, true, false, "expect SIZE f\nsend 550 no\nexpect MDTM f\nsend 550 no\n", 10, 0,
         true, true, {"SIZE f", "MDTM f"}},
        {"no such commands", true, true, false, "expect SIZE f\nsend 502 what\nexpect MDTM f\nsend 500 what\n", 10, 0,
         false, false, {"SIZE f", "MDTM f"}},
        {"no date", false, true, false, "expect MDTM f\nsend 213 20241302030405\n", 10, 0, false, true, {"MDTM f"}},
        {"not listed", false, false, false, "", 10, 0, false, false, {}},
        {"the wanted type first", true, false, true, "expect TYPE I\nsend 200 ok\nexpect SIZE f\nsend 213 7\n", 7, 0,
         true, false, {"TYPE I", "SIZE f"}},
        {"a name the listing does not show (a walk's folder)", true, true, false,
         "expect SIZE g\nsend 213 8\nexpect MDTM g\nsend 213 20240102030405\n", 8, when, true, true,
         {"SIZE g", "MDTM g"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(connect(r.script));
        FtpSession& s = panel_session();
        // Set after the login and directly in the session, in place of a FEAT dialogue, so that
        // each row has exactly the commands it names.
        s.features.size = r.size;
        s.features.mdtm = r.mdtm;
        if (r.ascii)
            s.ServerType = TYPE_ASCII;
        // Failures are counted from here. The 550 and 502 replies that follow must not be among
        // them, which control_failure() confirms below.
        control_failure_mark();
        VfsStat st;
        // The name is taken from the last command expected: "MDTM g" ends in g, so g is asked for.
        // The test for an empty list comes first, since back() may not be called on one.
        const char* name = r.sent.empty() || r.sent.back().back() != 'g' ? "f" : "g";
        EXPECT_EQ(vfs.stat_exact(name, VFS_EXACT_SIZE | VFS_EXACT_TIME, &st), VfsResult::ok);
        EXPECT_TRUE(st.exists && st.regular);
        EXPECT_EQ(st.size, r.size_after);
        // Without an exact time the field is 0; the listing's date is not put in its place.
        EXPECT_EQ(st.mtime, r.mtime);
        EXPECT_EQ(s.features.size, r.size_kept);
        EXPECT_EQ(s.features.mdtm, r.mdtm_kept);
        // With both commands gone, a second call must answer 10 from the listing and send nothing.
        // The list of commands checked at the end would show a repeated SIZE or MDTM.
        if (!r.size_kept && !r.mdtm_kept) {
            EXPECT_EQ(vfs.stat_exact("f", VFS_EXACT_SIZE | VFS_EXACT_TIME, &st), VfsResult::ok);
            EXPECT_EQ(st.size, 10u);
        }
        char failure[256];
        EXPECT_EQ(control_failure(failure, sizeof failure), 0u) << failure;
        EXPECT_EQ(commands(), r.sent);
    }
}

// read_range: REST, RETR in binary, the bytes wanted, then the data
// connection closed at once (the server goes on sending until then); the
// status screen's counters are left as they were, and no key is read.
TEST_F(FtpBackEnd, ReadRangeTakesItsBytesAndEndsTheRest)
{
    // The server sends without end and gives its 426 only when the data connection is closed, so
    // the client has to be the one that ends it.
    const std::string rest = "data-until-closed\nsend 426 closed\n";
    struct Row {
        const char* what;
        uint64_t offset;
        std::size_t n;
        bool ascii;
        std::string script;
        VfsResult result;
        std::string bytes;
        std::vector<std::string> sent;
        const char* error;
    };
    // With 100000 bytes sent and 3 wanted, the first three, 0, 1 and 2, are handed over and the
    // others dropped; the string needs its length because it begins with a zero byte. A file that
    // ends early is still ok: 10 wanted, 3 got. A refused REST ends the call without RETR, since
    // bytes from the start would be the wrong ones.
    const Row rows[] = {
        {"from an offset, the rest refused", 4, 3, false,
         "expect PASV\npasv\nexpect REST 4\nsend 350 ok\nexpect RETR f\nsend 150 go\n" + rest, VfsResult::ok, "zzz",
         {"PASV", "REST 4", "RETR f"}, ""},
        {"the wanted bytes in one block with more", 0, 3, false,
         std::string(kPasvRetr) + "data-send 100000\n" + rest, VfsResult::ok, std::string("\x00\x01\x02", 3),
         {"PASV", "RETR f"}, ""},
        {"the file ends first", 0, 10, false, std::string(kPasvRetr) + "data abc\nsend 226 done\n", VfsResult::ok,
         "abc", {"PASV", "RETR f"}, ""},
        {"REST refused: nothing is read", 4, 3, false, "expect PASV\npasv\nexpect REST 4\nsend 502 no\n",
         VfsResult::refused, "", {"PASV", "REST 4"}, "502 no"},
        {"RETR refused", 0, 3, false, "expect PASV\npasv\nexpect RETR f\nsend 550 gone\n", VfsResult::refused, "",
         {"PASV", "RETR f"}, "550 gone"},
        {"binary whatever the type in use", 0, 2, true,
         "expect TYPE I\nsend 200 ok\n" + std::string(kPasvRetr) + rest, VfsResult::ok, "zz",
         {"TYPE I", "PASV", "RETR f"}, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(connect(r.script));
        FtpSession& s = panel_session();
        if (r.ascii)
            s.ServerType = TYPE_ASCII;
        // Odd values that no transfer here would arrive at, so any change to the shared counters
        // shows.
        s.BytesMoved = 777;
        s.TransferStart = 1234;
        ScreenMode = SCREEN_CONTROL;
        kbd_script_key('x');  // typed ahead: left for what comes next
        control_failure_mark();
        char out[16] = {};
        // A wrong value on purpose: a refused call must set it to 0, or the string built from it
        // below would not be empty.
        std::size_t got = 99;
        uint32_t began = ms_count();
        EXPECT_EQ(vfs.read_range("f", r.offset, out, r.n, &got), r.result);
        EXPECT_LT(ms_count() - began, (uint32_t)SKIP_GRACE_MS) << "the rest of the file is not waited for";
        EXPECT_EQ(std::string(out, got), r.bytes);
        EXPECT_STREQ(vfs.last_error(), r.error);
        EXPECT_EQ(s.BytesMoved.load(), 777u);
        EXPECT_EQ(s.TransferStart.load(), 1234u);
        // Ending the transfer early is not the user's S, and must not be recorded as one.
        EXPECT_EQ(s.SkipFile.load(), 0);
        EXPECT_EQ(ScreenMode, SCREEN_CONTROL) << "no status screen";
        // Only the data connection is given up; the control connection must survive, also after
        // the 426.
        EXPECT_TRUE(vfs.connected());
        EXPECT_EQ(PeekKey(), 'x');
        // The 426 of the close is no failure of the user's command.
        char failure[256];
        // A failure is recorded exactly when the call itself was refused, as with 502 or 550.
        EXPECT_EQ(control_failure(failure, sizeof failure) != 0, r.result != VfsResult::ok) << failure;
        EXPECT_EQ(commands(), r.sent);
    }
}

// A whole download takes the server's time to the second where MDTM is
// listed, else the listing's date.
TEST_F(FtpBackEnd, ADownloadGetsTheServersExactTime)
{
    settings.log_transfers = 0;
    DirList* l = current_remote_list();
    l->entries[0] = remote_file("f", 5);
    l->count = 1;
    // The date the listing entry is expected to carry, in the terms of struct tm: years count from
    // 1900 and months from 0, so 96 and 2 are March 1996. With tm_isdst at -1, mktime works out
    // summer time itself.
    struct tm listed{};  // 5 March 1996, local time
    listed.tm_year = 96;
    listed.tm_mon = 2;
    listed.tm_mday = 5;
    listed.tm_isdst = -1;
    for (bool mdtm : {true, false}) {
        SCOPED_TRACE(mdtm ? "MDTM listed" : "no MDTM");
        // The first pass leaves f behind. Without it each pass is a whole download from the start,
        // as the script expects.
        unlink("f");
        ASSERT_TRUE(connect(std::string(kPasvRetr) + "data hello\nsend 226 done\n" +
                            (mdtm ? "expect MDTM f\nsend 213 20200304050607\n" : "")));
        // Set after the login and in step with the script: with the feature off, an MDTM would
        // have no reply waiting.
        panel_session().features.mdtm = mdtm;
        EXPECT_EQ(download_file(panel_session(), &l->entries[0]), 0);
        struct stat st;
        ASSERT_EQ(stat("f", &st), 0);
        // MDTM gives UTC, so its value is compared as a fixed number. The listing's date is local
        // time and goes through mktime.
        EXPECT_EQ(st.st_mtime, mdtm ? (time_t)1583298367 : mktime(&listed));  // 4 March 2020, 05:06:07 UTC
        commands();
    }
    // The feature is kept in the shared session and would otherwise stay as the test left it.
    panel_session().features.mdtm = false;
}

// Nothing in the protocol's listings says how names are coded, so the client judges by the bytes
// it sees. What it has learnt belongs to the connection, and a new login must not inherit it.
TEST_F(FtpBackEnd, ItsListingsTellWhetherTheServerNamesInUtf8)
{
    // Builds the dialogue of one refresh, with a listing line for each name. The names are parted
    // by single spaces, so none can hold a space itself. After the last one, end is the size of
    // the text and at goes one past it, which ends the loop.
    auto listing = [](const std::string& names) {
        std::string data;
        for (std::size_t at = 0; at < names.size();) {
            std::size_t end = names.find(' ', at);
            if (end == std::string::npos)
                end = names.size();
            data += "-rw-r--r-- 1 u g 10 Jan 1 2000 " + names.substr(at, end - at) + "\\r\\n";
            at = end + 1;
        }
        return "expect PWD\nsend 257 \"/pub\"\nexpect PASV\npasv\nexpect NLST -lLa\nsend 150 here\ndata " + data +
               "\nsend 226 done\n";
    };
    // The rows build on one another. ASCII names prove nothing and leave the answer as it was:
    // false at first, true after the UTF-8 name. A single name that is not valid UTF-8 turns it to
    // false, even beside a valid one, and a later UTF-8 listing turns it back.
    struct Row {
        const char* what;
        std::string names;  // as the fake server's script writes them
        bool utf8;
    } rows[] = {
        {"ASCII alone: nothing known", "a.txt b.txt", false},
        {"UTF-8 beyond ASCII", "a.txt caf\\xc3\\xa9.txt", true},
        {"ASCII alone again: as before", "a.txt", true},
        {"one name not UTF-8", "caf\\xc3\\xa9.txt \\xe5ngstr\\xf6m", false},
        {"UTF-8 once more", "\\xc3\\xa5r", true},
    };
    // All the listings go into one script on one connection, because a new login for each row
    // would throw away the very knowledge being tested.
    std::string script;
    for (const Row& r : rows)
        script += listing(r.names);
    // A typed name goes out as the server names it: CP850 turned into UTF-8.
    script += "expect MKD Ny katalog \\xc3\\xa5\\xc3\\xa4\\xc3\\xb6\nsend 257 made\n";
    ASSERT_TRUE(connect(script));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(vfs.list(READ_REFRESH), VfsResult::ok);
        EXPECT_EQ(vfs.names_utf8(), r.utf8);
    }
    char name[64];
    // This works because the last listing left the answer at UTF-8. The three letters are one byte
    // each in CP850 and two in UTF-8, so the name grows from 14 to 17 bytes and still fits.
    ASSERT_TRUE(typed_name(vfs, "Ny katalog åäö"_cp, name, sizeof name));
    EXPECT_EQ(vfs.make_dir(name), VfsResult::ok);
    // Ends the first connection before the same fake server is started again below.
    commands();

    // A new login starts afresh: what the server lists in FEAT decides
    // until its listings say more.
    const std::string login = "send 220 hello\nexpect USER anonymous\nsend 331 pw\nexpect-prefix PASS\nsend 230 in\n";
    const std::string after = "expect SYST\nsend 215 UNIX Type: L8\nexpect TYPE I\nsend 200 ok\nexpect NOOP\n"
                              "send 200 ok\nexpect QUIT\nsend 221 bye\n";
    struct Feat {
        const char* what;
        std::string script;
        bool utf8;
    } feats[] = {
        {"FEAT refused", "expect FEAT\nsend 502 not here\n", false},
        {"FEAT lists UTF8",
         "expect FEAT\nsend 211-Features:\nsend  SIZE\nsend  UTF8\nsend 211 End\nexpect OPTS UTF8 ON\n"
         "send 200 ok\n",
         true},
    };
    // The first case matters most: the earlier connection ended with UTF-8 known, so a false after
    // the refused FEAT shows that the login cleared it. In the second case the listed UTF8 is
    // enough for a true before any folder is read, and OPTS UTF8 ON is sent.
    for (const Feat& f : feats) {
        SCOPED_TRACE(f.what);
        ASSERT_TRUE(fakeftp_start(&fake, login + f.script + after));
        VfsLogin anonymous{VfsLogin::ANONYMOUS, "127.0.0.1", "", "", fake.port};
        EXPECT_EQ(vfs.open(anonymous), VfsResult::ok);
        EXPECT_EQ(vfs.names_utf8(), f.utf8);
        vfs.close();
        drop_control();
        fakeftp_wait(&fake, 5000);
    }
}

// In a walk's folder the names are not in the panel's listing: that folder
// is listed once, when a name there is first looked at, so that a copy into
// it knows what is there already (an upload asks before it replaces).
TEST_F(FtpBackEnd, AWalksFolderIsListedWhenANameThereIsLookedAt)
{
    // The options are -la here and not the panel's -lLa: without L a link is listed as itself
    // instead of as what it points to, which matters when folders are walked.
    const std::string listing = "expect PASV\npasv\nexpect NLST -la\nsend 150 here\n"
                                "data -rw-r--r-- 1 u g 10 Jan 1 2000 a.txt\\r\\n\nsend 226 done\n";
    // The first PWD comes before the CWD, because it gives the place to return to: leave_folder()
    // goes back with the absolute /pub, whatever kind of folder sub was.
    ASSERT_TRUE(connect("expect PWD\nsend 257 \"/pub\"\nexpect CWD sub\nsend 250 ok\nexpect PWD\n"
                        "send 257 \"/pub/sub\"\n" + listing + "expect CWD /pub\nsend 250 ok\n"));
    ASSERT_EQ(vfs.enter_folder("sub"), VfsResult::ok) << vfs.last_error();
    VfsStat st;
    ASSERT_EQ(vfs.stat("a.txt", &st), VfsResult::ok) << control_window_text();
    EXPECT_TRUE(st.exists && st.regular);
    EXPECT_EQ(st.size, 10u);
    // The script holds only one listing, so this answer has to come from the one already read. A
    // missing name is again ok with exists false.
    ASSERT_EQ(vfs.stat("b.txt", &st), VfsResult::ok);
    EXPECT_FALSE(st.exists) << "the same listing, not read again";
    EXPECT_EQ(vfs.leave_folder(), VfsResult::ok);
    // The whole dialogue in order; NLST occurs once although two names were looked at.
    std::vector<std::string> want = {"PWD", "CWD sub", "PWD", "PASV", "NLST -la", "CWD /pub"};
    EXPECT_EQ(commands(), want);
}
