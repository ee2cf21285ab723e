// The in-memory view of a remote file against the scripted server: what
// reaches the viewer, and how its end is marked, when the transfer ends
// well and when it fails part-way (426, 451), and a text for which the
// memory cannot be had.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "client/base/control_store.h"
#include "client/ftp/control.h"
#include "client/base/ui_hooks.h"
#include "client/ftp/session.h"
#include "client/fileops/file_ops.h"
#include "client/fileops/view_memory.h"
#include "client/records/dirlist.h"
#include "tests/unit/support/fakeftp_util.h"
#include "tests/unit/support/scripted_session.h"

namespace {

std::string viewed;
std::string viewed_title;
int views = 0;

void capture_view(char* text, int64_t length, const char* title)
{
    viewed.assign(text, (std::size_t)length);
    viewed_title = title;
    views++;
}

class RemoteView : public ::testing::Test {
protected:
    void SetUp() override
    {
        client_setup();
        saved_hooks = ui_hooks.screens;
        ui_hooks.screens.browse_text = capture_view;
        set_data_open_timeout(0);
        set_reply_timeouts(0, 0);
        viewed.clear();
        views = 0;
    }
    void TearDown() override
    {
        fakeftp_stop(&fake);
        drop_control();
        clear_dir_table();
        ui_hooks.screens = saved_hooks;
    }

    // A logged-in passive session whose remote panel lists name (size
    // bytes) under the cursor.
    bool connect(const std::string& script, const char* name, uint64_t size)
    {
        clear_dir_table();
        DirList* l = prepare_dir_slot(-1, 1);
        std::snprintf(l->path, sizeof l->path, "/pub");
        FileEntry* e = &l->entries[0];
        e->flags = ENTRY_FILE;
        e->size = size;
        set_entry_name(l, e, name, std::strlen(name));
        set_entry_line(l, e, name, std::strlen(name));
        finish_entry(l, e);
        return log_in_scripted(&fake, script);
    }

    UiScreenHooks saved_hooks{};
    FakeFtp fake;
};

const std::string whole_end = "\r\n ============  FILSLUT  ============ \r\n";
const std::string marked_end = "\r\n ============  FILSLUT (ofullständig)  ============ \r\n"_cp;
const std::string incomplete_note = "[-]Överföringen av t.txt misslyckades; texten är ofullständig"_cp;

}  // namespace

TEST_F(RemoteView, AFailedTransferIsShownAsIncomplete)
{
    FtpSession& s = panel_session();
    struct Row {
        const char* what;
        const char* after_data;  // script lines after 150
        std::size_t arrives;     // bytes of the 5,000 that arrive
        bool whole;
    };
    const Row rows[] = {
        {"226: the whole text", "data-size 5000\nsend 226 done\n", 5000, true},
        {"426 after 1,000 bytes", "data-size 1000\nsend 426 connection closed; transfer aborted\n", 1000, false},
        {"451 after 1,000 bytes", "data-size 1000\nsend 451 local error\n", 1000, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        control_store_init();
        ASSERT_TRUE(connect(std::string("expect TYPE I\nsend 200 ok\nexpect PASV\npasv\nexpect RETR t.txt\n"
                                         "send 150 go\n") + r.after_data,
                            "t.txt", 5000));
        EXPECT_EQ(view_remote_file(), 0);
        ASSERT_EQ(views, 1);
        views = 0;
        const std::string& end = r.whole ? whole_end : marked_end;
        ASSERT_EQ(viewed.size(), r.arrives + end.size());
        EXPECT_EQ(viewed.substr(r.arrives), end);
        EXPECT_EQ(viewed_title, "t.txt");
        std::string comments = control_window_text();
        EXPECT_EQ(comments.find(incomplete_note) != std::string::npos, !r.whole) << comments;
        fakeftp_stop(&fake);
        close(s.ControlSocket);
        s.ControlSocket = -1;
    }
}

TEST_F(RemoteView, MemoryThatCannotBeHadGivesAComment)
{
    // The buffer cannot grow past 100,000 bytes: the rest is refused, the
    // text is not shown, and the session goes on.
    set_view_memory_limit(100000);
    ASSERT_TRUE(connect("expect TYPE I\nsend 200 ok\nexpect PASV\npasv\nexpect RETR t.txt\nsend 150 go\n"
                        "data-size 300000\nsend 226 done\nexpect NOOP\nsend 200 still here\n",
                        "t.txt", 300000));
    EXPECT_EQ(view_remote_file(), -1);
    set_view_memory_limit(0);
    EXPECT_EQ(views, 0);
    EXPECT_NE(control_window_text().find("[-]Minnet räcker inte för att visa t.txt"_cp), std::string::npos)
        << control_window_text();
    EXPECT_EQ(SendNoop(panel_session()), 2);
}
