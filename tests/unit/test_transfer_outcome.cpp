// What a transfer command says at its end: only files transferred whole
// count as transferred, and the closing line of the control window and of
// the pause says when files failed; a continued download's figures add up
// (total = transferred + left, the part already on disk left out), and the
// time the existing-file question stays open is not transfer time.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/fileops/file_ops.h"
#include "client/fileops/transfer_stats.h"
#include "client/screens/panel_actions.h"
#include "client/screens/screens.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "tests/unit/support/download_folder.h"
#include "tests/unit/support/modal_probe.h"

namespace {

class CommandOutcome : public DownloadFolder {
protected:
    void TearDown() override
    {
        DeAllocate(local_list.entries);
        local_list.entries = nullptr;
        local_list.count = 0;
        settings.transfer_pause = 0;
        DownloadFolder::TearDown();
    }
    // Local files of 3 bytes each, marked when marked is set.
    void local_files(const std::vector<const char*>& names, bool marked)
    {
        DeAllocate(local_list.entries);
        local_list.entries = (FileEntry*)Allocate(names.size() * sizeof(FileEntry));
        for (std::size_t i = 0; i < names.size(); i++) {
            write_file(names[i], "ABC");
            local_list.entries[i] = remote_file(names[i], 3);
            if (marked)
                local_list.entries[i].flags |= ENTRY_MARKED;
        }
        local_list.count = (int32_t)names.size();
        local_list.cursor = 0;
    }
};

// The control window's lines from line from on.
std::string window_since(int from)
{
    std::string all;
    for (int i = from; i < line_count; i++)
        all += std::string(control_line(i)) + "\n";
    return all;
}

std::string row_text(int row, int col, int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += (char)vio_cell_char(row, col + i);
    return s;
}

const std::string stor_ok(const char* name)
{
    return std::string("expect PASV\npasv\nexpect STOR ") + name + "\nsend 150 go\nrecv-data\nsend 226 ok\n";
}

}  // namespace

TEST_F(CommandOutcome, OnlyWholeFilesCountAndTheClosingLineSaysSo)
{
    struct Row {
        const char* what;
        std::vector<const char*> files;
        bool batch;
        std::string script;
        uint32_t done, failed;
        std::string closing;   // the control window's closing words
    };
    const Row rows[] = {
        {"one file taken", {"a"}, false, stor_ok("a"), 1, 0, "Överföring klar"_cp},
        {"one file refused with 550", {"a"}, false, "expect PASV\npasv\nexpect STOR a\nsend 550 no\n", 0, 1,
         "1 filer misslyckades"_cp},
        {"a batch: one taken, one refused, one failing after its data", {"a", "b", "c"}, true,
         stor_ok("a") + "expect PASV\npasv\nexpect STOR b\nsend 550 no\n"
                        "expect PASV\npasv\nexpect STOR c\nsend 150 go\nrecv-data\nsend 552 full\n",
         1, 2, "2 filer misslyckades"_cp},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        local_files(r.files, r.batch);
        ASSERT_TRUE(connect(r.script));
        int from = line_count;
        if (r.batch)
            upload_marked();
        else
            upload_current();
        EXPECT_EQ(transfer_stats().FilesDone.load(), r.done);
        EXPECT_EQ(transfer_stats().FilesFailed.load(), r.failed);
        std::string window = window_since(from);
        EXPECT_NE(window.find("[-]" + r.closing + "; medelhastighet"), std::string::npos) << window;
        if (r.failed) {
            EXPECT_EQ(window.find("[-]Överföring klar"_cp), std::string::npos) << window;
        }
        // The status screen's counts: transferred whole, and none left.
        EXPECT_EQ(row_text(3, 1, 11), format_size(r.done));
        EXPECT_EQ(row_text(4, 1, 11), format_size(0));

        // The pause after the command says the same.
        settings.transfer_pause = 1;
        ScreenCopy shown;
        {
            ModalProbe probe([] { transfer_done_notice(); });
            ASSERT_TRUE(probe.wait_still(&shown));
            probe.send("\r");
            EXPECT_TRUE(probe.finish());
        }
        settings.transfer_pause = 0;
        std::string last = shown.text(shown.rows - 1, 0, shown.cols);
        EXPECT_NE(last.find("  " + r.closing + "; tryck på en tangent för att fortsätta"_cp), std::string::npos)
            << last;
        end_session();
    }
}

TEST_F(CommandOutcome, ContinuedDownloadFiguresAddUpAndTheQuestionIsNotTransferTime)
{
    const uint64_t size = 100000, present = 40000;
    write_file("f", std::string(present, 'x'));
    DirList* l = current_remote_list();
    l->entries[0] = remote_file("f", size);
    l->count = 1;
    l->cursor = 0;
    ASSERT_TRUE(connect("expect PASV\npasv\nexpect REST " + std::to_string(present) + "\nsend 350 ok\n" +
                        "expect RETR f\nsend 150 go\ndata-size " + std::to_string(size - present) +
                        "\nsend 226 done\n"));
    ScreenCopy question;
    uint32_t began = ms_count();
    {
        ModalProbe probe([] { download_current(); });
        ASSERT_TRUE(probe.wait_still(&question));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the user thinks
        probe.send("\r");                                            // "Fortsätt"
        EXPECT_TRUE(probe.finish());
    }
    uint32_t took = ms_count() - began;
    ASSERT_GE(took, 1500u);
    EXPECT_EQ(transfer_stats().FilesDone.load(), 1u);
    // The batch's clock leaves the question out.
    EXPECT_LT(ms_count() - transfer_stats().BatchStart.load(), took - 1000);
    EXPECT_EQ(row_text(9, 62, 9), "     0:00");
    // Total, transferred and left, of the batch and of the file: the
    // 40,000 bytes on disk are neither to transfer nor transferred.
    const std::string moved = format_size(size - present);
    for (int top : {8, 15}) {
        SCOPED_TRACE(top);
        EXPECT_EQ(row_text(top, 1, 11), moved);
        EXPECT_EQ(row_text(top + 1, 1, 11), moved);
        EXPECT_EQ(row_text(top + 2, 1, 11), format_size(0));
    }
    EXPECT_EQ(read_file("f").size(), size);
    end_session();
}
