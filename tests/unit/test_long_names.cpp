// A remote name longer than the old 63-byte field, from the listing to
// every place that uses it: the RETR of a download and of the in-memory
// view, the local file's name, the transfer log line and the viewer's
// title.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "client/ftp/control.h"
#include "client/base/ui_hooks.h"
#include "client/ftp/session.h"
#include "client/fileops/file_ops.h"
#include "client/fileops/transfer_log.h"
#include "client/parsers/parsers.h"
#include "client/records/dirlist.h"
#include "tests/unit/support/fakeftp_util.h"
#include "tests/unit/support/scripted_session.h"
#include "tests/unit/support/file_util.h"

namespace {

std::string viewed_title;

void capture_view(char*, int64_t, const char* title)
{
    viewed_title = title;
}

class LongNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        client_setup();
        saved_hooks = ui_hooks.screens;
        ui_hooks.screens.browse_text = capture_view;
        char tmpl[] = "/tmp/qarv-longnames-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(getcwd(old_cwd, sizeof old_cwd), old_cwd);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        settings.log_transfers = 1;
        log_path = dir + "/qarv.fls";
        set_transfer_log_path(log_path.c_str());
        set_data_open_timeout(0);
        set_reply_timeouts(0, 0);
    }
    void TearDown() override
    {
        fakeftp_stop(&fake);
        drop_control();
        clear_dir_table();
        set_transfer_log_path("");
        settings.log_transfers = 0;
        ui_hooks.screens = saved_hooks;
        if (chdir(old_cwd) != 0) {
        }
        remove_tree(dir);
    }

    // The remote panel lists the one file name in /pub (as the parser
    // stores it); then a passive session plays the script.
    bool connect(const std::string& name, const std::string& script)
    {
        std::string listing = "-rw-r--r-- 1 ftp ftp 5 Mar 5 1996 " + name + "\r\n";
        clear_dir_table();
        parse_unix_listing(listing.data(), listing.size(), -1, "/pub");
        DirList* l = current_remote_list();
        if (!l || l->count != 1)
            return false;
        std::snprintf(l->path, sizeof l->path, "/pub");
        return log_in_scripted(&fake, script);
    }

    std::string transcript()
    {
        close(panel_session().ControlSocket);
        panel_session().ControlSocket = -1;
        panel_session().Connected = 0;
        fakeftp_wait(&fake, 5000);
        return fakeftp_joined(&fake);
    }

    UiScreenHooks saved_hooks{};
    std::string dir, log_path;
    char old_cwd[4096];
    FakeFtp fake;
};

// 100 and 255 bytes: past the old field, and the longest name there is.
const std::string names[] = {std::string(60, 'x') + "-the-part-that-was-cut-" + std::string(17, 'y') + ".txt",
                             std::string(251, 'z') + ".txt"};

}  // namespace

TEST_F(LongNames, DownloadAndLogUseTheWholeName)
{
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        unlink(log_path.c_str());
        ASSERT_TRUE(connect(name, "expect PASV\npasv\nexpect RETR " + name + "\nsend 150 go\ndata hello\n"
                                  "send 226 done\n"));
        EXPECT_EQ(download_current(), 0);
        std::string t = transcript();
        EXPECT_NE(t.find("C RETR " + name + "\n"), std::string::npos) << t;
        EXPECT_EQ(read_file(dir + "/" + name), "hello");
        std::string log = read_file(log_path);
        EXPECT_NE(log.find("127.0.0.1:/pub/" + name + "\n"), std::string::npos) << log;
        unlink((dir + "/" + name).c_str());
    }
}

TEST_F(LongNames, TheViewFetchesTheWholeName)
{
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        viewed_title.clear();
        ASSERT_TRUE(connect(name, "expect TYPE I\nsend 200 ok\nexpect PASV\npasv\nexpect RETR " + name +
                                      "\nsend 150 go\ndata hello\nsend 226 done\n"));
        EXPECT_EQ(view_remote_file(), 0);
        std::string t = transcript();
        EXPECT_NE(t.find("C RETR " + name + "\n"), std::string::npos) << t;
        EXPECT_EQ(viewed_title, name);
    }
}
