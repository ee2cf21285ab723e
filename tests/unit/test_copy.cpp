// The panels and the copy routine on a back end that speaks no protocol at
// all: downloads and uploads of single and marked files, the existing-file
// questions in both directions with every answer, the answers for the
// rest of a batch, the look at the two ends before a file is continued,
// the figures of a continued file, the exact time of a local copy, errors
// of every kind, skip and stop, and the remote panel's folder commands.
// Nothing here knows FTP: what passes shows that the screens and file
// operations need nothing of it.
#include <gtest/gtest.h>

#include "client/fileops/backends.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "client/base/ui_hooks.h"
#include "client/fileops/file_ops.h"
#include "client/fileops/transfer_log.h"
#include "client/fileops/transfer_stats.h"
#include "client/local/local_vfs.h"
#include "client/records/dirlist.h"
#include "client/screens/screens.h"
#include "platform/beep.h"
#include "platform/clock.h"
#include "platform/cp850.h"
#include "platform/vio.h"
#include "client/vfs/vfs_panels.h"
#include "settings/keys.h"
#include "tests/unit/support/fake_vfs.h"
#include "tests/unit/support/fakeftp_util.h"
#include "tests/unit/support/file_util.h"

namespace {

// The questions the copy asks, answered from a script instead of the keys:
// each one's text and answers are kept.
struct Asked {
    std::string text, answers;
};
std::vector<Asked> asked;
std::vector<int> replies;  // the answer chosen for each question in turn (0: Esc; none left: Esc)
int think_ms = 0;          // how long the user looks at each question

int scripted_choose(int, const char* text, const char* answers)
{
    asked.push_back({text, answers});
    if (think_ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(think_ms));
    return asked.size() <= replies.size() ? replies[asked.size() - 1] : 0;
}

void answer_with(std::vector<int> script)
{
    asked.clear();
    replies = std::move(script);
    think_ms = 0;
    ui_hooks.choose = scripted_choose;
    beep_set_sink([](unsigned, unsigned) {});  // the bell before each question takes no time here
}

// The answers of a single file's questions.
const char* const down_smaller = " Fortsätt \n Ersätt befintlig fil \n Byt namn på befintlig fil "_cp;
const char* const down_other = " Skriv över befintlig fil \n Byt namn på befintlig fil "_cp;
const char* const up_smaller = " Fortsätt \n Ersätt filen på värddatorn \n Byt namn på filen på värddatorn "_cp;
const char* const up_other = " Skriv över filen på värddatorn \n Byt namn på filen på värddatorn "_cp;

std::string row_text(int row, int col, int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += (char)vio_cell_char(row, col + i);
    return s;
}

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
        // The fixture's back ends go with it: the panels get the program's own.
        install_panel_backends();
        transfer_stats().Mover = nullptr;
        beep_set_sink(nullptr);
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
    void mark_local(std::initializer_list<const char*> names)
    {
        build_local_filelist(nullptr);
        for (int32_t i = 0; i < local_list.count; i++)
            for (const char* n : names)
                if (std::string(local_list.entries[i].name) == n)
                    local_list.entries[i].flags |= ENTRY_MARKED;
    }
    // The local panel's cursor on name.
    void local_cursor(const char* name)
    {
        build_local_filelist(nullptr);
        for (int32_t i = 0; i < local_list.count; i++)
            if (std::string(local_list.entries[i].name) == name)
                local_list.cursor = i;
    }
    // The remote back end's calls that moved data ("get ..." and "put ...").
    std::vector<std::string> data_calls()
    {
        std::vector<std::string> out;
        for (const auto& c : remote.calls)
            if (c.rfind("get ", 0) == 0 || c.rfind("put ", 0) == 0)
                out.push_back(c);
        return out;
    }
    // A fresh start for one case: the remote back end holds remote_files,
    // the local folder local_files.
    void start(const std::map<std::string, std::string>& remote_files,
               const std::map<std::string, std::string>& local_files)
    {
        remove_tree(dir);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        remote.files = remote_files;
        remote.calls.clear();
        remote.text = false;
        remote.list_now();
        for (const auto& [name, bytes] : local_files)
            write_file(name, bytes);
        build_local_filelist(nullptr);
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

TEST_F(CopyRoutine, EveryAnswerToAnExistingFileInBothDirections)
{
    struct Row {
        const char* what;
        bool down;
        std::string there;     // the target's file before; the source is "alpha"
        int reply;             // the answer chosen (0: Esc)
        const char* question;  // words of the question
        const char* answers;
        const char* call;      // the data call made (nullptr: none)
        std::string after;     // the target's file afterwards
        bool renamed;          // the old file was renamed to old.txt
        int rc;
    };
    const Row rows[] = {
        {"download, continue", true, "al", 1, "Den är MINDRE än värddatorns fil"_cp, down_smaller, "get a.txt 2",
         "alpha", false, 0},
        {"download, overwrite", true, "al", 2, "MINDRE", down_smaller, "get a.txt 0", "alpha", false, 0},
        {"download, rename", true, "al", 3, "MINDRE", down_smaller, "get a.txt 0", "alpha", true, 0},
        {"download, Esc", true, "al", 0, "MINDRE", down_smaller, nullptr, "al", false, -1},
        {"download over a larger file, overwrite", true, "alphabet", 1, "Den är STÖRRE än värddatorns fil"_cp,
         down_other, "get a.txt 0", "alpha", false, 0},
        {"download over one as large, rename", true, "ALPHA", 2, "Den har samma storlek som värddatorns fil"_cp,
         down_other, "get a.txt 0", "alpha", true, 0},
        {"upload, continue", false, "al", 1, "finns redan på värddatorn! \n Den är MINDRE än den lokala filen"_cp,
         up_smaller, "put a.txt 2", "alpha", false, 0},
        {"upload, overwrite", false, "al", 2, "MINDRE", up_smaller, "put a.txt 0", "alpha", false, 0},
        {"upload, rename", false, "al", 3, "MINDRE", up_smaller, "put a.txt 0", "alpha", true, 0},
        {"upload, Esc", false, "al", 0, "MINDRE", up_smaller, nullptr, "al", false, -1},
        {"upload over a larger file, overwrite", false, "alphabet", 1, "Den är STÖRRE än den lokala filen"_cp,
         up_other, "put a.txt 0", "alpha", false, 0},
        {"upload over one as large, rename", false, "ALPHA", 2, "Den har samma storlek som den lokala filen"_cp,
         up_other, "put a.txt 0", "alpha", true, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.down)
            start({{"a.txt", "alpha"}}, {{"a.txt", r.there}});
        else
            start({{"a.txt", r.there}}, {{"a.txt", "alpha"}});
        answer_with({r.reply});
        if (r.renamed)
            script_answer("old.txt");
        int rc;
        if (r.down) {
            remote.listing.cursor = 0;
            rc = download_current();
        } else {
            local_cursor("a.txt");
            rc = upload_current();
        }
        EXPECT_EQ(rc, r.rc);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(asked[0].text.find(r.question), std::string::npos) << asked[0].text;
        EXPECT_NE(asked[0].text.find("'a.txt'"), std::string::npos) << asked[0].text;
        // Both files and their sizes are named: the one there first.
        char sizes[128];
        const char* format = r.down ? "fil: %zu bytes, värddatorns fil: 5 bytes)"_cp
                                    : "(Värddatorns fil: %zu bytes, lokal fil: 5 bytes)"_cp;
        std::snprintf(sizes, sizeof sizes, format, r.there.size());
        EXPECT_NE(asked[0].text.find(sizes), std::string::npos) << asked[0].text;
        EXPECT_EQ(asked[0].answers, r.answers);
        EXPECT_EQ(data_calls(), r.call ? std::vector<std::string>{r.call} : std::vector<std::string>{});
        std::map<std::string, std::string> target = remote.files;
        if (r.down)
            target = {{"a.txt", read_file("a.txt")}, {"old.txt", read_file("old.txt")}};
        EXPECT_EQ(target["a.txt"], r.after);
        EXPECT_EQ(target["old.txt"], r.renamed ? r.there : "");
        EXPECT_EQ(kbd_script_pending(), 0);
    }
}

TEST_F(CopyRoutine, AnAnswerForAllHoldsForTheRestOfTheBatch)
{
    // a.txt is there whole, b.bin in part (2,000 of 5,000 bytes), c.txt not
    // at all; the first question (a.txt, as large) gets the answer for all.
    const std::map<std::string, std::string> sources = {
        {"a.txt", "alpha"}, {"b.bin", std::string(5000, 'b')}, {"c.txt", "charlie"}};
    const std::map<std::string, std::string> there = {{"a.txt", "alpha"}, {"b.bin", std::string(2000, 'b')}};
    struct Row {
        const char* what;
        bool down;
        int reply;
        std::vector<std::string> calls;
        uint32_t done, failed;
        bool b_whole;  // b.bin whole on the target afterwards
    };
    const Row rows[] = {
        {"download, continue for all", true, 3, {"get b.bin 2000", "get c.txt 0"}, 3, 0, true},
        {"download, replace all", true, 4, {"get a.txt 0", "get b.bin 0", "get c.txt 0"}, 3, 0, true},
        {"download, skip all", true, 5, {"get c.txt 0"}, 1, 2, false},
        {"upload, continue for all", false, 3, {"put b.bin 2000", "put c.txt 0"}, 3, 0, true},
        {"upload, replace all", false, 4, {"put a.txt 0", "put b.bin 0", "put c.txt 0"}, 3, 0, true},
        {"upload, skip all", false, 5, {"put c.txt 0"}, 1, 2, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        start(r.down ? sources : there, r.down ? there : sources);
        answer_with({r.reply});
        if (r.down) {
            mark_remote({"a.txt", "b.bin", "c.txt"});
            download_marked();
        } else {
            mark_local({"a.txt", "b.bin", "c.txt"});
            upload_marked();
        }
        ASSERT_EQ(asked.size(), 1u) << "one question for the whole batch";
        EXPECT_NE(asked[0].text.find("samma storlek"), std::string::npos) << asked[0].text;
        EXPECT_EQ(asked[0].answers, "Skriv över\nByt namn\nFortsätt för alla\nErsätt alla\nHoppa över alla"_cp);
        EXPECT_EQ(data_calls(), r.calls);
        EXPECT_EQ(transfer_stats().FilesDone, r.done);
        EXPECT_EQ(transfer_stats().FilesFailed, r.failed);
        for (const auto& [name, bytes] : sources) {
            std::string now = r.down ? read_file(name) : remote.files[name];
            EXPECT_EQ(now, name == "b.bin" && !r.b_whole ? std::string(2000, 'b') : bytes) << name;
        }
        // The batch is over: a single file is asked about on its own again.
        if (r.down) {
            remote.list_now();
            remote.listing.cursor = 0;  // a.txt
            download_current();
        } else {
            local_cursor("a.txt");
            upload_current();
        }
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[1].answers, r.down ? down_other : up_other);
    }
}

TEST_F(CopyRoutine, TheEndsAreComparedBeforeAFileIsContinued)
{
    std::string pattern;
    for (int i = 0; i < 100000; i++)
        pattern += (char)('a' + i % 23);
    struct Row {
        const char* what;
        bool down;
        std::string source, there;
        bool verify, text;
        const char* read;  // the remote back end's read (nullptr: none)
        bool continued;    // continue offered (and chosen); else overwrite chosen
        std::string after;
    };
    const Row rows[] = {
        {"download, alike", true, "alpha", "al", true, false, "read a.txt 0 2", true, "alpha"},
        {"download, different", true, "alpha", "xy", true, false, "read a.txt 0 2", false, "alpha"},
        {"upload, alike", false, "alpha", "al", true, false, "read a.txt 0 2", true, "alpha"},
        {"upload, different", false, "alpha", "xy", true, false, "read a.txt 0 2", false, "alpha"},
        {"the last 64 KiB at most", true, pattern, pattern.substr(0, 70000), true, false, "read a.txt 4464 65536",
         true, pattern},
        {"the ends differ only before the last 64 KiB", true, pattern, "#" + pattern.substr(1, 69999), true, false,
         "read a.txt 4464 65536", true, "#" + pattern.substr(1)},
        {"verify-resume off", true, "alpha", "xy", false, false, nullptr, true, "xypha"},
        {"text transfers", true, "alpha", "xy", true, true, nullptr, true, "xypha"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.down)
            start({{"a.txt", r.source}}, {{"a.txt", r.there}});
        else
            start({{"a.txt", r.there}}, {{"a.txt", r.source}});
        settings.verify_resume = r.verify;
        remote.text = r.text;
        answer_with({1});
        if (r.down) {
            remote.listing.cursor = 0;
            EXPECT_EQ(download_current(), 0);
        } else {
            local_cursor("a.txt");
            EXPECT_EQ(upload_current(), 0);
        }
        bool read = false;
        for (const auto& c : remote.calls)
            if (c.rfind("read ", 0) == 0) {
                EXPECT_FALSE(read) << "one look at the ends";
                EXPECT_EQ(c, r.read ? r.read : "");
                read = true;
            }
        EXPECT_EQ(read, r.read != nullptr);
        ASSERT_EQ(asked.size(), 1u);
        if (r.continued) {
            EXPECT_EQ(asked[0].answers, r.down ? down_smaller : up_smaller);
        } else {
            // Only overwrite and rename, and why.
            EXPECT_EQ(asked[0].answers, r.down ? down_other : up_other);
            EXPECT_NE(asked[0].text.find("filerna skiljer sig åt"_cp), std::string::npos) << asked[0].text;
        }
        EXPECT_EQ(r.down ? read_file("a.txt") : remote.files["a.txt"], r.after);
    }
    settings.verify_resume = 1;

    // "Continue for all" does not continue a file whose end differs: its
    // question comes, with only overwrite and rename.
    start({{"a.txt", "alpha"}, {"b.bin", "bravo"}, {"c.txt", "charlie"}}, {{"a.txt", "al"}, {"b.bin", "xx"}});
    answer_with({4, 0});  // "Fortsätt för alla", then Esc
    mark_remote({"a.txt", "b.bin", "c.txt"});
    download_marked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].answers, "Fortsätt\nErsätt\nByt namn\nFortsätt för alla\nErsätt alla\nHoppa över alla"_cp);
    EXPECT_NE(asked[1].text.find("'b.bin'"), std::string::npos) << asked[1].text;
    EXPECT_EQ(asked[1].answers, down_other);
    EXPECT_EQ(data_calls(), (std::vector<std::string>{"get a.txt 2", "get c.txt 0"}));
    EXPECT_EQ(read_file("b.bin"), "xx");
}

TEST_F(CopyRoutine, AContinuedFileInABatchAddsUpAndItsQuestionIsNotTransferTime)
{
    // b.bin is continued from 2,000 of its 5,000 bytes, c.txt (7 bytes)
    // comes whole: 3,007 bytes move, none is left.
    const std::map<std::string, std::string> sources = {{"b.bin", std::string(5000, 'b')}, {"c.txt", "charlie"}};
    const std::map<std::string, std::string> part = {{"b.bin", std::string(2000, 'b')}};
    for (bool down : {true, false}) {
        SCOPED_TRACE(down ? "download" : "upload");
        start(down ? sources : part, down ? part : sources);
        answer_with({1});  // "Fortsätt"
        think_ms = 1200;
        uint32_t began = ms_count();
        if (down) {
            mark_remote({"b.bin", "c.txt"});
            download_marked();
        } else {
            mark_local({"b.bin", "c.txt"});
            upload_marked();
        }
        uint32_t took = ms_count() - began;
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(transfer_stats().FilesDone, 2u);
        EXPECT_LT(ms_count() - transfer_stats().BatchStart.load(), took - 1000) << "the question is not transfer time";
        EXPECT_EQ(transfer_stats().BatchResumedBytes, 2000u);
        EXPECT_EQ(transfer_stats().BatchDoneBytes, 3007u);
        // The status screen the batch left: to transfer, transferred, left.
        EXPECT_EQ(ScreenMode, SCREEN_TRANSFER);
        EXPECT_EQ(row_text(8, 1, 11), format_size(3007));
        EXPECT_EQ(row_text(9, 1, 11), format_size(3007));
        EXPECT_EQ(row_text(10, 1, 11), format_size(0));
        EXPECT_EQ(row_text(9, 62, 9), "     0:00");
    }
}

TEST_F(CopyRoutine, TheLocalCopyGetsTheExactTimeWhereTheOtherSideKnowsIt)
{
    remote.times["a.txt"] = 1700000007;
    for (int32_t i : {0, 2}) {  // a.txt with its exact time, c.txt without
        remote.listing.cursor = i;
        ASSERT_EQ(download_current(), 0);
    }
    struct stat st;
    ASSERT_EQ(stat("a.txt", &st), 0);
    EXPECT_EQ(st.st_mtime, 1700000007);
    // Without one, the listing's date and time (2 January 2026, 03:04).
    struct tm listed{};
    listed.tm_year = 126;
    listed.tm_mon = 0;
    listed.tm_mday = 2;
    listed.tm_hour = 3;
    listed.tm_min = 4;
    listed.tm_isdst = -1;
    ASSERT_EQ(stat("c.txt", &st), 0);
    EXPECT_EQ(st.st_mtime, mktime(&listed));
}

// A second F5 over a half-copied folder: "continue for all" at the first
// question skips a file that is there whole, continues a partial one from
// its end and fetches the rest, with no second question.
TEST_F(CopyRoutine, ContinueForAllCompletesAHalfCopiedFolder)
{
    remote.files.clear();
    remote.folders = {"a"};
    remote.tree["a"].files = {{"1.txt", "one"}, {"2.txt", "two two"}};
    remote.tree["a"].folders = {"b"};
    remote.tree["a/b"].files = {{"3.txt", "three"}};
    remote.list_now();
    remote.listing.cursor = 0;  // a
    ASSERT_EQ(mkdir("a", 0755), 0);
    write_file("a/1.txt", "one");
    write_file("a/2.txt", "two");
    answer_with({3});  // "Fortsätt för alla", asked about 1.txt
    EXPECT_EQ(download_tree(), 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].text.find("'1.txt'"), std::string::npos) << asked[0].text;
    EXPECT_EQ(data_calls(), (std::vector<std::string>{"get a/2.txt 3", "get a/b/3.txt 0"}));
    EXPECT_EQ(read_file("a/1.txt"), "one");
    EXPECT_EQ(read_file("a/2.txt"), "two two");
    EXPECT_EQ(read_file("a/b/3.txt"), "three");
    EXPECT_EQ(transfer_stats().FilesDone, 3u);
    EXPECT_EQ(transfer_stats().FilesFailed, 0u);
}
