// The transfer log as a file: it is appended only as a regular file reached
// without a link in the last part of its name.  A link (to a file or
// dangling), a FIFO or a folder in its place gets one "[-]" comment, the
// download goes on and ends well, and nothing is written anywhere.  Names
// the server chose reach the log with their control bytes written as \xNN.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/unit/support/copy_calls.h"
#include "client/fileops/file_steps.h"
#include "tests/unit/support/download_folder.h"

namespace {

class TransferLogFile : public DownloadFolder {
protected:
    // Downloads "f" (5 bytes); a download stuck for 10 s is freed by opening
    // the FIFO it waits on, and fails the test.
    int download_f(const std::string& fifo = "")
    {
        if (!connect("expect PASV\npasv\nexpect RETR f\nsend 150 go\ndata hello\nsend 226 done\n"))
            return -2;
        FileEntry e = remote_file("f", 5);
        auto result = std::async(std::launch::async, [&] { return download_file(panel_session(), &e); });
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the download hangs";
            if (!fifo.empty()) {
                int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
                result.wait();
                if (fd >= 0)
                    close(fd);
            }
        }
        int rc = result.get();
        std::string t = end_session();
        EXPECT_EQ(t.find("\n!"), std::string::npos) << t; // no script mismatch
        return rc;
    }

    static int comments_about_the_log()
    {
        int n = 0;
        std::string text = control_window_text();
        for (std::size_t at = 0; (at = text.find("[-]Överföringsloggen"_cp, at)) != std::string::npos; at++)
            n++;
        return n;
    }
};

}  // namespace

TEST_F(TransferLogFile, OnlyARegularFileOfItsOwnIsAppended)
{
    enum Kind { LINK, DANGLING, FIFO, FOLDER };
    const std::string target = outside + "/target";
    for (Kind kind : {LINK, DANGLING, FIFO, FOLDER}) {
        SCOPED_TRACE(kind);
        unlink("f");
        unlink(target.c_str());
        remove_tree(log_path);
        control_store_init();
        switch (kind) {
        case LINK:
            write_file(target, "kept\n");
            ASSERT_EQ(symlink(target.c_str(), log_path.c_str()), 0);
            break;
        case DANGLING:
            ASSERT_EQ(symlink(target.c_str(), log_path.c_str()), 0);
            break;
        case FIFO:
            ASSERT_EQ(mkfifo(log_path.c_str(), 0600), 0);
            break;
        case FOLDER:
            ASSERT_EQ(mkdir(log_path.c_str(), 0700), 0);
            break;
        }
        EXPECT_EQ(download_f(kind == FIFO ? log_path : ""), 0);
        EXPECT_EQ(read_file("f"), "hello");
        EXPECT_EQ(comments_about_the_log(), 1) << control_window_text();
        if (kind == LINK) {
            EXPECT_EQ(read_file(target), "kept\n");
        } else if (kind == DANGLING) {
            EXPECT_FALSE(path_exists(target));
        }
    }
    // An ordinary log is appended as before, with no comment.
    remove_tree(log_path);
    control_store_init();
    write_file(log_path, "old line\n");
    unlink("f");
    EXPECT_EQ(download_f(), 0);
    std::string log = read_file(log_path);
    EXPECT_EQ(log.rfind("old line\n", 0), 0u) << log;
    EXPECT_NE(log.find(" - 127.0.0.1:/pub/f\n"), std::string::npos) << log;
    EXPECT_EQ(comments_about_the_log(), 0) << control_window_text();
}

TEST_F(TransferLogFile, ControlBytesInNamesAreWrittenAsHex)
{
    FtpSession& s = panel_session();
    struct Row {
        const char* name;     // remote name (and remote folder) as the server gave it
        const char* logged;   // how it stands in the log
    };
    const Row rows[] = {
        {"a\x1b]0;owned\x07.txt", "a\\x1b]0;owned\\x07.txt"},
        {"del\x7f\x01\x1f", "del\\x7f\\x01\\x1f"},
        {"tab\there", "tab\\x09here"},
        {"\xe5\xe4\xf6 plain ~!", "\xe5\xe4\xf6 plain ~!"}, // bytes from 128 on stay
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.logged);
        unlink(log_path.c_str());
        DirList* l = current_remote_list();
        std::snprintf(l->path, sizeof l->path, "/pub/%s", r.name);
        std::snprintf(s.SessionHost, sizeof s.SessionHost, "h\x1b[2J");
        FileEntry e = remote_file(r.name, 5);
        log_file_transfer(backend_of(s), '-', &e, l->path);
        std::string log = read_file(log_path);
        std::string tail = std::string(" - h\\x1b[2J:/pub/") + r.logged + "/" + r.logged + "\n";
        ASSERT_GE(log.size(), tail.size()) << log;
        EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
        EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
        for (char c : log.substr(0, log.size() - 1))
            EXPECT_FALSE((unsigned char)c < 0x20 || c == 0x7f) << log;
    }
}
