// The speed in the transfer log and in the closing comment of a transfer
// command comes from the milliseconds the transfer took: a file moved in
// well under a second over loopback has a speed, not 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/fileops/file_ops.h"
#include "client/fileops/transfer_stats.h"
#include "client/screens/screens.h"
#include "platform/memory.h"
#include "tests/unit/support/download_folder.h"

namespace {

const uint64_t FILE_BYTES = 4000000;

class SpeedUnderASecond : public DownloadFolder {
protected:
    void TearDown() override
    {
        DeAllocate(local_list.entries);
        local_list.entries = nullptr;
        local_list.count = 0;
        DownloadFolder::TearDown();
    }
    // Local files of FILE_BYTES each, marked, the cursor on the first.
    void local_files(const std::vector<const char*>& names)
    {
        DeAllocate(local_list.entries);
        local_list.entries = (FileEntry*)Allocate(names.size() * sizeof(FileEntry));
        for (std::size_t i = 0; i < names.size(); i++) {
            write_file(names[i], std::string(FILE_BYTES, 'x'));
            local_list.entries[i] = remote_file(names[i], FILE_BYTES);
            local_list.entries[i].flags |= ENTRY_MARKED;
        }
        local_list.count = (int32_t)names.size();
        local_list.cursor = 0;
    }
};

std::string stor_ok(const char* name)
{
    return std::string("expect PASV\npasv\nexpect STOR ") + name + "\nsend 150 go\nrecv-data\nsend 226 ok\n";
}

// The speeds of the log's lines ("( 12345 B/s)").
std::vector<unsigned long long> logged_speeds(const std::string& log)
{
    std::vector<unsigned long long> out;
    for (std::size_t at = 0; (at = log.find('(', at)) != std::string::npos; at++)
        out.push_back(std::strtoull(log.c_str() + at + 1, nullptr, 10));
    return out;
}

// The figure of the last "medelhastighet N bytes/sek" comment, or 0.
unsigned long long closing_speed()
{
    std::string window = control_window_text();
    std::size_t at = window.rfind("medelhastighet ");
    return at == std::string::npos ? 0 : std::strtoull(window.c_str() + at + 15, nullptr, 10);
}

} // namespace

TEST_F(SpeedUnderASecond, LogAndClosingCommentHaveASpeed)
{
    struct Row {
        const char* what;
        std::vector<const char*> files;
        bool batch;
    };
    const Row rows[] = {
        {"one file", {"a"}, false},
        {"a batch of two", {"a", "b"}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        write_file(log_path, "");
        local_files(r.files);
        std::string script;
        for (const char* f : r.files)
            script += stor_ok(f);
        ASSERT_TRUE(connect(script));
        if (r.batch)
            upload_marked();
        else
            upload_current();
        EXPECT_EQ(transfer_stats().FilesDone.load(), r.files.size());
        std::string log = read_file(log_path);
        std::vector<unsigned long long> speeds = logged_speeds(log);
        ASSERT_EQ(speeds.size(), r.files.size()) << log;
        for (unsigned long long v : speeds)
            EXPECT_GT(v, 0u) << log;
        EXPECT_GT(closing_speed(), 0u) << control_window_text();
        std::string t = end_session();
        EXPECT_EQ(t.find("\n!"), std::string::npos) << t;
    }
}

TEST(BytesPerSecond, FromMilliseconds)
{
    const struct {
        uint64_t bytes;
        uint32_t ms;
        uint64_t speed;
    } cases[] = {
        {200000000, 100, 2000000000}, // 200 MB in 0.1 s
        {5, 0, 5000},                 // under the clock's resolution: 1 ms
        {1500, 1000, 1500},
        {0, 250, 0},
        {100000000000000000ull, 10000, 10000000000000000ull}, // bytes * 1000 would overflow
    };
    for (const auto& c : cases)
        EXPECT_EQ(bytes_per_second(c.bytes, c.ms), c.speed) << c.bytes << " in " << c.ms;
}
