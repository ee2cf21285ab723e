// A download never writes through a name in the download folder that leads
// to another file: a symbolic link (to a file, dangling, or to a folder) or
// a second hard link.  The existing-file question names it as a link and
// offers only to replace the link itself or to skip; the file it led to is
// left as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/unit/support/copy_calls.h"
#include "client/fileops/file_ops.h"
#include "tests/unit/support/download_folder.h"
#include "tests/unit/support/modal_probe.h"
#include "settings/keys.h"

namespace {

class DownloadLinks : public DownloadFolder {};

std::string screen_text(const ScreenCopy& s)
{
    std::string all;
    for (int r = 0; r < s.rows; r++)
        all += s.text(r, 0, s.cols) + "\n";
    return all;
}

// The remote file: its first size bytes of "0123456789".
std::string remote_text(uint64_t size)
{
    return std::string("0123456789").substr(0, (std::size_t)size);
}

}  // namespace

TEST_F(DownloadLinks, ALinkIsReplacedOrSkippedNeverWrittenThrough)
{
    enum Kind { SYMLINK, DANGLING, TO_FOLDER, HARD_LINK };
    struct Row {
        const char* what;
        Kind kind;
        uint64_t remote_size;   // against the 7 bytes of the target: more, equal, less
        std::vector<int> keys;
        int rc;
    };
    const Row rows[] = {
        {"link, remote larger, replace", SYMLINK, 10, {KEY_ENTER}, 0},
        {"link, remote equal, replace", SYMLINK, 7, {KEY_ENTER}, 0},
        {"link, remote smaller, replace", SYMLINK, 3, {KEY_ENTER}, 0},
        {"link, skip", SYMLINK, 10, {KEY_RIGHT, KEY_ENTER}, -1},
        {"link, Esc", SYMLINK, 10, {KEY_ESC}, -1},
        {"dangling link, replace", DANGLING, 10, {KEY_ENTER}, 0},
        {"link to a folder, replace", TO_FOLDER, 10, {KEY_ENTER}, 0},
        {"hard link, remote larger, replace", HARD_LINK, 10, {KEY_ENTER}, 0},
        {"hard link, remote equal, replace", HARD_LINK, 7, {KEY_ENTER}, 0},
        {"hard link, skip", HARD_LINK, 10, {KEY_RIGHT, KEY_ENTER}, -1},
    };
    const std::string target = outside + "/target.txt";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        unlink("f.txt");
        unlink(target.c_str());
        unlink(log_path.c_str());
        rmdir((outside + "/folder").c_str());
        switch (r.kind) {
        case SYMLINK:
            write_file(target, "OUTSIDE");
            ASSERT_EQ(symlink(target.c_str(), "f.txt"), 0);
            break;
        case DANGLING:
            ASSERT_EQ(symlink(target.c_str(), "f.txt"), 0);
            break;
        case TO_FOLDER:
            ASSERT_EQ(mkdir((outside + "/folder").c_str(), 0755), 0);
            ASSERT_EQ(symlink((outside + "/folder").c_str(), "f.txt"), 0);
            break;
        case HARD_LINK:
            write_file(target, "OUTSIDE");
            ASSERT_EQ(link(target.c_str(), "f.txt"), 0);
            break;
        }
        ASSERT_TRUE(connect(r.rc != 0 ? ""
                                       : "expect PASV\npasv\nexpect RETR f.txt\nsend 150 go\ndata " +
                                             remote_text(r.remote_size) + "\nsend 226 done\n"));
        for (int k : r.keys)
            kbd_script_key(k);
        FileEntry e = remote_file("f.txt", r.remote_size);
        EXPECT_EQ(download_file(panel_session(), &e), r.rc);
        std::string t = end_session();
        EXPECT_EQ(t.find("\n!"), std::string::npos) << t; // no script mismatch
        EXPECT_EQ(t.find("REST"), std::string::npos) << t;
        EXPECT_EQ(kbd_script_pending(), 0);

        // What the link led to is as it was.
        if (r.kind == SYMLINK || r.kind == HARD_LINK) {
            EXPECT_EQ(read_file(target), "OUTSIDE");
        } else if (r.kind == DANGLING) {
            EXPECT_FALSE(path_exists(target));
        } else {
            EXPECT_FALSE(path_exists(outside + "/folder/f.txt"));
        }

        struct stat st;
        ASSERT_EQ(lstat("f.txt", &st), 0);
        if (r.rc == 0) {
            // A file of its own, with one name, holding the download.
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_nlink, 1u);
            EXPECT_EQ(read_file("f.txt"), remote_text(r.remote_size));
            EXPECT_TRUE(path_exists(log_path));
        } else {
            // Skipped: the link stays, nothing was asked of the server.
            EXPECT_EQ(S_ISLNK(st.st_mode), r.kind != HARD_LINK);
            EXPECT_EQ(t.find("RETR"), std::string::npos) << t;
            EXPECT_FALSE(path_exists(log_path));
        }
    }
}

TEST_F(DownloadLinks, TheQuestionNamesTheLinkAndOffersNoContinue)
{
    const std::string target = outside + "/target.txt";
    write_file(target, "OUTSIDE");
    ASSERT_EQ(symlink(target.c_str(), "f.txt"), 0);
    uint64_t offset = 99;
    int fd = -2;
    ModalProbe probe([&] { fd = open_download_target("f.txt", 10, &offset); });
    ScreenCopy s;
    ASSERT_TRUE(probe.wait_still(&s));
    std::string screen = screen_text(s);
    probe.send("\x1b");
    ASSERT_TRUE(probe.finish());
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(offset, 0u);
    EXPECT_NE(screen.find("'f.txt' är en länk"_cp), std::string::npos) << screen;
    EXPECT_NE(screen.find("Ersätt länken"_cp), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Fortsätt"_cp), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Byt namn"_cp), std::string::npos) << screen;

    // The question of an ordinary file keeps its three answers.
    unlink("f.txt");
    write_file("f.txt", "abc");
    ModalProbe plain([&] { fd = open_download_target("f.txt", 10, &offset); });
    ASSERT_TRUE(plain.wait_still(&s));
    screen = screen_text(s);
    plain.send("\x1b");
    ASSERT_TRUE(plain.finish());
    EXPECT_NE(screen.find("Den är MINDRE än värddatorns fil."_cp), std::string::npos) << screen;
    EXPECT_NE(screen.find("Fortsätt"_cp), std::string::npos) << screen;
}
