// A control connection that cannot be made names the host tried (the proxy
// when firewalling) and the system's reason, and connect_first_address
// leaves that reason in errno for its caller.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "client/ftp/control.h"
#include "client/ftp/session.h"
#include "settings/settings.h"
#include "tests/unit/support/fakeftp_util.h"

TEST(ConnectReason, MessageNamesHostAndReason)
{
    FtpSession& s = panel_session();
    struct Row {
        const char* name;
        bool firewalling;
        const char* host;     // the session's host
        const char* shown;    // the host the message names
        const char* hidden;   // a host it must not name ("" for none)
    };
    const Row rows[] = {
        {"direct", false, "127.0.0.1", "127.0.0.1", ""},
        {"through the proxy", true, "target.invalid", "127.0.0.1", "target.invalid"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        client_setup();
        settings.firewalling = r.firewalling;
        std::snprintf(settings.proxy_server, sizeof settings.proxy_server, "127.0.0.1");
        std::snprintf(s.SessionHost, sizeof s.SessionHost, "%s", r.host);
        int port = closed_port();
        EXPECT_EQ(OpenControlConnection(s, port), RESULT_NO_CONNECTION);
        EXPECT_EQ(s.Connected, 0);
        std::string window = control_window_text();
        // The program's text is CP850, the system's reason plain ASCII.
        std::string want = "[-]Kunde inte få kontakt med "_cp + std::string(r.shown) + " port " +
                           std::to_string(port) + ": " + std::strerror(ECONNREFUSED) + "\n";
        EXPECT_NE(window.find(want), std::string::npos) << window;
        EXPECT_NE(window.find("Connection refused"), std::string::npos) << window;
        if (r.hidden[0]) {
            EXPECT_EQ(window.find(std::string("med ") + r.hidden), std::string::npos) << window;
        }
        settings.firewalling = 0;
    }
}

TEST(ConnectReason, ErrnoIsTheLastConnectsReason)
{
    client_setup();
    int port = closed_port();
    sockaddr_storage addrs[2]{};
    for (auto& a : addrs) {
        sockaddr_in* sa = (sockaddr_in*)&a;
        sa->sin_family = AF_INET;
        sa->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    bool made = false;
    errno = 0;
    EXPECT_EQ(connect_first_address(panel_session(), addrs, 2, port, &made), -1);
    EXPECT_TRUE(made);
    EXPECT_EQ(errno, ECONNREFUSED) << std::strerror(errno);
}
