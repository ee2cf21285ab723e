// The break key (Ctrl-C) while a transfer's data flow stops that transfer
// as Q does and keeps the session: ABOR goes out, the partial file stays,
// the files after it stay marked, the command closes as stopped, and the
// server still answers afterwards.  (Ctrl-C in the other waits, and a
// second one while the stop waits, end the connection: the fault table.)
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <unistd.h>

#include "client/fileops/file_ops.h"
#include "client/fileops/transfer_stats.h"
#include "client/ftp/control.h"
#include "client/ftp/data.h"
#include "tests/unit/support/download_folder.h"

class BreakStopsTransfer : public DownloadFolder {};

TEST_F(BreakStopsTransfer, DuringTheDataItStopsTheTransferAndKeepsTheSession)
{
    FtpSession& s = panel_session();
    DirList* l = current_remote_list();
    const char* names[] = {"one", "two"};
    for (int i = 0; i < 2; i++) {
        l->entries[i] = remote_file(names[i], 1 << 30);
        l->entries[i].flags |= ENTRY_MARKED;
    }
    l->count = 2;
    l->cursor = 0;
    ASSERT_TRUE(connect("expect PASV\npasv\nexpect RETR one\nsend 150 go\ndata-until-abort\n"
                        "expect ABOR\nsend 426 aborted\nsend 226 abor ok\n"
                        "expect NOOP\nsend 200 still here\n"));
    std::atomic<bool> done{false};
    std::thread typist([&] {
        for (int i = 0; i < 500 && !done; i++) {
            if (s.BytesMoved > 0) {
                kbd_script_key(BREAK_KEY);
                return;
            }
            usleep(10000);
        }
    });
    int from = line_count;
    EXPECT_EQ(download_marked(), 0);
    done = true;
    typist.join();

    EXPECT_EQ(s.Connected, 1);
    EXPECT_GE(s.ControlSocket, 0);
    EXPECT_FALSE(network_break_taken(s));
    EXPECT_TRUE(path_exists("one")) << "the partial file stays";
    EXPECT_FALSE(path_exists("two"));
    EXPECT_TRUE(l->entries[1].flags & ENTRY_MARKED) << "the file after the stop stays marked";
    EXPECT_EQ(transfer_stats().FilesDone.load(), 0u);
    std::string window;
    for (int i = from; i < line_count; i++)
        window += std::string(control_line(i)) + "\n";
    EXPECT_NE(window.find("[-]Överföring avbruten; medelhastighet"_cp), std::string::npos) << window;
    EXPECT_EQ(window.find("förbindelsen bryts"_cp), std::string::npos) << window;
    EXPECT_EQ(SendCommand(s, "NOOP"), 2);
    std::string t = end_session();
    EXPECT_NE(t.find("ABOR"), std::string::npos) << t;
    EXPECT_EQ(t.find("RETR two"), std::string::npos) << t;
}
