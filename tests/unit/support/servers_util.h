// Starts and stops the real FTP servers of tests/servers/servers.py from a
// GoogleTest program: a free port on 127.0.0.1, a fresh folder with an
// anonymous area (pub) and a named user's writable area (rw).
//
//   TestServer srv;
//   if (!start_test_server("vsftpd", &srv)) GTEST_SKIP() << srv.error;
//   ... srv.port, srv.pub, srv.rw, srv.user, srv.password ...
//   stop_test_server(&srv);          // also done by ~TestServer
#pragma once

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

struct TestServer {
    std::string kind;
    int port = 0;
    int pid = 0;
    std::string root, pub, rw, user, password, log;
    int pasv_min = 0, pasv_max = 0;
    std::string error;          // why start_test_server failed
    TestServer() = default;
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;
    ~TestServer();
};

namespace servers_util_detail {

// The text value of "key": "..." in a flat JSON line (no escapes but \" \\ \/).
inline std::string json_text(const std::string& line, const char* key) {
    std::string pat = std::string("\"") + key + "\": \"";
    size_t at = line.find(pat);
    if (at == std::string::npos) return "";
    std::string out;
    for (size_t i = at + pat.size(); i < line.size() && line[i] != '"'; i++) {
        if (line[i] == '\\' && i + 1 < line.size()) i++;
        out += line[i];
    }
    return out;
}

// The integer value of "key": N in a flat JSON line, 0 when absent.
inline int json_int(const std::string& line, const char* key) {
    std::string pat = std::string("\"") + key + "\": ";
    size_t at = line.find(pat);
    if (at == std::string::npos) return 0;
    return atoi(line.c_str() + at + pat.size());
}

inline std::string script_path() {
    const char* src = getenv("QARV_SOURCE_DIR");
#ifdef QARV_SOURCE_DIR
    if (!src || !*src) src = QARV_SOURCE_DIR;
#endif
    return std::string(src ? src : ".") + "/tests/servers/servers.py";
}

// Runs a command line (no user input in it) and returns its first output line.
inline bool run_line(const std::string& cmd, std::string* line) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    char buf[4096];
    line->clear();
    while (fgets(buf, sizeof buf, p)) {
        if (line->empty()) *line = buf;
    }
    return pclose(p) == 0;
}

// Runs "script start kind extra" and fills srv from the JSON line it
// prints; name is the script's name in the messages.  False (with
// srv->error) when the server did not start.
inline bool start_with(const std::string& script, const std::string& name, const char* kind,
                       const std::string& extra, TestServer* srv) {
    srv->kind = kind;
    std::string line;
    if (!run_line("/usr/bin/python3 '" + script + "' start " + kind + extra + " 2>&1", &line) || line.empty() ||
        line[0] != '{') {
        srv->error = "cannot start " + std::string(kind) + ": " + line;
        return false;
    }
    srv->port = json_int(line, "port");
    srv->pid = json_int(line, "pid");
    srv->root = json_text(line, "root");
    srv->pub = json_text(line, "pub");
    srv->rw = json_text(line, "rw");
    srv->user = json_text(line, "user");
    srv->password = json_text(line, "password");
    srv->log = json_text(line, "log");
    srv->pasv_min = json_int(line, "pasv_min");
    srv->pasv_max = json_int(line, "pasv_max");
    if (srv->port <= 0 || srv->pid <= 0) {
        srv->error = "bad answer from " + name + ": " + line;
        return false;
    }
    return true;
}

}  // namespace servers_util_detail

// Starts a server of kind "vsftpd" or "pyftpdlib"; root empty = a fresh
// temporary folder.  Returns false (with srv->error) when it cannot start.
inline bool start_test_server(const char* kind, TestServer* srv, const std::string& root = "") {
    namespace d = servers_util_detail;
    return d::start_with(d::script_path(), "servers.py", kind, root.empty() ? "" : " --root '" + root + "'", srv);
}

// Stops the server started by start_test_server (by its pid); idempotent.
inline void stop_test_server(TestServer* srv) {
    if (srv->pid <= 0) return;
    std::string line;
    servers_util_detail::run_line("/usr/bin/python3 '" + servers_util_detail::script_path() +
                                      "' stop " + std::to_string(srv->pid) + " 2>&1",
                                  &line);
    srv->pid = 0;
}

// Removes the server's folder (call after stop_test_server when done with it).
inline void remove_test_server_dir(TestServer* srv) {
    if (srv->root.empty() || srv->root.find("/qarv-ftp-") == std::string::npos) return;
    std::string line;
    servers_util_detail::run_line("rm -rf '" + srv->root + "' 2>&1", &line);
    srv->root.clear();
}

inline TestServer::~TestServer() { stop_test_server(this); }
