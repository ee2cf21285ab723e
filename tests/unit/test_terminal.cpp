// Terminal restore: a child process on a pseudo-terminal goes raw (and to
// the alternate screen) and then ends in various ways; afterwards the
// terminal must be cooked again and the screen left.  A stop gives the
// terminal back and the continue takes it again, with a full repaint.
#include <gtest/gtest.h>

#include <chrono>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "platform/vio.h"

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
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        body();
        exit(0);
    }
    int status = 0;
    bool done = false;
    // At most ~5 s by the clock: poll returns at once (POLLHUP) until the
    // child has opened its terminal, so counting turns is no bound.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         !done && std::chrono::steady_clock::now() < end;) {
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
    {"SIGQUIT", [] { go_full(); raise(SIGQUIT); }, false, SIGQUIT, true},
    // Nobody could continue an orphaned process group, so the kernel drops
    // its stop; the program must go on with the terminal still its own.
    {"stop of an orphaned process group",
     [] {
         go_full();
         raise(SIGTSTP);
         if (!is_raw(0) || !term_take_repaint())
             _exit(8);
     },
     true, 0, true},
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

namespace {

bool cooked(int fd)
{
    struct termios t;
    return tcgetattr(fd, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG);
}

size_t count(const std::string& s, const std::string& what)
{
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
        n++;
    return n;
}

} // namespace

// As under a job-control shell: a session leader (the "shell") runs the
// program as its own foreground job, stops it with SIGTSTP while it waits
// for a key, takes the terminal, gives it back and continues it.  The
// program must leave the terminal cooked while stopped, and on continuing
// be raw again and repaint its screen without waiting for a key.
TEST(Terminal, StopGivesTheTerminalBackAndContinueTakesItAgain)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const char* name = ptsname(master);
    int slave = open(name, O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);

    pid_t shell = fork();
    if (shell == 0) {
        setsid();
        int fd = open(name, O_RDWR);
        dup2(fd, 0);
        dup2(fd, 1);
        signal(SIGTTOU, SIG_IGN); // the shell sets the foreground from the background
        int ready[2];
        if (pipe(ready) != 0)
            _exit(20);
        pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            close(ready[0]);
            for (int i = 0; i < 1000 && tcgetpgrp(0) != getpgrp(); i++)
                usleep(1000);
            vio_init(4, 20, true);
            VioWrtCharStr("HELLO", 5, 1, 2);
            kbd_set_binary();
            term_enter_fullscreen();
            vio_flush();
            if (write(ready[1], "r", 1) != 1)
                _exit(21);
            _exit(GetKey() == 'q' ? 0 : 22);
        }
        close(ready[1]);
        setpgid(job, job);
        tcsetpgrp(0, job);
        char b;
        int status = 0;
        if (read(ready[0], &b, 1) != 1)
            _exit(23);
        kill(job, SIGTSTP);
        if (waitpid(job, &status, WUNTRACED) != job || !WIFSTOPPED(status))
            _exit(24);
        tcsetpgrp(0, getpgrp());
        int left_raw = !cooked(0);
        tcsetpgrp(0, job);
        kill(job, SIGCONT);
        if (left_raw) {
            kill(job, SIGKILL);
            waitpid(job, &status, 0);
            _exit(25);
        }
        if (waitpid(job, &status, 0) != job)
            _exit(26);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 27);
    }

    // Read the program's output; once it has entered the screen a second
    // time and painted HELLO again, it must be raw, and gets its key.
    std::string out;
    const std::string enter = "\x1b[?1049h";
    bool keyed = false, raw_again = false;
    int status = 0;
    bool done = false;
    // At most ~5 s by the clock: poll returns at once (POLLHUP) until the
    // child has opened its terminal, so counting turns is no bound.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         !done && std::chrono::steady_clock::now() < end;) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
            char buf[512];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0)
                out.append(buf, (size_t)n);
        }
        size_t second = count(out, enter) >= 2 ? out.rfind(enter) : std::string::npos;
        if (!keyed && second != std::string::npos && out.find("HELLO", second) != std::string::npos) {
            raw_again = is_raw(slave);
            keyed = write(master, "q", 1) == 1;
        }
        done = waitpid(shell, &status, WNOHANG) == shell;
    }
    if (!done) {
        kill(shell, SIGKILL);
        waitpid(shell, &status, 0);
    }
    close(slave);
    close(master);

    EXPECT_TRUE(done) << "did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << (WIFEXITED(status) && WEXITSTATUS(status) == 25 ? ": left raw while stopped" : "");
    EXPECT_TRUE(keyed) << "no repaint after the continue";
    EXPECT_TRUE(raw_again) << "not raw again after the continue";
    size_t first = out.find(enter), leave = out.find("\x1b[?1049l", first), again = out.rfind(enter);
    EXPECT_TRUE(first != std::string::npos && leave != std::string::npos && again > leave)
        << "alternate screen not left for the stop and entered again";
    EXPECT_NE(out.find("\x1b[?25h", first), std::string::npos) << "cursor not shown while stopped";
}
