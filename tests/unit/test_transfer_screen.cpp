// The transfer status screen on the cell screen: the template, the figures
// computed from the statistics (speed, estimates, bars, resumed bytes,
// 64-bit sizes, counters past their totals), the current name and the
// transfer type, the 500 ms rule, screens smaller or larger than 25 x 80,
// and the duration field.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/support/headless.h"
#include "client/base/screen_state.h"
#include "client/ftp/data.h"
#include "client/ftp/session.h"
#include "client/fileops/transfer_stats.h"
#include "client/screens/screens.h"
#include "client/screens/transfer_screen.h"
#include "platform/cp850.h"
#include "platform/vio.h"
#include "settings/settings.h"

namespace {

std::string at(int row, int col, int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += (char)vio_cell_char(row, col + i);
    return s;
}

// Full blocks from column 1 of a bar row.
int bar(int row)
{
    int n = 0;
    while (1 + n < screen_cols && vio_cell_char(row, 1 + n) == 0xDB)
        n++;
    return n;
}

// The statistics of one moment; clock ages are how long ago (ms) the file
// and the batch began, so a case can put the start before a clock wrap.
struct Stats {
    uint64_t moved, resumed, size;
    uint64_t batch_bytes, batch_done, batch_resumed;
    uint32_t files_total, files_done;
    uint32_t now, file_age_ms, batch_age_ms;
};

void load(const Stats& s)
{
    panel_session().BytesMoved = s.moved;
    transfer_stats().ResumedBytes = s.resumed;
    transfer_stats().CurrentSize = s.size;
    transfer_stats().BatchBytes = s.batch_bytes;
    transfer_stats().BatchDoneBytes = s.batch_done;
    transfer_stats().BatchResumedBytes = s.batch_resumed;
    transfer_stats().FilesTotal = s.files_total;
    transfer_stats().FilesDone = s.files_done;
    panel_session().TransferStart = s.now - s.file_age_ms;
    transfer_stats().BatchStart = s.now - s.batch_age_ms;
}

void set_name(const char* name)
{
    snprintf(transfer_stats().CurrentName, sizeof transfer_stats().CurrentName, "%s", name);
}

class TransferScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        headless_setup();
        panel_session().ServerType = TYPE_BINARY;
        set_name("");
        load(Stats{});
        transfer_stats().TransferSpeed = 0;
    }
};

TEST_F(TransferScreenTest, TemplateInTheTransferColour)
{
    settings.transfer_status = 0x1E;
    ScreenMode = SCREEN_REMOTE;
    transfer_stats().LastRedraw = 1234;
    init_transfer_stats();

    EXPECT_EQ(ScreenMode, SCREEN_TRANSFER);
    EXPECT_EQ(transfer_stats().LastRedraw.load(), 0u);
    EXPECT_EQ(at(0, 0, 80), std::string(80, '\xC4'));
    EXPECT_EQ(at(24, 0, 80), std::string(80, '\xC4'));
    EXPECT_EQ(at(11, 0, 72), " " + std::string(70, '\xB0') + " ");
    EXPECT_EQ(at(18, 0, 72), " " + std::string(70, '\xB0') + " ");
    const struct {
        int row;
        const char* text;
    } rows[] = {
        {2, " 000,000,000 Filer att överföra         Överföringssätt XXXXXX"_cp},
        {3, " 000,000,000 Filer överförd"_cp},
        {6, " Total statistik på överföringar"_cp},
        {8, " 000,000,000 bytes att överföra         Överföringstid (ca).  000:00:00"_cp},
        {16, " 000,000,000 bytes överförda            Tid använd            000:00:00"_cp},
        {17, " 000,000,000 bytes kvar                 Tid kvar (ca)         000:00:00"_cp},
        {13, " Aktuell fil är"_cp},
        {20, " Överföringshastighet        000,000,000 B/s"_cp},
        {22, " Tryck Q för att avbryta överföring, S för att hoppa över aktuell fil"_cp},
    };
    for (const auto& r : rows) {
        std::string want = r.text;
        want.resize(80, ' ');
        EXPECT_EQ(at(r.row, 0, 80), want) << "row " << r.row;
    }
    EXPECT_EQ(at(23, 0, 80), std::string(80, ' '));
    for (int r = 0; r < 25; r++)
        for (int c = 0; c < 80; c++)
            ASSERT_EQ(vio_cell_attr(r, c), 0x1E) << r << "," << c;
}

// Figures that follow from the statistics: speed (row 20 and TransferSpeed),
// the bars, bytes moved and left of the file, bytes left of the batch, and
// the two estimates.
TEST_F(TransferScreenTest, FiguresFromTheStatistics)
{
    struct Case {
        const char* what;
        Stats s;
        uint64_t speed;
        int file_bar, batch_bar;
        const char *file_moved, *file_left, *batch_left;
        const char *eta_file, *eta_batch;
    };
    const Case cases[] = {
        {"first file after 4 s, clock wrapped since its start",
         {100000, 0, 1000000, 1000000, 0, 0, 1, 0, 3000, 4000, 4000},
         25000, 7, 7, "    100,000", "    900,000", "    900,000", "     0:36", "     0:36"},
        {"resumed bytes are done but not moved",
         {100000, 400000, 1000000, 1000000, 0, 0, 1, 0, 50000, 4000, 4000},
         25000, 35, 35, "    100,000", "    500,000", "    500,000", "     0:20", "     0:20"},
        {"first second of the batch: no speed, no estimates",
         {50000, 0, 1000000, 1000000, 0, 0, 1, 0, 50000, 999, 999},
         0, 3, 3, "     50,000", "    950,000", "    950,000", "     0:00", "     0:00"},
        {"batch of empty files: no bars",
         {0, 0, 0, 0, 0, 0, 3, 1, 50000, 5000, 10000},
         0, 0, 0, "          0", "          0", "          0", "     0:00", "     0:00"},
        {"200,000,000 bytes half done",
         {100000000, 0, 200000000, 200000000, 0, 0, 1, 0, 900000, 100000, 100000},
         1000000, 35, 35, "100,000,000", "100,000,000", "100,000,000", "     1:40", "     1:40"},
        {"after a finished file the batch gives the speed",
         {200000, 0, 1000000, 2000000, 1000000, 0, 2, 1, 50000, 2000, 10000},
         120000, 14, 42, "    200,000", "    800,000", "    800,000", "     0:06", "     0:06"},
        {"first second of a later file: the batch speed stays",
         {0, 0, 1000000, 2000000, 1000000, 0, 2, 1, 50000, 500, 10000},
         100000, 0, 35, "          0", "  1,000,000", "  1,000,000", "     0:10", "     0:10"},
        {"server sends more than it listed: left stays 0, bars full",
         {1500, 0, 1000, 1000, 0, 0, 1, 0, 50000, 1000, 1000},
         1500, 70, 70, "      1,500", "          0", "          0", "     0:00", "     0:00"},
        {"file over 4 GiB",
         {5000000000, 0, 6442450944, 6442450944, 0, 0, 1, 0, 2000000, 1000000, 1000000},
         5000000, 54, 54, "999,999,999", "999,999,999", "999,999,999", "     4:48", "     4:48"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        init_transfer_stats();
        load(c.s);
        update_transfer_screen_at(c.s.now);
        EXPECT_EQ(transfer_stats().TransferSpeed.load(), c.speed);
        EXPECT_EQ(at(20, 29, 11), format_size(c.speed));
        EXPECT_EQ(bar(18), c.file_bar);
        EXPECT_EQ(bar(11), c.batch_bar);
        EXPECT_EQ(at(16, 1, 11), c.file_moved);
        EXPECT_EQ(at(17, 1, 11), c.file_left);
        EXPECT_EQ(at(10, 1, 11), c.batch_left);
        EXPECT_EQ(at(17, 62, 9), c.eta_file);
        EXPECT_EQ(at(10, 62, 9), c.eta_batch);
        EXPECT_EQ(transfer_stats().LastRedraw.load(), c.s.now);
    }
}

// Where each figure goes: a second file of three, 12 s into the batch.
TEST_F(TransferScreenTest, EveryFigureInItsPlace)
{
    init_transfer_stats();
    load({300000, 100000, 1000000, 5000000, 1200000, 500000, 3, 1, 80000, 3000, 12000});
    update_transfer_screen_at(80000);
    // speed (1,200,000 + 300,000) / 12 = 125,000; file left 600,000 -> 4 s;
    // batch left 5,000,000 - 2,100,000 = 2,900,000 -> 23 s; the totals
    // leave the 600,000 resumed bytes out (100,000 of this file).
    const struct {
        int row, col;
        const char* text;
    } cells[] = {
        {2, 1, "          3"},   {3, 1, "          1"},   {4, 1, "          2"},
        {8, 1, "  4,400,000"},   {9, 1, "  1,500,000"},   {10, 1, "  2,900,000"},
        {15, 1, "    900,000"},  {16, 1, "    300,000"},  {17, 1, "    600,000"},
        {20, 29, "    125,000"}, {8, 62, "     0:35"},    {9, 62, "     0:12"},
        {10, 62, "     0:23"},   {15, 62, "     0:07"},    {16, 62, "     0:03"},
        {17, 62, "     0:04"},   {2, 56, "BINÄRT"_cp},
    };
    for (const auto& c : cells)
        EXPECT_EQ(at(c.row, c.col, (int)strlen(c.text)), c.text) << c.row << "," << c.col;
    EXPECT_EQ(bar(11), 29);
    EXPECT_EQ(bar(18), 28);
    EXPECT_EQ((unsigned char)vio_cell_char(11, 30), 0xB0);
}

TEST_F(TransferScreenTest, NameAndTransferType)
{
    FtpSession& s = panel_session();
    init_transfer_stats();
    VioWrtCharStr("#", 1, 13, 78);
    const std::string long_name(63, 'n');
    set_name(long_name.c_str());
    s.ServerType = TYPE_ASCII;
    update_transfer_screen_at(10000);
    EXPECT_EQ(at(13, 18, 61), std::string(60, 'n') + "#");
    EXPECT_EQ(at(2, 55, 8), " ASCII  ");

    // A shorter name blanks what the longer one left; a UTF-8 name shows
    // in CP850.
    set_name("r\xC3\xA4kna.txt");
    s.ServerType = TYPE_BINARY;
    update_transfer_screen_at(10500);
    EXPECT_EQ(at(13, 18, 61), std::string("r\x84kna.txt") + std::string(51, ' ') + "#");
    EXPECT_EQ(at(2, 55, 8), " BINÄRT "_cp);
}

TEST_F(TransferScreenTest, FiguresChangeAtMostEvery500Ms)
{
    FtpSession& s = panel_session();
    init_transfer_stats();
    load({0, 0, 1000000, 1000000, 0, 0, 1, 0, 100000, 1000, 1000});
    std::vector<std::string> shown;
    for (uint32_t i = 0; i < 9; i++) {
        s.BytesMoved = 1000 * i;
        update_transfer_screen_at(100000 + 200 * i);
        shown.push_back(at(16, 1, 11));
    }
    const std::vector<std::string> expected = {
        "          0", "          0", "          0", "      3,000", "      3,000",
        "      3,000", "      6,000", "      6,000", "      6,000"};
    EXPECT_EQ(shown, expected);

    // A LastRedraw of 0 (set after each file) shows the next state at once.
    s.BytesMoved = 9999;
    transfer_stats().LastRedraw = 0;
    update_transfer_screen_at(101700);
    EXPECT_EQ(at(16, 1, 11), "      9,999");
    // So does a clock that has only just passed 0.
    s.BytesMoved = 12345;
    transfer_stats().LastRedraw = 0;
    update_transfer_screen_at(300);
    EXPECT_EQ(at(16, 1, 11), "     12,345");
}

// A screen of another size shows what a 25 x 80 screen shows where the two
// overlap, and blanks in the transfer colour elsewhere: nothing is lost into
// another row, nothing drawn past an edge.
TEST_F(TransferScreenTest, ScreensOfOtherSizes)
{
    auto draw = [](int rows, int cols) {
        vio_init(rows, cols, false);
        set_name("a-name-long-enough-to-pass-the-right-edge.bin");
        init_transfer_stats();
        load({100000, 0, 1000000, 1000000, 0, 0, 1, 0, 50000, 4000, 4000});
        update_transfer_screen_at(50000);
        std::vector<std::string> grid;
        for (int r = 0; r < rows; r++)
            grid.push_back(at(r, 0, cols));
        return grid;
    };
    const std::vector<std::string> full = draw(25, 80);
    const struct {
        int rows, cols;
    } sizes[] = {{20, 80}, {25, 40}, {10, 30}, {3, 8}, {30, 100}};
    for (const auto& z : sizes) {
        SCOPED_TRACE(std::to_string(z.rows) + "x" + std::to_string(z.cols));
        const std::vector<std::string> grid = draw(z.rows, z.cols);
        for (int r = 0; r < z.rows; r++) {
            std::string want = r < 25 ? full[(size_t)r].substr(0, (size_t)z.cols) : "";
            want.resize((size_t)z.cols, ' ');
            EXPECT_EQ(grid[(size_t)r], want) << "row " << r;
            for (int c = 0; c < z.cols; c++)
                ASSERT_EQ(vio_cell_attr(r, c), settings.transfer_status);
        }
    }
}

TEST_F(TransferScreenTest, Durations)
{
    const struct {
        uint64_t seconds;
        const char* text;
    } cases[] = {
        {0, "     0:00"},          {65, "     1:05"},       {600, "    10:00"},
        {3600, "  1:00:00"},       {3725, "  1:02:05"},     {378000, "105:00:00"},
        {3599999, "999:59:59"},    {3600000, "999:59:59"},  {UINT64_MAX, "999:59:59"},
    };
    for (const auto& c : cases) {
        VioWrtNCell(VioCell{'#', 0x4E}, 11, 5, 9);
        put_duration(c.seconds, 5, 10);
        EXPECT_EQ(at(5, 9, 11), std::string("#") + c.text + "#") << c.seconds;
        for (int i = 9; i < 20; i++)
            EXPECT_EQ(vio_cell_attr(5, i), 0x4E);
    }
    // Cut at the right edge rather than carried into the next row.
    VioWrtNChar('#', 1, 6, 0);
    put_duration(3725, 5, 75);
    EXPECT_EQ(at(5, 75, 5), "  1:0");
    EXPECT_EQ(vio_cell_char(6, 0), '#');
}

} // namespace
