// Test helpers for the protocol engine: the scripted fake FTP server as a
// child process (start with a dialogue script, read its port, wait for it
// or stop it by pid, read its transcript), a loopback port nobody listens
// on, a headless client set-up, and scripted keys for the dialogs.
#pragma once
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/unit/support/headless.h"
#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/app/startup.h"
#include "client/ftp/control.h"
#include "client/ftp/data.h"
#include "client/ftp/session.h"
#include "client/ftp/handover.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/vio.h"
#include "settings/settings.h"

struct FakeFtp {
    pid_t pid = -1;
    int port = 0;
    std::string dir;         // private temporary folder
    std::string transcript;  // path of the transcript file

    FakeFtp() = default;
    FakeFtp(const FakeFtp&) = delete;
    FakeFtp& operator=(const FakeFtp&) = delete;
    ~FakeFtp() { release(); }
    // Ends the server if it still runs and removes its folder.
    void release()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (!dir.empty()) {
            unlink((dir + "/script").c_str());
            unlink(transcript.c_str());
            rmdir(dir.c_str());
        }
        pid = -1;
        port = 0;
        dir.clear();
    }
};

// Starts fakeftp.py with the script text (a server this record still holds
// is ended first).  True when it listens (port set).
inline bool fakeftp_start(FakeFtp* f, const std::string& script)
{
    f->release();
    char tmpl[] = "/tmp/qarv-fakeftp-XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    f->dir = tmpl;
    std::string script_path = f->dir + "/script";
    f->transcript = f->dir + "/transcript";
    {
        std::ofstream out(script_path);
        out << script;
    }
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::string server = std::string(QARV_SOURCE_DIR) + "/tests/fakeftp/fakeftp.py";
        execl("/usr/bin/python3", "python3", server.c_str(), script_path.c_str(), f->transcript.c_str(),
              (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    f->pid = pid;
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
        char buf[64];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        line.append(buf, (std::size_t)n);
    }
    close(fds[0]);
    f->port = std::atoi(line.c_str());
    return f->port > 0;
}

// Waits (at most timeout_ms) for the server to end by itself, then ends it
// by its pid.  True when it ended by itself.
inline bool fakeftp_wait(FakeFtp* f, int timeout_ms = 10000)
{
    if (f->pid <= 0)
        return true;
    for (int waited = 0; waited < timeout_ms; waited += 20) {
        int status;
        if (waitpid(f->pid, &status, WNOHANG) == f->pid) {
            f->pid = -1;
            return true;
        }
        usleep(20000);
    }
    kill(f->pid, SIGKILL);
    waitpid(f->pid, nullptr, 0);
    f->pid = -1;
    return false;
}

inline void fakeftp_stop(FakeFtp* f)
{
    if (f->pid > 0) {
        kill(f->pid, SIGTERM);
        fakeftp_wait(f, 3000);
    }
}

// The transcript lines (see fakeftp.py).
inline std::vector<std::string> fakeftp_transcript(const FakeFtp* f)
{
    std::vector<std::string> lines;
    std::ifstream in(f->transcript);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Only the command lines ("C ..." without the prefix).
inline std::vector<std::string> fakeftp_commands(const FakeFtp* f)
{
    std::vector<std::string> out;
    for (const auto& l : fakeftp_transcript(f))
        if (l.rfind("C ", 0) == 0)
            out.push_back(l.substr(2));
    return out;
}

inline std::string fakeftp_joined(const FakeFtp* f)
{
    std::string all;
    for (const auto& l : fakeftp_transcript(f))
        all += l + "\n";
    return all;
}

// A loopback port nobody listens on: bound, read and closed again.
inline int closed_port()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (sockaddr*)&sa, sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(s, (sockaddr*)&sa, &len);
    close(s);
    return ntohs(sa.sin_port);
}

// A headless client: default settings, an empty control window store, a
// cell screen without terminal, scripted keys (an exhausted script ends the
// test program instead of blocking).
inline void client_setup()
{
    headless_setup();
    settings.save_bookmark_at_logoff = 0; // no question at every logoff
}

// Queues the keys that answer one text dialog: the text, then Enter.
inline void script_answer(const char* text)
{
    kbd_script_text(text);
    kbd_script_key(13);
}

// All control window lines joined with line feeds.
inline std::string control_window_text()
{
    std::string all;
    for (int i = 0; i < line_count; i++)
        all += std::string(control_line(i)) + "\n";
    return all;
}

// One transfer command (RETR, STOR, ...) through the client's own hand-over
// sequence.  Returns the final reply's class, or -1 when the transfer did
// not start.
inline int run_transfer(bool receiver, const char* verb, const char* name, TransferBlock* block,
                        bool monitor = false)
{
    panel_session().SkipFile = 0;
    panel_session().StopBatch = 0;
    TransferPlan plan{};
    plan.receiver = receiver;
    plan.verb = verb;
    plan.arg = name;
    plan.block = block;
    plan.monitor = monitor;
    TransferOutcome out = transfer_run(panel_session(), &plan);
    return out.status == TRANSFER_DONE ? out.reply : -1;
}

// True when a socket can listen on ::1 here; the IPv6 cases say why they
// are skipped otherwise.
inline bool ipv6_loopback()
{
    int s = socket(AF_INET6, SOCK_STREAM, 0);
    if (s < 0)
        return false;
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_addr = in6addr_loopback;
    bool ok = bind(s, (sockaddr*)&sa, sizeof sa) == 0;
    close(s);
    return ok;
}
