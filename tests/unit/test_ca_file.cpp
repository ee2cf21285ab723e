// The extra trust file of FTP over TLS (tls-ca-file): only a regular file
// is read, and naming a FIFO or a folder gives the reason at once instead
// of holding the login; a link to a certificate file is followed, as the
// other settings files' links are.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "client/ftp/tls.h"
#include "platform/cp850.h"
#include "tests/unit/support/file_util.h"

namespace {

struct Opened {
    int rc;
    std::string why;
};

// tls_context_open on another thread, given 5 s.  A FIFO that holds the
// open is then opened for writing and closed, so that the waiting reader
// gets its end of file and the thread can be joined.
Opened open_context_bounded(const std::string& path, const std::string& fifo, bool* in_time)
{
    std::promise<Opened> done;
    std::future<Opened> result = done.get_future();
    std::thread t([&] {
        char why[TLS_WHY_SIZE];
        int rc = tls_context_open(path.c_str(), why, sizeof why);
        done.set_value(Opened{rc, why});
    });
    *in_time = result.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!*in_time) {
        int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (w >= 0)
            close(w);
    }
    t.join();
    return result.get();
}

class TrustFile : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        char tmpl[] = "/tmp/qarv-cafile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        tls_context_close();
        remove_tree(dir);
    }
};

TEST_F(TrustFile, OnlyARegularFileIsRead)
{
    std::string fifo = dir + "/ca.fifo", folder = dir + "/ca.d";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const std::string& path : {fifo, folder}) {
        SCOPED_TRACE(path);
        bool in_time = false;
        Opened o = open_context_bounded(path, fifo, &in_time);
        EXPECT_TRUE(in_time) << "the open of the trust file blocked";
        EXPECT_EQ(o.rc, -1);
        EXPECT_EQ(o.why, "tls-ca-file \"" + path + "\" är ingen vanlig fil"_cp);
    }
}

TEST_F(TrustFile, LinkToACertificateIsFollowed)
{
    std::string script = std::string(QARV_SOURCE_DIR) + "/tests/servers/make_cert.sh";
    ASSERT_EQ(std::system((script + " " + dir + " good IP:127.0.0.1").c_str()), 0);
    std::string link = dir + "/trusted.pem";
    ASSERT_EQ(symlink((dir + "/good.pem").c_str(), link.c_str()), 0);
    char why[TLS_WHY_SIZE];
    EXPECT_EQ(tls_context_open(link.c_str(), why, sizeof why), 0) << why;
}

}  // namespace
