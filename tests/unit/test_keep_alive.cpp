// The main loop's idle wait against a pyftpdlib that ends a session after
// 2 s without a command: with keepalive-seconds = 1 the session is still
// there after 3.5 s of waiting, the NOOPs and their replies are in the
// control window, and the panel, its cursor and the screen are as they
// were; with 0 nothing is sent and the server has ended the session.  A
// back end that cannot tell how long it has been quiet is kept alive once a
// period, counted from the end of the last command.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "client/app/keep_alive.h"
#include "client/records/dirlist.h"
#include "client/screens/screens.h"
#include "client/vfs/vfs_panels.h"
#include "client/local/local_vfs.h"
#include "tests/unit/support/fake_vfs.h"
#include "tests/unit/support/fakeftp_util.h"
#include "tests/unit/support/file_util.h"
#include "tests/unit/support/servers_util.h"

namespace {

// Standard input replaced by a pipe while the loop waits, and a key typed
// into it after ms.
struct TypedLater {
    int saved = -1, wr = -1;
    std::thread typist;
    explicit TypedLater(int ms)
    {
        int p[2];
        if (pipe(p) != 0)
            return;
        saved = dup(0);
        dup2(p[0], 0);
        close(p[0]);
        wr = p[1];
        typist = std::thread([this, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            if (write(wr, "x", 1) != 1) {
            }
        });
    }
    ~TypedLater()
    {
        if (typist.joinable())
            typist.join();
        if (wr >= 0)
            close(wr);
        if (saved >= 0) {
            dup2(saved, 0);
            close(saved);
        }
    }
};

int lines_with(int from, const char* text)
{
    int n = 0;
    for (int i = from; i < line_count; i++)
        n += std::strstr(control_line(i), text) != nullptr;
    return n;
}

} // namespace

TEST(KeepAlive, AnIdleSessionStaysOnlyWhileKeptAlive)
{
    struct Row {
        int seconds;
        bool stays;
    } rows[] = {{1, true}, {0, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE("keepalive-seconds = " + std::to_string(r.seconds));
        TestServer srv;
        if (!servers_util_detail::start_with(servers_util_detail::script_path(), "servers.py", "pyftpdlib",
                                             " --idle-timeout 2", &srv)) {
            ADD_FAILURE() << srv.error;
            return;
        }
        for (const char* name : {"first", "second", "third"})
            write_file(srv.pub + "/" + name, name);
        client_setup();
        clear_dir_table();
        settings.use_pasv_mode = 1;
        settings.login_bell = 0;
        std::snprintf(settings.anonymous_password, sizeof settings.anonymous_password, "me@example.org");
        Vfs& s = panel_remote();
        VfsLogin login{VfsLogin::ANONYMOUS, "127.0.0.1", "", "", srv.port};
        ASSERT_EQ(s.open(login), VfsResult::ok);
        ASSERT_EQ(s.list(READ_REFRESH), VfsResult::ok);
        ASSERT_NE(s.shown(), nullptr);
        s.shown()->cursor = 1;
        ScreenMode = SCREEN_REMOTE;
        refresh_screen(REFRESH_ALL);
        const std::string before = screen_text();
        int from = line_count;

        settings.keepalive_seconds = r.seconds;
        kbd_script_mode(false);
        {
            TypedLater key(3500);
            EXPECT_EQ(wait_for_command_key(), 'x');
        }
        kbd_script_mode(true);

        if (r.stays) {
            EXPECT_GE(lines_with(from, "(-)NOOP"), 2);
            EXPECT_GE(lines_with(from, "200 "), 2);
            EXPECT_EQ(screen_text(), before) << "the panel stays as it was";
        } else {
            EXPECT_EQ(lines_with(from, "(-)NOOP"), 0);
        }
        EXPECT_EQ(ScreenMode, SCREEN_REMOTE);
        ASSERT_NE(s.shown(), nullptr);
        EXPECT_EQ(s.shown()->cursor, 1);
        EXPECT_EQ(s.still_connected(), r.stays);
        EXPECT_EQ(lines_with(from, "421 "), r.stays ? 0 : 1);
        s.close();
        stop_test_server(&srv);
        remove_test_server_dir(&srv);
    }
}

TEST(KeepAlive, ABackEndThatCannotTellItsQuietTimeGetsOneAPeriod)
{
    struct Counting : FakeVfs {
        int kept = 0;
        VfsResult keep_alive() override
        {
            kept++;
            return VfsResult::ok;
        }
    };
    client_setup();
    Counting remote;
    LocalVfs local;
    set_panel_backends(&remote, &local);
    remote.list_now();
    ScreenMode = SCREEN_REMOTE;
    settings.keepalive_seconds = 1;
    kbd_script_mode(false);
    {
        TypedLater key(2500);
        EXPECT_EQ(wait_for_command_key(), 'x');
    }
    kbd_script_mode(true);
    EXPECT_GE(remote.kept, 1);
    EXPECT_LE(remote.kept, 2) << "once a second at most";
    install_panel_backends();
}
