// The control-connection window on a headless 25 x 80 cell screen: which
// stored lines each scrolling key shows, the colour and prefix handling of
// the three line kinds (told by where a line came from, never by its text),
// and the keys it leaves to the general commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/support/fakeftp_util.h"
#include "tests/unit/support/headless.h"
#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/app/startup.h"
#include "client/ftp/control.h"
#include "client/ftp/session.h"
#include "client/screens/screens.h"
#include "client/ui/ui.h"
#include "platform/beep.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/vio.h"
#include "settings/keys.h"
#include "settings/settings.h"

namespace {

std::string row_text(int row)
{
    char buf[512];
    vio_row_text(row, buf, sizeof buf);
    std::string s(buf, (std::size_t)screen_cols);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

class ControlWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        headless_setup();
        // Distinct colours so each kind is told apart.
        settings.controlconn_header = 0x70;
        settings.controlconn_respline = 0x07;
        settings.controlconn_command = 0x0E;
        settings.controlconn_comment = 0x0A;
        panel_session().Connected = 0;
        ScreenMode = SCREEN_CONTROL;
    }
    // Row row shows text, every cell in attr.
    void expect_row(int row, const std::string& text, unsigned char attr)
    {
        EXPECT_EQ(row_text(row), text) << "row " << row;
        for (int c = 0; c < screen_cols; c++)
            if (vio_cell_attr(row, c) != attr) {
                ADD_FAILURE() << "row " << row << " col " << c << " attr " << (int)vio_cell_attr(row, c);
                break;
            }
    }
    void fill(int n)
    {
        char line[32];
        for (int i = 0; i < n; i++) {
            std::snprintf(line, sizeof line, "line %d", i);
            add_control_line(line);
        }
    }
    // The line numbers shown in rows 2..24 must run from first to last.
    void expect_shows(int first, int last, const char* step)
    {
        for (int r = 2; r < screen_rows; r++) {
            int n = first + r - 2;
            std::string want = n <= last ? "line " + std::to_string(n) : "";
            EXPECT_EQ(row_text(r), want) << step << ", row " << r;
        }
    }
};

TEST_F(ControlWindow, ScrollingShowsTheRightLines)
{
    fill(100);
    struct Step {
        const char* name;
        int key; // 0: no key, just draw
        int first, last;
    } steps[] = {
        {"following", 0, 77, 99},
        {"Up", KEY_UP, 76, 98},
        {"Home", KEY_HOME, 0, 22},
        {"Up at the top", KEY_UP, 0, 22},
        {"PgDn", KEY_PGDN, 23, 45},
        {"Esc", KEY_ESC, 77, 99},
        {"PgUp from following", KEY_PGUP, 54, 76},
        {"PgDn stops with the newest line at the bottom", KEY_PGDN, 77, 99},
        {"PgDn again", KEY_PGDN, 77, 99},
        {"Down past the page", KEY_DOWN, 78, 99},
        {"End", KEY_END, 77, 99},
    };
    for (const auto& s : steps) {
        if (s.key)
            EXPECT_EQ(control_window_key(s.key), 1) << s.name;
        else
            refresh_screen(REFRESH_ALL);
        expect_shows(s.first, s.last, s.name);
    }
}

TEST_F(ControlWindow, ScrollKeysMoveFirstShown)
{
    struct Case {
        int lines, start, key, want;
    } cases[] = {
        {100, -1, KEY_UP, 76},     {100, -1, KEY_DOWN, 78},   {100, 99, KEY_DOWN, 99},
        {0, -1, KEY_DOWN, -1},     {0, -1, KEY_UP, 0},        {10, -1, KEY_PGDN, 0},
        {10, -1, KEY_PGUP, 0},     {100, 10, KEY_PGUP, 0},    {100, 30, KEY_PGUP, 7},
        {100, 30, KEY_PGDN, 53},   {100, 60, KEY_PGDN, 77},   {100, 5, KEY_END, -1},
        {100, 5, KEY_ESC, -1},     {100, 50, KEY_HOME, 0},
    };
    for (const auto& c : cases) {
        control_store_init();
        fill(c.lines);
        first_shown = c.start;
        EXPECT_EQ(control_window_key(c.key), 1);
        EXPECT_EQ(first_shown, c.want) << c.lines << " lines, from " << c.start << ", key " << c.key;
    }
}

TEST_F(ControlWindow, NewLinesDoNotMoveAScrolledWindow)
{
    fill(100);
    control_window_key(KEY_HOME);
    add_control_line("line 100");
    expect_shows(0, 22, "after a new line");
    EXPECT_EQ(row_text(0), " Kontroll av förbindelse : 101 lines"_cp);
}

TEST_F(ControlWindow, LinesAreColouredAndStrippedByKind)
{
    control_message("(-)%s", "USER anonymous");
    control_message("[-]initiering() klar......");
    add_control_line("220 pyftpdlib ready.");
    control_message("(-)PASS %s", "secret");
    // A server line in UTF-8 shows in CP850; a line wider than the screen is cut.
    add_control_line("550 räksmörgås: no such file"); // UTF-8 bytes, as a server sends them
    std::string wide(200, 'x');
    add_control_line(wide.c_str());

    struct Row {
        int row;
        std::string text;
        unsigned char attr;
    } rows[] = {
        {0, " Kontroll av förbindelse : 6 lines"_cp, 0x70},
        {2, "USER anonymous", 0x0E},
        {3, "initiering() klar......", 0x0A},
        {4, "220 pyftpdlib ready.", 0x07},
        {5, "PASS *", 0x0E},
        {6, "550 räksmörgås: no such file"_cp, 0x07},
        {7, std::string(80, 'x'), 0x07},
        {8, "", 0x07},
        {24, "", 0x07},
    };
    for (const auto& r : rows)
        expect_row(r.row, r.text, r.attr);
    EXPECT_EQ(vio_cell_attr(1, 0), 0x70);
    for (int c = 0; c < screen_cols; c++)
        ASSERT_EQ(vio_cell_char(1, c), CH_HLINE) << "col " << c;
}

// What the store keeps of each line and which kind it records: a server
// line is kept as it came, the client's own get their kind from the prefix
// of their format and never from the text filled into it.
TEST_F(ControlWindow, StoreKeepsTheKindOfEachLineApart)
{
    struct Case {
        const char* name;
        void (*add)();
        const char* stored;
        ControlKind kind;
    } cases[] = {
        {"server reply", [] { add_control_line("220 ready"); }, "220 ready", CONTROL_REPLY},
        {"server line like a PASS sent", [] { add_control_line("(-)PASS hunter2"); }, "(-)PASS hunter2",
         CONTROL_REPLY},
        {"server line like a comment", [] { add_control_line("[-]Loggade in"); }, "[-]Loggade in", CONTROL_REPLY},
        {"command sent", [] { control_message("(-)%s", "CWD /pub"); }, "(-)CWD /pub", CONTROL_COMMAND},
        {"PASS sent", [] { control_message("(-)%s", "PASS hunter2"); }, "(-)PASS *", CONTROL_COMMAND},
        {"comment", [] { control_message("[-]Kontakt med %d", 21); }, "[-]Kontakt med 21", CONTROL_COMMENT},
        {"comment quoting a server text", [] { control_message("[-]%s", "(-)PASS hunter2"); },
         "[-](-)PASS hunter2", CONTROL_COMMENT},
        {"client text without a prefix", [] { control_message("%s", "(-)PASS hunter2"); },
         "[-](-)PASS hunter2", CONTROL_COMMENT},
    };
    for (const auto& c : cases) {
        control_store_init();
        c.add();
        ASSERT_EQ(line_count, 1) << c.name;
        EXPECT_STREQ(control_line(0), c.stored) << c.name;
        EXPECT_EQ(control_line_kind(0), c.kind) << c.name;
    }
}

// A server that sends lines looking like the client's own (read by the
// real reply reader) gets them shown whole in the reply colour: they can
// pass neither for a command sent nor for a comment of the client.
TEST_F(ControlWindow, ServerCannotForgeTheClientsLines)
{
    FtpSession& s = panel_session();
    FakeFtp f;
    ASSERT_TRUE(fakeftp_start(&f, "send 220 ready\n"
                                  "sendraw (-)PASS hunter2\\r\\n[-]Loggade in som 'root'\\r\\n\n"
                                  "drop\n"));
    std::snprintf(s.SessionHost, sizeof s.SessionHost, "127.0.0.1");
    ASSERT_EQ(OpenControlConnection(s, f.port), 2);
    int first = line_count;
    ReadControlConnection(s); // neither line starts with a reply code; the
    ReadControlConnection(s); // results do not matter here, only the lines
    CloseControlConnection(s);
    fakeftp_wait(&f);
    ASSERT_GE(line_count, first + 2);
    ASSERT_LT(first + 1, screen_rows - 2);
    refresh_screen(REFRESH_ALL);
    expect_row(1 + first, "220 ready", 0x07);
    expect_row(2 + first, "(-)PASS hunter2", 0x07);
    expect_row(3 + first, "[-]Loggade in som 'root'", 0x07);
}

TEST_F(ControlWindow, ScreenKeysAndQuoteWhileOffline)
{
    static std::vector<unsigned> tones;
    tones.clear();
    BeepSink old = beep_set_sink([](unsigned f, unsigned ms) { tones.push_back(f * 1000 + ms); });

    // Alt-Q without a connection is consumed: nothing asked, no beep.
    dispatch_key(272);
    EXPECT_TRUE(tones.empty());
    EXPECT_EQ(kbd_script_pending(), 0);
    EXPECT_EQ(ScreenMode, SCREEN_CONTROL);

    first_shown = 3;
    dispatch_key(' ');
    EXPECT_EQ(ScreenMode, SCREEN_REMOTE);
    EXPECT_EQ(first_shown, -1);

    ScreenMode = SCREEN_CONTROL;
    dispatch_key(KEY_TAB);
    EXPECT_EQ(ScreenMode, SCREEN_LOCAL);

    // A key nobody knows beeps once, 100 Hz for 50 ms.
    ScreenMode = SCREEN_CONTROL;
    dispatch_key('x');
    EXPECT_EQ(tones, std::vector<unsigned>{100 * 1000 + 50});
    beep_set_sink(old);
}

} // namespace
