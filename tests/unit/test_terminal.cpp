// Terminal restore: a child process on a pseudo-terminal goes raw (and to
// the alternate screen) and then ends in various ways; afterwards the
// terminal must be cooked again and the screen left.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/terminal.h"

namespace {

bool is_raw(int fd)
{
    struct termios t;
    if (tcgetattr(fd, &t) != 0)
        return false;
    return !(t.c_lflag & (ICANON | ECHO | ISIG)) && !(t.c_iflag & (IXON | ICRNL)) && (t.c_oflag & OPOST);
}

struct Outcome {
    bool exited = false;
    int code = -1;   // exit status, or the signal
    bool cooked = false;
    std::string output;
};

// Runs body in a child whose standard input and output are a fresh
// pseudo-terminal; the child ends through body or with status 0.
Outcome run_on_pty(void (*body)())
{
    Outcome o;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return o;
    }
    const char* name = ptsname(master);
    int slave = open(name, O_RDWR | O_NOCTTY);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int fd = open(name, O_RDWR);
        dup2(fd, 0);
        dup2(fd, 1);
        signal(SIGSEGV, SIG_DFL);
        signal(SIGABRT, SIG_DFL);
        body();
        exit(0);
    }
    int status = 0;
    bool done = false;
    for (int i = 0; i < 500 && !done; i++) { // at most ~5 s
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
            char buf[512];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0)
                o.output.append(buf, (size_t)n);
        }
        done = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!done) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "child did not end";
    }
    for (;;) { // output written just before the end
        struct pollfd p = {master, POLLIN, 0};
        char buf[512];
        ssize_t n;
        if (poll(&p, 1, 0) <= 0 || (n = read(master, buf, sizeof buf)) <= 0)
            break;
        o.output.append(buf, (size_t)n);
    }
    o.exited = WIFEXITED(status);
    o.code = o.exited ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    struct termios t;
    o.cooked = tcgetattr(slave, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG) &&
               (t.c_iflag & ICRNL);
    close(slave);
    close(master);
    return o;
}

// Each body checks that raw mode is really on (status 3 otherwise).
void go_raw()
{
    term_raw_on();
    if (!is_raw(0))
        _exit(3);
}
void go_full()
{
    go_raw();
    term_enter_fullscreen();
}

struct Case {
    const char* what;
    void (*body)();
    bool exits;
    int code;
    bool leaves_screen;
};

const Case cases[] = {
    {"normal end", [] { go_raw(); }, true, 0, false},
    {"normal end from the full screen", [] { go_full(); }, true, 0, true},
    {"SIGTERM", [] { go_full(); raise(SIGTERM); }, true, 128 + SIGTERM, true},
    {"SIGHUP", [] { go_full(); raise(SIGHUP); }, true, 128 + SIGHUP, true},
    {"SIGINT sent by kill", [] { go_raw(); raise(SIGINT); }, true, 128 + SIGINT, false},
    {"crash signal", [] { go_full(); raise(SIGSEGV); }, false, SIGSEGV, true},
    {"abort", [] { go_raw(); abort(); }, false, SIGABRT, false},
    {"SIGPIPE is ignored", [] { go_raw(); raise(SIGPIPE); exit(5); }, true, 5, false},
    {"raw again after a restore, as around an external program",
     [] {
         go_full();
         term_restore();
         term_restore();
         if (is_raw(0))
             _exit(4);
         go_full();
     },
     true, 0, true},
};

} // namespace

TEST(Terminal, RestoredOnEveryWayOut)
{
    for (const Case& c : cases) {
        Outcome o = run_on_pty(c.body);
        EXPECT_EQ(o.exited, c.exits) << c.what;
        EXPECT_EQ(o.code, c.code) << c.what;
        EXPECT_TRUE(o.cooked) << c.what << ": terminal left raw";
        if (c.leaves_screen) {
            size_t enter = o.output.rfind("\x1b[?1049h");
            size_t leave = o.output.rfind("\x1b[?1049l");
            EXPECT_NE(leave, std::string::npos) << c.what << ": alternate screen not left";
            EXPECT_TRUE(enter == std::string::npos || leave > enter) << c.what;
            EXPECT_NE(o.output.find("\x1b[?25h", enter == std::string::npos ? 0 : enter), std::string::npos)
                << c.what << ": cursor not shown";
        }
    }
}

TEST(Terminal, DeadTerminalDoesNotHangOrCrash)
{
    Outcome o = run_on_pty([] {
        go_full();
        close(0);
        close(1);
        term_restore();
        exit(7);
    });
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.code, 7);
}
