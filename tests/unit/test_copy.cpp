// The panels and the copy routine on a back end that speaks no protocol at
// all: downloads and uploads of single and marked files, the existing-file
// question, errors of every kind, skip and stop, and the remote panel's
// folder commands.  Nothing here knows FTP: what passes shows that the
// screens and file operations need nothing of it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "client/fileops/file_ops.h"
#include "client/fileops/transfer_log.h"
#include "client/fileops/transfer_stats.h"
#include "client/local/local_vfs.h"
#include "client/records/dirlist.h"
#include "client/screens/screens.h"
#include "client/vfs/vfs_panels.h"
#include "settings/keys.h"
#include "tests/unit/support/fake_vfs.h"
#include "tests/unit/support/fakeftp_util.h"
#include "tests/unit/support/file_util.h"

namespace {

class CopyRoutine : public ::testing::Test {
protected:
    FakeVfs remote;
    LocalVfs local;
    std::string dir, log_path;
    char old_cwd[4096];

    void SetUp() override
    {
        client_setup();
        settings.transfer_pause = 0;
        char tmpl[] = "/tmp/qarv-copy-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(getcwd(old_cwd, sizeof old_cwd), old_cwd);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        settings.log_transfers = 1;
        log_path = dir + "/../" + std::string(tmpl + 5) + ".fls";
        set_transfer_log_path(log_path.c_str());
        set_panel_backends(&remote, &local);
        remote.files = {{"a.txt", "alpha"}, {"b.bin", std::string(5000, 'b')}, {"c.txt", "charlie"}};
        remote.list_now();
    }
    void TearDown() override
    {
        set_transfer_log_path("");
        settings.log_transfers = 0;
        unlink(log_path.c_str());
        if (chdir(old_cwd) != 0) {
        }
        remove_tree(dir);
    }

    void mark_remote(std::initializer_list<const char*> names)
    {
        for (int32_t i = 0; i < remote.listing.count; i++)
            for (const char* n : names)
                if (std::string(remote.listing.entries[i].name) == n)
                    remote.listing.entries[i].flags |= ENTRY_MARKED;
    }
    int log_lines()
    {
        std::ifstream in(log_path);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n++;
        return n;
    }
};

}  // namespace

TEST_F(CopyRoutine, MarkedFilesGoBothWaysWhole)
{
    mark_remote({"a.txt", "b.bin", "c.txt"});
    download_marked();
    EXPECT_EQ(read_file("a.txt"), "alpha");
    EXPECT_EQ(read_file("b.bin"), std::string(5000, 'b'));
    EXPECT_EQ(read_file("c.txt"), "charlie");
    EXPECT_EQ(transfer_stats().FilesDone, 3u);
    EXPECT_EQ(transfer_stats().FilesFailed, 0u);
    EXPECT_EQ(log_lines(), 3);
    EXPECT_FALSE(any_marked(&remote.listing)) << "every mark is cleared after its file";

    write_file("up.txt", "upwards");
    build_local_filelist(nullptr);
    for (int32_t i = 0; i < local_list.count; i++)
        if (std::string(local_list.entries[i].name) == "up.txt")
            local_list.entries[i].flags |= ENTRY_MARKED;
    EXPECT_EQ(upload_marked(), 0);
    EXPECT_EQ(remote.files["up.txt"], "upwards");
    EXPECT_TRUE(remote.called("put up.txt 0"));
    EXPECT_EQ(log_lines(), 4);
}

TEST_F(CopyRoutine, AFailureOfEachKindKeepsWhatCameAndLogsNothing)
{
    struct Row {
        const char* what;
        VfsResult result;
        long cut;             // bytes that arrive before the failure (-1: none at all)
        bool skip;
        const char* on_disk;  // the local file afterwards (nullptr: none)
    } rows[] = {
        {"refused", VfsResult::refused, -1, false, ""},
        {"lost in the middle", VfsResult::lost, 3, false, "alp"},
        {"skipped", VfsResult::ok, -1, true, "alpha"},
        {"local write failure", VfsResult::local_error, 2, false, "al"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        unlink("a.txt");
        remote.is_connected = true;
        remote.calls.clear();
        remote.fail.clear();
        if (r.result != VfsResult::ok)
            remote.fail["get"] = r.result;
        remote.get_cut = r.cut;
        remote.count.SkipFile = r.skip ? 1 : 0;
        remote.list_now();
        remote.listing.cursor = 0;  // a.txt
        EXPECT_EQ(download_current(), -1);
        EXPECT_EQ(transfer_stats().FilesDone, 0u);
        EXPECT_EQ(transfer_stats().FilesFailed, 1u);
        struct stat st;
        EXPECT_EQ(lstat("a.txt", &st) == 0, r.on_disk != nullptr);
        if (r.on_disk) {
            EXPECT_EQ(read_file("a.txt"), r.on_disk);
        }
        EXPECT_EQ(log_lines(), 0);
    }
}

TEST_F(CopyRoutine, ALostSessionEndsTheBatchAndStopLeavesTheRestMarked)
{
    // Lost at the first file: the walk stops there and touches no listing.
    mark_remote({"a.txt", "b.bin"});
    remote.fail["get"] = VfsResult::lost;
    download_marked();
    EXPECT_EQ(remote.calls.size(), 1u);
    EXPECT_EQ(transfer_stats().FilesDone, 0u);

    // Q during the first file: nothing new starts, the rest stays marked.
    unlink("a.txt");
    remote.fail.clear();
    remote.is_connected = true;
    remote.calls.clear();
    remote.list_now();
    mark_remote({"a.txt", "b.bin", "c.txt"});
    remote.stop_at = "a.txt";
    download_marked();
    EXPECT_EQ(remote.calls, std::vector<std::string>{"get a.txt 0"});
    EXPECT_TRUE(transfer_stats().BatchStopped);
    EXPECT_EQ(transfer_stats().FilesFailed, 1u);
    int marked = 0;
    for (int32_t i = 0; i < remote.listing.count; i++)
        marked += (remote.listing.entries[i].flags & ENTRY_MARKED) != 0;
    EXPECT_EQ(marked, 2) << "the files not begun stay marked";
}

TEST_F(CopyRoutine, AnExistingFileIsContinuedFromItsEnd)
{
    write_file("a.txt", "al");
    remote.listing.cursor = 0;
    kbd_script_key(KEY_ENTER);  // "Fortsätt"
    EXPECT_EQ(download_current(), 0);
    EXPECT_TRUE(remote.called("get a.txt 2"));
    EXPECT_EQ(read_file("a.txt"), "alpha");
    EXPECT_EQ(transfer_stats().ResumedBytes, 2u);
}

TEST_F(CopyRoutine, TheRemotePanelsFolderCommandsGoToItsBackEnd)
{
    ScreenMode = SCREEN_REMOTE;
    script_answer("nytt");
    remote_panel_key(KeyNameToCode("f7"));
    EXPECT_TRUE(remote.called("mkdir nytt"));
    EXPECT_TRUE(remote.called("list")) << "the folder is read again after the new folder";

    remote.list_now();
    mark_remote({"a.txt", "c.txt"});
    kbd_script_key(KEY_ENTER);  // yes, delete
    remote_panel_key(KeyNameToCode("f8"));
    EXPECT_TRUE(remote.called("delete a.txt"));
    EXPECT_TRUE(remote.called("delete c.txt"));
    EXPECT_FALSE(remote.called("delete b.bin"));
}
