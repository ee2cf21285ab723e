// The failure of a command given on a panel, shown where the user looks:
// the latest error reply or failure comment since the key was read stands
// on the panel's bottom line in the warning colour, cut to the width, until
// the next key; the control window keeps every line as before.  Which lines
// count as failures is a table of cases at the end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

#include "client/ftp/remote_list.h"
#include "client/records/dirlist.h"
#include "client/screens/screens.h"
#include "settings/keys.h"
#include "tests/unit/support/fakeftp_util.h"
#include "tests/unit/support/file_util.h"
#include "tests/unit/support/scripted_session.h"

namespace {

std::string row_text(int row)
{
    char buf[512];
    vio_row_text(row, buf, sizeof buf);
    return std::string(buf, (size_t)screen_cols);
}

std::string padded(const std::string& s)
{
    return s.size() >= (size_t)screen_cols ? s.substr(0, (size_t)screen_cols)
                                           : s + std::string((size_t)screen_cols - s.size(), ' ');
}

std::string failure_text()
{
    char buf[600];
    return std::string(buf, control_failure(buf, sizeof buf));
}

class FailureLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        client_setup();
        set_reply_timeouts(0, 0);
        char tmpl[] = "/tmp/qarv-failure-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(getcwd(old_cwd, sizeof old_cwd), old_cwd);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        // Distinct colours: the warning one differs from both frames.
        settings.status = 0x17;
        settings.status_local = 0x1F;
        settings.dialog_box_text_warn = 0x4E;
    }
    void TearDown() override
    {
        drop_control();
        fake.release();
        clear_dir_table();
        dir_list_release(&local_list);
        control_failure_forget();
        if (chdir(old_cwd) != 0) {
        }
        remove_tree(dir);
    }
    std::string dir;
    char old_cwd[4096];
    FakeFtp fake;
};

// Entering a folder the server refuses: its reply, as the server sent it
// (UTF-8 shown in CP850) and cut at the screen's edge, stands in the
// warning colour in place of the path until the next key.
TEST_F(FailureLine, RefusalStandsOnTheRemoteBottomLineUntilTheNextKey)
{
    const std::string reply = "550 Åtkomst nekad till sub: " + std::string(70, 'x');
    ASSERT_TRUE(log_in_scripted(&fake, "expect CWD sub\nsend " + reply +
                                           "\nexpect PWD\nsend 257 \"/pub/files\"\n"));
    clear_dir_table();
    DirList* l = prepare_dir_slot(-1, 4);
    std::snprintf(l->path, sizeof l->path, "/pub/files");
    listing_key(panel_session(), l->key, sizeof l->key);
    FileEntry* e = &l->entries[0];
    set_entry_name(l, e, "sub", 3);
    e->flags = ENTRY_DIR;
    l->count = 1;
    l->cursor = 0;
    ScreenMode = SCREEN_REMOTE;
    refresh_screen(REFRESH_ALL);
    ASSERT_EQ(row_text(24), padded(" 127.0.0.1:/pub/files"));

    dispatch_key(KEY_ENTER);
    EXPECT_EQ(row_text(24), padded(" 550 Åtkomst nekad till sub: "_cp + std::string(70, 'x')));
    for (int col : {0, 40, 79})
        EXPECT_EQ(vio_cell_attr(24, col), settings.dialog_box_text_warn) << col;
    EXPECT_EQ(row_text(23), std::string(80, '\xC4')) << "the frame line above stays";
    EXPECT_NE(control_window_text().find(reply + "\n"), std::string::npos) << control_window_text();

    // Any redraw keeps it; the next key takes it away.
    refresh_screen(REFRESH_PANEL);
    EXPECT_EQ(row_text(24).substr(0, 5), " 550 ");
    dispatch_key(KEY_DOWN);
    EXPECT_EQ(row_text(24), padded(" 127.0.0.1:/pub/files"));
    for (int col : {0, 79})
        EXPECT_EQ(vio_cell_attr(24, col), settings.status) << col;
    EXPECT_EQ(failure_text(), "");
}

// The local panel shows its own failure comments the same way, without
// the comment's prefix.
TEST_F(FailureLine, FailureCommentStandsOnTheLocalBottomLine)
{
    enum { ALT_C = 302 };
    build_local_filelist(nullptr);
    ScreenMode = SCREEN_LOCAL;
    refresh_screen(REFRESH_ALL);
    const std::string path = row_text(24);
    ASSERT_EQ(path, padded(dir));

    kbd_script_text("nowhere");
    kbd_script_key(KEY_ENTER);
    dispatch_key(ALT_C);
    EXPECT_EQ(row_text(24), padded(" Kan inte byta lokal katalog till nowhere: No such file or directory"));
    EXPECT_EQ(vio_cell_attr(24, 0), settings.dialog_box_text_warn);
    EXPECT_EQ(std::string(control_line(line_count - 1)),
              "[-]Kan inte byta lokal katalog till nowhere: No such file or directory");

    // Tab is a key too: the notice does not follow to the other panel.
    dispatch_key(KEY_TAB);
    EXPECT_EQ(ScreenMode, SCREEN_REMOTE);
    EXPECT_EQ(row_text(24).find("Kan inte"), std::string::npos) << row_text(24);
    dispatch_key(KEY_TAB);
    EXPECT_EQ(row_text(24), path);
    EXPECT_EQ(vio_cell_attr(24, 0), settings.status_local);
}

// What counts as the latest failure since the mark.
TEST_F(FailureLine, WhichLinesAreFailures)
{
    struct Line {
        enum { REPLY, COMMAND, FAILED_SEND, CLOSING, STOPPED, NO_FLAGS, NO_MLSD, CONTACT } kind;
        const char* text;
    };
    struct Case {
        const char* what;
        std::vector<Line> before, after; // around the mark
        std::string shown;
    } cases[] = {
        {"replies of classes 1 to 3", {}, {{Line::REPLY, "150 go"}, {Line::REPLY, "226 ok"}, {Line::REPLY, "331 pw"}},
         ""},
        {"the newest error reply", {}, {{Line::REPLY, "450 busy"}, {Line::REPLY, "226 ok"}, {Line::REPLY, "553 bad name"}},
         "553 bad name"},
        {"a reply of several lines: its last line",
         {},
         {{Line::REPLY, "550-first"}, {Line::REPLY, " more"}, {Line::REPLY, "550 last"}},
         "550 last"},
        {"not a reply code", {}, {{Line::REPLY, "5 files"}, {Line::REPLY, "4000 bytes"}}, ""},
        {"before the mark", {{Line::REPLY, "550 old"}}, {{Line::REPLY, "226 ok"}}, ""},
        {"a failure comment after the reply",
         {},
         {{Line::REPLY, "550 no"}, {Line::FAILED_SEND, "f"}},
         "Värddatorn vägrar skicka f"_cp},
        {"a transfer's closing line keeps the reason",
         {},
         {{Line::FAILED_SEND, "f"}, {Line::CLOSING, "1 filer misslyckades"_cp}},
         "Värddatorn vägrar skicka f"_cp},
        {"a transfer that went well", {}, {{Line::REPLY, "226 ok"}, {Line::CLOSING, "Överföring klar"_cp}}, ""},
        {"the answers to a stop the user asked for",
         {},
         {{Line::COMMAND, "ABOR"}, {Line::REPLY, "426 aborted"}, {Line::REPLY, "226 ok"}, {Line::STOPPED, "f"}},
         ""},
        {"an error reply after the stop's answers",
         {},
         {{Line::COMMAND, "ABOR"}, {Line::REPLY, "426 aborted"}, {Line::COMMAND, "PWD"}, {Line::REPLY, "421 bye"}},
         "421 bye"},
        {"a refusal met another way",
         {},
         {{Line::REPLY, "550 first"}, {Line::COMMAND, "NLST -lLa"}, {Line::REPLY, "500 no flags"}, {Line::NO_FLAGS, ""}},
         "550 first"},
        {"the way round does not take back an older refusal",
         {},
         {{Line::REPLY, "550 first"}, {Line::REPLY, "226 ok"}, {Line::NO_FLAGS, ""}},
         "550 first"},
        {"progress comments", {}, {{Line::CONTACT, ""}}, ""},
        // FEAT and OPTS only ask what the server offers.
        {"refused FEAT and OPTS",
         {},
         {{Line::COMMAND, "FEAT"}, {Line::REPLY, "502 not here"}, {Line::COMMAND, "OPTS UTF8 ON"},
          {Line::REPLY, "501 Invalid argument."}, {Line::COMMAND, "SYST"}, {Line::REPLY, "215 UNIX"}},
         ""},
        {"an error reply after them", {}, {{Line::COMMAND, "FEAT"}, {Line::REPLY, "502 not here"},
                                           {Line::COMMAND, "PWD"}, {Line::REPLY, "550 gone"}},
         "550 gone"},
        {"a refused MLSD met another way",
         {},
         {{Line::REPLY, "550 first"}, {Line::COMMAND, "MLSD"}, {Line::REPLY, "500 MLSD?"}, {Line::NO_MLSD, ""}},
         "550 first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        control_failure_forget();
        auto feed = [](const std::vector<Line>& lines) {
            for (const Line& x : lines) {
                switch (x.kind) {
                case Line::REPLY: add_control_line(x.text); break;
                case Line::COMMAND: control_message("(-)%s", x.text); break;
                case Line::FAILED_SEND: control_message("[-]Värddatorn vägrar skicka %s"_cp, x.text); break;
                case Line::CLOSING: control_message("[-]%s; medelhastighet %llu bytes/sek"_cp, x.text, 100ull); break;
                case Line::STOPPED: control_message("[-]Överföringen av %s avbröts"_cp, x.text); break;
                case Line::NO_FLAGS:
                    control_message("[-]Värddatorn godtar inte NLST %.*s; LIST används i stället"_cp, 4, "-lLa");
                    break;
                case Line::NO_MLSD: control_message("[-]Värddatorn godtar inte MLSD; kataloger listas utan MLSD"_cp); break;
                case Line::CONTACT:
                    control_message("[-]Söker efter \"%s\""_cp, "h");
                    control_message("[-]Kontakt med %u"_cp, 21u);
                    control_message("[-]Loggade in som '%s@%s'", "u", "h");
                    break;
                }
            }
        };
        feed(c.before);
        control_failure_mark();
        feed(c.after);
        EXPECT_EQ(failure_text(), c.shown);
    }

    // A key read for another screen records nothing.
    control_failure_forget();
    add_control_line("550 typed in the control window");
    EXPECT_EQ(failure_text(), "");
}

} // namespace
