// The private copy of a remote file that an external viewer shows does not
// outlive qarv: a SIGTERM or SIGHUP while the viewer runs ends the program
// with the terminal put back and the copy removed.  A local file shown the
// same way stays.  Each case runs in a child on a pseudo-terminal, as the
// signal handlers are those of a program on a terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "client/ui/ui.h"
#include "platform/terminal.h"
#include "settings/settings.h"
#include "tests/unit/support/file_util.h"
#include "tests/unit/support/headless.h"
#include "tests/unit/support/pty_child.h"

namespace {

struct Ended {
    bool by_exit = false;
    int code = -1;
};

// Starts RunExternalViewer(file) (marked for removal at the end when it
// is a remote copy) in a child on a fresh pseudo-terminal with
// TMPDIR set to tmpdir; once the viewer runs (it writes its pid to
// pid_file), sends sig to the child and waits for its end.  The viewer
// itself is then ended by its pid.
Ended view_and_signal(const std::string& tmpdir, const std::string& file, const std::string& pid_file, int sig,
                      bool remote_copy)
{
    Ended e;
    pid_t viewer = -1;
    PtyChild c = run_on_pty(
        [&] {
            setenv("TMPDIR", tmpdir.c_str(), 1);
            headless_setup();
            // The comment sign keeps the file name from the command.
            std::string command = "echo $$ > " + pid_file + "; exec sleep 30 #";
            std::snprintf(settings.text_viewer, sizeof settings.text_viewer, "%s", command.c_str());
            term_raw_on();
            term_enter_fullscreen();
            // The remote view marks its private copy for removal as soon as it
            // has made it; a local file is never marked.
            if (remote_copy)
                term_remove_at_end(file.c_str());
            RunExternalViewer(file.c_str());
        },
        [&] {
            viewer = std::atoi(read_file(pid_file).c_str());
            return viewer > 0;
        },
        sig);
    if (!c.started)
        return e;
    int status = c.status;
    // The viewer usually ends with its terminal; one still running (and
    // still the sleep started here) is ended by its pid.
    if (viewer > 0 && read_file("/proc/" + std::to_string(viewer) + "/cmdline").rfind("sleep", 0) == 0)
        kill(viewer, SIGKILL);
    unlink(pid_file.c_str());
    EXPECT_TRUE(c.signalled) << "the viewer never ran";
    e.by_exit = WIFEXITED(status);
    e.code = e.by_exit ? WEXITSTATUS(status) : WTERMSIG(status);
    // The terminal was put back: the main screen again.
    EXPECT_NE(c.output.find("\x1b[?1049l"), std::string::npos);
    return e;
}

}  // namespace

TEST(ViewCopySignals, TheRemoteCopyGoesTheLocalFileStays)
{
    char tmpl[] = "/tmp/qarv-view-signals-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string pid_file = dir + "/viewer.pid";
    struct Row {
        const char* what;
        int sig;
        bool remote_copy;   // the remote view's private copy, else a local file
    };
    for (const Row& r : {Row{"SIGTERM, remote copy", SIGTERM, true}, Row{"SIGHUP, remote copy", SIGHUP, true},
                         Row{"SIGTERM, local file", SIGTERM, false}}) {
        SCOPED_TRACE(r.what);
        std::string file;
        if (r.remote_copy) {
            // As the remote view makes it.
            std::string name = dir + "/qarv-view-XXXXXX";
            int fd = mkstemp(name.data());
            ASSERT_GE(fd, 0);
            close(fd);
            file = name;
        } else {
            file = "local.txt";
        }
        std::string path = r.remote_copy ? file : dir + "/" + file;
        write_file(path, "remote text\n");
        char cwd[4096];
        ASSERT_EQ(getcwd(cwd, sizeof cwd), cwd);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        Ended e = view_and_signal(dir, file, pid_file, r.sig, r.remote_copy);
        ASSERT_EQ(chdir(cwd), 0);
        EXPECT_TRUE(e.by_exit);
        EXPECT_EQ(e.code, 128 + r.sig);
        EXPECT_EQ(access(path.c_str(), F_OK) == 0, !r.remote_copy) << path;
        unlink(path.c_str());
    }
    remove_tree(dir);
}
