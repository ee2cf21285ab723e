// The active-mode data listener: it listens on the control connection's
// local address, the one PORT announces, and on no other.  Every address of
// 127.0.0.0/8 reaches the machine, so a listener bound to every interface
// would also take a connection to 127.0.0.2; one bound to 127.0.0.1 refuses
// it.  The server holds its reply to PORT while the test knocks.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <future>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tests/unit/support/copy_calls.h"
#include "tests/unit/support/download_folder.h"

namespace {

// The PORT command the client sent, or "" when none came within 5 s.
std::string wait_for_port(const FakeFtp* f)
{
    for (int waited = 0; waited < 5000; waited += 20) {
        for (const std::string& c : fakeftp_commands(f))
            if (c.rfind("PORT ", 0) == 0)
                return c;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}

// True when a connection to address:port is accepted.
bool connects(const char* address, unsigned port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    inet_pton(AF_INET, address, &sa.sin_addr);
    bool ok = connect(fd, (sockaddr*)&sa, sizeof sa) == 0;
    close(fd);
    return ok;
}

class ActiveListener : public DownloadFolder {};

} // namespace

TEST_F(ActiveListener, ListensOnlyOnTheAnnouncedAddress)
{
    ASSERT_TRUE(connect("expect-prefix PORT 127,0,0,1,\nsleep 1500\nsend 200 ok\nexpect RETR f\nsend 150 go\n"
                        "port\ndata hello\nsend 226 done\n"));
    panel_session().PasvMode = 0;
    FileEntry e = remote_file("f", 5);
    auto result = std::async(std::launch::async, [&] { return download_file(panel_session(), &e); });

    std::string port_command = wait_for_port(&fake);
    unsigned a = 0, b = 0, c = 0, d = 0, p1 = 0, p2 = 0;
    ASSERT_EQ(std::sscanf(port_command.c_str(), "PORT %u,%u,%u,%u,%u,%u", &a, &b, &c, &d, &p1, &p2), 6)
        << port_command;
    EXPECT_EQ(a * 1000000 + b * 10000 + c * 100 + d, 127000001u) << port_command;
    EXPECT_FALSE(connects("127.0.0.2", p1 * 256 + p2)) << "the listener takes every interface";

    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);
    EXPECT_EQ(read_file("f"), "hello");
    std::string t = end_session();
    EXPECT_EQ(t.find("\n!"), std::string::npos) << t;
}
