// The local directory and the local panel's commands, in a temporary
// directory: what the list holds, the display lines, where the cursor lands
// after a change of directory or a new directory, deleting marked files,
// and the drive chooser.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "tests/unit/support/headless.h"
#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/app/startup.h"
#include "client/records/dirlist.h"
#include "client/ftp/session.h"
#include "client/screens/screens.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/vio.h"
#include "settings/keys.h"
#include "settings/settings.h"

namespace {

enum {
    K_F2 = 316, K_F7 = 321, K_F8 = 322, K_SHIFT_F5 = 344, K_CTRL_PGUP = 388, K_CTRL_BACKSLASH = 28,
};

void make_file(const char* name, size_t size, time_t mtime = 0)
{
    FILE* f = fopen(name, "wb");
    ASSERT_NE(f, nullptr) << name;
    std::string data(size, 'x');
    fwrite(data.data(), 1, size, f);
    fclose(f);
    if (mtime) {
        struct timeval tv[2] = {{mtime, 0}, {mtime, 0}};
        utimes(name, tv);
    }
}

// Index of the entry with this name in the local list, or -1.
int find(const char* name)
{
    for (int32_t i = 0; i < local_list.count; i++)
        if (strcmp(local_list.entries[i].name, name) == 0)
            return i;
    return -1;
}

const char* cursor_name()
{
    if (local_list.cursor < 0 || local_list.cursor >= local_list.count)
        return "";
    return local_list.entries[local_list.cursor].name;
}

class LocalTest : public ::testing::Test {
protected:
    char dir[64];
    char oldcwd[4096];
    void SetUp() override
    {
        headless_setup();
        ScreenMode = SCREEN_LOCAL;
        panel_session().Connected = 0;
        local_sort_mode = SORT_NAME;
        local_direction = 1;
        ASSERT_NE(getcwd(oldcwd, sizeof oldcwd), nullptr);
        snprintf(dir, sizeof dir, "/tmp/qarv-local-XXXXXX");
        ASSERT_NE(mkdtemp(dir), nullptr);
        ASSERT_EQ(chdir(dir), 0);
    }
    void TearDown() override
    {
        debug_log_close();
        settings.debug = 0;
        ASSERT_EQ(chdir(oldcwd), 0);
        std::string cmd = std::string("rm -rf '") + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        DeAllocate(local_list.entries);
        local_list.entries = nullptr;
        local_list.count = 0;
    }
};

TEST_F(LocalTest, ListHoldsTheDirectory)
{
    struct tm t = {};
    t.tm_year = 96;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 12;
    t.tm_min = 34;
    t.tm_isdst = -1;
    make_file("readme.txt", 1234, mktime(&t));
    make_file(".hidden", 0);
    ASSERT_EQ(mkdir("apps", 0777), 0);
    ASSERT_EQ(symlink("apps", "linkdir"), 0);
    ASSERT_EQ(symlink("nowhere", "dangling"), 0);
    std::string n63(63, 'n'), n64(64, 'm');
    make_file(n63.c_str(), 1);
    make_file(n64.c_str(), 1);

    build_local_filelist(nullptr);
    EXPECT_STREQ(local_list.path, dir + 1);
    EXPECT_EQ(local_list.count, 7);
    const char* order[] = {"..", "apps", "linkdir", ".hidden", "dangling", n63.c_str(), "readme.txt"};
    for (int i = 0; i < 7; i++)
        EXPECT_STREQ(local_list.entries[i].name, order[i]) << i;
    EXPECT_EQ(find("."), -1);
    EXPECT_EQ(find(n64.c_str()), -1) << "names longer than 63 are left out";

    struct Want {
        const char* name;
        uint32_t flags;
        const char* rights;
    } wants[] = {
        {"apps", ENTRY_DIR, "drw-rw-rw-"},      {"linkdir", ENTRY_DIR, "drw-rw-rw-"},
        {"dangling", ENTRY_FILE, "-rw-rw-rw-"}, {"readme.txt", ENTRY_FILE, "-rw-rw-rw-"},
        {"..", ENTRY_DIR, "drw-rw-rw-"},
    };
    for (const Want& w : wants) {
        int i = find(w.name);
        ASSERT_GE(i, 0) << w.name;
        EXPECT_EQ(local_list.entries[i].flags, w.flags) << w.name;
        EXPECT_STREQ(local_list.entries[i].rights, w.rights) << w.name;
    }

    const FileEntry* r = &local_list.entries[find("readme.txt")];
    EXPECT_EQ(r->size, 1234u);
    EXPECT_EQ(r->year, 16) << "years count from 1980";
    EXPECT_EQ(r->ext_offset, 7);
    EXPECT_STREQ(r->line, "      1234 \xB3  5 Jan 1996 \xB3 12:34 \xB3 readme.txt");
    const FileEntry* a = &local_list.entries[find("apps")];
    EXPECT_EQ(std::string(a->line, 12), std::string(11, ' ') + "\xB3");
    EXPECT_STREQ(a->line + strlen(a->line) - 5, " apps");
    EXPECT_EQ(local_list.entries[find(".hidden")].ext_offset, 7);
    EXPECT_EQ(local_list.cursor, 0);

    // The root lists neither "." nor "..".
    ASSERT_EQ(chdir("/"), 0);
    build_local_filelist(nullptr);
    EXPECT_STREQ(local_list.path, "");
    EXPECT_EQ(find(".."), -1);
    EXPECT_EQ(find("."), -1);
    EXPECT_GT(local_list.count, 0);
}

TEST_F(LocalTest, LargeSizesAndEntryLimit)
{
    // A sparse 5 GiB file lists with its full size; the line shows it in
    // MB, so that its date column stands where every other line's does.
    int fd = open("big", O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 5ll << 30), 0);
    close(fd);
    make_file("small", 7);
    build_local_filelist(nullptr);
    int i = find("big");
    ASSERT_GE(i, 0);
    EXPECT_EQ(local_list.entries[i].size, 5ull << 30);
    EXPECT_EQ(std::string(local_list.entries[i].line, 12), "   5368 MB \xB3");
    const std::string big_line = local_list.entries[i].line, small_line = local_list.entries[find("small")].line;
    EXPECT_EQ(big_line.find('\xB3'), small_line.find('\xB3'));
    EXPECT_EQ(big_line.rfind('\xB3'), small_line.rfind('\xB3'));
    unlink("big");
    unlink("small");

    ASSERT_EQ(mkdir("many", 0777), 0);
    ASSERT_EQ(chdir("many"), 0);
    for (int k = 0; k < 10250; k++) {
        char name[16];
        snprintf(name, sizeof name, "f%05d", k);
        int f = open(name, O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(f, 0);
        close(f);
    }
    build_local_filelist(nullptr);
    // Only the first 10,240 entries the search returns are looked at, "."
    // and ".." among them, and "." is left out of those.
    int32_t want = 0;
    bool parent = false;
    DIR* d = opendir(".");
    ASSERT_NE(d, nullptr);
    struct dirent* de;
    for (int seen = 0; seen < 10240 && (de = readdir(d)) != nullptr; seen++) {
        want += strcmp(de->d_name, ".") != 0;
        parent = parent || strcmp(de->d_name, "..") == 0;
    }
    closedir(d);
    EXPECT_EQ(local_list.count, want);
    EXPECT_EQ(find("..") >= 0, parent);
}

TEST_F(LocalTest, CursorAfterDirectoryChanges)
{
    ASSERT_EQ(mkdir("apps", 0777), 0);
    ASSERT_EQ(mkdir("apps/inner", 0777), 0);
    make_file("zfile", 3);
    for (int k = 0; k < 30; k++) {
        char name[8];
        snprintf(name, sizeof name, "d%02d", k);
        ASSERT_EQ(mkdir(name, 0777), 0);
    }
    build_local_filelist(nullptr);
    std::string base = local_list.path;

    // Enter, then up: the cursor comes back to the directory left.
    local_list.cursor = find("apps");
    EXPECT_EQ(local_panel_key(KEY_ENTER), 1);
    EXPECT_EQ(std::string(local_list.path), base + "/apps");
    EXPECT_EQ(local_list.cursor, 0);
    EXPECT_EQ(local_panel_key(K_CTRL_PGUP), 1);
    EXPECT_EQ(std::string(local_list.path), base);
    EXPECT_STREQ(cursor_name(), "apps");
    EXPECT_EQ(local_list.first_row, 0);

    // Entering ".." is the same as going up.
    local_list.cursor = find("apps");
    local_panel_key(KEY_ENTER);
    local_list.cursor = find("..");
    local_panel_key(KEY_ENTER);
    EXPECT_STREQ(cursor_name(), "apps");

    // Enter on a file does nothing.
    local_list.cursor = find("zfile");
    local_panel_key(KEY_ENTER);
    EXPECT_EQ(std::string(local_list.path), base);

    // A directory far down: the first row follows so the cursor may sit on
    // the last panel row.
    local_list.cursor = find("d29");
    local_panel_key(KEY_ENTER);
    local_panel_key(K_CTRL_PGUP);
    EXPECT_STREQ(cursor_name(), "d29");
    EXPECT_EQ(local_list.first_row, local_list.cursor - 20);

    // New directory: the cursor lands on it.  Esc makes nothing but still
    // looks for the typed name.
    kbd_script_text("NewDir");
    kbd_script_key(KEY_ENTER);
    EXPECT_EQ(local_panel_key(K_F7), 1);
    struct stat st;
    EXPECT_EQ(stat("NewDir", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_STREQ(cursor_name(), "NewDir");
    kbd_script_text("ZFILE");
    kbd_script_key(KEY_ESC);
    local_panel_key(K_F7);
    EXPECT_NE(stat("ZFILE", &st), 0);
    EXPECT_STREQ(cursor_name(), "zfile") << "names compare ignoring case";

    // Up from the first level into the root lands on the directory left.
    ASSERT_EQ(chdir(dir), 0);
    ASSERT_EQ(chdir("/tmp"), 0);
    build_local_filelist(nullptr);
    local_panel_key(K_CTRL_PGUP);
    EXPECT_STREQ(local_list.path, "");
    EXPECT_STREQ(cursor_name(), "tmp");
    local_list.cursor = find("tmp");
    local_panel_key(KEY_ENTER);
    local_panel_key(K_CTRL_BACKSLASH); // the root: cursor on the first entry
    EXPECT_STREQ(local_list.path, "");
    EXPECT_EQ(local_list.cursor, 0);
    EXPECT_EQ(kbd_script_pending(), 0);
}

TEST_F(LocalTest, DeleteMarkedFiles)
{
    make_file("one", 1);
    make_file("two", 2);
    make_file("keep", 3);
    ASSERT_EQ(mkdir("sub", 0777), 0);
    // The debug log is written here too, so it lists as one more file.
    settings.debug = 1;
    debug_log_open();
    const std::string log = "qarv.dbg." + std::to_string(getpid());
    build_local_filelist(nullptr);
    local_list.entries[find("one")].flags |= ENTRY_MARKED;
    local_list.entries[find("two")].flags |= ENTRY_MARKED;

    kbd_script_key(KEY_ESC); // No: nothing happens
    EXPECT_EQ(local_panel_key(K_F8), 1);
    EXPECT_EQ(access("one", F_OK), 0);
    EXPECT_NE(local_list.entries[find("one")].flags & ENTRY_MARKED, 0u);

    kbd_script_key(KEY_ENTER); // Yes
    EXPECT_EQ(local_panel_key(K_F8), 1);
    EXPECT_NE(access("one", F_OK), 0);
    EXPECT_NE(access("two", F_OK), 0);
    EXPECT_EQ(access("keep", F_OK), 0);
    EXPECT_EQ(find("one"), -1);
    for (int32_t i = 0; i < local_list.count; i++)
        EXPECT_EQ(local_list.entries[i].flags & ENTRY_MARKED, 0u);

    // With no marks the cursor's directory is removed only after the
    // question of a tree delete: Esc keeps it, and the list is not read
    // again.
    local_list.cursor = find("sub");
    kbd_script_key(KEY_ESC);
    local_panel_key(K_F8);
    EXPECT_EQ(access("sub", F_OK), 0);
    EXPECT_EQ(kbd_script_pending(), 0);

    // A directory gone since the list was read: the change fails silently
    // and the list is read again where it was.
    ASSERT_EQ(rmdir("sub"), 0);
    local_list.cursor = find("sub");
    EXPECT_EQ(local_panel_key(KEY_ENTER), 1);
    EXPECT_STREQ(local_list.path, dir + 1);
    EXPECT_EQ(find("sub"), -1);

    // One line per deleted file, the sort and cursor lines of each re-read,
    // and nothing about the failed change of directory.
    debug_log_close();
    settings.debug = 0;
    const std::string sort = "going to sort local files; mode = 1, direction = 1\n";
    const std::string here = dir + 1;
    std::string want = sort + "deleted one\ndeleted two\n" + sort + sort + "build_local_filelist : current [" +
                       here + "], prev [" + here + "]\np = \n";
    for (const char* name : {"..", "keep", log.c_str()})
        want += std::string("comparing [") + name + "] and []\n";
    std::string got;
    if (FILE* f = fopen(log.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            got.append(buf, n);
        fclose(f);
    }
    EXPECT_EQ(got, want);

    // Upload while not connected asks nothing and consumes the key.
    EXPECT_EQ(local_panel_key(K_SHIFT_F5), 1);
    // download has no meaning here: the key goes on.
    EXPECT_EQ(local_panel_key(319), 0);
}

TEST_F(LocalTest, DriveChooser)
{
    // One drive, C: the box for one choice, centred.
    struct Case {
        const char* what;
        std::initializer_list<int> keys;
    } cases[] = {
        {"Enter", {KEY_ENTER}},
        {"Esc", {KEY_ESC}},
        {"letter", {'c'}},
        {"moves then Enter", {KEY_RIGHT, KEY_LEFT, KEY_HOME, KEY_END, 'b', 'z', KEY_F1, KEY_ENTER}},
    };
    for (const Case& c : cases) {
        vio_init(25, 80, false);
        kbd_script_keys(c.keys);
        choose_drive();
        EXPECT_EQ(kbd_script_pending(), 0) << c.what;
        EXPECT_EQ(local_drive, 3) << c.what;
        char row[128];
        vio_row_text(11, row, sizeof row);
        EXPECT_EQ(std::string(row + 34, 12), " Ange enhet ") << c.what;
        vio_row_text(13, row, sizeof row);
        EXPECT_EQ(row[39], 'C') << c.what;
        EXPECT_EQ(vio_cell_attr(13, 38), settings.dialog_box_selected) << c.what;
        EXPECT_EQ(vio_cell_attr(13, 40), settings.dialog_box_selected) << c.what;
        EXPECT_EQ(vio_cell_attr(15, 36), settings.dialog_box_text) << c.what;
    }

    // F2 in the panel: the chooser, then the list is read again.
    build_local_filelist(nullptr);
    kbd_script_key('C');
    EXPECT_EQ(local_panel_key(K_F2), 1);
    EXPECT_EQ(kbd_script_pending(), 0);
}

// Alt-C in the local panel asks for a local folder, the one shown proposed;
// "~" alone or before "/" is the home folder, "~name" a folder of that
// name.  A folder that cannot be entered leaves the panel where it was,
// with a comment naming the path typed; Esc changes nothing.
TEST_F(LocalTest, AltCChangesTheLocalFolder)
{
    enum { ALT_C = 302 };
    const std::string top = dir;
    ASSERT_EQ(mkdir("home", 0755), 0);
    ASSERT_EQ(mkdir("home/sub", 0755), 0);
    ASSERT_EQ(mkdir("~x", 0755), 0);
    ASSERT_EQ(mkdir("other", 0755), 0);
    const char* old_home = getenv("HOME");
    std::string saved_home = old_home ? old_home : "";
    setenv("HOME", (top + "/home").c_str(), 1);
    struct Case {
        const char* what;
        std::string typed;  // empty: Esc
        std::string where;  // the current folder afterwards
        bool comment;
    } cases[] = {
        {"home alone", "~", top + "/home", false},
        {"in the home folder", "~/sub", top + "/home/sub", false},
        {"a name starting with ~", "~x", top + "/~x", false},
        {"absolute", top + "/other", top + "/other", false},
        {"relative", "other", top + "/other", false},
        {"missing", "nowhere", top, true},
        {"Esc", "", top, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(chdir(top.c_str()), 0);
        build_local_filelist(nullptr);
        control_store_init();
        if (c.typed.empty()) {
            kbd_script_key(KEY_ESC);
        } else {
            kbd_script_text(c.typed.c_str());
            kbd_script_key(KEY_ENTER);
        }
        EXPECT_EQ(local_panel_key(ALT_C), 1);
        EXPECT_EQ(kbd_script_pending(), 0);
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        EXPECT_EQ(std::string(cwd), c.where);
        EXPECT_EQ(std::string("/") + local_list.path, c.where);
        bool said = line_count > 0 &&
                    std::string(control_line(line_count - 1)) ==
                        "[-]Kan inte byta lokal katalog till nowhere: No such file or directory";
        EXPECT_EQ(said, c.comment);
    }
    if (old_home)
        setenv("HOME", saved_home.c_str(), 1);
    else
        unsetenv("HOME");
    ASSERT_EQ(chdir(top.c_str()), 0);
}

// The box holds its title inside its frame on every screen width, and the
// one drive stays under it, in the box's middle.
TEST_F(LocalTest, DriveChooserTitleInsideItsFrame)
{
    const int sizes[][2] = {{25, 80}, {24, 81}, {30, 100}, {25, 40}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        vio_init(size[0], size[1], false);
        kbd_script_key(KEY_ENTER);
        choose_drive();
        int top = (size[0] - 5) / 2;
        char row[256];
        vio_row_text(top + 1, row, sizeof row);
        std::string title = row;
        size_t at = title.find(" Ange enhet ");
        ASSERT_NE(at, std::string::npos) << title;
        size_t left = title.rfind('\xb3', at), right = title.find('\xb3', at);
        ASSERT_NE(left, std::string::npos) << "no frame left of the title: " << title;
        ASSERT_NE(right, std::string::npos) << "no frame right of the title: " << title;
        EXPECT_GE(right, at + 12) << title;
        EXPECT_EQ(vio_cell_char(top, (int)left), 0xDA);
        EXPECT_EQ(vio_cell_char(top, (int)right), 0xBF);
        vio_row_text(top + 3, row, sizeof row);
        size_t c = std::string(row).find('C');
        ASSERT_NE(c, std::string::npos);
        EXPECT_LE((int)(c - left) - (int)(right - c), 1) << "the drive is not centred";
        EXPECT_GE((int)(c - left) - (int)(right - c), -1) << "the drive is not centred";
        EXPECT_EQ(vio_cell_attr(top + 3, (int)c - 1), settings.dialog_box_selected);
        EXPECT_EQ(vio_cell_attr(top + 3, (int)c + 1), settings.dialog_box_selected);
    }
}

} // namespace
