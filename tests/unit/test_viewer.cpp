// The internal viewer: how a text is cut into lines (CR LF, NUL bytes, UTF-8
// and other bytes, the 511-character cut), the keys and their limits on the
// screen sizes a terminal may have, what the renderer makes of hostile
// bytes, and the local file view with its question and its messages.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "client/fileops/view_memory.h"
#include "client/records/dirlist.h"
#include "client/screens/screens.h"
#include "client/screens/viewer.h"
#include "client/ui/ui.h"
#include "platform/cp850.h"
#include "platform/render.h"
#include "settings/keys.h"
#include "tests/unit/support/file_util.h"
#include "tests/unit/support/headless.h"
#include "tests/unit/support/modal_probe.h"

namespace {

// Codes for the two Ctrl+arrow keys, handed straight to viewer_key. The tests below pin both to
// the same step of more than one column: Ctrl+Right, Right, Right, Ctrl+Left ends at shift 2.
enum { CTRL_LEFT = 371, CTRL_RIGHT = 372 };

std::vector<std::string> split(const std::string& text)
{
    std::string bytes = text;  // a UTF-8 text becomes its display copies
    ViewText v;
    EXPECT_TRUE(index_view_text(bytes.data(), (int64_t)bytes.size(), &v));
    std::vector<std::string> out;
    for (int64_t i = 0; i < v.count; i++) {
        ViewLine line = view_text_line(&v, i);
        out.emplace_back(line.text, (size_t)line.len);
    }
    release_view_text(&v);
    return out;
}

// Takes the row cell by cell as raw CP850 bytes and always returns screen_cols characters, blanks
// included, so substr offsets in the tests are screen columns.
std::string row_text(int row)
{
    std::string s;
    for (int c = 0; c < screen_cols; c++)
        s += (char)vio_cell_char(row, c);
    return s;
}

// The row's text without the blanks at its end.
std::string row_trimmed(int row)
{
    std::string s = row_text(row);
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

// Looks at each row by itself, so a text that continues on the next row is not found. The text
// must be CP850, as the cells are.
bool screen_shows(const ScreenCopy& s, const std::string& text)
{
    for (int r = 0; r < s.rows; r++)
        if (s.text(r, 0, s.cols).find(text) != std::string::npos)
            return true;
    return false;
}

// A text of n lines "line 0" ... "line n-1".
std::string numbered(int n)
{
    std::string t;
    for (int i = 0; i < n; i++)
        t += "line " + std::to_string(i) + "\n";
    return t;
}

// The lines of a text held for a Viewer.
struct Held {
    ViewText v{};
    explicit Held(const std::string& text) : bytes(text) { index_view_text(bytes.data(), (int64_t)bytes.size(), &v); }
    ~Held() { release_view_text(&v); }
    Viewer viewer(const char* title = "t") const { return Viewer{nullptr, v.count, title, 0, 0, &v}; }
    std::string bytes;
};

// Sets up the headless screen before each test, so a size chosen with vio_init in one test does
// not have to be undone there.
class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override { headless_setup(); }
};

// Covers the line ends, the choice between UTF-8 and raw bytes, and the cut. The choice is made
// for the whole text: one bad byte in line two leaves a valid "å" in line one as its two bytes.
TEST_F(ViewerTest, TextIsCutIntoLines)
{
    const std::string x600(600, 'x');
    // 600 characters but 1200 bytes, because "å" takes two bytes in UTF-8. The cut must count
    // characters after the conversion: 511 bytes of \x86 are expected, not the 255 letters that
    // fit in 511 source bytes.
    const std::string a600 = [] {
        std::string s;
        for (int i = 0; i < 600; i++)
            s += "å";
        return s;
    }();
    // Texts holding a NUL are built with an explicit length, since the plain constructor would
    // stop at the NUL. Some literals are split in two, as in "\xc2\x9b" "b", because a hex escape
    // would otherwise take the following b as a further digit.
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"LF without a final one", "a\nb", {"a", "b"}},
        {"lone CR stays a byte", "a\rb\n", {"a\rb"}},
        {"CR at the very end", "a\r", {"a\r"}},
        {"CR CR LF keeps one CR", "a\r\r\n", {"a\r"}},
        {"empty text", "", {}},
        {"empty lines", "\r\n\n", {"", ""}},
        {"NUL in the middle", std::string("ab\0cd\nef", 8), {std::string("ab\0cd", 5), "ef"}},
        {"escape sequences kept as bytes", "\x1b[2J\x1b]0;t\x07\n", {"\x1b[2J\x1b]0;t\x07"}},
        {"UTF-8 text as CP850", "blåbär\r\nÖl\n", {"bl\x86" "b\x84r", "\x99l"}},
        {"UTF-8 beyond CP850 as ?", "€ 5\n", {"? 5"}},
        {"UTF-8 C1 control as ?", "a\xc2\x9b" "b\n", {"a?b"}},
        {"UTF-8 with a NUL", std::string("å\0b", 4), {std::string("\x86\0b", 3)}},
        {"invalid UTF-8 anywhere: all bytes as they are", "bl\xc3\xa5\nbl\xe5\n", {"bl\xc3\xa5", "bl\xe5"}},
        {"truncated UTF-8 at the end", "ok\n\xc3", {"ok", "\xc3"}},
        {"raw C1 byte is a CP850 letter", "\x9b\x85\n", {"\x9b\x85"}},
        {"long line cut at 511", x600 + "\nz", {std::string(511, 'x'), "z"}},
        {"long UTF-8 line cut at 511 characters", a600 + "\n", {std::string(511, '\x86')}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split(c.text), c.lines) << c.what;
}

// The header: title from column 0, position from column W - 50, both in the
// header colour; the text rows in the text colour.
TEST_F(ViewerTest, FirstScreenOf100Lines)
{
    Held h(numbered(100));
    Viewer v = h.viewer("notes.txt");
    viewer_draw(&v);
    EXPECT_EQ(row_text(0).substr(0, 9), "notes.txt");
    // The number is top plus a page of rows - 2 lines, here 0 + 23. Rows 1 to 24 show one line
    // more than that, so consecutive pages overlap by a line.
    std::string pos = " \xb3 23/100 +0 ";
    // From column 30 (80 - 50) the position field is padded with blanks to the right edge, which
    // wipes any part of the title beneath it.
    EXPECT_EQ(row_text(0).substr(30), pos + std::string(50 - pos.size(), ' '));
    for (int c = 0; c < 80; c++) {
        EXPECT_EQ(vio_cell_attr(0, c), settings.viewer_header) << c;
        EXPECT_EQ(vio_cell_attr(12, c), settings.viewer_text) << c;
    }
    for (int r = 1; r < 25; r++)
        EXPECT_EQ(row_trimmed(r), "line " + std::to_string(r - 1)) << r;
}

// Page keys move by 23 lines on 25 rows, and the largest top is 100 - 23 + 1 = 78. Page Up from
// there gives 55, 32, 9 and then 0 instead of -14; Page Down gives 23, 46, 69 and then 78 instead
// of 92. Home resets the shift, while End keeps it.
TEST_F(ViewerTest, KeysAndTheirLimits)
{
    struct Case {
        std::vector<int> keys;
        int64_t top;
        int shift;
    } cases[] = {
        {{}, 0, 0},
        {{KEY_END}, 78, 0},
        {{KEY_END, KEY_PGUP}, 55, 0},
        {{KEY_END, KEY_PGUP, KEY_PGUP, KEY_PGUP, KEY_PGUP}, 0, 0},
        {{KEY_PGDN, KEY_PGDN, KEY_PGDN}, 69, 0},
        {{KEY_PGDN, KEY_PGDN, KEY_PGDN, KEY_PGDN}, 78, 0},
        {{KEY_END, KEY_DOWN}, 78, 0},
        {{KEY_UP}, 0, 0},
        {{KEY_DOWN, KEY_DOWN, KEY_UP}, 1, 0},
        {{KEY_LEFT}, 0, 0},
        {{KEY_RIGHT, KEY_RIGHT, KEY_LEFT}, 0, 1},
        {{KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, CTRL_LEFT}, 0, 0},
        {{CTRL_RIGHT, KEY_RIGHT, KEY_RIGHT, CTRL_LEFT}, 0, 2},
        {{KEY_END, KEY_RIGHT, KEY_HOME}, 0, 0},
        {{KEY_RIGHT, KEY_RIGHT, KEY_END}, 78, 2},
        {{KEY_DOWN, 'x', KEY_ENTER, KEY_TAB, KEY_F10}, 1, 0},
    };
    Held h(numbered(100));
    // The lines are shared by all cases, but each case gets a fresh Viewer, so no top or shift
    // carries over.
    for (const Case& c : cases) {
        Viewer v = h.viewer();
        // True means that the viewer goes on. Keys without a meaning here, such as 'x' or F10,
        // also return true and change nothing.
        for (int k : c.keys)
            EXPECT_TRUE(viewer_key(&v, k));
        EXPECT_EQ(v.top, c.top) << testing::PrintToString(c.keys);
        EXPECT_EQ(v.shift, c.shift) << testing::PrintToString(c.keys);
    }
    // Esc is the key that ends the view, reported by the false result.
    Viewer v = h.viewer();
    EXPECT_FALSE(viewer_key(&v, KEY_ESC));
}

// q and Q leave the viewer as Esc does.  "/" asks for a text and moves the
// next line holding it, in any letter case (CP850 letters too), to the
// top; n goes on from the line found, also when End keeps that line below
// the top; a text that no later line holds leaves the view where it was,
// after a message that needs a key.
TEST_F(ViewerTest, QuitKeysAndSearch)
{
    for (int key : {(int)'q', (int)'Q', (int)KEY_ESC}) {
        Held h("a\n");
        Viewer v = h.viewer();
        EXPECT_FALSE(viewer_key(&v, key)) << key;
    }

    std::string text = numbered(100);
    auto put = [&](int line, const std::string& with) {
        std::string old = "line " + std::to_string(line) + "\n";
        text.replace(text.find(old), old.size(), "line " + std::to_string(line) + " " + with + "\n");
    };
    put(10, "Blåbär");        // UTF-8 text: shown (and searched) as CP850
    put(40, "a Target here");
    put(70, "TARGET again");
    put(95, "tarGET near the end");
    put(97, "target last");
    Held h(text);

    struct Step {
        std::vector<int> keys;  // after the key, the script answers the dialogs
        const char* typed;      // text typed into the question, nullptr: none asked
        bool message;           // the "not found" message is answered with Enter
        int64_t top;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"find, then again and again",
         {{{'/'}, "target", false, 40}, {{'n'}, nullptr, false, 70}, {{'N'}, nullptr, false, 78},
          {{'n'}, nullptr, false, 78}, {{'n'}, nullptr, true, 78}}},
        {"CP850 letters in any case", {{{'/'}, "BL\x8f" "B\x8eR", false, 10}}},
        {"n first asks for the text", {{{'n'}, "AGAIN", false, 70}}},
        {"from the first line shown", {{{KEY_PGDN, KEY_PGDN}, nullptr, false, 46}, {{'/'}, "target", false, 70}}},
        {"nowhere", {{{KEY_DOWN}, nullptr, false, 1}, {{'/'}, "no such text", true, 1}}},
        {"Esc at the question", {{{'/'}, nullptr, false, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Viewer v = h.viewer();
        for (const Step& s : c.steps) {
            for (std::size_t i = 0; i < s.keys.size(); i++) {
                bool asks = s.keys[i] == '/' || (s.keys[i] == 'n' && v.search[0] == 0);
                if (i + 1 == s.keys.size() && asks) {
                    if (s.typed) {
                        kbd_script_text(s.typed);
                        kbd_script_key(KEY_ENTER);
                    } else {
                        kbd_script_key(KEY_ESC);
                    }
                }
                if (i + 1 == s.keys.size() && s.message)
                    kbd_script_key(KEY_ENTER);
                EXPECT_TRUE(viewer_key(&v, s.keys[i]));
            }
            EXPECT_EQ(kbd_script_pending(), 0);
            EXPECT_EQ(v.top, s.top);
        }
    }

    // The message names the text, over the view.
    Viewer v = h.viewer();
    std::snprintf(v.search, sizeof v.search, "missing");
    ModalProbe probe([&] { viewer_key(&v, 'n'); });
    ScreenCopy shown;
    ASSERT_TRUE(probe.wait_still(&shown));
    EXPECT_TRUE(screen_shows(shown, "Texten 'missing' finns inte l\x84ngre fram i filen.")) << screen_text();
    probe.send("\r");
    EXPECT_TRUE(probe.finish());
    EXPECT_EQ(v.top, 0);
}

// The shift has its own fixed range and does not depend on the text: a line of one character can
// still be shifted by 256 columns.
TEST_F(ViewerTest, ShiftStopsAt0And256)
{
    Held h("a\n");
    Viewer v = h.viewer();
    // Right moves one column a press, so 300 presses pass the limit by 44 and must stop at 256.
    for (int i = 0; i < 300; i++)
        viewer_key(&v, KEY_RIGHT);
    EXPECT_EQ(v.shift, 256);
    viewer_draw(&v);
    // With a single line the position is held to the line count: 1/1, not 23/1.
    EXPECT_EQ(row_text(0).substr(30, 12), " \xb3 1/1 +256 ");
    for (int i = 0; i < 30; i++)
        viewer_key(&v, CTRL_RIGHT);
    EXPECT_EQ(v.shift, 256);
    for (int i = 0; i < 30; i++)
        viewer_key(&v, CTRL_LEFT);
    EXPECT_EQ(v.shift, 0);
    // A shift smaller than the Ctrl step must land on 0 and not go negative.
    v.shift = 5;
    viewer_key(&v, CTRL_LEFT);
    EXPECT_EQ(v.shift, 0);
}

TEST_F(ViewerTest, EndShowsTheLastLinesAndBlankRowsBelow)
{
    Held h(numbered(100));
    Viewer v = h.viewer();
    viewer_key(&v, KEY_END);
    viewer_draw(&v);
    for (int r = 1; r <= 22; r++)
        EXPECT_EQ(row_trimmed(r), "line " + std::to_string(77 + r)) << r;
    EXPECT_EQ(row_trimmed(23), "");
    EXPECT_EQ(row_trimmed(24), "");
    EXPECT_EQ(row_text(0).substr(30, 14), " \xb3 100/100 +0 ");
}

// A 600-character line: at most its characters 256 to 335 on 80 columns;
// on a wide screen the cut at 511 shows.
TEST_F(ViewerTest, LongLineShiftedToTheLimit)
{
    std::string line;
    // The pattern repeats only every 90 characters and holds no blank. A shift wrong by one column
    // therefore shows, and a blank on the screen can only mean the end of the line.
    for (int i = 0; i < 600; i++)
        line += (char)('!' + i % 90);
    Held h(line + "\n");
    // 80 columns are filled completely. On 300 columns the line ends early: 511 - 256 = 255
    // characters are left, followed by 45 blanks.
    for (int cols : {80, 300}) {
        // The new size must be set before the Viewer is used, as the keys and the drawing go by
        // the current screen size.
        vio_init(25, cols, false);
        Viewer v = h.viewer();
        for (int i = 0; i < 300; i++)
            viewer_key(&v, KEY_RIGHT);
        viewer_draw(&v);
        int shown = cols < 511 - 256 ? cols : 511 - 256;
        EXPECT_EQ(row_text(1).substr(0, (size_t)shown), line.substr(256, (size_t)shown)) << cols;
        EXPECT_EQ(row_text(1).substr((size_t)shown), std::string((size_t)(cols - shown), ' ')) << cols;
    }
}

// On 120 columns the position starts at column 70, so the cut title leaves columns 50 to 69 blank.
// On 80 columns it starts at column 30 and overwrites title characters 30 to 49.
TEST_F(ViewerTest, TitleCutAt50AndCoveredByThePosition)
{
    std::string title;
    for (int i = 0; i < 70; i++)
        title += (char)('A' + i % 26);
    Held h("x\n");
    vio_init(25, 120, false);
    Viewer v = h.viewer(title.c_str());
    viewer_draw(&v);
    EXPECT_EQ(row_text(0).substr(0, 70), title.substr(0, 50) + std::string(20, ' '));
    EXPECT_EQ(row_text(0).substr(70, 10), " \xb3 1/1 +0 ");

    // The same Viewer is drawn again after the size change, so the layout has to come from the
    // screen at each draw and not from the Viewer.
    vio_init(25, 80, false);
    viewer_draw(&v);
    EXPECT_EQ(row_text(0).substr(0, 40), title.substr(0, 30) + " \xb3 1/1 +0 ");
}

// The viewer works with the size the screen has, down to a single row.
TEST_F(ViewerTest, OtherScreenSizes)
{
    // For 30 rows the page is 28 and the last top 100 - 28 + 1 = 73. For 3 rows the page is 1,
    // which would give 100, past the last index, so it is held to 99. On 12 and 5 columns the
    // position starts at column 0 and is clipped at the right edge.
    struct Case {
        int rows, cols;
        int64_t last;     // 100 lines, page max(1, rows - 2), the last line kept
        const char* pos;  // position after End, from column max(0, cols - 50)
    } cases[] = {
        {30, 100, 73, " \xb3 100/100 +0 "},
        {50, 132, 53, " \xb3 100/100 +0 "},
        {10, 40, 93, " \xb3 100/100 +0 "},
        {3, 20, 99, " \xb3 100/100 +0 "},
        {2, 12, 99, " \xb3 100/100 "},
        {1, 5, 99, " \xb3 10"},
    };
    Held h(numbered(100));
    for (const Case& c : cases) {
        vio_init(c.rows, c.cols, false);
        Viewer v = h.viewer("a title longer than some screens are wide");
        viewer_draw(&v);
        for (int r = 1; r < c.rows; r++)
            EXPECT_EQ(row_trimmed(r), ("line " + std::to_string(r - 1)).substr(0, (size_t)c.cols)) << c.rows;
        viewer_key(&v, KEY_END);
        EXPECT_EQ(v.top, c.last) << c.rows << "x" << c.cols;
        viewer_draw(&v);
        // Same rule as the viewer's own: the position starts 50 columns from the right edge, or at
        // column 0 when the screen is no wider than that.
        int col = c.cols > 50 ? c.cols - 50 : 0;
        EXPECT_EQ(row_text(0).substr((size_t)col, strlen(c.pos)), c.pos) << c.rows << "x" << c.cols;
        // A single row has room for the header only, so there is no text row to check.
        if (c.rows > 1) {
            EXPECT_EQ(row_trimmed(1), ("line " + std::to_string(c.last)).substr(0, (size_t)c.cols));
        }
        viewer_key(&v, KEY_PGUP);
        // Page Up uses the same page as End, at least one line: 93 - 8 = 85 on 10 rows, and 99 - 1
        // = 98 on 3, 2 and 1 rows.
        EXPECT_EQ(v.top, c.last - (c.rows > 3 ? c.rows - 2 : 1)) << c.rows;
    }
}

// Polls (at most 5 s) until the screen passes the check.
bool wait_screen(const std::function<bool(const ScreenCopy&)>& ok, ScreenCopy* out)
{
    for (int i = 0; i < 250; i++) {
        *out = ScreenCopy::take();
        if (ok(*out))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST_F(ViewerTest, HelpReturnsToTheSamePosition)
{
    std::string text = numbered(100);
    // Queued before the viewer starts, so that it reads these keys first and the help is already
    // open at the first still screen.
    kbd_script_keys({KEY_DOWN, KEY_DOWN, KEY_RIGHT, KEY_F1});
    ModalProbe probe([&] { browse_buffer(text.data(), (int64_t)text.size(), "t"); });
    ScreenCopy help, back;
    ASSERT_TRUE(probe.wait_still(&help));
    EXPECT_TRUE(screen_shows(help, "Hjälp - Esc"_cp));
    // The first Esc closes only the help. The viewer must still be there to draw its screen again,
    // and the second Esc ends it.
    probe.send("\x1b");
    EXPECT_TRUE(wait_screen([](const ScreenCopy& s) { return !screen_shows(s, "Hjälp - Esc"_cp); }, &back));
    EXPECT_EQ(back.text(0, 30, 13), " \xb3 25/100 +1 ");
    EXPECT_EQ(back.text(1, 0, 7), "ine 2  ");
    probe.send("\x1b");
    EXPECT_TRUE(probe.finish());
}

// Walks the renderer's bytes for the viewer's screen: the only escape
// sequences are the renderer's own CSI sequences, and no byte of the text
// reaches the terminal as a control character.
TEST_F(ViewerTest, HostileBytesReachTheTerminalAsGlyphs)
{
    std::string text = "\x1b]0;owned\x07|\x1b" "c|\x1b[2J|\x9b" "31m|";
    // Added as a single char, because appending a literal would stop at its NUL.
    text += '\0';
    // \xc3\x28 is not valid UTF-8, so the whole text stays as raw bytes. This is what lets \x9b
    // and \xff reach the cells and be checked as glyphs below.
    text += "|\xc3\x28|\xff|\x08\r|\n";
    Held h(text);
    Viewer v = h.viewer("\x1b[31m");
    viewer_draw(&v);

    // Two bytes a cell, character and attribute, for the whole screen.
    std::vector<unsigned char> cells((size_t)(screen_rows * screen_cols * 2));
    int len = (int)cells.size();
    VioReadCellStr(cells.data(), &len, 0, 0);
    // Static, so that the sink can use it without a capture. It outlives the test, hence the clear
    // before each use.
    static std::string out;
    out.clear();
    RenderSink old = render_set_sink([](const char* b, unsigned long n) {
        out.append(b, n);
        return true;
    });
    render_reset(screen_rows, screen_cols);
    render_flush(cells.data(), screen_rows, screen_cols, 0, 0, false);
    // The old sink is put back before the first ASSERT, since a failing ASSERT leaves the function
    // at once and would otherwise leave this one installed.
    render_set_sink(old);

    std::u32string glyphs;
    const unsigned char* s = (const unsigned char*)out.data();
    // Each pass consumes one whole CSI sequence or one UTF-8 character, so i always stands at the
    // start of an item.
    for (size_t i = 0; i < out.size();) {
        if (s[i] == 0x1b) {
            ASSERT_LT(i + 1, out.size());
            // Catches the ESC ] and ESC c of the text, should they get through.
            ASSERT_EQ(s[i + 1], '[') << "escape at " << i;
            size_t j = i + 2;
            while (j < out.size() && (isdigit(s[j]) || s[j] == ';' || s[j] == '?'))
                j++;
            ASSERT_LT(j, out.size());
            // J is not among the accepted final letters, so the text's own ESC [2J would fail
            // here.
            ASSERT_NE(std::string("ABCDHLMhlmr").find((char)s[j]), std::string::npos) << "final " << s[j];
            i = j + 1;
            continue;
        }
        char32_t u;
        int n = cp850::utf8_decode(s + i, out.size() - i, &u);
        ASSERT_GT(n, 0) << "invalid UTF-8 at " << i;
        // Rejects C0, DEL and also the C1 range: U+009B is a one-character CSI for some terminals.
        ASSERT_TRUE(u >= 0x20 && !(u >= 0x7f && u <= 0x9f)) << "control character " << (unsigned)u;
        glyphs += u;
        i += (size_t)n;
    }
    // Each ESC of the text (three, and one in the title) as the arrow glyph,
    // the rest as the PC glyphs of their bytes.
    size_t arrows = 0;
    for (char32_t u : glyphs)
        arrows += u == 0x2190;
    // The title's ESC [31m would pass the walk above as a normal colour sequence. Only this count
    // would show it, with three arrows instead of four.
    EXPECT_EQ(arrows, 4u);
    for (char32_t u : {0x2022u /* BEL */, 0x25D8u /* BS */, 0x266Au /* CR */, 0x00F8u /* 0x9B */, 0x00A0u /* 0xFF */})
        EXPECT_NE(glyphs.find(u), std::u32string::npos) << std::hex << (unsigned)u;
}

TEST_F(ViewerTest, BrowseBufferShowsTheTextAndPutsTheScreenBack)
{
    // Runs with the cursor shown and hidden, because the viewer must put back the state it found
    // and not simply turn the cursor on.
    for (bool cursor_on : {true, false}) {
        paint_background();
        SetCursorVisible(cursor_on);
        ScreenCopy before = ScreenCopy::take();
        // The length of 14 counts the NUL and the CR LF; without it the text would end after
        // "one".
        std::string text("one\0two\r\nthree", 14);
        {
            // The title is given in UTF-8 and appears in CP850, so "å" takes one cell in the
            // header.
            ModalProbe probe([&] { browse_buffer(text.data(), (int64_t)text.size(), "bl\xc3\xa5.txt"); });
            ScreenCopy shown;
            ASSERT_TRUE(probe.wait_still(&shown));
            EXPECT_EQ(shown.text(0, 0, 7), "bl\x86.txt");
            EXPECT_EQ(shown.text(1, 0, 8), std::string("one\0two ", 8));
            EXPECT_EQ(shown.text(2, 0, 6), "three ");
            EXPECT_EQ(shown.text(0, 30, 11), " \xb3 2/2 +0  ");
            probe.send("\x1b");
            EXPECT_TRUE(probe.finish());
        }
        // An empty string means no difference. The probe's block has ended by now, so the viewer
        // no longer draws.
        EXPECT_EQ(ScreenCopy::take().first_difference(before), "");
        VIOCURSORINFO info;
        VioGetCurType(&info);
        // An attribute of -1 stands for a hidden cursor.
        EXPECT_EQ(info.attr != -1, cursor_on);
    }
}

// The local view in a folder of its own, the file under the cursor.
class LocalViewTest : public ViewerTest {
protected:
    // mkdtemp replaces the X's in place, so dir holds the real path only after SetUp.
    char dir[64] = "/tmp/qarv-viewer-XXXXXX";
    char oldcwd[4096] = "";
    void SetUp() override
    {
        ViewerTest::SetUp();
        ASSERT_NE(getcwd(oldcwd, sizeof oldcwd), nullptr);
        ASSERT_NE(mkdtemp(dir), nullptr);
        ASSERT_EQ(chdir(dir), 0);
    }
    void TearDown() override
    {
        // Leaves the folder before it is removed, so that later tests do not run in a deleted
        // working directory.
        ASSERT_EQ(chdir(oldcwd), 0);
        remove_tree(dir);
        dir_list_release(&local_list);
    }
    // Lists the current folder anew and puts the cursor on the named entry. The file must exist at
    // this moment; the last check fails if the name was not found.
    void cursor_on(const char* name)
    {
        build_local_filelist(nullptr);
        for (int32_t i = 0; i < local_list.count; i++)
            if (strcmp(local_list.entries[i].name, name) == 0)
                local_list.cursor = i;
        ASSERT_STREQ(cursor_entry(&local_list)->name, name);
    }
};

// What the user sees first, the answer, what follows, and the result.
TEST_F(LocalViewTest, QuestionsMessagesAndTheView)
{
    // Names are relative to the test's own folder, which SetUp made the current one. An empty
    // second text means that the answer itself ends the view, as Esc does for the small file and
    // "n" for the large one.
    struct Case {
        const char* what;
        std::string name;
        std::function<void(const std::string&)> make;
        std::string first;  // text on the first still screen (CP850)
        const char* answer;
        std::string second; // text after the answer ("": the view is over)
        int result;
    } cases[] = {
        {"small file", "notes.txt", [](const std::string& n) { write_file(n, "first\r\nsecond\r\n"); },
         "second", "\x1b", "", 0},
        {"large file, no", "big", [](const std::string& n) { write_file(n, std::string(600000, 'b')); },
         " Filen 'big' är stor -- 600000 bytes. "_cp, "n", "", -1},
        {"large file, yes", "big", [](const std::string& n) { write_file(n, std::string(600000, 'b')); },
         "Vill du fortfarande titta", "y", " \xb3 1/1 +0 ", 0},
        {"FIFO", "pipe", [](const std::string& n) { ASSERT_EQ(mkfifo(n.c_str(), 0600), 0); },
         " 'pipe' är ingen vanlig fil och kan inte visas. "_cp, "\r", "", -1},
        {"gone since the listing", "gone", [](const std::string& n) { write_file(n, "x"); },
         " Filen 'gone' kan inte läsas -- No such file or directory. "_cp, "\r", "", -1},
    };
    for (const Case& c : cases) {
        c.make(c.name);
        cursor_on(c.name.c_str());
        // Removed only after the listing, so the entry is still under the cursor while the file
        // can no longer be opened.
        if (c.name == "gone")
            unlink("gone");
        paint_background();
        ScreenCopy before = ScreenCopy::take();
        // 99 is neither of the expected results, so a view that never returned a value cannot
        // pass. It is declared outside the probe's block because it is read after the probe is
        // gone.
        int result = 99;
        {
            ModalProbe probe([&] { result = view_local_file(); });
            ScreenCopy s;
            if (!probe.wait_still(&s)) {
                // A view stuck opening the FIFO is let go by a writer.
                int w = open(c.name.c_str(), O_WRONLY | O_NONBLOCK);
                // Opening a FIFO for writing without blocking fails when nobody has it open for
                // reading, so there may be nothing to close.
                if (w >= 0)
                    close(w);
                FAIL() << c.what << ": nothing shown";
            }
            EXPECT_TRUE(screen_shows(s, c.first)) << c.what;
            probe.send(c.answer);
            // After "y" the viewer itself is open and needs an Esc of its own to return.
            if (!c.second.empty()) {
                ScreenCopy after;
                ASSERT_TRUE(probe.wait_still(&after)) << c.what;
                EXPECT_TRUE(screen_shows(after, c.second)) << c.what;
                probe.send("\x1b");
            }
            EXPECT_TRUE(probe.finish()) << c.what;
        }
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(ScreenCopy::take().first_difference(before), "") << c.what;
        // The next case starts in an empty folder, and "big" is created twice.
        unlink(c.name.c_str());
    }
}

} // namespace

// The index of a text of many short lines takes at most half as much again
// as the text (16 bytes a line took 8 times a text of 2-byte lines), and
// every line is still found where it is.
TEST_F(ViewerTest, IndexOfManyShortLinesStaysSmall)
{
    struct Case {
        const char* what;
        std::string line;  // repeated
        std::string shown; // each line as the viewer shows it
        int lines;
    } cases[] = {
        {"one letter a line", "x\n", "x", 1000000},
        {"empty lines", "\n", "", 1000000},
        {"CR LF lines", "ab\r\n", "ab", 500000},
        {"UTF-8 lines", "å\n", "\x86", 500000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        text.reserve(c.line.size() * (size_t)c.lines);
        for (int i = 0; i < c.lines; i++)
            text += c.line;
        std::size_t size = text.size();
        ViewText v;
        ASSERT_TRUE(index_view_text(text.data(), (int64_t)size, &v));
        EXPECT_EQ(v.count, c.lines);
        EXPECT_LE(view_text_memory(&v), size / 2);
        for (int64_t i : {(int64_t)0, (int64_t)15, (int64_t)16, (int64_t)17, (int64_t)c.lines - 1}) {
            ViewLine line = view_text_line(&v, i);
            EXPECT_EQ(std::string(line.text, (size_t)line.len), c.shown) << i;
        }
        // What the screen shows from a line in the middle of a mark's run.
        Viewer viewer{nullptr, v.count, "t", 12345, 0, &v};
        viewer_draw(&viewer);
        EXPECT_EQ(row_trimmed(1), c.shown);
        EXPECT_NE(row_text(0).find(" \xb3 12368/" + std::to_string(c.lines) + " +0 "), std::string::npos);
        release_view_text(&v);
    }
}

#ifndef __SANITIZE_ADDRESS__
// 64 MiB of short lines under an address-space limit of the process's size
// and 160 MB more (the sanitizer's shadow memory cannot live under one):
// the view opens and ends with Esc, where a line index of 16 bytes a line
// would need 350 MB and end the program.
TEST_F(ViewerTest, ManyShortLinesViewUnderAnAddressSpaceLimit)
{
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string text;
        text.reserve(64u << 20);
        while (text.size() + 3 <= (64u << 20))
            text += "ab\n";
        long pages = 0;
        FILE* f = fopen("/proc/self/statm", "r");
        if (!f || fscanf(f, "%ld", &pages) != 1)
            _exit(3);
        fclose(f);
        struct rlimit lim;
        lim.rlim_cur = lim.rlim_max = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + (160u << 20);
        if (setrlimit(RLIMIT_AS, &lim) != 0)
            _exit(4);
        kbd_script_key(27);
        browse_buffer(text.data(), (int64_t)text.size(), "stor.txt");
        _exit(kbd_script_pending() == 0 ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

// Memory that cannot be had for a view gives a message, and the client
// goes on: the line index of a text, and the text of a local file.
TEST_F(LocalViewTest, MemoryThatCannotBeHadGivesAMessage)
{
    std::string text;
    for (int i = 0; i < 100000; i++)
        text += "rad\n";
    write_file("lång.txt", text);
    cursor_on("lång.txt");
    struct Case {
        const char* what;
        std::size_t limit;
        std::function<void()> view;
        std::string message;
    } cases[] = {
        {"the index of a text", 1000, [&] { browse_buffer(text.data(), (int64_t)text.size(), "bl\xc3\xa5.txt"); },
         " Minnet räcker inte för att visa 'blå.txt'. "_cp},
        {"the text of a local file", 1000, [] { view_local_file(); },
         " Minnet räcker inte för att visa 'lång.txt'. "_cp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_view_memory_limit(c.limit);
        paint_background();
        ScreenCopy before = ScreenCopy::take();
        {
            ModalProbe probe(c.view);
            ScreenCopy s;
            ASSERT_TRUE(probe.wait_still(&s));
            EXPECT_TRUE(screen_shows(s, c.message));
            probe.send("\r");
            EXPECT_TRUE(probe.finish());
        }
        EXPECT_EQ(ScreenCopy::take().first_difference(before), "");
    }
    set_view_memory_limit(0);
}
