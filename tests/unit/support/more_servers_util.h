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
    std::string script = d::script_path();
    script = script.substr(0, script.rfind('/') + 1) + "more_servers.py";
    return d::start_with(script, "more_servers.py", kind, "", srv);
}
