// Whole folders on the protocol boundary: tree downloads from the
// in-memory back end and tree uploads from the local one (order, links,
// depth, names that could leave their folder, files that vanish, Q, the
// scan's cancel), tree deletes on both, the local back end's walk itself,
// the comparison of two panels, and the size column of both panels.
#include <gtest/gtest.h>

#include "client/fileops/backends.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "client/base/ui_hooks.h"
#include "client/fileops/file_ops.h"
#include "client/fileops/transfer_log.h"
#include "client/fileops/transfer_stats.h"
#include "client/local/local_vfs.h"
#include "client/records/dirlist.h"
#include "client/records/entry_size.h"
#include "client/screens/screens.h"
#include "client/vfs/vfs_panels.h"
#include "platform/vio.h"
#include "settings/keys.h"
#include "tests/unit/support/fake_vfs.h"
#include "tests/unit/support/fakeftp_util.h"
#include "tests/unit/support/file_util.h"

namespace {

// Every file, folder and link below root as "path" -> "bytes" ("/" for a
// folder, "-> target" for a link), in path order.
std::map<std::string, std::string> local_tree(const std::string& root, const std::string& rel = "")
{
    std::map<std::string, std::string> out;
    DIR* d = opendir((root + "/" + rel).c_str());
    if (!d)
        return out;
    while (struct dirent* de = readdir(d)) {
        std::string name = de->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = rel.empty() ? name : rel + "/" + name;
        std::string full = root + "/" + path;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            char target[512];
            ssize_t n = readlink(full.c_str(), target, sizeof target);
            out[path] = "-> " + std::string(target, n > 0 ? (std::size_t)n : 0);
        } else if (S_ISDIR(st.st_mode)) {
            out[path] = "/";
            for (auto& kv : local_tree(root, path))
                out.insert(kv);
        } else {
            out[path] = read_file(full);
        }
    }
    closedir(d);
    return out;
}

// The fake's tree below its current folder in the same form.
std::map<std::string, std::string> fake_tree(const FakeVfs& f)
{
    std::map<std::string, std::string> out;
    for (const auto& [path, folder] : f.tree) {
        out[path] = "/";
        for (const auto& [name, bytes] : folder.files)
            out[path + "/" + name] = bytes;
    }
    for (const auto& [name, bytes] : f.files)
        out[name] = bytes;
    return out;
}

class TreeWalk : public ::testing::Test {
protected:
    FakeVfs remote;
    LocalVfs local;
    std::string top, dir, log_path;
    char old_cwd[4096];

    void SetUp() override
    {
        client_setup();
        settings.transfer_pause = 0;
        char tmpl[] = "/tmp/qarv-tree-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        top = tmpl;
        dir = top + "/here";
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        ASSERT_EQ(getcwd(old_cwd, sizeof old_cwd), old_cwd);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        settings.log_transfers = 1;
        log_path = top + "/qarv.fls";
        set_transfer_log_path(log_path.c_str());
        set_panel_backends(&remote, &local);
        build_local_filelist(nullptr);
    }
    void TearDown() override
    {
        // The fixture's back ends go with it: the panels get the program's own.
        install_panel_backends();
        transfer_stats().Mover = nullptr;
        set_transfer_log_path("");
        settings.log_transfers = 0;
        while (kbd_script_pending())
            GetKey();
        if (chdir(old_cwd) != 0) {
        }
        remove_tree(top);
    }

    // A remote folder at path with its files.
    void remote_folder(const std::string& path, std::map<std::string, std::string> files)
    {
        std::size_t slash = path.rfind('/');
        std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        (parent.empty() ? remote.folders : remote.tree[parent].folders).push_back(name);
        remote.tree[path].files = std::move(files);
    }
    void cursor_on(DirList* l, const char* name)
    {
        for (int32_t i = 0; i < l->count; i++)
            if (std::string(l->entries[i].name) == name)
                l->cursor = i;
    }
    void mark(DirList* l, const char* name)
    {
        for (int32_t i = 0; i < l->count; i++)
            if (std::string(l->entries[i].name) == name)
                l->entries[i].flags |= ENTRY_MARKED;
    }
    bool marked(const DirList* l, const char* name)
    {
        for (int32_t i = 0; i < l->count; i++)
            if (std::string(l->entries[i].name) == name)
                return (l->entries[i].flags & ENTRY_MARKED) != 0;
        return false;
    }
    std::vector<std::string> calls_of(const std::string& op)
    {
        std::vector<std::string> out;
        for (const auto& c : remote.calls)
            if (c.rfind(op + " ", 0) == 0)
                out.push_back(c.substr(op.size() + 1));
        return out;
    }
    std::vector<std::string> log_lines()
    {
        std::ifstream in(log_path);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
};

// A tree of three levels downloaded whole: folders made as they come, files
// in listing order before the subfolders, depth first; a link to a folder
// never entered, a link to a file fetched as the file; a name with a drive
// colon reduced as a single download's, a name reduced to nothing left
// out; one log line per file, naming its folder; the batch's figures count
// the whole tree.
TEST_F(TreeWalk, DownloadTakesTheTreeInOrder)
{
    remote_folder("a", {{"one.txt", "1"}, {"x:evil.txt", "evil"}, {"alias", "target bytes"}, {"c:", "none"}});
    remote_folder("a/b", {{"two.txt", "22"}});
    remote_folder("a/b/c", {{"three.txt", "333"}});
    remote_folder("a/d", {});
    remote_folder("a/loop", {{"never.txt", "no"}});
    remote.links = {"a/alias", "a/loop"};
    remote.files = {{"top.txt", "top"}};
    remote.list_now();
    cursor_on(&remote.listing, "a");

    EXPECT_EQ(download_tree(), 0);
    std::map<std::string, std::string> want = {
        {"a", "/"},          {"a/one.txt", "1"},   {"a/evil.txt", "evil"}, {"a/alias", "target bytes"},
        {"a/b", "/"},        {"a/b/two.txt", "22"}, {"a/b/c", "/"},         {"a/b/c/three.txt", "333"},
        {"a/d", "/"},
    };
    EXPECT_EQ(local_tree(dir), want);
    EXPECT_EQ(calls_of("get"), (std::vector<std::string>{"a/alias 0", "a/one.txt 0", "a/x:evil.txt 0",
                                                         "a/b/two.txt 0", "a/b/c/three.txt 0"}));
    for (const auto& e : calls_of("enter"))
        EXPECT_NE(e, "a/loop") << "a link to a folder is never entered";
    std::string window = control_window_text();
    EXPECT_NE(window.find("loop är en länk till en katalog och följs inte"_cp), std::string::npos) << window;
    EXPECT_NE(window.find("Namnet 'c:' kan inte sparas lokalt"_cp), std::string::npos) << window;
    EXPECT_EQ(transfer_stats().FilesTotal, 5u);
    EXPECT_EQ(transfer_stats().BatchBytes, 12u + 1 + 4 + 2 + 3);
    EXPECT_EQ(transfer_stats().FilesDone, 5u);
    std::vector<std::string> log = log_lines();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_NE(log[3].find("fake.example:/pub/a/b/two.txt"), std::string::npos) << log[3];
    EXPECT_FALSE(path_exists(dir + "/top.txt")) << "the cursor's folder alone";
    EXPECT_EQ(remote.here, "") << "the remote side is back where its panel is";
    EXPECT_STREQ(local.working_folder(), dir.c_str()) << "and so is the local side";
}

// Folders are entered at most 64 levels deep; the deeper ones are left out
// with a comment, the rest arrives.
TEST_F(TreeWalk, DepthIsBoundedAtSixtyFourLevels)
{
    std::string path;
    for (int level = 1; level <= 66; level++) {
        path += (path.empty() ? "" : "/") + std::string("d");
        remote_folder(path, {{"f", std::to_string(level)}});
    }
    remote.list_now();
    cursor_on(&remote.listing, "d");
    EXPECT_EQ(download_tree(), 0);
    EXPECT_EQ(transfer_stats().FilesDone, 64u);
    std::string deepest = dir;
    for (int level = 1; level <= 64; level++)
        deepest += "/d";
    EXPECT_EQ(read_file(deepest + "/f"), "64");
    EXPECT_FALSE(path_exists(deepest + "/d"));
    EXPECT_NE(control_window_text().find("ligger djupare än 64 nivåer"_cp), std::string::npos);
}

// A tree that changes under the scan: a file gone by the time it is fetched
// fails once and is reported, a folder gone before it is entered is
// reported, and everything else arrives.
TEST_F(TreeWalk, WhatVanishesIsReportedOnceAndTheRestArrives)
{
    remote_folder("a", {{"gone.txt", "x"}, {"kept.txt", "k"}});
    remote_folder("a/lost", {{"inside", "i"}});
    remote_folder("a/stays", {{"here", "h"}});
    remote.on_list = [this](const std::string& listed) {
        if (listed != "a")
            return;
        remote.tree["a"].files.erase("gone.txt");
        remote.tree["a"].folders.erase(std::find(remote.tree["a"].folders.begin(), remote.tree["a"].folders.end(), "lost"));
    };
    remote.list_now();
    cursor_on(&remote.listing, "a");
    download_tree();
    EXPECT_EQ(calls_of("get"), (std::vector<std::string>{"a/gone.txt 0", "a/kept.txt 0", "a/stays/here 0"}));
    EXPECT_EQ(transfer_stats().FilesDone, 2u);
    EXPECT_EQ(transfer_stats().FilesFailed, 1u);
    EXPECT_EQ(read_file(dir + "/a/stays/here"), "h");
    EXPECT_NE(control_window_text().find("Katalogen lost kan inte läsas"_cp), std::string::npos);
}

// Q in the middle of a tree: nothing more starts, the folder stopped in and
// the folder after it stay marked while the file done before is unmarked;
// F5 again (each file already there answered with its question's first
// choice) completes the trees.
TEST_F(TreeWalk, QStopsTheBatchAndASecondRunCompletesIt)
{
    remote_folder("a", {{"1.txt", "one"}, {"2.txt", "two"}, {"3.txt", "three"}});
    remote_folder("a/b", {{"4.txt", "four"}});
    remote_folder("m", {{"5.txt", "five"}});
    remote.files = {{"z.txt", "zed"}};
    remote.list_now();
    for (const char* name : {"a", "m", "z.txt"})
        mark(&remote.listing, name);
    remote.stop_at = "2.txt";
    download_tree();
    EXPECT_EQ(calls_of("get"), (std::vector<std::string>{"z.txt 0", "a/1.txt 0", "a/2.txt 0"}));
    EXPECT_TRUE(transfer_stats().BatchStopped);
    EXPECT_FALSE(marked(&remote.listing, "z.txt"));
    EXPECT_TRUE(marked(&remote.listing, "a"));
    EXPECT_TRUE(marked(&remote.listing, "m"));
    EXPECT_EQ(remote.here, "");

    remote.stop_at.clear();
    remote.count.SkipFile = 0;  // the fake keeps it; a real back end clears it per file
    remote.calls.clear();
    kbd_script_keys({KEY_ENTER, KEY_ENTER});  // overwrite 1.txt and 2.txt
    download_tree();
    EXPECT_EQ(kbd_script_pending(), 0);
    EXPECT_EQ(calls_of("get").size(), 5u);
    EXPECT_EQ(local_tree(dir), (std::map<std::string, std::string>{{"a", "/"}, {"a/1.txt", "one"}, {"a/2.txt", "two"},
                                                                   {"a/3.txt", "three"}, {"a/b", "/"},
                                                                   {"a/b/4.txt", "four"}, {"m", "/"},
                                                                   {"m/5.txt", "five"}, {"z.txt", "zed"}}));
    EXPECT_FALSE(marked(&remote.listing, "a"));
    EXPECT_FALSE(marked(&remote.listing, "m"));
}

// A connection lost in the middle of a tree: the files finished and the
// partial one stay, nothing more is tried, the local side is back in its
// panel's folder and the remote panel shows no folder.
TEST_F(TreeWalk, ALostConnectionKeepsWhatCame)
{
    remote_folder("a", {{"1.txt", "first"}, {"2.txt", "second"}, {"3.txt", "third"}});
    remote.list_now();
    cursor_on(&remote.listing, "a");
    remote.lose_at = "2.txt";
    EXPECT_EQ(download_tree(), 0);
    EXPECT_EQ(calls_of("get"), (std::vector<std::string>{"a/1.txt 0", "a/2.txt 0"}));
    EXPECT_EQ(read_file(dir + "/a/1.txt"), "first");
    EXPECT_EQ(read_file(dir + "/a/2.txt"), "sec");
    EXPECT_FALSE(path_exists(dir + "/a/3.txt"));
    EXPECT_STREQ(local.working_folder(), dir.c_str());
    EXPECT_EQ(remote.shown(), nullptr);
    EXPECT_EQ(transfer_stats().FilesDone, 1u);
}

// Esc or Ctrl-C during the scan ends it and the command: nothing is made
// or transferred.
TEST_F(TreeWalk, TheScanEndsAtEscOrCtrlC)
{
    remote_folder("a", {{"1.txt", "one"}});
    remote.list_now();
    for (int key : {(int)KEY_ESC, 3}) {
        SCOPED_TRACE(key);
        cursor_on(&remote.listing, "a");
        remote.calls.clear();
        kbd_script_key(key);
        EXPECT_EQ(download_tree(), TREE_NOT_STARTED);
        EXPECT_EQ(kbd_script_pending(), 0);
        EXPECT_TRUE(calls_of("get").empty());
        EXPECT_FALSE(path_exists(dir + "/a"));
        EXPECT_NE(control_window_text().find("Genomgången av katalogträdet avbröts"_cp), std::string::npos);
    }
}

// An upload of a local tree: the folder made on the other side (one there
// already used as it is), a link to a file sent as the file, a link to a
// folder (here a loop) never entered, a FIFO and a name that cannot be
// sent left out with a comment, a folder that cannot be read reported.
TEST_F(TreeWalk, UploadTakesALocalTreeWithoutFollowingLinks)
{
    ASSERT_EQ(mkdir("up", 0755), 0);
    ASSERT_EQ(mkdir("up/sub", 0755), 0);
    ASSERT_EQ(mkdir("up/closed", 0755), 0);
    write_file("up/a.txt", "alpha");
    write_file("up/sub/b.txt", "beta");
    write_file("up/closed/c.txt", "gamma");
    write_file("up/bad\nname", "no");
    ASSERT_EQ(symlink("a.txt", "up/alias"), 0);
    ASSERT_EQ(symlink("..", "up/sub/loop"), 0);
    ASSERT_EQ(mkfifo("up/pipe", 0644), 0);
    ASSERT_EQ(chmod("up/closed", 0), 0);
    bool root = geteuid() == 0;  // root reads a folder of mode 0 all the same
    remote.folders = {"up"};     // there already: used as it is
    remote.tree["up"];
    remote.list_now();
    build_local_filelist(nullptr);
    cursor_on(&local_list, "up");

    EXPECT_EQ(upload_tree(), 0);
    chmod("up/closed", 0755);
    std::map<std::string, std::string> want = {{"up", "/"}, {"up/a.txt", "alpha"}, {"up/alias", "alpha"},
                                               {"up/sub", "/"}, {"up/sub/b.txt", "beta"}};
    if (root) {
        want["up/closed"] = "/";
        want["up/closed/c.txt"] = "gamma";
    }
    EXPECT_EQ(fake_tree(remote), want);
    std::string window = control_window_text();
    EXPECT_NE(window.find("loop är en länk till en katalog och följs inte"_cp), std::string::npos) << window;
    EXPECT_NE(window.find("pipe är ingen vanlig fil och hoppas över"_cp), std::string::npos) << window;
    EXPECT_NE(window.find("Filnamnet 'bad?name' kan inte skickas till värddatorn"_cp), std::string::npos) << window;
    if (!root) {
        EXPECT_NE(window.find("Katalogen closed kan inte läsas"_cp), std::string::npos) << window;
    }
    EXPECT_STREQ(local.working_folder(), dir.c_str());
}

// The local back end's walk: a link is never entered, a folder already
// entered in the walk (here the parent again, by "..") is refused by its
// device and inode, leave_folder comes back, and the listing reads links
// as links with the kind of what they lead to.
TEST_F(TreeWalk, TheLocalWalkNeverFollowsLinksNorEntersAFolderTwice)
{
    ASSERT_EQ(mkdir("w", 0755), 0);
    ASSERT_EQ(mkdir("w/in", 0755), 0);
    write_file("w/f", "12345");
    ASSERT_EQ(symlink("in", "w/to_dir"), 0);
    ASSERT_EQ(symlink("f", "w/to_file"), 0);
    ASSERT_EQ(symlink("nowhere", "w/dangling"), 0);

    EXPECT_EQ(local.enter_folder("w"), VfsResult::ok);
    EXPECT_EQ(local.enter_folder("to_dir"), VfsResult::refused);
    DirList l{};
    ASSERT_EQ(local.list_folder(&l), VfsResult::ok);
    std::map<std::string, uint32_t> kinds;
    for (int32_t i = 0; i < l.count; i++)
        kinds[l.entries[i].name] = l.entries[i].flags;
    EXPECT_EQ(kinds, (std::map<std::string, uint32_t>{{"in", ENTRY_DIR},
                                                      {"f", ENTRY_FILE},
                                                      {"to_dir", ENTRY_LINK | ENTRY_DIR},
                                                      {"to_file", ENTRY_LINK | ENTRY_FILE},
                                                      {"dangling", ENTRY_LINK}}));
    EXPECT_EQ(std::string(l.path), dir + "/w");
    dir_list_release(&l);
    EXPECT_EQ(local.enter_folder("in"), VfsResult::ok);
    EXPECT_EQ(local.enter_folder(".."), VfsResult::refused) << "w has been entered already";
    EXPECT_NE(std::string(local.last_error()).find("redan besökts"_cp), std::string::npos);
    EXPECT_EQ(local.leave_folder(), VfsResult::ok);
    EXPECT_EQ(local.leave_folder(), VfsResult::ok);
    EXPECT_STREQ(local.working_folder(), dir.c_str());
    // A new walk starts afresh: w may be entered again.
    EXPECT_EQ(local.enter_folder("w"), VfsResult::ok);
    EXPECT_EQ(local.leave_folder(), VfsResult::ok);
}

// A tree delete asks once with the numbers it found, then removes bottom
// up; a link to a folder goes as a link and what it leads to stays.
TEST_F(TreeWalk, LocalTreeDeleteAsksOnceAndNeverFollowsALink)
{
    ASSERT_EQ(mkdir(("../outside"), 0755), 0);
    write_file("../outside/keep", "keep");
    ASSERT_EQ(mkdir("t", 0755), 0);
    ASSERT_EQ(mkdir("t/s", 0755), 0);
    write_file("t/1", "1");
    write_file("t/s/2", "2");
    ASSERT_EQ(symlink("../../outside", "t/s/out"), 0);
    build_local_filelist(nullptr);
    cursor_on(&local_list, "t");

    // The question, answered No and then Yes.
    static std::string asked;
    static int answer;
    auto saved = ui_hooks.message;
    ui_hooks.message = [](int, const char* text) {
        asked = text;
        return answer;
    };
    answer = 0;
    EXPECT_EQ(delete_tree(local), TREE_NOT_STARTED);
    EXPECT_NE(asked.find("Radera 3 filer och 2 kataloger ?"), std::string::npos) << asked;
    EXPECT_TRUE(path_exists("t/s/2"));
    asked.clear();
    answer = 1;
    EXPECT_EQ(delete_tree(local), 0);
    ui_hooks.message = saved;
    EXPECT_FALSE(asked.empty()) << "asked once";
    EXPECT_FALSE(path_exists("t"));
    EXPECT_EQ(read_file(top + "/outside/keep"), "keep");
}

// A remote tree delete: every entry tried, each failure reported with the
// back end's words, and the rest goes on; links go as links.
TEST_F(TreeWalk, RemoteTreeDeleteReportsEachFailureAndGoesOn)
{
    remote_folder("a", {{"1", "1"}, {"2", "2"}});
    remote_folder("a/b", {{"3", "3"}});
    remote_folder("a/ln", {{"not mine", "x"}});
    remote.links = {"a/ln"};
    remote.list_now();
    cursor_on(&remote.listing, "a");
    remote.fail["delete"] = VfsResult::refused;
    kbd_script_key(KEY_ENTER);
    EXPECT_EQ(delete_tree(remote), -1);
    EXPECT_EQ(calls_of("delete"), (std::vector<std::string>{"a/1", "a/2", "a/ln", "a/b/3"}));
    EXPECT_EQ(calls_of("rmdir"), (std::vector<std::string>{"a/b", "a"}));
    std::string window = control_window_text();
    EXPECT_NE(window.find("Kan inte radera 1: 550 delete refused"), std::string::npos) << window;
    EXPECT_NE(window.find("Kan inte radera b: 550 not empty"), std::string::npos) << window;

    remote.fail.clear();
    remote.calls.clear();
    kbd_script_key(KEY_ENTER);
    EXPECT_EQ(delete_tree(remote), 0);
    EXPECT_TRUE(remote.folders.empty());
    EXPECT_TRUE(remote.tree.count("a/ln")) << "the folder the link leads to is not walked into";
    for (const auto& e : calls_of("enter"))
        EXPECT_NE(e, "a/ln");
}

// Q between deletes stops them; what was not reached stays.
TEST_F(TreeWalk, QStopsATreeDelete)
{
    remote_folder("a", {{"1", "1"}, {"2", "2"}});
    remote.list_now();
    cursor_on(&remote.listing, "a");
    kbd_script_keys({KEY_ENTER, 'q'});
    EXPECT_EQ(delete_tree(remote), -1);
    EXPECT_TRUE(calls_of("delete").empty());
    EXPECT_EQ(remote.tree["a"].files.size(), 2u);
    EXPECT_EQ(remote.here, "");
}

// The comparison marks, on each side, what the other lacks, what differs
// in size, and what is later to the minute; folders only when the other
// side lacks them.  The years count from 1900 on one side and 1980 on the
// other.
TEST_F(TreeWalk, CompareMarksMissingDifferentAndNewer)
{
    struct Row {
        const char* name;
        uint32_t kind;
        uint64_t size;
        int minute;  // of 12:00 on 2 Jan 2026
        bool present;
    };
    auto fill = [](DirList* l, std::initializer_list<Row> rows, int base) {
        dir_list_reset(l, rows.size() + 1);
        for (const Row& r : rows) {
            if (!r.present)
                continue;
            FileEntry* e = &l->entries[l->count];
            set_entry_name(l, e, r.name, std::strlen(r.name));
            e->flags = r.kind;
            e->size = r.size;
            e->year = 2026 - base;
            e->month = 1;
            e->day = 2;
            e->hour = 12;
            e->minute = (signed char)r.minute;
            finish_entry(l, e);
        }
    };
    const uint32_t F = ENTRY_FILE, D = ENTRY_DIR;
    DirList a{}, b{};
    fill(&a, {{"..", D, 0, 0, true}, {"same", F, 5, 0, true}, {"only_a", F, 1, 0, true}, {"longer", F, 9, 0, true},
              {"newer", F, 5, 30, true}, {"older", F, 5, 0, true}, {"dir_both", D, 0, 0, true},
              {"dir_a", D, 0, 0, true}, {"kind", F, 1, 0, true}},
         1900);
    fill(&b, {{"..", D, 0, 0, true}, {"same", F, 5, 0, true}, {"only_b", F, 1, 0, true}, {"longer", F, 3, 0, true},
              {"newer", F, 5, 29, true}, {"older", F, 5, 1, true}, {"dir_both", D, 0, 0, true},
              {"dir_b", D, 0, 0, true}, {"kind", D, 0, 0, true}},
         1980);
    int na = 0, nb = 0;
    b.entries[1].flags |= ENTRY_MARKED;  // an old mark goes
    compare_lists(&a, 1900, &b, 1980, &na, &nb);
    auto names = [](const DirList& l) {
        std::string s;
        for (int32_t i = 0; i < l.count; i++)
            if (l.entries[i].flags & ENTRY_MARKED)
                s += std::string(s.empty() ? "" : ",") + l.entries[i].name;
        return s;
    };
    EXPECT_EQ(names(a), "only_a,longer,newer,dir_a,kind");
    EXPECT_EQ(names(b), "only_b,longer,older,dir_b,kind");
    EXPECT_EQ(na, 5);
    EXPECT_EQ(nb, 5);
    dir_list_release(&a);
    dir_list_release(&b);
}

// Sizes of ten digits and more show with a unit, so the columns after the
// size stay where they are in both panels.
TEST_F(TreeWalk, LargeSizesKeepTheColumnsInLine)
{
    struct Case {
        uint64_t n;
        int width;
        bool grouped;
        const char* text;
    } cases[] = {
        {0, 9, false, "        0"},           {999999999, 9, false, "999999999"},
        {1000000000, 9, false, "  1000 MB"},  {5368709120ull, 9, false, "  5368 MB"},
        {999999999999ull, 9, false, "999999 MB"}, {1000000000000ull, 9, false, "  1000 GB"},
        {UINT64_MAX, 9, false, " 18446 PB"},  {1234567, 11, true, "  1,234,567"},
        {5368709120ull, 11, true, "    5368 MB"},
    };
    for (const Case& c : cases) {
        char out[32];
        entry_size_text(c.n, c.width, c.grouped, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.n;
    }

    remote.files = {{"big", ""}, {"small", "12"}};
    remote.list_now();
    for (int32_t i = 0; i < remote.listing.count; i++)
        if (std::string(remote.listing.entries[i].name) == "big")
            remote.listing.entries[i].size = 5ull << 30;
    ScreenMode = SCREEN_REMOTE;
    int saved_mode = dir_mode;
    dir_mode = DIR_PARSED;
    draw_remote_panel();
    dir_mode = saved_mode;
    auto row = [](int r) {
        std::string s;
        for (int c = 0; c < screen_cols; c++)
            s += (char)vio_cell_char(r, c);
        return s;
    };
    std::string big = row(2), small = row(3);
    EXPECT_NE(big.find("5368 MB"), std::string::npos) << big;
    EXPECT_EQ(big.find('\xB3'), small.find('\xB3')) << big << "\n" << small;
}

}  // namespace
