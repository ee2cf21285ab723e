// Renames, moves and permissions as both panels give them: on the
// in-memory back end through the remote panel's keys, and on the local
// back end in a temporary folder through the local panel's keys.  The
// field opens with the old name or the mode the entry has, a refusal says
// why in a "[-]" comment, a name the listing shows is replaced only after
// a Yes (and locally never a folder, nor through a link), and the cursor
// lands on the renamed entry.
#include <gtest/gtest.h>

#include "client/fileops/backends.h"
#include "client/fileops/transfer_stats.h"

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "client/base/control_store.h"
#include "client/fileops/entry_ops.h"
#include "client/local/local_vfs.h"
#include "client/records/dirlist.h"
#include "client/screens/screens.h"
#include "client/vfs/vfs_panels.h"
#include "settings/keys.h"
#include "tests/unit/support/fake_vfs.h"
#include "tests/unit/support/fakeftp_util.h"
#include "tests/unit/support/file_util.h"

namespace {

// The in-memory back end as one that can set permissions.
class ModeFake : public FakeVfs {
public:
    uint32_t capabilities() const override { return FakeVfs::capabilities() | VFS_PERMISSIONS; }
};

const int kRename = 320;  // f6
const int kChmod = 365;   // alt-f6

class EntryOps : public ::testing::Test {
protected:
    ModeFake remote;
    LocalVfs local;
    std::string dir;
    char old_cwd[4096];

    void SetUp() override
    {
        client_setup();
        char tmpl[] = "/tmp/qarv-entry-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(getcwd(old_cwd, sizeof old_cwd), old_cwd);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        set_panel_backends(&remote, &local);
        remote.files = {{"a.txt", "alpha"}, {"b.bin", "bravo"}, {"c.txt", "charlie"}};
        remote.folders = {"sub"};
        remote.list_now();
        control_failure_mark();
    }
    void TearDown() override
    {
        // The fixture's back ends go with it: the panels get the program's own.
        install_panel_backends();
        transfer_stats().Mover = nullptr;
        EXPECT_EQ(kbd_script_pending(), 0) << "a question was not asked";
        if (chdir(old_cwd) != 0) {
        }
        remove_tree(dir);
    }

    static void cursor_on(DirList* l, const char* name)
    {
        for (int32_t i = 0; i < l->count; i++)
            if (std::string(l->entries[i].name) == name)
                l->cursor = i;
        ASSERT_STREQ(cursor_entry(l)->name, name);
    }
    void remote_key(const char* on, int key)
    {
        ScreenMode = SCREEN_REMOTE;
        cursor_on(&remote.listing, on);
        remote_panel_key(key);
    }
    void local_key(const char* on, int key)
    {
        ScreenMode = SCREEN_LOCAL;
        build_local_filelist(nullptr);
        cursor_on(&local_list, on);
        local_panel_key(key);
    }
    static std::string failure()
    {
        char text[512];
        control_failure(text, sizeof text);
        return text;
    }
    static unsigned mode_of(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? (unsigned)(st.st_mode & 07777) : 0u;
    }
};

} // namespace

// The field opens with the old name: End keeps it for editing, Enter
// alone changes nothing.  The renamed entry is under the cursor of the
// folder read again; a name with '/' moves the entry out of the folder.
TEST_F(EntryOps, RenameAndMoveOnTheRemotePanel)
{
    kbd_script_key(KEY_END);
    script_answer(".old");
    remote_key("a.txt", kRename);
    EXPECT_EQ(remote.calls, (std::vector<std::string>{"rename a.txt a.txt.old", "list"}));
    EXPECT_STREQ(cursor_entry(&remote.listing)->name, "a.txt.old");

    remote.calls.clear();
    kbd_script_key(KEY_ENTER);
    remote_key("a.txt.old", kRename);
    EXPECT_TRUE(remote.calls.empty()) << "an unchanged name is no rename";

    // "sub/" keeps the name; the cursor stays on its row.
    script_answer("sub/");
    remote_key("b.bin", kRename);
    EXPECT_TRUE(remote.called("rename b.bin sub/b.bin"));
    EXPECT_EQ(remote.elsewhere["sub/b.bin"], "bravo");
    EXPECT_FALSE(remote.files.count("b.bin"));
    EXPECT_EQ(remote.listing.cursor, 1);
}

TEST_F(EntryOps, ARefusedRenameSaysWhyWhereTheUserLooks)
{
    remote.fail["rename"] = VfsResult::refused;
    script_answer("q.txt");
    remote_key("a.txt", kRename);
    const std::string why = "Kan inte byta namn på a.txt till q.txt: 550 rename refused"_cp;
    EXPECT_NE(control_window_text().find("[-]" + why), std::string::npos) << control_window_text();
    EXPECT_EQ(failure(), why);
    EXPECT_TRUE(remote.files.count("a.txt"));
    EXPECT_STREQ(cursor_entry(&remote.listing)->name, "a.txt") << "the folder is read again, the cursor stays";
}

// A name the listing shows: No leaves both as they were, Yes replaces.
TEST_F(EntryOps, ANameTheListingShowsIsReplacedOnlyAfterAYes)
{
    script_answer("c.txt");
    kbd_script_key('n');
    remote_key("a.txt", kRename);
    EXPECT_FALSE(remote.called("rename a.txt c.txt"));
    EXPECT_FALSE(remote.called("replace a.txt c.txt"));
    EXPECT_EQ(remote.files["a.txt"], "alpha");
    EXPECT_EQ(remote.files["c.txt"], "charlie");

    script_answer("c.txt");
    kbd_script_key('y');
    remote_key("a.txt", kRename);
    EXPECT_TRUE(remote.called("replace a.txt c.txt"));
    EXPECT_EQ(remote.files["c.txt"], "alpha");
    EXPECT_STREQ(cursor_entry(&remote.listing)->name, "c.txt");
}

// The local back end: rename, a move into a subfolder and back, and the
// system's reasons for what it refuses.
TEST_F(EntryOps, LocalRenameMoveAndRefusals)
{
    write_file("a", "alpha");
    ASSERT_EQ(mkdir("sub", 0755), 0);
    write_file("sub/taken", "kept");

    script_answer("b");
    local_key("a", kRename);
    EXPECT_EQ(read_file("b"), "alpha");
    EXPECT_FALSE(path_exists("a"));
    EXPECT_STREQ(cursor_entry(&local_list)->name, "b");

    script_answer("sub/");
    local_key("b", kRename);
    EXPECT_EQ(read_file("sub/b"), "alpha");
    ASSERT_EQ(panel_local().change_dir("sub"), VfsResult::ok);
    script_answer("../b");
    local_key("b", kRename);
    EXPECT_EQ(read_file(dir + "/b"), "alpha");
    EXPECT_FALSE(path_exists(dir + "/sub/b"));
    ASSERT_EQ(panel_local().change_dir(".."), VfsResult::ok);

    struct Row {
        const char* to;
        const char* why;
    } rows[] = {
        {"sub/taken", "File exists"},
        {"nowhere/b", "No such file or directory"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.to);
        control_failure_mark();
        script_answer(r.to);
        local_key("b", kRename);
        EXPECT_EQ(failure(), std::string("Kan inte byta namn på b till "_cp) + r.to + ": " + r.why);
        EXPECT_EQ(read_file("b"), "alpha");
    }
    EXPECT_EQ(read_file("sub/taken"), "kept");
}

// Locally a Yes replaces a file, and a link as a name (its target is not
// written), but never a folder or a link to one.
TEST_F(EntryOps, ALocalYesReplacesNoFolderAndFollowsNoLink)
{
    ASSERT_EQ(mkdir("folder", 0755), 0);
    ASSERT_EQ(symlink("folder", "tofolder"), 0);
    write_file("target", "untouched");
    ASSERT_EQ(symlink("target", "tofile"), 0);
    write_file("old", "older");

    struct Row {
        const char* to;
        const char* why;  // nullptr: replaced
    } rows[] = {
        {"folder", "Is a directory"},
        {"tofolder", "Is a directory"},
        {"tofile", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.to);
        write_file("new", "newer");
        control_failure_mark();
        script_answer(r.to);
        kbd_script_key('y');
        local_key("new", kRename);
        if (r.why) {
            EXPECT_EQ(failure(), std::string("Kan inte byta namn på new till "_cp) + r.to + ": " + r.why);
            EXPECT_EQ(read_file("new"), "newer");
        } else {
            EXPECT_EQ(read_file(r.to), "newer");
            EXPECT_FALSE(path_exists("new"));
        }
    }
    struct stat st;
    EXPECT_TRUE(lstat("folder", &st) == 0 && S_ISDIR(st.st_mode));
    EXPECT_TRUE(lstat("tofolder", &st) == 0 && S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file("target"), "untouched");

    // No leaves both; Yes replaces a file.
    script_answer("old");
    kbd_script_key('n');
    local_key("tofile", kRename);
    EXPECT_EQ(read_file("old"), "older");
    EXPECT_EQ(read_file("tofile"), "newer");
    script_answer("old");
    kbd_script_key('y');
    local_key("tofile", kRename);
    EXPECT_EQ(read_file("old"), "newer");
    EXPECT_FALSE(path_exists("tofile"));
}

TEST(EntryModes, FromLettersAndFromDigits)
{
    struct Letters {
        const char* rights;
        int mode;
    } letters[] = {
        {"-rw-r--r--", 0644}, {"drwxr-xr-x", 0755}, {"-rwsr-x---", 04750}, {"-rwSr--r--", 04644},
        {"drwxrwxrwt", 01777}, {"-rwxr-sr-T", 03754}, {"----------", 0},
        {"", -1}, {"-rw-r--r", -1}, {"-rw-r--r-q", -1}, {"-rx-r--r--", -1}, {"-rw-r-xr-s", -1},
    };
    for (const Letters& l : letters)
        EXPECT_EQ(mode_from_rights(l.rights), l.mode) << "[" << l.rights << "]";

    struct Digits {
        const char* text;
        int mode;
    } digits[] = {
        {"644", 0644}, {"0", 0}, {"0755", 0755}, {"4755", 04755}, {"7777", 07777},
        {"", -1}, {"8", -1}, {"64a", -1}, {"12345", -1}, {" 644", -1}, {"-1", -1}, {"0x1f", -1},
    };
    for (const Digits& d : digits)
        EXPECT_EQ(parse_mode(d.text), d.mode) << "[" << d.text << "]";
}

// The field opens with the mode of the listing's letters; marked entries
// all get the mode; a bad mode and a refusal say so.
TEST_F(EntryOps, PermissionsOnTheRemotePanel)
{
    remote.rights["a.txt"] = "-rwxr-x---";
    remote.list_now();
    kbd_script_key(KEY_ENTER);
    remote_key("a.txt", kChmod);
    EXPECT_EQ(remote.calls, (std::vector<std::string>{"chmod a.txt " + std::to_string(0750), "list"}));

    remote.calls.clear();
    for (int32_t i = 0; i < remote.listing.count; i++)
        if (remote.listing.entries[i].name != std::string("b.bin") && remote.listing.entries[i].flags & ENTRY_FILE)
            remote.listing.entries[i].flags |= ENTRY_MARKED;
    script_answer("600");
    remote_key("b.bin", kChmod);
    EXPECT_EQ(remote.calls, (std::vector<std::string>{"chmod a.txt " + std::to_string(0600),
                                                      "chmod c.txt " + std::to_string(0600), "list"}));

    remote.calls.clear();
    script_answer("9x");
    remote_key("a.txt", kChmod);
    EXPECT_EQ(failure(), "Felaktiga rättigheter '9x': ange 1-4 oktala siffror, t.ex. 644"_cp);
    EXPECT_FALSE(remote.called("chmod a.txt " + std::to_string(0)));
    for (const std::string& c : remote.calls)
        EXPECT_NE(c.rfind("chmod", 0), 0u) << c;

    control_failure_mark();
    remote.fail["chmod"] = VfsResult::refused;
    script_answer("644");
    remote_key("a.txt", kChmod);
    EXPECT_EQ(failure(), "Rättigheterna för a.txt ändrades inte: 550 chmod refused"_cp);
}

// A back end without permissions says so and asks nothing.
TEST_F(EntryOps, ABackEndWithoutPermissionsSaysSo)
{
    FakeVfs plain;
    plain.files = {{"a.txt", "alpha"}};
    plain.list_now();
    set_panel_backends(&plain, &local);
    ScreenMode = SCREEN_REMOTE;
    remote_panel_key(kChmod);
    EXPECT_EQ(failure(), "FAKE kan inte ändra filernas rättigheter"_cp);
    EXPECT_TRUE(plain.calls.empty());
}

// Locally the field opens with the file's own mode (the listing's letters
// are the same for every file), and marked files all get the mode.
TEST_F(EntryOps, PermissionsOnTheLocalPanel)
{
    write_file("a", "alpha");
    write_file("b", "bravo");
    write_file("c", "charlie");
    ASSERT_EQ(chmod("a", 0751), 0);
    // "751" edited at its end: "750" (from the listing's letters it would be "660").
    kbd_script_keys({KEY_END, KEY_BACKSPACE});
    script_answer("0");
    local_key("a", kChmod);
    EXPECT_EQ(mode_of("a"), 0750u);

    build_local_filelist(nullptr);
    for (int32_t i = 0; i < local_list.count; i++)
        if (local_list.entries[i].name != std::string("b") && local_list.entries[i].flags & ENTRY_FILE)
            local_list.entries[i].flags |= ENTRY_MARKED;
    ScreenMode = SCREEN_LOCAL;
    cursor_on(&local_list, "b");
    script_answer("600");
    local_panel_key(kChmod);
    EXPECT_EQ(mode_of("a"), 0600u);
    EXPECT_EQ(mode_of("c"), 0600u);
    EXPECT_NE(mode_of("b"), 0600u);
    EXPECT_STREQ(cursor_entry(&local_list)->name, "b");
}
