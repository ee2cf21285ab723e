// Downloads, uploads and batches against the scripted server: resumption
// with REST (accepted and refused, offsets past 4 GiB), final replies that
// are failures, local write failures, remote names that try to leave the
// local folder, the transfer log line, the local file's time, text-mode line
// ends in both directions, a batch stopped with Q, an upload batch with a
// file gone, and a server that answers 150 and never opens the data
// connection (with and without S).
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "client/ftp/control.h"
#include "client/ftp/data.h"
#include "client/records/dirlist.h"
#include "tests/unit/support/copy_calls.h"
#include "client/fileops/file_ops.h"
#include "client/ftp/session.h"
#include "client/fileops/transfer_log.h"
#include "client/fileops/transfer_stats.h"
#include "tests/unit/support/fakeftp_util.h"
#include "tests/unit/support/scripted_session.h"
#include "platform/memory.h"
#include "tests/unit/support/file_util.h"
#include "tests/unit/support/remote_entry.h"

namespace {

// A remote file of 5 March 1996, 14:07.
FileEntry remote_entry(const char* name, uint64_t size)
{
    FileEntry e = remote_file(name, size);
    e.hour = 14;
    e.minute = 7;
    return e;
}

// Runs each test in a fresh local folder with a transfer log beside it, as a
// logged-in passive UNIX session against the scripted server.
class Transfers : public ::testing::Test {
protected:
    void SetUp() override
    {
        client_setup();
        char tmpl[] = "/tmp/qarv-transfers-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(getcwd(old_cwd, sizeof old_cwd), old_cwd);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        mkdir("local", 0755);
        ASSERT_EQ(chdir("local"), 0);
        settings.log_transfers = 1;
        log_path = dir + "/qarv.fls";
        set_transfer_log_path(log_path.c_str());
        clear_dir_table();
        DirList* l = prepare_dir_slot(-1, 4);
        std::snprintf(l->path, sizeof l->path, "/pub");
        set_data_open_timeout(0);
        set_reply_timeouts(0, 0);
        // The look at the two ends before a file is continued has tests of
        // its own; these scripts continue without it.
        settings.verify_resume = 0;
    }
    void TearDown() override
    {
        fakeftp_stop(&fake);
        drop_control();
        clear_dir_table();
        set_data_open_timeout(0);
        set_reply_timeouts(0, 0);
        set_transfer_log_path("");
        settings.log_transfers = 0;
        if (chdir(old_cwd) != 0) {
        }
        remove_tree(dir);
    }

    bool connect(const std::string& script, bool pasv = true)
    {
        return log_in_scripted(&fake, script, pasv);
    }

    std::string transcript()
    {
        drop_control();
        fakeftp_wait(&fake, 5000);
        return fakeftp_joined(&fake);
    }

    std::string dir, log_path;
    char old_cwd[4096];
    FakeFtp fake;
};

}  // namespace

TEST(TextLineEnds, BothDirectionsAcrossBlockEdges)
{
    struct Row {
        const char* wire;    // bytes on the network
        const char* local;   // bytes in the local file
        int block;           // bytes per handler call (the edges matter)
    };
    // Downloads: CR LF becomes LF, a lone CR stays, also when a block ends
    // between CR and LF or with the last byte a CR.
    for (const Row& r : {Row{"a\r\nb\r\n", "a\nb\n", 64}, Row{"a\r\nb\r\n", "a\nb\n", 2},
                         Row{"a\rb\r\r\n", "a\rb\r\n", 1}, Row{"x\r", "x\r", 1}, Row{"x\r", "x\r", 8},
                         Row{"\r\n\r\n", "\n\n", 1}}) {
        SCOPED_TRACE(std::string(r.wire) + " / " + std::to_string(r.block));
        char path[] = "/tmp/qarv-text-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        TransferBlock b{};
        b.handle = fd;
        b.text_mode = 1;
        std::string wire = r.wire;
        for (std::size_t i = 0; i < wire.size(); i += (std::size_t)r.block) {
            std::string part = wire.substr(i, (std::size_t)r.block);
            EXPECT_EQ(file_sink(&b, part.data(), (int)part.size()), (int)part.size());
        }
        EXPECT_EQ(file_sink(&b, nullptr, 0), 0); // the end of the data
        close(fd);
        EXPECT_EQ(read_file(path), r.local);
        unlink(path);
    }
    // Uploads: every LF not already after a CR goes out as CR LF; the block
    // size is the handler's buffer (it reads half of it at most).
    for (const Row& r : {Row{"a\r\nb\r\n", "a\nb\n", 64}, Row{"a\r\nb\r\n", "a\r\nb\n", 2},
                         Row{"\r\n\r\n", "\n\n", 2}, Row{"x\r\n", "x\r\n", 2}, Row{"", "", 8}}) {
        SCOPED_TRACE(std::string(r.local) + " / " + std::to_string(r.block));
        char path[] = "/tmp/qarv-text-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        write_file(path, r.local);
        TransferBlock b{};
        b.handle = fd;
        b.text_mode = 1;
        std::string wire;
        char buf[64];
        for (int n; (n = file_source(&b, buf, r.block)) > 0;)
            wire.append(buf, (std::size_t)n);
        close(fd);
        EXPECT_EQ(wire, r.wire);
        unlink(path);
    }
}

TEST(LocalNames, OnlyTheLastPartIsUsed)
{
    for (auto [remote, local] : {std::pair{"../x", "x"}, std::pair{"/etc/x", "x"}, std::pair{"a\\x", "x"},
                                 std::pair{"c:x", "x"}, std::pair{"plain", "plain"}, std::pair{"dir/", ""}}) {
        EXPECT_STREQ(local_name_of(remote), local) << remote;
    }
}

TEST_F(Transfers, DownloadResumesOrRestartsAndFailsHonestly)
{
    struct Row {
        const char* what;
        const char* local_before;  // nullptr: no local file
        const char* remote_name;
        uint64_t remote_size;
        const char* script;
        int rc;
        const char* stored_as;
        const char* content;
        bool logged;
    };
    const Row rows[] = {
        {"fresh file", nullptr, "f", 5,
         "expect PASV\npasv\nexpect RETR f\nsend 150 go\ndata hello\nsend 226 done\n", 0, "f", "hello", true},
        {"continue, REST accepted", "abcd", "f", 10,
         "expect PASV\npasv\nexpect REST 4\nsend 350 ok\nexpect RETR f\nsend 150 go\ndata efghij\nsend 226 done\n",
         0, "f", "abcdefghij", true},
        {"continue, REST refused", "abcd", "f", 10,
         "expect PASV\npasv\nexpect REST 4\nsend 502 no\nexpect RETR f\nsend 150 go\ndata 0123456789\n"
         "send 226 done\n",
         0, "f", "0123456789", true},
        {"name with a path", nullptr, "../up/x", 3,
         "expect PASV\npasv\nexpect RETR ../up/x\nsend 150 go\ndata xyz\nsend 226 done\n", 0, "x", "xyz", true},
        {"426 after the data", nullptr, "f", 5,
         "expect PASV\npasv\nexpect RETR f\nsend 150 go\ndata hel\nsend 426 broken\n", -1, "f", "hel", false},
        {"451 after the data", nullptr, "f", 5,
         "expect PASV\npasv\nexpect RETR f\nsend 150 go\ndata hel\nsend 451 local error\n", -1, "f", "hel", false},
        {"552 after the data", nullptr, "f", 5,
         "expect PASV\npasv\nexpect RETR f\nsend 150 go\ndata hel\nsend 552 exceeded\n", -1, "f", "hel", false},
        {"RETR refused", nullptr, "f", 5, "expect PASV\npasv\nexpect RETR f\nsend 550 no such file\n", -1, "f", "",
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        unlink("f");
        unlink("x");
        unlink(log_path.c_str());
        if (r.local_before)
            write_file("f", r.local_before);
        ASSERT_TRUE(connect(r.script));
        transfer_stats().ResumedBytes = 0;
        if (r.local_before)
            kbd_script_key(13); // "Fortsätt", the first answer
        FileEntry e = remote_entry(r.remote_name, r.remote_size);
        EXPECT_EQ(download_file(panel_session(), &e), r.rc);
        std::string t = transcript();
        EXPECT_EQ(t.find("E "), std::string::npos) << t;
        EXPECT_EQ(read_file(r.stored_as), r.content) << t;
        EXPECT_EQ(path_exists(log_path), r.logged);
        EXPECT_EQ(kbd_script_pending(), 0);
        if (r.rc == 0 && std::string(r.what).find("accepted") != std::string::npos) {
            EXPECT_EQ(transfer_stats().ResumedBytes.load(), 4u);
        }
    }
    // The local copy carries the remote date and time.
    struct stat st;
    ASSERT_EQ(stat("f", &st), 0);
    struct tm tm{};
    tm.tm_year = 96;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 14;
    tm.tm_min = 7;
    tm.tm_isdst = -1;
    EXPECT_EQ(st.st_mtime, mktime(&tm));
}

TEST_F(Transfers, LogLineFormat)
{
    ASSERT_TRUE(connect("expect PASV\npasv\nexpect RETR name.txt\nsend 150 go\ndata-size 1234\nsend 226 done\n"));
    FileEntry e = remote_entry("name.txt", 1234);
    ASSERT_EQ(download_file(panel_session(), &e), 0);
    transcript();
    std::string line = read_file(log_path);
    // "dd/mm/yyy hh:mm" (years since 1900), size in 8 columns, speed in 6.
    unsigned d, m, y, h, min;
    int stamp_end = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%2u/%2u/%3u %2u:%2u%n", &d, &m, &y, &h, &min, &stamp_end), 5) << line;
    EXPECT_EQ(stamp_end, 15) << line;
    EXPECT_GE(y, 100u);
    std::string rest = line.substr((std::size_t)stamp_end);
    ASSERT_GE(rest.size(), 19u) << line;
    EXPECT_EQ(rest.substr(0, 11), "     1234 (") << line;
    EXPECT_EQ(rest.substr(17), " B/s) - 127.0.0.1:/pub/name.txt\n") << line;
}

TEST_F(Transfers, ExistingFileQuestionsAndEsc)
{
    FtpSession& s = panel_session();
    // Equal or larger local files offer overwrite and rename only; Esc
    // leaves the file alone and sends nothing.
    for (const char* before : {"12345", "1234567"}) {
        SCOPED_TRACE(before);
        write_file("f", before);
        ASSERT_TRUE(connect(""));
        kbd_script_key(27);
        FileEntry e = remote_entry("f", 5);
        EXPECT_EQ(download_file(s, &e), -1);
        EXPECT_EQ(read_file("f"), before);
        EXPECT_EQ(fakeftp_commands(&fake).size(), 0u);
        transcript();
    }
    // Overwrite truncates first.
    write_file("f", "1234567");
    ASSERT_TRUE(connect("expect PASV\npasv\nexpect RETR f\nsend 150 go\ndata abcde\nsend 226 done\n"));
    kbd_script_key(13);
    FileEntry e = remote_entry("f", 5);
    EXPECT_EQ(download_file(s, &e), 0);
    EXPECT_EQ(read_file("f"), "abcde");
    transcript();
}

TEST_F(Transfers, ResumeOffsetPast4GiB)
{
    // A sparse local copy of 3 GiB of a remote file 4 bytes longer (the
    // listed size must match what arrives): the question offers to continue
    // and REST carries the offset past 2^31.
    int fd = open("big", O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 3ll << 30), 0);
    close(fd);
    ASSERT_TRUE(connect("expect PASV\npasv\nexpect REST 3221225472\nsend 350 ok\nexpect RETR big\nsend 150 go\n"
                        "data tail\nsend 226 done\n"));
    kbd_script_key(13);
    transfer_stats().ResumedBytes = 0;
    FileEntry e = remote_entry("big", (3ull << 30) + 4);
    EXPECT_EQ(download_file(panel_session(), &e), 0);
    EXPECT_EQ(transfer_stats().ResumedBytes.load(), 3ull << 30);
    std::string t = transcript();
    EXPECT_NE(t.find("C REST 3221225472"), std::string::npos) << t;
    struct stat st;
    ASSERT_EQ(stat("big", &st), 0);
    EXPECT_EQ((uint64_t)st.st_size, (3ull << 30) + 4);
}

TEST_F(Transfers, LocalWriteFailureKeepsThePartialFile)
{
    // A file size limit of 4 KiB: the write fails (SIGXFSZ ignored, so the
    // write returns EFBIG), the transfer ends, the partial file stays.
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_TRUE(connect("expect PASV\npasv\nexpect RETR f\nsend 150 go\ndata-size 100000\nsend 226 done\n"));
    struct rlimit small = old_limit;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    FileEntry e = remote_entry("f", 100000);
    int rc = download_file(panel_session(), &e);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(rc, -1);
    EXPECT_FALSE(path_exists(log_path));
    struct stat st;
    ASSERT_EQ(stat("f", &st), 0);
    EXPECT_GT(st.st_size, 0);
    EXPECT_LE(st.st_size, 4096);
    EXPECT_NE(control_window_text().find("[-]Kunde inte skriva f"), std::string::npos) << control_window_text();
    transcript();
}

TEST_F(Transfers, UploadTextModeAndFailures)
{
    FtpSession& s = panel_session();
    std::string wire = dir + "/wire";
    write_file("t.txt", "one\ntwo\r\nthree\n");
    ASSERT_TRUE(connect("expect TYPE A\nsend 200 ok\nexpect PASV\npasv\nexpect STOR t.txt\nsend 150 go\n"
                        "recv-data-file " + wire + "\nsend 226 done\n"));
    s.WantedType = TYPE_ASCII;
    FileEntry e = remote_entry("t.txt", 15);
    EXPECT_EQ(upload_file(s, &e), 0);
    transcript();
    EXPECT_EQ(read_file(wire), "one\r\ntwo\r\nthree\r\n");
    EXPECT_NE(read_file(log_path).find(" + 127.0.0.1:/pub/t.txt"), std::string::npos);

    // A 552 after the data is a failure, and a missing file sends nothing.
    unlink(log_path.c_str());
    ASSERT_TRUE(connect("expect PASV\npasv\nexpect STOR t.txt\nsend 150 go\nrecv-data\nsend 552 full\n"));
    EXPECT_EQ(upload_file(s, &e), -1);
    FileEntry gone = remote_entry("gone", 1);
    EXPECT_EQ(upload_file(s, &gone), -1);
    std::string t = transcript();
    EXPECT_EQ(t.find("STOR gone"), std::string::npos) << t;
    EXPECT_FALSE(path_exists(log_path));
}

TEST_F(Transfers, UploadBatchGoesOnPastAMissingFile)
{
    write_file("a", "AAA");
    write_file("c", "CCC");
    local_list.count = 0;
    DeAllocate(local_list.entries);
    local_list.entries = (FileEntry*)Allocate(3 * sizeof(FileEntry));
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; i++) {
        local_list.entries[i] = remote_entry(names[i], 3);
        local_list.entries[i].flags |= ENTRY_MARKED;
    }
    local_list.count = 3;
    ASSERT_TRUE(connect("expect PASV\npasv\nexpect STOR a\nsend 150 go\nrecv-data\nsend 226 ok\n"
                        "expect PASV\npasv\nexpect STOR c\nsend 150 go\nrecv-data\nsend 226 ok\n"));
    EXPECT_EQ(upload_marked(), 0);
    std::string t = transcript();
    EXPECT_EQ(t.find("E "), std::string::npos) << t;
    EXPECT_NE(t.find("D 3"), std::string::npos) << t;
    for (int i = 0; i < 3; i++)
        EXPECT_FALSE(local_list.entries[i].flags & ENTRY_MARKED) << names[i];
    DeAllocate(local_list.entries);
    local_list.entries = nullptr;
    local_list.count = 0;
}

TEST_F(Transfers, BatchStoppedWithQLeavesTheRestMarked)
{
    DirList* l = current_remote_list();
    const char* names[] = {"one", "two", "three"};
    for (int i = 0; i < 3; i++) {
        l->entries[i] = remote_entry(names[i], 4);
        l->entries[i].flags |= ENTRY_MARKED;
    }
    l->count = 3;
    ASSERT_TRUE(connect("expect PASV\npasv\nexpect RETR one\nsend 150 go\ndata 1111\nsend 226 ok\n"
                        "expect PASV\npasv\nexpect RETR two\nsend 150 go\ndata-until-abort\n"
                        "expect ABOR\nsend 426 aborted\nsend 226 abor ok\n"));
    // Q arrives while the second file moves.
    std::atomic<bool> done{false};
    std::thread typist([&] {
        for (int i = 0; i < 500 && !done; i++) {
            // Counters only: the name is the main thread's to read.  The
            // first file has 4 bytes, so more than 4 moved is the second.
            if (transfer_stats().FilesDone == 1 && panel_session().BytesMoved > 4) {
                kbd_script_key('Q');
                return;
            }
            usleep(10000);
        }
    });
    EXPECT_EQ(download_marked(), 0);
    done = true;
    typist.join();
    std::string t = transcript();
    EXPECT_EQ(t.find("RETR three"), std::string::npos) << t;
    EXPECT_FALSE(l->entries[0].flags & ENTRY_MARKED);
    EXPECT_FALSE(l->entries[1].flags & ENTRY_MARKED);
    EXPECT_TRUE(l->entries[2].flags & ENTRY_MARKED);
    EXPECT_EQ(read_file("one"), "1111");
    EXPECT_TRUE(path_exists("two")) << "the partial file stays";
    EXPECT_NE(control_window_text().find("[-]Överföring avbruten; medelhastighet"_cp), std::string::npos);
}

TEST_F(Transfers, NoDataConnectionGivesControlBack)
{
    FtpSession& s = panel_session();
    // Active mode: the server says 150 and never connects.  Passive mode:
    // the server never sends a byte and S is pressed.
    set_data_open_timeout(300);
    ASSERT_TRUE(connect("expect-prefix PORT\nsend 200 ok\nexpect RETR f\nsend 150 go\nsleep 800\n"
                        "send 425 no data connection\n",
                        false));
    FileEntry e = remote_entry("f", 10);
    EXPECT_EQ(download_file(s, &e), -1);
    EXPECT_NE(control_window_text().find("[-]Dataförbindelsen öppnades inte"_cp), std::string::npos);
    EXPECT_EQ(s.Connected, 1);
    transcript();

    unlink("f");
    ASSERT_TRUE(connect("expect PASV\npasv\nexpect RETR f\nsend 150 go\nexpect ABOR\nsend 426 aborted\n"
                        "send 226 abor ok\n"));
    std::atomic<bool> done{false};
    std::thread typist([&] {
        for (int i = 0; i < 300 && !done; i++) {
            if (fakeftp_joined(&fake).find("C RETR f") != std::string::npos) {
                usleep(100000);
                kbd_script_key('s');
                return;
            }
            usleep(10000);
        }
    });
    EXPECT_EQ(download_file(s, &e), -1);
    done = true;
    typist.join();
    EXPECT_EQ(s.SkipFile.load(), 1);
    EXPECT_EQ(s.Connected, 1);
    std::string t = transcript();
    EXPECT_NE(t.find("ABOR"), std::string::npos) << t;
}
