// The engine against proftpd and pure-ftpd (tests/servers/more_servers.py),
// in passive and in active mode: the anonymous login lists every entry of
// the area with its kind, size and date, downloads a file whole and
// resumes a partial copy; the named login lists its own area, uploads,
// creates a folder and deletes.  proftpd answers the flagged NLST with bare
// names and pure-ftpd refuses it, so both also take the way to LIST (with
// use-mlsd = no); both list MLST in FEAT, so with use-mlsd = auto they are
// listed with MLSD.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "tests/unit/support/copy_calls.h"
#include "client/fileops/file_ops.h"
#include "client/fileops/transfer_stats.h"
#include "client/ftp/remote_list.h"
#include "client/records/dirlist.h"
#include "tests/unit/support/fakeftp_util.h"
#include "tests/unit/support/file_util.h"
#include "tests/unit/support/more_servers_util.h"

namespace {

// Bytes that differ from one offset to the next, so that a resume at the
// wrong offset shows.
std::string pattern(std::size_t n, unsigned seed)
{
    std::string s(n, 0);
    uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        s[i] = (char)(x >> 24);
    }
    return s;
}

// A file of the area dated 3 February 2001 at noon (UTC), so that every
// time zone shows that day.
void dated_file(const std::string& path, const std::string& data)
{
    write_file(path, data);
    struct utimbuf t;
    t.actime = t.modtime = 981201600;
    utime(path.c_str(), &t);
}

const FileEntry* find(const DirList* l, const char* name)
{
    for (int i = 0; l && i < l->count; i++)
        if (std::string(l->entries[i].name) == name)
            return &l->entries[i];
    return nullptr;
}

bool login(const TestServer& srv, const std::string& user, const std::string& password)
{
    FtpSession& s = panel_session();
    std::snprintf(s.SessionHost, sizeof s.SessionHost, "127.0.0.1");
    std::snprintf(s.SessionUser, sizeof s.SessionUser, "%s", user.c_str());
    std::snprintf(s.SessionPassword, sizeof s.SessionPassword, "%s", password.c_str());
    s.SessionStartDir[0] = 0;
    return Login(s, srv.port) == 2;
}

class MoreServers : public ::testing::Test {
protected:
    void SetUp() override
    {
        client_setup();
        char tmpl[] = "/tmp/qarv-more-servers-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        local = tmpl;
        ASSERT_EQ(getcwd(old_cwd, sizeof old_cwd), old_cwd);
        ASSERT_EQ(chdir(local.c_str()), 0);
        settings.log_transfers = 0;
        clear_dir_table();
    }
    void TearDown() override
    {
        if (panel_session().Connected)
            Logoff(panel_session());
        clear_dir_table();
        if (chdir(old_cwd) != 0) {
        }
        remove_tree(local);
    }
    std::string local;
    char old_cwd[4096];
};

}  // namespace

TEST_F(MoreServers, LoginListTransferAndChangeInBothModes)
{
    FtpSession& s = panel_session();
    const std::string small = "hello from the anonymous area\n";
    const std::string big = pattern(300000, 1);
    const std::string up = pattern(200000, 2);
    struct Row {
        const char* kind;
        bool pasv;
        int use_mlsd;
    } rows[] = {{"proftpd", true, USE_MLSD_NO},   {"proftpd", false, USE_MLSD_NO}, {"pure-ftpd", true, USE_MLSD_NO},
                {"pure-ftpd", false, USE_MLSD_NO}, {"proftpd", true, USE_MLSD_AUTO}, {"pure-ftpd", false, USE_MLSD_AUTO}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.kind) + (r.pasv ? " passive" : " active") +
                     (r.use_mlsd == USE_MLSD_AUTO ? ", MLSD" : ", LIST"));
        TestServer srv;
        if (!start_more_server(r.kind, &srv)) {
            ADD_FAILURE() << srv.error;
            continue;
        }
        dated_file(srv.pub + "/a.txt", small);
        dated_file(srv.pub + "/big.bin", big);
        dated_file(srv.pub + "/read me.txt", "x");
        ASSERT_EQ(mkdir((srv.pub + "/docs").c_str(), 0755), 0);
        write_file(srv.rw + "/mine.txt", "mine\n");
        settings.use_flags = 1;
        settings.use_pasv_mode = r.pasv ? 1 : 0;
        settings.use_mlsd = r.use_mlsd;
        control_store_init();  // the listing command is looked for in this row's lines alone

        // Anonymous: every entry, parsed; a whole download and a resume.
        ASSERT_TRUE(login(srv, "anonymous", "test@example.org"));
        EXPECT_EQ(s.PasvMode, r.pasv ? 1 : 0);
        ASSERT_EQ(build_remote_filelist(s, READ_REFRESH), 0);
        EXPECT_EQ(control_window_text().find("(-)MLSD\n") != std::string::npos, r.use_mlsd == USE_MLSD_AUTO);
        DirList* l = current_remote_list();
        ASSERT_NE(l, nullptr);
        std::map<std::string, std::pair<uint32_t, uint64_t>> want = {
            {"a.txt", {ENTRY_FILE, small.size()}},
            {"big.bin", {ENTRY_FILE, big.size()}},
            {"read me.txt", {ENTRY_FILE, 1}},
            {"docs", {ENTRY_DIR, 0}},
        };
        ASSERT_EQ(l->count, (int)want.size());
        for (int i = 0; i < l->count; i++) {
            const FileEntry& e = l->entries[i];
            SCOPED_TRACE(e.name);
            ASSERT_TRUE(want.count(e.name));
            EXPECT_EQ(e.flags, want[e.name].first);
            if (e.flags == ENTRY_FILE) {
                EXPECT_EQ(e.size, want[e.name].second);
                EXPECT_EQ(e.year, 101);
                EXPECT_EQ(e.month, 2);
                EXPECT_EQ(e.day, 3);
            }
        }
        ASSERT_NE(find(l, "big.bin"), nullptr);
        EXPECT_EQ(download_file(s, find(l, "big.bin")), 0);
        EXPECT_EQ(read_file("big.bin"), big);
        EXPECT_EQ(download_file(s, find(l, "a.txt")), 0);
        EXPECT_EQ(read_file("a.txt"), small);
        write_file("big.bin", big.substr(0, 123456));
        transfer_stats().ResumedBytes = 0;
        kbd_script_key(13);  // continue the partial copy
        EXPECT_EQ(download_file(s, find(l, "big.bin")), 0);
        EXPECT_EQ(transfer_stats().ResumedBytes.load(), 123456u);
        EXPECT_EQ(read_file("big.bin"), big);
        EXPECT_EQ(kbd_script_pending(), 0);
        // The anonymous area takes nothing.
        EXPECT_NE(SendCommand(s, "MKD nope"), 2);
        Logoff(s);

        // Named: its own area; upload, a new folder, delete.
        ASSERT_TRUE(login(srv, srv.user, srv.password));
        ASSERT_EQ(build_remote_filelist(s, READ_REFRESH), 0);
        EXPECT_STREQ(current_remote_list()->path, srv.rw.c_str());
        ASSERT_NE(find(current_remote_list(), "mine.txt"), nullptr);
        write_file("up.bin", up);
        FileEntry e{};
        e.name = "up.bin";
        e.size = up.size();
        e.flags = ENTRY_FILE;
        e.year = 120;
        e.month = 1;
        e.day = 1;
        EXPECT_EQ(upload_file(s, &e), 0);
        EXPECT_EQ(read_file(srv.rw + "/up.bin"), up);
        EXPECT_EQ(SendCommand(s, "MKD newdir"), 2);
        ASSERT_EQ(build_remote_filelist(s, READ_REFRESH), 0);
        l = current_remote_list();
        EXPECT_EQ(l->count, 3);
        ASSERT_NE(find(l, "up.bin"), nullptr);
        EXPECT_EQ(find(l, "up.bin")->size, up.size());
        ASSERT_NE(find(l, "newdir"), nullptr);
        EXPECT_EQ(find(l, "newdir")->flags, (uint32_t)ENTRY_DIR);
        EXPECT_EQ(delete_remote_file(s, "up.bin"), 2);
        struct stat st;
        EXPECT_NE(stat((srv.rw + "/up.bin").c_str(), &st), 0);
        EXPECT_TRUE(stat((srv.rw + "/newdir").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        Logoff(s);

        unlink("big.bin");
        unlink("a.txt");
        unlink("up.bin");
        stop_test_server(&srv);
        remove_test_server_dir(&srv);
    }
}
