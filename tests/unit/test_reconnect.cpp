// Logging in again after the server ended the session, through the remote
// panel's keys against the scripted server: a batch download that a reset
// cuts in the middle of a file asks once, logs in again anonymously with
// no password question, continues the file from its partial bytes and
// fetches the rest, every file whole; a session that the server closed
// with 421 while idle is found gone by the next command, whose named login
// asks for the password again and puts the panel back as it was (folder,
// cursor, marks) before the command runs on it.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "client/base/ui_hooks.h"
#include "client/fileops/transfer_stats.h"
#include "client/records/dirlist.h"
#include "client/screens/screens.h"
#include "client/vfs/vfs_panels.h"
#include "tests/unit/support/fakeftp_util.h"
#include "tests/unit/support/file_util.h"
#include "tests/unit/support/scripted_session.h"

namespace {

enum { F5 = 319, CTRL_R = 18 };

// What the questions of the engine and of the reconnect were, and their
// answers: every message box yes, every choice the first answer ("Fortsätt"
// for an existing smaller file), every password "secret".
struct Asked {
    std::vector<std::string> messages, prompts, choices;
    std::vector<int> prompt_options;
};
Asked asked;

int answer_message(int, const char* text)
{
    asked.messages.push_back(text);
    return 1;
}

int answer_ask(const char* prompt, char* buffer, int options)
{
    asked.prompts.push_back(prompt);
    asked.prompt_options.push_back(options);
    std::snprintf(buffer, FIELD_WIDTH_MAX + 1, "secret");
    return FIELD_ENTER;
}

int answer_choose(int, const char* text, const char*)
{
    asked.choices.push_back(text);
    return 1;
}

// The server's listing line of a file.
std::string listed(const std::string& name, std::size_t size)
{
    return "-rw-r--r-- 1 u g " + std::to_string(size) + " Jan 1 2000 " + name + "\\r\\n";
}

// A passive listing of folder with the text.
std::string listing(const std::string& folder, const std::string& text)
{
    return "expect PWD\nsend 257 \"" + folder + "\"\nexpect PASV\npasv\nexpect NLST -lLa\nsend 150 go\ndata " +
           text + "\nsend 226 done\n";
}

// A second connection's login as user (password pw) up to its NOOP.
std::string login(const std::string& user, const std::string& pw)
{
    return "send 220 ready\nexpect USER " + user + "\nsend 331 pw\nexpect PASS " + pw +
           "\nsend 230 in\nexpect FEAT\nsend 502 not here\nexpect SYST\nsend 215 UNIX Type: L8\nexpect TYPE I\nsend 200 ok\n"
           "expect NOOP\nsend 200 ok\n";
}

std::string retr(const std::string& name, const std::string& bytes, const std::string& rest = "")
{
    return "expect PASV\npasv\n" + (rest.empty() ? "" : "expect REST " + rest + "\nsend 350 ok\n") +
           "expect RETR " + name + "\nsend 150 go\ndata " + bytes + "\n";
}

class Reconnect : public ::testing::Test {
protected:
    void SetUp() override
    {
        client_setup();
        settings.use_pasv_mode = 1;
        settings.transfer_pause = 0;
        settings.transfer_bell = 0;
        settings.login_bell = 0;
        settings.log_transfers = 0;
        // The look at the two ends before a file is continued has tests of
        // its own; these scripts continue without it.
        settings.verify_resume = 0;
        std::snprintf(settings.anonymous_password, sizeof settings.anonymous_password, "me@example.org");
        asked = Asked{};
        ui_hooks.message = answer_message;
        ui_hooks.ask = answer_ask;
        ui_hooks.choose = answer_choose;
        char tmpl[] = "/tmp/qarv-reconnect-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(getcwd(old_cwd, sizeof old_cwd), old_cwd);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        set_data_open_timeout(0);
        set_reply_timeouts(0, 0);
    }
    void TearDown() override
    {
        drop_control();
        clear_dir_table();
        if (chdir(old_cwd) != 0) {
        }
        remove_tree(dir);
    }

    // Logs the panel's session in to the scripted server as user, with the
    // script after the greeting, and reads the panel's first listing.
    void log_in(const std::string& user, const std::string& script)
    {
        ASSERT_TRUE(log_in_scripted(&fake, script));
        FtpSession& s = panel_session();
        std::snprintf(s.SessionUser, sizeof s.SessionUser, "%s", user.c_str());
        s.SessionPort = fake.port;
        ASSERT_EQ(panel_remote().list(READ_REFRESH), VfsResult::ok);
        ScreenMode = SCREEN_REMOTE;
    }

    // The server's transcript once the session has logged off.
    std::string transcript()
    {
        Logoff(panel_session());
        fakeftp_wait(&fake, 5000);
        return fakeftp_joined(&fake);
    }

    std::string dir;
    char old_cwd[4096];
    FakeFtp fake;
};

// How often text occurs among the lines.
int count_with(const std::vector<std::string>& lines, const std::string& text)
{
    int n = 0;
    for (const auto& l : lines)
        n += l.find(text) != std::string::npos;
    return n;
}

} // namespace

TEST_F(Reconnect, ABatchCutByAResetGoesOnAfterAnAnonymousLogin)
{
    const std::string a(2000, 'a'), b(1000, 'b'), c(1500, 'c');
    const std::string files = listed("a", a.size()) + listed("b", b.size()) + listed("c", c.size());
    log_in("anonymous",
           listing("/pub", files) + retr("a", a) + "send 226 ok\n" +
               // b: 300 bytes, then the connection is reset.
               retr("b", b.substr(0, 300)) + "reset-control\nnext\n" +
               login("anonymous", "me@example.org") + "expect CWD /pub\nsend 250 ok\n" + listing("/pub", files) +
               retr("b", b.substr(300), "300") + "send 226 ok\n" + retr("c", c) + "send 226 ok\n");
    DirList* l = panel_remote().shown();
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->count, 3);
    for (int32_t i = 0; i < l->count; i++)
        l->entries[i].flags |= ENTRY_MARKED;

    kbd_script_key(13); // yes to the download question
    EXPECT_EQ(remote_panel_key(F5), 1);

    EXPECT_EQ(read_file("a"), a);
    EXPECT_EQ(read_file("b"), b);
    EXPECT_EQ(read_file("c"), c);
    EXPECT_TRUE(panel_remote().connected());
    EXPECT_EQ(count_with(asked.messages, "Förbindelsen med 127.0.0.1 är bruten"_cp), 1);
    EXPECT_TRUE(asked.prompts.empty()) << "an anonymous login asks nothing";
    ASSERT_EQ(asked.choices.size(), 1u) << "b's partial file asks once, and is continued";
    EXPECT_NE(asked.choices[0].find("'b'"), std::string::npos) << asked.choices[0];
    EXPECT_EQ(transfer_stats().FilesDone, 3u);
    EXPECT_EQ(transfer_stats().FilesFailed, 0u);
    EXPECT_EQ(kbd_script_pending(), 0);
    std::string t = transcript();
    EXPECT_EQ(t.find("!"), std::string::npos) << t;
}

TEST_F(Reconnect, ASessionClosedWhileIdleIsOfferedByTheNextCommandWithThePassword)
{
    const std::string files = listed("one", 1) + listed("two", 2) + listed("three", 3);
    const std::string home = listing("/home/q", files);
    log_in("qarvftp", home + "send 421 Timeout.\nnext\n" + login("qarvftp", "secret") +
                          "expect CWD /home/q\nsend 250 ok\n" + home + retr("two", "22") + "send 226 ok\n");
    DirList* l = panel_remote().shown();
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->count, 3);
    l->entries[1].flags |= ENTRY_MARKED;
    l->cursor = 2;
    const std::string cursor_name = l->entries[2].name;

    // The download runs on the panel as it was: the marked file alone.
    kbd_script_key(13); // yes to the download question
    EXPECT_EQ(remote_panel_key(F5), 1);

    EXPECT_TRUE(panel_remote().connected());
    EXPECT_EQ(count_with(asked.messages, "Förbindelsen med 127.0.0.1 är bruten"_cp), 1);
    ASSERT_EQ(asked.prompts.size(), 1u) << "a named login asks the password again";
    EXPECT_NE(asked.prompts[0].find("lösenord"_cp), std::string::npos) << asked.prompts[0];
    EXPECT_TRUE(asked.prompt_options[0] & FIELD_SECRET);
    EXPECT_EQ(read_file("two"), "22");
    EXPECT_FALSE(path_exists("one"));
    EXPECT_FALSE(path_exists("three"));
    l = panel_remote().shown();
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(l->path, "/home/q");
    ASSERT_EQ(l->count, 3);
    EXPECT_EQ(l->entries[l->cursor].name, cursor_name) << "the cursor stays on its name";
    EXPECT_EQ(ScreenMode, SCREEN_REMOTE);
    EXPECT_EQ(kbd_script_pending(), 0);
    std::string t = transcript();
    EXPECT_EQ(t.find("!"), std::string::npos) << t;
    // The 421 ended the first connection before the command sent anything.
    std::vector<std::string> cmds = fakeftp_commands(&fake);
    EXPECT_EQ(count_with(cmds, "PWD"), 2) << "the first listing and the new login's";
}
