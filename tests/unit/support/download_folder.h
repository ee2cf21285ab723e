// A test fixture for single-file downloads against the scripted server: a
// fresh folder holding "local" (the current directory while the test runs,
// the download folder), "outside" (files a download must never reach) and
// the transfer log qarv.fls, and a logged-in passive binary UNIX session
// whose remote panel shows /pub.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "client/fileops/transfer_log.h"
#include "client/records/dirlist.h"
#include "tests/unit/support/fakeftp_util.h"
#include "tests/unit/support/scripted_session.h"
#include "tests/unit/support/file_util.h"
#include "tests/unit/support/remote_entry.h"

class DownloadFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        client_setup();
        char tmpl[] = "/tmp/qarv-download-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        outside = dir + "/outside";
        ASSERT_EQ(getcwd(old_cwd, sizeof old_cwd), old_cwd);
        ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((dir + "/local").c_str(), 0755), 0);
        ASSERT_EQ(chdir((dir + "/local").c_str()), 0);
        settings.log_transfers = 1;
        log_path = dir + "/qarv.fls";
        set_transfer_log_path(log_path.c_str());
        clear_dir_table();
        DirList* l = prepare_dir_slot(-1, 4);
        std::snprintf(l->path, sizeof l->path, "/pub");
        set_data_open_timeout(0);
        set_reply_timeouts(0, 0);
        // The look at the two ends before a file is continued has tests of
        // its own; these scripts continue without it.
        settings.verify_resume = 0;
    }
    void TearDown() override
    {
        end_session();
        clear_dir_table();
        set_transfer_log_path("");
        settings.log_transfers = 0;
        if (chdir(old_cwd) != 0) {
        }
        remove_tree(dir);
    }

    // Starts the server with "220 ready" and the script, and logs in.
    bool connect(const std::string& script)
    {
        return log_in_scripted(&fake, script);
    }

    // Closes the control connection and returns the server's transcript.
    std::string end_session()
    {
        drop_control();
        if (fake.pid <= 0)
            return "";
        fakeftp_wait(&fake, 5000);
        std::string t = fakeftp_joined(&fake);
        fake.release();
        return t;
    }

    std::string dir, outside, log_path;
    char old_cwd[4096];
    FakeFtp fake;
};
