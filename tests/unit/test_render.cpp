// The terminal renderer, checked by replaying what it writes into a terminal
// emulator (pyte) and comparing with the cell screen; its byte economy; and
// the external viewer's handling of the file name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/unit/support/file_util.h"
#include "client/ui/ui.h"
#include "platform/cp850.h"
#include "platform/render.h"
#include "platform/vio.h"
#include "settings/settings.h"

static std::string captured;

static bool capture(const char* buf, unsigned long len)
{
    captured.append(buf, len);
    return true;
}



// Replays a byte stream into a pyte screen and prints, per row, each cell as
// "codepoint:fg:bg", then the cursor as "cursor row col hidden".  pyte reads
// "ESC [ r" as a top margin of 0 and keeps the old bottom margin; terminals
// reset the scroll region to the whole screen (and home the cursor), so the
// script makes pyte do that too.
static const char* replay_py = R"(
import sys, pyte
set_margins = pyte.Screen.set_margins
def whole_screen_by_default(self, top=None, bottom=None, *rest, **kw):
    if not top and not bottom:
        self.margins = None
        self.cursor_position()
    else:
        set_margins(self, top, bottom)
pyte.Screen.set_margins = whole_screen_by_default
rows, cols = int(sys.argv[2]), int(sys.argv[3])
screen = pyte.Screen(cols, rows)
pyte.ByteStream(screen).feed(open(sys.argv[1], 'rb').read())
for r in range(rows):
    line = screen.buffer[r]
    print(' '.join('%x:%s:%s' % (ord(line[c].data), line[c].fg, line[c].bg) for c in range(cols)))
print('cursor %d %d %d' % (screen.cursor.y, screen.cursor.x, 1 if screen.cursor.hidden else 0))
)";

class RenderTest : public ::testing::Test {
protected:
    char dir[64] = "/tmp/qarv-render-XXXXXX";
    RenderSink old_sink = nullptr;

    void SetUp() override
    {
        ASSERT_NE(mkdtemp(dir), nullptr);
        captured.clear();
        old_sink = render_set_sink(capture);
    }
    void TearDown() override
    {
        render_set_sink(old_sink);
        vio_init(25, 80, false);
        std::string cmd = std::string("rm -rf '") + dir + "'";
        (void)std::system(cmd.c_str());
    }

    // What the emulator should show for the cell screen, in the script's format.
    static std::string expected_row(int row)
    {
        static const char* names[8] = {"black", "blue", "green", "cyan", "red", "magenta", "brown", "white"};
        std::string out;
        for (int c = 0; c < screen_cols; c++) {
            unsigned char ch = vio_cell_char(row, c), attr = vio_cell_attr(row, c);
            char32_t u = ch == 0 ? U' ' : cp850::glyph[ch];
            char buf[64];
            std::snprintf(buf, sizeof buf, "%s%x:%s:%s", c ? " " : "", (unsigned)u, names[attr & 7],
                          names[(attr >> 4) & 7]);
            out += buf;
        }
        return out;
    }

    // Replays everything captured so far and compares every row and the cursor.
    void check_replay(const char* when)
    {
        std::string stream = std::string(dir) + "/stream", script = std::string(dir) + "/replay.py",
                    result = std::string(dir) + "/result";
        write_file(stream, captured);
        write_file(script, replay_py);
        char cmd[512];
        std::snprintf(cmd, sizeof cmd, "/usr/bin/python3 %s %s %d %d > %s", script.c_str(), stream.c_str(),
                      screen_rows, screen_cols, result.c_str());
        ASSERT_EQ(std::system(cmd), 0) << when;
        std::string text = read_file(result);
        std::size_t pos = 0;
        for (int r = 0; r < screen_rows; r++) {
            std::size_t nl = text.find('\n', pos);
            ASSERT_NE(nl, std::string::npos) << when;
            std::string got = text.substr(pos, nl - pos);
            EXPECT_EQ(got, expected_row(r)) << when << ": row " << r;
            pos = nl + 1;
        }
        VIOCURSORINFO info;
        VioGetCurType(&info);
        int row, col;
        VioGetCurPos(&row, &col);
        bool hidden = info.attr == -1;
        std::string cursor = text.substr(pos);
        if (hidden) {
            EXPECT_EQ(cursor.substr(cursor.size() - 2), "1\n") << when << ": cursor must be hidden";
        } else {
            char want[64];
            std::snprintf(want, sizeof want, "cursor %d %d 0\n", row, col);
            EXPECT_EQ(cursor, want) << when;
        }
    }
};

TEST_F(RenderTest, ReplayedOutputMatchesTheCellScreen)
{
    vio_init(25, 80, true);
    vio_flush();
    check_replay("first frame");

    std::mt19937 rng(12345);
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    for (int round = 1; round <= 12; round++) {
        int changes = 1 + pick(20);
        for (int k = 0; k < changes; k++) {
            char text[120];
            int len = 1 + pick(100);
            for (int i = 0; i < len; i++)
                text[i] = (char)pick(256); // every byte, control bytes and NUL included
            switch (pick(5)) {
            case 0: VioWrtCharStrAtt(text, len, pick(25), pick(80), (unsigned char)pick(256)); break;
            case 1: VioWrtCharStr(text, 1, pick(25), pick(80)); break;
            case 2: VioWrtNAttr((unsigned char)pick(256), pick(30), pick(25), pick(80)); break;
            case 3: FillBox(pick(5), pick(10), 5 + pick(20), 10 + pick(70), (unsigned char)pick(256)); break;
            default: VioWrtNCell(VioCell{(unsigned char)pick(256), 0x07}, pick(200), pick(25), pick(80)); break;
            }
        }
        if (pick(2))
            SetCursorVisible(1);
        else
            SetCursorVisible(0);
        VioSetCurPos(pick(25), pick(80));
        vio_flush();
        if (round % 4 == 0) {
            char when[32];
            std::snprintf(when, sizeof when, "round %d", round);
            check_replay(when);
        }
    }
    // After the terminal was used by someone else, a repaint restores it all.
    captured += "\x1b[0m\x1b[2J\x1b[H garbage";
    vio_invalidate();
    vio_flush();
    check_replay("after invalidate");
}

// Moves the cells of rows top..bottom, columns left..right, by shift rows
// (positive: up) as a scrolling list would; the rows left behind get new
// text from fill(row).
template <class Fill> static void shift_band(int top, int bottom, int left, int right, int shift, Fill fill)
{
    int width = (right - left + 1) * 2;
    unsigned char row[512];
    if (shift > 0) {
        for (int r = top; r + shift <= bottom; r++) {
            int len = width;
            VioReadCellStr(row, &len, r + shift, left);
            VioWrtCellStr(row, len, r, left);
        }
        for (int r = bottom - shift + 1 < top ? top : bottom - shift + 1; r <= bottom; r++)
            fill(r);
    } else {
        for (int r = bottom; r + shift >= top; r--) {
            int len = width;
            VioReadCellStr(row, &len, r + shift, left);
            VioWrtCellStr(row, len, r, left);
        }
        for (int r = top; r <= bottom && r < top - shift; r++)
            fill(r);
    }
}

TEST_F(RenderTest, ScrolledFramesReplayCorrectly)
{
    vio_init(25, 80, true);
    std::mt19937 rng(777);
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    // A row of new text (every byte value, runs of colours) or, now and
    // then, a blank row as the end of a list shows.
    auto fill = [&](int r) {
        if (pick(4) == 0) {
            VioWrtNCell(VioCell{' ', 0x07}, 80, r, 0);
            return;
        }
        for (int c = 0; c < 80;) {
            char text[80];
            int len = 1 + pick(30);
            if (len > 80 - c)
                len = 80 - c;
            for (int i = 0; i < len; i++)
                text[i] = (char)pick(256);
            VioWrtCharStrAtt(text, len, r, c, (unsigned char)pick(256));
            c += len;
        }
    };
    for (int r = 0; r < 25; r++)
        fill(r);
    vio_flush();
    check_replay("first frame");

    for (int round = 1; round <= 40; round++) {
        int moves = 1 + pick(3);
        for (int m = 0; m < moves; m++) {
            int top = pick(22), bottom = top + 2 + pick(25 - top - 2);
            int height = bottom - top + 1;
            int shift = 1 + (pick(3) ? 0 : pick(height));
            if (pick(2))
                shift = -shift;
            // Mostly whole rows; now and then only a part of them (a window).
            int left = 0, right = 79;
            if (pick(5) == 0) {
                left = pick(40);
                right = left + 10 + pick(30);
            }
            shift_band(top, bottom, left, right, shift, fill);
        }
        // Some rows in and around the bands change text or colour.
        for (int k = pick(4); k > 0; k--) {
            if (pick(2))
                VioWrtNAttr((unsigned char)pick(256), 1 + pick(80), pick(25), pick(80));
            else
                VioWrtCharStr("changed", 7, pick(25), pick(73));
        }
        SetCursorVisible(pick(2));
        VioSetCurPos(pick(25), pick(80));
        vio_flush();
        char when[32];
        std::snprintf(when, sizeof when, "round %d", round);
        check_replay(when);
        if (HasFailure())
            break;
    }
}

TEST_F(RenderTest, ScrollingAListCostsLittle)
{
    // A list of 21 rows (2..22) between fixed lines, every row different text
    // at full width in one of two colours; the list moves as a panel does
    // when its cursor passes the edge.  Rewriting the rows would take more
    // than 1,500 bytes.
    struct Case {
        int shift;
        unsigned long most;
    } cases[] = {{1, 200}, {-1, 200}, {3, 400}, {-3, 400}, {10, 1100}, {-10, 1100}};
    int next = 0;
    auto fill = [&](int r) {
        char text[81];
        std::snprintf(text, sizeof text, "%04d", next);
        for (int i = 4; i < 80; i++)
            text[i] = (char)('a' + (next * 7 + i * 13) % 26);
        VioWrtCharStrAtt(text, 80, r, 0, (unsigned char)(next % 3 ? 0x17 : 0x1E));
        next++;
    };
    vio_init(25, 80, true);
    SetCursorVisible(0);
    VioWrtCharStrAtt("header", 6, 0, 0, 0x70);
    VioWrtCharStrAtt("footer", 6, 24, 0, 0x70);
    for (int r = 2; r <= 22; r++)
        fill(r);
    vio_flush();
    for (const Case& c : cases) {
        shift_band(2, 22, 0, 79, c.shift, fill);
        std::size_t at = captured.size();
        vio_flush();
        EXPECT_LE(captured.size() - at, c.most) << "shift " << c.shift;
        char when[32];
        std::snprintf(when, sizeof when, "shift %d", c.shift);
        check_replay(when);
    }
}

TEST_F(RenderTest, OnlyChangesAreWritten)
{
    vio_init(25, 80, true);
    SetCursorVisible(0);
    vio_flush();
    EXPECT_GT(captured.size(), 2000u) << "the first frame paints every cell";

    captured.clear();
    vio_flush();
    EXPECT_EQ(captured, "") << "nothing changed";

    VioWrtCharStrAtt("x", 1, 12, 40, 0x1E);
    vio_flush();
    EXPECT_LT(captured.size(), 40u) << captured;
    EXPECT_NE(captured.find('x'), std::string::npos);

    captured.clear();
    VioWrtCharStrAtt("NEW TEXT ON A ROW", 17, 3, 10, 0x70);
    vio_flush();
    EXPECT_LT(captured.size(), 60u) << captured;

    captured.clear();
    vio_invalidate();
    vio_flush();
    EXPECT_GT(captured.size(), 2000u) << "invalidate forces a full repaint";

    // A frame the terminal did not take leaves its state unknown: repaint.
    render_set_sink([](const char*, unsigned long) { return false; });
    VioWrtCharStr("y", 1, 0, 0);
    vio_flush();
    render_set_sink(capture);
    captured.clear();
    vio_flush();
    EXPECT_GT(captured.size(), 2000u) << "after a failed write";
}

TEST_F(RenderTest, ColoursAndGlyphs)
{
    struct Case {
        unsigned char attr;
        unsigned char ch;
        const char* sgr;   // expected colour sequence after a reset
        const char* glyph; // expected UTF-8 glyph
    } cases[] = {
        {0x07, 'A', "\x1b[0;37;40m", "A"},
        {0x17, 0xC4, "\x1b[0;37;44m", "\xe2\x94\x80"},
        {0x4E, 0x86, "\x1b[0;93;41m", "\xc3\xa5"},
        {0x8F, 0x09, "\x1b[0;97;100m", "\xe2\x97\x8b"},
        {0x63, 0x1B, "\x1b[0;36;43m", "\xe2\x86\x90"},
        {0xF0, 0x00, "\x1b[0;30;107m", " "},
    };
    for (const Case& c : cases) {
        vio_init(1, 1, true);
        VioWrtNCell(VioCell{c.ch, c.attr}, 1, 0, 0);
        SetCursorVisible(0);
        captured.clear();
        vio_flush();
        std::string want = std::string("\x1b[H") + c.sgr + c.glyph + "\x1b[?25l";
        EXPECT_EQ(captured, want) << "attr " << std::hex << (int)c.attr << " char " << (int)c.ch;
    }
}

TEST_F(RenderTest, HeadlessWritesNothing)
{
    vio_init(25, 80, false);
    VioWrtCharStr("abc", 3, 0, 0);
    vio_flush();
    vio_invalidate();
    vio_flush();
    EXPECT_EQ(captured, "");
}

TEST_F(RenderTest, ExternalViewerGetsTheFileNameAsOneArgument)
{
    vio_init(25, 80, false);
    std::string d = dir;
    std::string args = d + "/args", script = d + "/viewer.sh";
    write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + args + "\"\n");
    chmod(script.c_str(), 0700);
    Settings saved = settings;

    const char* names[] = {
        "plain.txt",
        "two words; echo hacked > PWNED",
        "quote\"s and 'single' $(touch PWNED) `touch PWNED` $HOME",
        "-n",
        "+!touch PWNED",
    };
    char old_cwd[4096];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    for (const char* name : names) {
        std::remove(args.c_str());
        std::snprintf(settings.text_viewer, sizeof settings.text_viewer, "%s -x", script.c_str());
        VioWrtCharStr("dirty", 5, 3, 3);
        RunExternalViewer(name);
        std::string got = read_file(args);
        std::string want_name = name[0] == '-' || name[0] == '+' ? std::string("./") + name : name;
        EXPECT_EQ(got, "2\n-x\n" + want_name + "\n") << name;
        EXPECT_NE(access("PWNED", F_OK), 0) << "something was executed for " << name;
        EXPECT_EQ(vio_cell_char(3, 3), ' ') << "the screen is cleared";
        VIOCURSORINFO info;
        VioGetCurType(&info);
        EXPECT_EQ(info.attr, -1) << "the cursor is hidden afterwards";
    }
    // No viewer set: nothing runs (the shell would otherwise run the file name).
    settings.text_viewer[0] = 0;
    write_file(d + "/runme", "#!/bin/sh\ntouch PWNED\n");
    chmod((d + "/runme").c_str(), 0700);
    RunExternalViewer("./runme");
    EXPECT_NE(access("PWNED", F_OK), 0);
    ASSERT_EQ(chdir(old_cwd), 0);
    settings = saved;
}
