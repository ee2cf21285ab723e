// A binary download is held against the size the listing gave: a local file
// that came out longer than the remote one (a server that accepts REST and
// then sends from another offset), or shorter although the server said 226,
// is a failure with a "[-]" comment and no log line, and the file stays as
// it came.  An unknown size (0), a link entry's size and text mode, whose
// line ends change the size, are not checked.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "tests/unit/support/copy_calls.h"
#include "tests/unit/support/download_folder.h"

namespace {

class DownloadSizeCheck : public DownloadFolder {};

off_t size_of(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 ? st.st_size : -1;
}

}  // namespace

TEST_F(DownloadSizeCheck, TheResultMustMatchTheListedSize)
{
    FtpSession& s = panel_session();
    struct Row {
        const char* what;
        off_t local_before;     // bytes already there (continued with REST); 0: none
        uint64_t listed;
        bool text;
        bool link;              // a link entry: the size listed is the link's
        std::string script;
        int rc;
        off_t local_after;
    };
    const std::string retr = "expect PASV\npasv\nexpect RETR f\nsend 150 go\n";
    const Row rows[] = {
        {"REST accepted, data from byte 0", 1000, 5000, false, false,
         "expect PASV\npasv\nexpect REST 1000\nsend 350 ok\nexpect RETR f\nsend 150 go\ndata-size 5000\n"
         "send 226 done\n",
         -1, 6000},
        {"fewer bytes than listed, then 226", 0, 5000, false, false, retr + "data-size 3000\nsend 226 done\n", -1, 3000},
        {"more bytes than listed", 0, 5000, false, false, retr + "data-size 6000\nsend 226 done\n", -1, 6000},
        {"REST accepted and kept", 1000, 5000, false, false,
         "expect PASV\npasv\nexpect REST 1000\nsend 350 ok\nexpect RETR f\nsend 150 go\ndata-size 4000\n"
         "send 226 done\n",
         0, 5000},
        {"exactly the listed size", 0, 5000, false, false, retr + "data-size 5000\nsend 226 done\n", 0, 5000},
        {"size unknown", 0, 0, false, false, retr + "data-size 3000\nsend 226 done\n", 0, 3000},
        {"text mode changes the size", 0, 6, true, false,
         "expect TYPE A\nsend 200 ok\n" + retr + "data a\\r\\nb\\r\\n\nsend 226 done\n", 0, 4},
        {"a link entry", 0, 12, false, true, retr + "data-size 3000\nsend 226 done\n", 0, 3000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        unlink("f");
        unlink(log_path.c_str());
        control_store_init();
        if (r.local_before)
            write_file("f", std::string((std::size_t)r.local_before, 'x'));
        ASSERT_TRUE(connect(r.script));
        if (r.text)
            s.WantedType = TYPE_ASCII;
        if (r.local_before)
            kbd_script_key(13); // "Fortsätt"
        FileEntry e = remote_file("f", r.listed);
        if (r.link)
            e.flags = ENTRY_LINK;
        EXPECT_EQ(download_file(s, &e), r.rc) << control_window_text();
        std::string t = end_session();
        EXPECT_EQ(t.find("\n!"), std::string::npos) << t; // no script mismatch
        EXPECT_EQ(size_of("f"), r.local_after);
        EXPECT_EQ(path_exists(log_path), r.rc == 0);
        std::string said = control_window_text();
        EXPECT_EQ(said.find("[-]Den lokala filen f blev"_cp) != std::string::npos, r.rc != 0) << said;
    }
}
