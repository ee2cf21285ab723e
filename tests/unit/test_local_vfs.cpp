// The local back end in a temporary folder: its listing (unsorted, links
// as what they lead to, a FIFO listed but never opened), the folder and
// entry operations with the system's reasons, a rename that never replaces
// a name, and the file side of a copy: a sink written only as a file of
// its own (never through a link, a second name or a FIFO), a source read
// only from a regular file (a range of it too), and the entry's date (or
// the other side's exact time) on the finished file, also when an ending
// signal cuts the copy short.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "client/base/control_store.h"
#include "client/local/local_vfs.h"
#include "client/records/dirlist.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "tests/unit/support/file_util.h"
#include "tests/unit/support/headless.h"
#include "tests/unit/support/pty_child.h"

namespace {

// 5 Jan 1996 12:34 local time.
time_t fixed_time()
{
    struct tm t = {};
    t.tm_year = 96;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 12;
    t.tm_min = 34;
    // -1 makes mktime work out from the zone's rules whether summer time applies. The zeroed field
    // would claim standard time.
    t.tm_isdst = -1;
    return mktime(&t);
}

// A remote-style entry dated 5 Mar 1996 13:37 (years from 1900).
void dated_entry(FileEntry* e)
{
    *e = FileEntry{};
    // The name points at a literal, so nothing has to be freed when the entry goes away.
    e->name = "f";
    e->year = 96;
    // Months count from 1 in a FileEntry but from 0 in struct tm, so this 3 matches the 2 in
    // dated_entry_time().
    e->month = 3;
    e->day = 5;
    e->hour = 13;
    e->minute = 37;
}

// The date of dated_entry() as the system counts it, taken as local time by mktime, to compare
// with a file's st_mtime. The two functions hold the same date separately and must be changed
// together.
time_t dated_entry_time()
{
    struct tm t = {};
    t.tm_year = 96;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 13;
    t.tm_min = 37;
    t.tm_isdst = -1;
    return mktime(&t);
}

// The newest line in the store of control comments. An empty store gives "", as index line_count -
// 1 would then be -1.
std::string last_comment()
{
    return line_count > 0 ? control_line(line_count - 1) : "";
}

// The kind of what a name is, not followed: 'f' file, 'd' folder, 'l'
// link, 'p' FIFO, '-' nothing.
char kind_of(const char* name)
{
    struct stat st;
    // Any failure of lstat counts as nothing there, not just a missing name.
    if (lstat(name, &st) != 0)
        return '-';
    if (S_ISREG(st.st_mode))
        return 'f';
    if (S_ISDIR(st.st_mode))
        return 'd';
    if (S_ISLNK(st.st_mode))
        return 'l';
    // Sockets and devices give '?', which matches none of the kinds the tests expect.
    return S_ISFIFO(st.st_mode) ? 'p' : '?';
}

// Runs each test inside a fresh temporary folder made the current one, so the tests can use bare
// relative names. The listing lands in the global local_list, which outlives the fixture and is
// therefore emptied after each test.
class LocalVfsTest : public ::testing::Test {
protected:
    std::string dir;
    char oldcwd[4096];
    LocalVfs local;

    void SetUp() override
    {
        headless_setup();
        // Must be read before the chdir below, since TearDown goes back to it.
        ASSERT_NE(getcwd(oldcwd, sizeof oldcwd), nullptr);
        // mkdtemp writes the chosen name over the X's, so this has to be an array that can be
        // changed, not a pointer to a literal.
        char tmpl[] = "/tmp/qarv-localvfs-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(chdir(tmpl), 0);
        // A FIFO opened the blocking way would hang the test: end it instead.
        alarm(60);
    }
    void TearDown() override
    {
        // Cancels the pending alarm. Left running, it would end the whole test program during some
        // later test.
        alarm(0);
        // Leaves the folder before it is removed, so that the next test does not start in a folder
        // that is gone.
        ASSERT_EQ(chdir(oldcwd), 0);
        // Removing entries needs write and search rights on the folder that holds them.
        chmod(dir.c_str(), 0700);
        remove_tree(dir);
        dir_list_release(&local_list);
        local_list.count = 0;
    }
};

}  // namespace

TEST_F(LocalVfsTest, ListsTheFolderInTheOrderTheSearchGives)
{
    write_file("a.txt", "12345");
    // utimes takes the access time first and the modification time second. The second one shows in
    // the display line checked below.
    struct timeval tv[2] = {{fixed_time(), 0}, {fixed_time(), 0}};
    ASSERT_EQ(utimes("a.txt", tv), 0);
    ASSERT_EQ(mkdir("sub", 0777), 0);
    // One link leads to a folder and the next to nothing: the first must list as a folder, the
    // other as a file.
    ASSERT_EQ(symlink("sub", "to_sub"), 0);
    ASSERT_EQ(symlink("nowhere", "gone"), 0);
    ASSERT_EQ(mkfifo("pipe", 0666), 0);

    ASSERT_EQ(local.list(READ_REFRESH), VfsResult::ok);
    ASSERT_EQ(local.shown(), &local_list);
    // The list keeps its path without the leading slash: /tmp/x is held as tmp/x.
    EXPECT_STREQ(local_list.path, dir.c_str() + 1);

    // Not sorted: the search's own order, "." left out.
    std::vector<std::string> order;
    // The expected order is read from the same unchanged folder with a second search, as the file
    // system's order can't be written down in advance. ".." stays in, because the panel lists it.
    DIR* d = opendir(".");
    ASSERT_NE(d, nullptr);
    while (struct dirent* de = readdir(d))
        if (std::strcmp(de->d_name, ".") != 0)
            order.push_back(de->d_name);
    closedir(d);
    ASSERT_EQ(local_list.count, (int32_t)order.size());
    // An entry's number is its place in the list, counted from 0.
    for (int32_t i = 0; i < local_list.count; i++) {
        EXPECT_EQ(local_list.entries[i].name, order[(size_t)i]) << i;
        EXPECT_EQ(local_list.entries[i].number, i);
    }
    EXPECT_EQ(local_list.cursor, 0);

    // The flags follow what a name leads to: to_sub is a folder through its link, while the
    // dangling link and the FIFO fall back to plain files.
    struct Want {
        const char* name;
        uint32_t flags;
    } wants[] = {{"..", ENTRY_DIR},    {"a.txt", ENTRY_FILE}, {"sub", ENTRY_DIR},
                 {"to_sub", ENTRY_DIR}, {"gone", ENTRY_FILE}, {"pipe", ENTRY_FILE}};
    for (const Want& w : wants) {
        SCOPED_TRACE(w.name);
        const FileEntry* e = nullptr;
        // Entries are looked up by name, since their places depend on the file system.
        for (int32_t i = 0; i < local_list.count; i++)
            if (std::strcmp(local_list.entries[i].name, w.name) == 0)
                e = &local_list.entries[i];
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->flags, w.flags);
        if (std::strcmp(w.name, "a.txt") == 0) {
            EXPECT_EQ(e->size, 5u);
            // The size is right-aligned and \xB3 is the CP850 column bar. The space after each
            // \xB3 also ends the hex escape, which would otherwise take in a following digit or a
            // letter from a to f.
            EXPECT_STREQ(e->line, "         5 \xB3  5 Jan 1996 \xB3 12:34 \xB3 a.txt");
        }
    }
    EXPECT_EQ(kind_of("pipe"), 'p');
}

TEST_F(LocalVfsTest, ChangeDirListsTheFolderReachedOrSaysWhyNot)
{
    ASSERT_EQ(mkdir("sub", 0777), 0);
    write_file("sub/inner", "x");
    ASSERT_EQ(local.change_dir("sub"), VfsResult::ok);
    // substr(1) drops the leading slash, as the list's path has none.
    EXPECT_EQ(std::string(local_list.path), dir.substr(1) + "/sub");
    // The two entries are ".." and inner.
    EXPECT_EQ(local_list.count, 2);

    // A refused change leaves the earlier listing in place, so the path checked below is still
    // that of sub.
    EXPECT_EQ(local.change_dir("nowhere"), VfsResult::refused);
    EXPECT_STREQ(local.last_error(), std::strerror(ENOENT));
    EXPECT_EQ(std::string(local_list.path), dir.substr(1) + "/sub");
}

TEST_F(LocalVfsTest, EntryOperationsGiveTheSystemsReason)
{
    write_file("a.txt", "a");
    write_file("b.txt", "b");
    ASSERT_EQ(mkdir("full", 0777), 0);
    write_file("full/x", "x");
    // The rows run in order and build on each other: the folder new made by the first is removed
    // by a later one, and a.txt is missing in the fourth row because the third removed it. Moving
    // a row changes what it tests.
    struct Row {
        const char* what;
        std::function<VfsResult(LocalVfs&)> op;
        int err;  // 0: done
        const char* name;
        char kind_after;
    } rows[] = {
        {"make a folder", [](LocalVfs& v) { return v.make_dir("new"); }, 0, "new", 'd'},
        {"make an existing folder", [](LocalVfs& v) { return v.make_dir("full"); }, EEXIST, "full", 'd'},
        {"remove a file", [](LocalVfs& v) { return v.remove_file("a.txt"); }, 0, "a.txt", '-'},
        {"remove a missing file", [](LocalVfs& v) { return v.remove_file("a.txt"); }, ENOENT, "a.txt", '-'},
        {"remove a folder that holds a file", [](LocalVfs& v) { return v.remove_dir("full"); }, ENOTEMPTY, "full",
         'd'},
        {"remove an empty folder", [](LocalVfs& v) { return v.remove_dir("new"); }, 0, "new", '-'},
        {"set a mode", [](LocalVfs& v) { return v.set_mode("b.txt", 0640); }, 0, "b.txt", 'f'},
        {"set the mode of a missing name", [](LocalVfs& v) { return v.set_mode("c.txt", 0640); }, ENOENT, "c.txt",
         '-'},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.op(local), r.err ? VfsResult::refused : VfsResult::ok);
        // A success must also clear the reason left by the row before it: "remove a file" expects
        // "" straight after a row that ended in EEXIST.
        EXPECT_STREQ(local.last_error(), r.err ? std::strerror(r.err) : "");
        EXPECT_EQ(kind_of(r.name), r.kind_after);
    }
    struct stat st;
    ASSERT_EQ(::stat("b.txt", &st), 0);
    // The mask drops the file type bits. chmod is not subject to the umask, so the mode must be
    // exactly 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // There is no server to take a raw command, so it is refused, while keep_alive has nothing to
    // fail on and gives ok.
    EXPECT_EQ(local.raw_command("NOOP"), VfsResult::refused);
    EXPECT_EQ(local.keep_alive(), VfsResult::ok);
}

TEST_F(LocalVfsTest, RenameNeverReplacesAName)
{
    struct Row {
        const char* what;
        const char* to;
        bool done;
    } rows[] = {
        {"onto a file", "other", false},
        {"onto an empty folder", "empty", false},
        {"onto a dangling link", "gone", false},
        {"to a new name", "fresh", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        write_file("from", "FROM");
        write_file("other", "OTHER");
        // The folder and the link last from one row to the next, so from the second row on EEXIST
        // is the expected answer here.
        ASSERT_EQ(mkdir("empty", 0777) == 0 || errno == EEXIST, true);
        ASSERT_EQ(symlink("nowhere", "gone") == 0 || errno == EEXIST, true);
        EXPECT_EQ(local.rename("from", r.to), r.done ? VfsResult::ok : VfsResult::refused);
        // The dangling link gives EEXIST too, though its target is missing: what counts is that
        // the name itself is taken.
        EXPECT_STREQ(local.last_error(), r.done ? "" : std::strerror(EEXIST));
        // After a rename that was done, from no longer exists and read_file gives "" for it.
        EXPECT_EQ(read_file("from"), r.done ? "" : "FROM");
        EXPECT_EQ(read_file("other"), "OTHER");
        EXPECT_EQ(kind_of("empty"), 'd');
        // Still a link, so it was neither replaced by the file nor followed.
        EXPECT_EQ(kind_of("gone"), 'l');
        if (r.done) {
            EXPECT_EQ(read_file(r.to), "FROM");
        }
    }
    // A folder onto an empty folder, which rename(2) alone would replace.
    ASSERT_EQ(mkdir("full", 0777), 0);
    write_file("full/x", "x");
    EXPECT_EQ(local.rename("full", "empty"), VfsResult::refused);
    EXPECT_EQ(read_file("full/x"), "x");
}

TEST_F(LocalVfsTest, StatTellsAFileOfItsOwnFromALink)
{
    write_file("own", "1234567");
    write_file("twice", "12");
    // Both names now share one file with a link count of 2, so twice counts as a link and not as a
    // regular file of its own.
    ASSERT_EQ(link("twice", "twice2"), 0);
    ASSERT_EQ(symlink("own", "to_own"), 0);
    ASSERT_EQ(symlink("nowhere", "gone"), 0);
    ASSERT_EQ(mkdir("sub", 0777), 0);
    ASSERT_EQ(mkfifo("pipe", 0666), 0);
    struct Row {
        const char* name;
        bool exists, regular, link, dir;
        // A symbolic link gives size 0, not its target's 7 bytes. A second hard name gives the
        // real size, 2.
        uint64_t size;
    } rows[] = {
        {"missing", false, false, false, false, 0}, {"own", true, true, false, false, 7},
        {"twice", true, false, true, false, 2},     {"to_own", true, false, true, false, 0},
        {"gone", true, false, true, false, 0},      {"sub", true, false, false, true, 0},
        {"pipe", true, false, false, false, 0},     {"own/below", false, false, false, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        VfsStat st;
        // Starts as the opposite of the expected value, so a stat that forgets to write the field
        // fails the test.
        st.exists = !r.exists;
        // A missing name is an answer and not an error: the call gives ok with exists false. The
        // same holds for own/below, where a file stands in the place of a folder.
        ASSERT_EQ(local.stat(r.name, &st), VfsResult::ok);
        EXPECT_EQ(st.exists, r.exists);
        EXPECT_EQ(st.regular, r.regular);
        EXPECT_EQ(st.link, r.link);
        EXPECT_EQ(st.dir, r.dir);
        EXPECT_EQ(st.size, r.size);
    }
}

TEST_F(LocalVfsTest, ASinkIsWrittenOnlyAsAFileOfItsOwn)
{
    enum Kind { MISSING, OWN, SYMLINK, DANGLING, HARD_LINK, FIFO };
    const std::string open_failed = std::string("[-]Kan inte öppna f: "_cp);
    const std::string not_regular = std::string("[-]f är ingen vanlig fil"_cp);
    // ELOOP is what open(2) gives when O_NOFOLLOW meets a symbolic link as the last part of the
    // name.
    const std::string loop = open_failed + std::strerror(ELOOP);
    const std::string missing = open_failed + std::strerror(ENOENT);
    struct Row {
        const char* what;
        Kind kind;
        SinkMode mode;
        const char* content;  // of f after "new" is written; nullptr: refused
        // The place where writing begins. Resuming the 7 bytes of OLDDATA gives offset 7 and ends
        // as OLDDATAnew, while the other modes that succeed start at 0.
        uint64_t offset;
        std::string comment;  // of a refusal
        int err;              // of a refusal; 0: no regular file of its own
    } rows[] = {
        {"create a new file", MISSING, SinkMode::create, "new", 0, "", 0},
        {"overwrite a missing file", MISSING, SinkMode::overwrite, nullptr, 0, missing, ENOENT},
        {"resume a missing file", MISSING, SinkMode::resume, nullptr, 0, missing, ENOENT},
        {"create over a file made meanwhile", OWN, SinkMode::create, "new", 0, "", 0},
        {"overwrite a file", OWN, SinkMode::overwrite, "new", 0, "", 0},
        {"resume a file", OWN, SinkMode::resume, "OLDDATAnew", 7, "", 0},
        {"replace a file", OWN, SinkMode::replace_link, "new", 0, "", 0},
        {"create over a link", SYMLINK, SinkMode::create, nullptr, 0, loop, ELOOP},
        {"overwrite a link", SYMLINK, SinkMode::overwrite, nullptr, 0, loop, ELOOP},
        {"resume a link", SYMLINK, SinkMode::resume, nullptr, 0, loop, ELOOP},
        {"replace a link", SYMLINK, SinkMode::replace_link, "new", 0, "", 0},
        {"create over a dangling link", DANGLING, SinkMode::create, nullptr, 0, loop, ELOOP},
        {"replace a dangling link", DANGLING, SinkMode::replace_link, "new", 0, "", 0},
        {"create over a second name", HARD_LINK, SinkMode::create, nullptr, 0, not_regular, 0},
        {"overwrite a second name", HARD_LINK, SinkMode::overwrite, nullptr, 0, not_regular, 0},
        {"resume a second name", HARD_LINK, SinkMode::resume, nullptr, 0, not_regular, 0},
        {"replace a second name", HARD_LINK, SinkMode::replace_link, "new", 0, "", 0},
        {"create over a FIFO", FIFO, SinkMode::create, nullptr, 0, not_regular, 0},
        {"overwrite a FIFO", FIFO, SinkMode::overwrite, nullptr, 0, not_regular, 0},
        {"resume a FIFO", FIFO, SinkMode::resume, nullptr, 0, not_regular, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row starts from nothing. With f left as a second name of target, the write below
        // would change both.
        unlink("f");
        unlink("target");
        write_file("target", "TARGET");
        switch (r.kind) {
        case MISSING:
            break;
        case OWN:
            write_file("f", "OLDDATA");
            break;
        case SYMLINK:
            ASSERT_EQ(symlink("target", "f"), 0);
            break;
        case DANGLING:
            // The target goes away before the link is made, which leaves f pointing at nothing.
            unlink("target");
            ASSERT_EQ(symlink("target", "f"), 0);
            break;
        case HARD_LINK:
            ASSERT_EQ(link("target", "f"), 0);
            break;
        case FIFO:
            ASSERT_EQ(mkfifo("f", 0666), 0);
            break;
        }
        const char kind_before = kind_of("f");
        TransferBlock block{};
        // A marker that no row expects, so open_sink has to set the offset itself.
        uint64_t offset = 99;
        VfsResult rc = local.open_sink("f", r.mode, nullptr, &offset, &block);
        if (!r.content) {
            EXPECT_EQ(rc, VfsResult::refused);
            // A refusal leaves the block without a handler, so there is nothing a caller could
            // start a copy with.
            EXPECT_EQ(block.handler, nullptr);
            EXPECT_EQ(last_comment(), r.comment);
            EXPECT_STREQ(local.last_error(), r.err ? std::strerror(r.err) : "f är ingen vanlig fil"_cp);
            // The name is still what it was: a refused link or FIFO has not been removed or turned
            // into a file.
            EXPECT_EQ(kind_of("f"), kind_before);
            EXPECT_EQ(kind_of("target"), r.kind == DANGLING ? '-' : 'f') << "nothing made through the link";
            if (r.kind != DANGLING) {
                EXPECT_EQ(read_file("target"), "TARGET");
            }
            continue;
        }
        ASSERT_EQ(rc, VfsResult::ok) << last_comment();
        EXPECT_EQ(offset, r.offset);
        EXPECT_EQ(block.handler, file_sink);
        char data[] = "new";
        EXPECT_EQ(block.handler(&block, data, 3), 3);
        EXPECT_EQ(local.finish_block(&block, nullptr), VfsResult::ok);
        // Finishing gives up the descriptor and leaves -1 in the block, so the old number, which
        // the system may hand out again, is not kept.
        EXPECT_EQ(block.handle, -1);
        EXPECT_EQ(read_file("f"), r.content);
        EXPECT_EQ(kind_of("f"), 'f');
        struct stat st;
        ASSERT_EQ(lstat("f", &st), 0);
        // A count of 1 shows that replacing a second name made a new file. Writing to the shared
        // one would have left 2 and changed target as well.
        EXPECT_EQ(st.st_nlink, 1u);
        if (r.kind == DANGLING) {
            EXPECT_EQ(kind_of("target"), '-');
        } else {
            EXPECT_EQ(read_file("target"), "TARGET") << "the file the link led to is left as it was";
        }
    }
}

TEST_F(LocalVfsTest, ASourceIsReadOnlyFromARegularFile)
{
    write_file("src", "0123456789");
    ASSERT_EQ(symlink("src", "to_src"), 0);
    ASSERT_EQ(mkfifo("pipe", 0666), 0);
    ASSERT_EQ(mkdir("sub", 0777), 0);
    // Made and removed again, so opening it fails with ENOENT.
    write_file("vanished", "x");
    ASSERT_EQ(unlink("vanished"), 0);
    const std::string not_regular = "ingen vanlig fil"_cp;
    struct Row {
        const char* name;
        // Reading starts this many bytes in: offset 3 of the ten bytes leaves 3456789. The to_src
        // row shows that a source may be reached through a link, unlike a sink.
        uint64_t offset;
        const char* data;     // what is read; nullptr: refused
        std::string comment;  // of a refusal
    } rows[] = {
        {"src", 0, "0123456789", ""},
        {"src", 3, "3456789", ""},
        {"to_src", 8, "89", ""},
        {"pipe", 0, nullptr, std::string("[-]pipe är ingen vanlig fil"_cp)},
        {"sub", 0, nullptr, std::string("[-]sub är ingen vanlig fil"_cp)},
        {"vanished", 0, nullptr, std::string("[-]Kan inte öppna vanished: "_cp) + std::strerror(ENOENT)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TransferBlock block{};
        VfsResult rc = local.open_source(r.name, r.offset, &block);
        if (!r.data) {
            EXPECT_EQ(rc, VfsResult::refused);
            EXPECT_EQ(block.handler, nullptr);
            EXPECT_EQ(last_comment(), r.comment);
            EXPECT_STRNE(local.last_error(), "");
            continue;
        }
        ASSERT_EQ(rc, VfsResult::ok);
        EXPECT_EQ(block.handler, file_source);
        char buf[64];
        // The buffer is larger than the file, so one call is expected to bring all that is left
        // after the offset.
        int n = block.handler(&block, buf, sizeof buf);
        ASSERT_GE(n, 0);
        EXPECT_EQ(std::string(buf, (size_t)n), r.data);
        EXPECT_EQ(local.finish_block(&block, nullptr), VfsResult::ok);
        EXPECT_EQ(block.handle, -1);
    }
}

TEST_F(LocalVfsTest, ARangeIsReadFromARegularFileOnly)
{
    write_file("src", "0123456789");
    ASSERT_EQ(symlink("src", "to_src"), 0);
    ASSERT_EQ(mkfifo("pipe", 0666), 0);
    struct Row {
        const char* name;
        uint64_t offset;
        // The number of bytes wanted, which the file may not have: 10 from offset 8 gives the last
        // two, and a start at 20, past the end, is ok with none.
        std::size_t n;
        VfsResult result;
        const char* data;
    } rows[] = {
        {"src", 0, 4, VfsResult::ok, "0123"},
        {"src", 8, 10, VfsResult::ok, "89"},
        {"src", 20, 5, VfsResult::ok, ""},
        {"to_src", 2, 3, VfsResult::ok, "234"},
        {"pipe", 0, 3, VfsResult::refused, ""},
        {"missing", 0, 3, VfsResult::refused, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(r.offset));
        char out[16];
        // read_range must set this on a refusal too. If 99 stayed, the string built below would
        // read past the 16 bytes of out.
        std::size_t got = 99;
        EXPECT_EQ(local.read_range(r.name, r.offset, out, r.n, &got), r.result);
        EXPECT_EQ(std::string(out, got), r.data);
    }
}

TEST_F(LocalVfsTest, AFinishedSinkHasTheEntrysDate)
{
    FileEntry e;
    dated_entry(&e);
    FileEntry undated;
    dated_entry(&undated);
    // Month 0 alone marks an entry as undated, even though its year, day and time are still filled
    // in.
    undated.month = 0;
    struct Row {
        const char* what;
        const FileEntry* entry;
        bool dated;
        // An exact time wins over the entry's date, which is why the last row passes a dated entry
        // and yet has dated false.
        time_t exact;  // the block's time to the second (0: none)
    } rows[] = {
        {"a dated entry", &e, true, 0},
        {"an entry without a date", &undated, false, 0},
        {"no entry", nullptr, false, 0},
        {"an exact time before the entry's", &e, false, 1583298367},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        unlink("f");
        time_t before = time(nullptr);
        TransferBlock block{};
        uint64_t offset = 0;
        ASSERT_EQ(local.open_sink("f", SinkMode::create, r.entry, &offset, &block), VfsResult::ok);
        // Put in after the opening and before the finish. Writing moves a file's modification
        // time, so the date has to be set after the last write.
        block.mtime = r.exact;
        char data[] = "abc";
        EXPECT_EQ(block.handler(&block, data, 3), 3);
        EXPECT_EQ(local.finish_block(&block, r.entry), VfsResult::ok);
        struct stat st;
        ASSERT_EQ(::stat("f", &st), 0);
        if (r.exact) {
            EXPECT_EQ(st.st_mtime, r.exact);
            EXPECT_EQ(st.st_atime, r.exact);
        } else if (r.dated) {
            EXPECT_EQ(st.st_mtime, dated_entry_time());
            EXPECT_EQ(st.st_atime, dated_entry_time());
        } else {
            EXPECT_GE(st.st_mtime, before) << "the file keeps its own time";
        }
    }
    // A block it did not open is left alone: its descriptor stays open.
    int probe = open("/dev/null", O_RDONLY);
    ASSERT_GE(probe, 0);
    // This block has a descriptor but no handler, as it never went through open_sink or
    // open_source.
    TransferBlock fresh{};
    fresh.handle = probe;
    EXPECT_EQ(local.finish_block(&fresh, &e), VfsResult::ok);
    // F_GETFD fails with -1 on a closed descriptor, so any other answer proves that it is still
    // open.
    EXPECT_NE(fcntl(probe, F_GETFD), -1);
    close(probe);
}

TEST_F(LocalVfsTest, ACopyCutByASignalKeepsTheEntrysDate)
{
    // The child starts a copy on its own terminal and never reaches finish_block. The date can
    // therefore come only from the entry given to open_sink, applied on the way out when the
    // signal arrives.
    PtyChild c = run_on_pty(
        [this] {
            kbd_script_mode(false);  // nothing is typed: the pty stays quiet
            term_raw_on();
            FileEntry e;
            dated_entry(&e);
            TransferBlock block{};
            uint64_t offset = 0;
            if (local.open_sink("f", SinkMode::create, &e, &offset, &block) != VfsResult::ok)
                _exit(3);
            char data[] = "abc";
            block.handler(&block, data, 3);
            // Waits up to 200 times 50 ms, about 10 seconds, for the signal. Exit code 4 then
            // means that none ended it, and 3 above that the sink did not open.
            for (int i = 0; i < 200; i++)
                usleep(50000);
            _exit(4);
        },
        [] {
            // True once the file holds bytes, which tells that the copy is under way and can be
            // cut.
            struct stat st;
            return ::stat("f", &st) == 0 && st.st_size > 0;
        },
        SIGTERM);
    ASSERT_TRUE(c.started);
    EXPECT_TRUE(c.signalled);
    // The child must leave by an exit of its own with 128 + 15 = 143. Death by the signal itself
    // would make WIFEXITED false.
    ASSERT_TRUE(WIFEXITED(c.status));
    EXPECT_EQ(WEXITSTATUS(c.status), 128 + SIGTERM);
    struct stat st;
    ASSERT_EQ(::stat("f", &st), 0);
    EXPECT_EQ(st.st_mtime, dated_entry_time()) << "the cut file has the present time";
}

TEST_F(LocalVfsTest, RefusedPermissionGivesTheSystemsReason)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root is refused nothing";
    ASSERT_EQ(mkdir("locked", 0777), 0);
    ASSERT_EQ(mkdir("closed", 0777), 0);
    // 0555 lets the folder be entered and read but takes no new entry. 0311 lets the owner enter
    // the other one but not read it.
    ASSERT_EQ(chmod("locked", 0555), 0);
    ASSERT_EQ(chmod("closed", 0311), 0);
    const char* denied = std::strerror(EACCES);

    EXPECT_EQ(local.make_dir("locked/new"), VfsResult::refused);
    EXPECT_STREQ(local.last_error(), denied);

    TransferBlock block{};
    uint64_t offset = 0;
    EXPECT_EQ(local.open_sink("locked/f", SinkMode::create, nullptr, &offset, &block), VfsResult::refused);
    EXPECT_STREQ(local.last_error(), denied);
    // The comment for a create says "skapa", where the failures on existing names in the sink test
    // say "öppna".
    EXPECT_EQ(last_comment(), std::string("[-]Kan inte skapa locked/f: "_cp) + denied);

    // A folder that may be entered but not read lists empty, and says why.
    EXPECT_EQ(local.change_dir("closed"), VfsResult::refused);
    EXPECT_STREQ(local.last_error(), denied);
    EXPECT_EQ(local_list.count, 0);
    // The refused change_dir had entered the folder all the same, so the test goes back first. The
    // relative names below would otherwise be looked up inside closed.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // With the rights given back, TearDown can list and delete both folders.
    chmod("locked", 0777);
    chmod("closed", 0777);
}
