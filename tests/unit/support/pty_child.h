// A test body run in a child process on a fresh pseudo-terminal, as the
// signal handlers of a program on a terminal want: the parent keeps what
// the child writes, signals it once a condition holds and waits, bounded,
// for its end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

struct PtyChild {
    bool started = false;    // the pseudo-terminal and the child were had
    bool signalled = false;  // ready() held and the signal was sent
    int status = 0;          // the child's wait status
    std::string output;      // what it wrote to the terminal
};

// Runs body() (which must not return into the test: it ends with _exit) in
// a new session whose standard input and output are a fresh
// pseudo-terminal.  Until the child ends, reads the terminal and asks
// ready() whether to send sig now (once).  A child still running after
// about 10 s is killed, and that is a failure.
inline PtyChild run_on_pty(const std::function<void()>& body, const std::function<bool()>& ready, int sig)
{
    PtyChild c;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        if (master >= 0)
            close(master);
        return c;
    }
    std::string name = ptsname(master);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int fd = open(name.c_str(), O_RDWR);
        dup2(fd, 0);
        dup2(fd, 1);
        body();
        _exit(0);
    }
    if (pid < 0) {
        ADD_FAILURE() << "no child";
        close(master);
        return c;
    }
    c.started = true;
    bool done = false;
    // At most ~10 s by the clock: poll returns at once (POLLHUP) while the
    // child has not opened the terminal yet, so counting turns is no bound.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !done && std::chrono::steady_clock::now() < end;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
            char buf[512];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0)
                c.output.append(buf, (std::size_t)n);
            else
                usleep(10000);
        }
        if (!c.signalled && ready()) {
            kill(pid, sig);
            c.signalled = true;
        }
        done = waitpid(pid, &c.status, WNOHANG) == pid;
    }
    if (!done) {
        kill(pid, SIGKILL);
        waitpid(pid, &c.status, 0);
        ADD_FAILURE() << "the child did not end";
    }
    // What the child wrote just before it ended may still wait in the
    // terminal: it is read to the end (bounded), not left behind.
    for (int i = 0; i < 1000; i++) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN))
            break;
        char buf[512];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        c.output.append(buf, (std::size_t)n);
    }
    close(master);
    return c;
}
