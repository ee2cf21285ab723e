// Runs a program as a child process for a test and collects what it writes
// to standard output, with its exit status.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

// Runs args (the program first) with stdin from /dev/null and each
// name/value of env set; returns its exit status and fills out with what it
// wrote to standard output.  run_as >= 0: that uid.  A program still
// running after timeout seconds is ended (status 128 + 14).
inline int run_program(const std::vector<std::string>& args, std::string* out, int run_as = -1,
                       unsigned timeout = 30,
                       const std::vector<std::pair<std::string, std::string>>& env = {})
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        close(fds[0]);
        close(fds[1]);
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        alarm(timeout); // a program that should have ended must not hang the test
        if (run_as >= 0 && (setgid((gid_t)run_as) != 0 || setuid((uid_t)run_as) != 0))
            _exit(98);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(97);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            out->append(buf, (std::size_t)n);
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
