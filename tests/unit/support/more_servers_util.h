// Starts the real FTP servers of tests/servers/more_servers.py (proftpd,
// pure-ftpd, unpacked from Debian's packages into a cache) from a GoogleTest
// program, into the same TestServer record as servers_util.h; stopping and
// removing go through servers_util.h as for the other servers.
#pragma once

#include <string>

#include "tests/unit/support/servers_util.h"

inline bool start_more_server(const char* kind, TestServer* srv)
{
    namespace d = servers_util_detail;
    srv->kind = kind;
    std::string script = d::script_path();
    script = script.substr(0, script.rfind('/') + 1) + "more_servers.py";
    std::string line;
    if (!d::run_line("/usr/bin/python3 '" + script + "' start " + kind + " 2>&1", &line) || line.empty() ||
        line[0] != '{') {
        srv->error = "cannot start " + std::string(kind) + ": " + line;
        return false;
    }
    srv->port = d::json_int(line, "port");
    srv->pid = d::json_int(line, "pid");
    srv->root = d::json_text(line, "root");
    srv->pub = d::json_text(line, "pub");
    srv->rw = d::json_text(line, "rw");
    srv->user = d::json_text(line, "user");
    srv->password = d::json_text(line, "password");
    srv->log = d::json_text(line, "log");
    srv->pasv_min = d::json_int(line, "pasv_min");
    srv->pasv_max = d::json_int(line, "pasv_max");
    if (srv->port <= 0 || srv->pid <= 0) {
        srv->error = "bad answer from more_servers.py: " + line;
        return false;
    }
    return true;
}
