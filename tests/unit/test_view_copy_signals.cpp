// The private copy of a remote file that an external viewer shows does not
// outlive qarv: a SIGTERM or SIGHUP while the viewer runs ends the program
// with the terminal put back and the copy removed.  A local file shown the
// same way stays.  Each case runs in a child on a pseudo-terminal, as the
// signal handlers are those of a program on a terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "client/ui/ui.h"
#include "platform/terminal.h"
#include "settings/settings.h"
#include "tests/unit/support/file_util.h"
#include "tests/unit/support/headless.h"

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
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return e;
    }
    std::string name = ptsname(master);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int fd = open(name.c_str(), O_RDWR);
        dup2(fd, 0);
        dup2(fd, 1);
        setenv("TMPDIR", tmpdir.c_str(), 1);
        headless_setup();
        // The comment sign keeps the file name from the command.
        std::string viewer = "echo $$ > " + pid_file + "; exec sleep 30 #";
        std::snprintf(settings.text_viewer, sizeof settings.text_viewer, "%s", viewer.c_str());
        term_raw_on();
        term_enter_fullscreen();
        // The remote view marks its private copy for removal as soon as it
        // has made it; a local file is never marked.
        if (remote_copy)
            term_remove_at_end(file.c_str());
        RunExternalViewer(file.c_str());
        _exit(0);
    }
    std::string output;
    pid_t viewer = -1;
    bool signalled = false, done = false;
    int status = 0;
    // At most ~10 s by the clock: poll returns at once (POLLHUP) while the
    // child has not opened the terminal yet, so counting turns is no bound.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !done && std::chrono::steady_clock::now() < end;) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
            char buf[512];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0)
                output.append(buf, (std::size_t)n);
        }
        if (!signalled) {
            viewer = std::atoi(read_file(pid_file).c_str());
            if (viewer > 0) {
                kill(pid, sig);
                signalled = true;
            }
        }
        done = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!done) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the child did not end";
    }
    // The viewer usually ends with its terminal; one still running (and
    // still the sleep started here) is ended by its pid.
    if (viewer > 0 && read_file("/proc/" + std::to_string(viewer) + "/cmdline").rfind("sleep", 0) == 0)
        kill(viewer, SIGKILL);
    unlink(pid_file.c_str());
    close(master);
    EXPECT_TRUE(signalled) << "the viewer never ran";
    e.by_exit = WIFEXITED(status);
    e.code = e.by_exit ? WEXITSTATUS(status) : WTERMSIG(status);
    // The terminal was put back: the main screen again.
    EXPECT_NE(output.find("\x1b[?1049l"), std::string::npos);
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
