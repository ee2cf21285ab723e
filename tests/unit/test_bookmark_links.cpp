// Saving a place (F4) appends to the bookmark file only when it is a regular
// file reached without a symbolic link in the last part of its name: a
// link to a file elsewhere, or a dangling one, gives the message and writes
// nothing, neither to the file it names nor by creating it.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "client/bookmarks/bookmarks.h"
#include "client/ftp/session.h"
#include "client/records/dirlist.h"
#include "platform/cp850.h"
#include "settings/settings.h"
#include "tests/unit/support/file_util.h"
#include "tests/unit/support/headless.h"
#include "tests/unit/support/modal_probe.h"

namespace {

class BookmarkLinks : public ::testing::Test {
protected:
    std::string dir, file, target;

    void SetUp() override
    {
        headless_setup();
        char tmpl[] = "/tmp/qarv-bookmark-links-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        file = dir + "/qarv.mrk";
        ASSERT_EQ(mkdir((dir + "/elsewhere").c_str(), 0700), 0);
        target = dir + "/elsewhere/target";
        std::snprintf(settings.bookmarks_file, sizeof settings.bookmarks_file, "%s", file.c_str());
        std::snprintf(panel_session().SessionUser, sizeof panel_session().SessionUser, "anna");
        std::snprintf(panel_session().SessionHost, sizeof panel_session().SessionHost, "h");
        clear_dir_table();
    }
    void TearDown() override
    {
        clear_dir_table();
        while (kbd_script_pending())
            GetKey();
        remove_tree(dir);
    }

    // Runs append_bookmark; the screen while it waits in a box ("" when it
    // never waited), then Enter.
    static std::string append_and_answer()
    {
        ModalProbe probe([] { append_bookmark(); });
        ScreenCopy s;
        std::string screen;
        if (probe.wait_still(&s))
            for (int r = 0; r < s.rows; r++)
                screen += s.text(r, 0, s.cols) + "\n";
        probe.send("\r");
        EXPECT_TRUE(probe.finish());
        return screen;
    }
};

}  // namespace

TEST_F(BookmarkLinks, AppendNeverGoesThroughALink)
{
    for (bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
        unlink(file.c_str());
        unlink(target.c_str());
        if (!dangling)
            write_file(target, "* other : /\n");
        ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
        std::string screen = append_and_answer();
        EXPECT_NE(screen.find("kan inte skriva till bokmärkesfilen ["_cp + file + "]"), std::string::npos) << screen;
        if (dangling) {
            EXPECT_FALSE(access(target.c_str(), F_OK) == 0);
        } else {
            EXPECT_EQ(read_file(target), "* other : /\n");
        }
        struct stat st;
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    // A plain file is appended as before, without a message.
    unlink(file.c_str());
    write_file(file, "* other : /\n");
    EXPECT_EQ(append_and_answer(), "");
    EXPECT_EQ(read_file(file), "* other : /\nanna h : \n");
}
