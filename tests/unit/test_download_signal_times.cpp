// A download that an ending signal cuts short keeps the remote file's date
// and time, as one that ends any other way does, so that it is known as the
// same file when it is continued.  Each case downloads in a child on a
// pseudo-terminal (the signal handlers are those of a program on a
// terminal) from a server that sends slowly, and signals the child once
// the first bytes are on disk.
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/unit/support/copy_calls.h"
#include "platform/terminal.h"
#include "tests/unit/support/download_folder.h"
#include "tests/unit/support/pty_child.h"

// An ending signal ends the program at once, with the data thread still
// running: that is the design, not a leak, so ThreadSanitizer is told not to
// report the thread it finds at the end (races are still reported).
extern "C" const char* __tsan_default_options()
{
    return "report_thread_leaks=0";
}

namespace {

class DownloadSignalTimes : public DownloadFolder {};

}  // namespace

TEST_F(DownloadSignalTimes, TheCutFileKeepsTheRemoteTime)
{
    struct Row {
        const char* what;
        int sig;
        bool exits;  // ends with 128 + sig (else dies of the signal)
    };
    for (const Row& r : {Row{"SIGTERM", SIGTERM, true}, Row{"SIGHUP", SIGHUP, true}, Row{"SIGQUIT", SIGQUIT, false}}) {
        SCOPED_TRACE(r.what);
        unlink("f");
        ASSERT_TRUE(connect("expect PASV\npasv\nexpect RETR f\nsend 150 go\ndata-trickle 20000\nsend 226 done\n"));
        FileEntry e = remote_file("f", 0);
        e.hour = 13;
        e.minute = 37;
        PtyChild c = run_on_pty(
            [&e] {
                struct rlimit none = {0, 0};
                setrlimit(RLIMIT_CORE, &none);
                kbd_script_mode(false); // nothing is typed: the pty stays quiet
                term_raw_on();
                download_file(panel_session(), &e);
            },
            [] {
                struct stat st;
                return stat("f", &st) == 0 && st.st_size > 0;
            },
            r.sig);
        ASSERT_TRUE(c.started);
        EXPECT_TRUE(c.signalled) << "no byte arrived";
        int status = c.status;
        if (r.exits) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 128 + r.sig);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), r.sig);
        }
        struct tm tm{};
        tm.tm_year = 96;
        tm.tm_mon = 2;
        tm.tm_mday = 5;
        tm.tm_hour = 13;
        tm.tm_min = 37;
        tm.tm_isdst = -1;
        struct stat st;
        ASSERT_EQ(stat("f", &st), 0);
        EXPECT_GT(st.st_size, 0);
        EXPECT_EQ(st.st_mtime, mktime(&tm)) << "the partial file has the present time";
        EXPECT_EQ(st.st_atime, mktime(&tm));
        end_session();
    }
}
