// The cell screen and the output routines built on it: runs that wrap and
// stop at the end of the screen, cell strings, scrolling, teletype output,
// cursor visibility, frames, whole-screen save/restore, the retrying open.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "client/ui/ui.h"
#include "platform/cp850.h"
#include "platform/vio.h"

// The buffer limits this to screens narrower than 256 columns; the tests here use at most 8.
static std::string row_text(int row)
{
    char buf[256];
    vio_row_text(row, buf, sizeof buf);
    return buf;
}

// One hex digit a cell: 0x1E gives "E". The background in the high nibble is dropped, so a wrong
// background does not show here.
static std::string attrs(int row)
{
    std::string out;
    for (int c = 0; c < screen_cols; c++) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%X", vio_cell_attr(row, c) & 15);
        out += buf;
    }
    return out;
}

// The screen has 3 rows of 8, 24 cells in all. Seven characters from (0, 3) put five on row 0 and
// two on row 1; ten from (2, 4) find room for four and the rest is dropped. A start at column 8 is
// refused, not carried over to the next row.
TEST(Vio, RunsWrapAndStopAtTheEndOfTheScreen)
{
    struct Case {
        const char* what;
        std::function<void()> op;
        const char* rows[3];
        const char* attr_rows[3]; // low nibble per cell; nullptr: not checked
    } cases[] = {
        {"char string wraps", [] { VioWrtCharStr("abcdefg", 7, 0, 3); }, {"...abcde", "fg......", "........"}, {"77777777", "77777777", "77777777"}},
        {"attr string stops at the end", [] { VioWrtCharStrAtt("ABCDEFGHIJ", 10, 2, 4, 0x1E); }, {"........", "........", "....ABCD"}, {"77777777", "77777777", "7777EEEE"}},
        {"n char over two rows", [] { VioWrtNChar('x', 10, 0, 7); }, {".......x", "xxxxxxxx", "x......."}, {nullptr, nullptr, nullptr}},
        {"n attr keeps characters", [] { VioWrtNAttr(0x0C, 9, 1, 4); }, {"........", "........", "........"}, {"77777777", "7777CCCC", "CCCCC777"}},
        {"n cell to the end of the screen", [] { VioWrtNCell(VioCell{'#', 0x02}, 1000, 2, 6); }, {"........", "........", "......##"}, {"77777777", "77777777", "77777722"}},
        {"start outside the screen", [] { VioWrtNChar('x', 5, 3, 0); VioWrtNChar('x', 5, 0, 8); VioWrtNChar('x', 5, -1, 0); }, {"........", "........", "........"}, {nullptr, nullptr, nullptr}},
        {"zero and negative counts", [] { VioWrtNChar('x', 0, 1, 1); VioWrtNCell(VioCell{'x', 1}, -3, 1, 1); VioWrtCharStr("x", 0, 1, 1); }, {"........", "........", "........"}, {"77777777", "77777777", "77777777"}},
    };
    for (const Case& c : cases) {
        vio_init(3, 8, false);
        // Fills all 24 cells with dots and leaves the attribute at 7, so both untouched characters
        // and untouched attributes can be recognised.
        VioWrtNChar('.', 24, 0, 0);
        c.op();
        for (int r = 0; r < 3; r++) {
            EXPECT_EQ(row_text(r), c.rows[r]) << c.what << ": row " << r;
            // The rows of single characters without attribute checks hold nullptr, which must not
            // reach the string comparison.
            if (c.attr_rows[r]) {
                EXPECT_EQ(attrs(r), c.attr_rows[r]) << c.what << ": attributes of row " << r;
            }
        }
    }
}

TEST(Vio, SizeDefaultsAndFreshScreen)
{
    // Zero for both sizes selects 25 by 80. The last cell is checked, which shows that the fresh
    // screen is blank up to its end.
    vio_init(0, 0, false);
    EXPECT_EQ(screen_rows, 25);
    EXPECT_EQ(screen_cols, 80);
    EXPECT_EQ(vio_cell_char(24, 79), ' ');
    EXPECT_EQ(vio_cell_attr(24, 79), 0x07);
    EXPECT_FALSE(vio_has_terminal());
}

TEST(Vio, CellStringsRoundTripAndClipAtTheEnd)
{
    vio_init(2, 4, false);
    // Pairs of character and attribute, so these 12 bytes are six cells, exactly what remains of
    // the eight after (0, 2).
    const unsigned char cells[] = {'a', 0x11, 'b', 0x22, 'c', 0x33, 'd', 0x44, 'e', 0x55, 'f', 0x66};
    VioWrtCellStr(cells, sizeof cells, 0, 2); // wraps: a b on row 0, c d e f on row 1
    EXPECT_EQ(row_text(0), "  ab");
    EXPECT_EQ(row_text(1), "cdef");
    EXPECT_EQ(vio_cell_attr(1, 3), 0x66);

    unsigned char buf[32];
    // The fill value shows any byte written past the 12 that are read.
    std::memset(buf, 0xEE, sizeof buf);
    int len = sizeof buf; // more than is left after (0, 2): six cells remain
    // The length goes in as the room in bytes and comes back as the bytes read: 32 in, 12 out.
    VioReadCellStr(buf, &len, 0, 2);
    ASSERT_EQ(len, 12);
    EXPECT_EQ(std::memcmp(buf, cells, 12), 0);
    EXPECT_EQ(buf[12], 0xEE) << "nothing written past what was read";
}

// The arguments are top, left, bottom, right, number of lines and fill cell. Each row starts
// filled with its own digit, so every cell tells which row it came from.
TEST(Vio, ScrollDown)
{
    vio_init(4, 6, false);
    for (int r = 0; r < 4; r++)
        VioWrtNChar((char)('0' + r), 6, r, 0);
    // A partial scroll moves the rectangle's rows down inside its columns.
    VioScrollDn(0, 1, 2, 3, 1, VioCell{'-', 0x30});
    // Columns 1 to 3 of row 0 take the fill cell, row 1 gets the old row 0 and row 2 the old row
    // 1. The rectangle's old row 2 is lost, while row 3 and the other columns keep their digits.
    EXPECT_EQ(row_text(0), "0---00");
    EXPECT_EQ(row_text(1), "100011");
    EXPECT_EQ(row_text(2), "211122");
    EXPECT_EQ(row_text(3), "333333");
    EXPECT_EQ(vio_cell_attr(0, 1), 0x30);
    // A moved cell brings its attribute along; only the freed row takes that of the fill cell.
    EXPECT_EQ(vio_cell_attr(1, 1), 0x07);
    // lines = height blanks the rectangle, as every caller uses it.
    VioScrollDn(1, 0, 3, 5, 3, VioCell{' ', 0x17});
    // Row 0 lies above the second rectangle and must still show the first scroll.
    EXPECT_EQ(row_text(0), "0---00");
    for (int r = 1; r < 4; r++) {
        EXPECT_EQ(row_text(r), "      ") << r;
        EXPECT_EQ(vio_cell_attr(r, 5), 0x17) << r;
    }
    // The whole screen through ClearScreen.
    unsigned char cell[2] = {'*', 0x4F};
    ClearScreen(cell);
    for (int r = 0; r < 4; r++)
        EXPECT_EQ(row_text(r), "******") << r;
    EXPECT_EQ(vio_cell_attr(0, 0), 0x4F);
}

TEST(Vio, TeletypeOnTheCellScreen)
{
    vio_init(3, 5, false);
    VioSetCurPos(0, 0);
    // After "X" the CR LF scrolls once, giving "cdefg", "X" and a blank row. The LF after "la"
    // scrolls again and stays in column 2, where "z" is written, so the cursor ends at (2, 3).
    const char text[] = "ab\r\ncdefgh\bX\r\nla\nz";
    VioWrtTTY(text, (int)std::strlen(text));
    // "cdefg" fills row 1 and "h" wraps to row 2, where BS lets "X" replace
    // it; the line feeds at the bottom scroll the screen up, LF alone keeps
    // the column.
    EXPECT_EQ(row_text(0), "X    ");
    EXPECT_EQ(row_text(1), "la   ");
    EXPECT_EQ(row_text(2), "  z  ");
    int row, col;
    VioGetCurPos(&row, &col);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(col, 3);
}

// The result is the state before the call, 1 for visible. Hiding saves the current attribute and
// showing puts it back, so the sequence depends on the order of its steps.
TEST(Output, SetCursorVisibleSequence)
{
    vio_init(25, 80, false);
    struct Step {
        int on;
        int returns;
        int attr_after;
        int row_after, col_after;
    } steps[] = {
        {1, 1, 0, 5, 7},   // visible already: nothing changes, no move
        {0, 1, -1, 0, 0},  // hide: moves to the top-left
        {0, 0, -1, 0, 0},  // hidden already
        {1, 0, 0, 0, 0},   // show: saved attribute back, no move
        {1, 1, 0, 0, 0},   // showing twice
    };
    VioSetCurPos(5, 7);
    int i = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(SetCursorVisible(s.on), s.returns) << "step " << i;
        VIOCURSORINFO info;
        VioGetCurType(&info);
        EXPECT_EQ(info.attr, s.attr_after) << "step " << i;
        int row, col;
        VioGetCurPos(&row, &col);
        EXPECT_EQ(row, s.row_after) << "step " << i;
        EXPECT_EQ(col, s.col_after) << "step " << i;
        // Puts the cursor where the step expects it, so that one wrong position does not make the
        // following steps fail too.
        if (s.on)
            VioSetCurPos(s.row_after, s.col_after);
        i++;
    }
    // A cursor already hidden at start, shown before it was ever hidden by
    // us, gets the saved attribute (0 at first, or the last one saved).
    VIOCURSORINFO info;
    VioGetCurType(&info);
    // Only the attribute is changed; the other fields keep what VioGetCurType read.
    info.attr = 3;
    VioSetCurType(&info);
    // This call saves 3. The cursor is then hidden directly through VioSetCurType, which
    // SetCursorVisible does not see, and the show that follows must still bring back the saved 3.
    SetCursorVisible(0);
    info.attr = -1;
    VioSetCurType(&info);
    EXPECT_EQ(SetCursorVisible(1), 0);
    VioGetCurType(&info);
    EXPECT_EQ(info.attr, 3);
    SetCursorVisible(0);
}

// The smallest frames consist of corners alone: 2 by 2 has no edges to draw, and a frame two
// columns wide has no horizontal line between its corners.
TEST(Output, DrawFrameSizes)
{
    struct Case {
        int top, left, bottom, right;
        std::vector<std::string> rows; // rows 0..3, columns 0..5, as drawn over '.'
    } cases[] = {
        {0, 0, 3, 5, {"┌────┐"_cp, "│....│"_cp, "│....│"_cp, "└────┘"_cp}},
        {0, 1, 3, 2, {".┌┐..."_cp, ".││..."_cp, ".││..."_cp, ".└┘..."_cp}},
        {1, 0, 2, 3, {"......", "┌──┐.."_cp, "└──┘.."_cp, "......"}},
        {1, 1, 2, 2, {"......", ".┌┐..."_cp, ".└┘..."_cp, "......"}},
    };
    for (const Case& c : cases) {
        vio_init(4, 6, false);
        VioWrtNChar('.', 24, 0, 0);
        // DrawFrame writes characters only, so the box gets its attribute first and must still
        // have it afterwards.
        for (int r = c.top; r <= c.bottom; r++)
            VioWrtNAttr(0x1F, c.right - c.left + 1, r, c.left);
        DrawFrame(c.top, c.left, c.bottom, c.right);
        for (int r = 0; r < 4; r++)
            EXPECT_EQ(row_text(r), c.rows[r]) << "frame " << c.top << "," << c.left << "," << c.bottom << "," << c.right
                                              << " row " << r;
        EXPECT_EQ(vio_cell_attr(c.top, c.left), 0x1F) << "the frame keeps the box's attribute";
        // The bottom right cell of the screen has the box's attribute exactly when the box reaches
        // it, which is so in the first case only.
        EXPECT_EQ(vio_cell_attr(3, 5) == 0x1F, c.bottom == 3 && c.right == 5);
    }
    vio_init(3, 6, false);
    // Row 1 from column 0 to 5. Its ends are the pieces that join a frame's sides, not plain line
    // characters.
    DrawSeparator(1, 0, 5);
    EXPECT_EQ(row_text(1), "├────┤"_cp);
}

TEST(Output, PutStringAndFillBox)
{
    vio_init(3, 8, false);
    // Both corners are included: rows 0 to 1 and columns 2 to 4. Only attributes change, as the
    // blank row text below confirms.
    FillBox(0, 2, 1, 4, 0x5A);
    EXPECT_EQ(attrs(0), "77AAA777");
    EXPECT_EQ(attrs(1), "77AAA777");
    EXPECT_EQ(attrs(2), "77777777");
    // An empty string and a null pointer both draw nothing.
    PutString("", 0, 0);
    PutString(nullptr, 0, 0);
    EXPECT_EQ(row_text(0), "        ");
    // Columns 1 to 5 run across the edges of the filled box, so the text covers cells of both
    // attributes.
    PutString("hello", 0, 1);
    EXPECT_EQ(row_text(0), " hello  ");
    EXPECT_EQ(attrs(0), "77AAA777") << "attributes stay";
}

TEST(Output, SaveAndRestoreScreenRoundTrip)
{
    vio_init(5, 7, false);
    // The characters 0, 7, 14 up to 238 are all different, so a cell restored to the wrong place
    // is noticed. Attributes above 255 wrap in the cast.
    for (int i = 0; i < 35; i++)
        VioWrtNCell(VioCell{(unsigned char)(i * 7), (unsigned char)(i * 13)}, 1, i / 7, i % 7);
    // 35 cells of two bytes each.
    std::vector<unsigned char> before(70);
    int len = 70;
    VioReadCellStr(before.data(), &len, 0, 0);
    ASSERT_EQ(len, 70);

    unsigned char* saved = SaveScreen();
    ASSERT_NE(saved, nullptr);
    // Changes attributes, frame characters and text inside the box, so the restore has both halves
    // of a cell to put back.
    FillBox(1, 1, 3, 5, 0x70);
    DrawFrame(1, 1, 3, 5);
    PutString("box", 2, 2);
    RestoreScreen(saved);

    std::vector<unsigned char> after(70);
    // Set again because VioReadCellStr writes the number of bytes read into it.
    len = 70;
    VioReadCellStr(after.data(), &len, 0, 0);
    EXPECT_EQ(before, after);
}

TEST(Output, OpenWithRetry)
{
    char path[] = "/tmp/qarv-open-XXXXXX";
    // mkstemp creates the file, so the first open finds it at once; the descriptor itself is not
    // needed.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    auto t0 = std::chrono::steady_clock::now();
    FILE* f = OpenWithRetry(path, "r");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50)) << "no wait on success";
    // From here on the path does not exist, so each further try fails.
    std::remove(path);

    t0 = std::chrono::steady_clock::now();
    // The null result comes only after the last try. The caller is blocked for the whole time,
    // about half a second.
    EXPECT_EQ(OpenWithRetry(path, "r"), nullptr);
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(500)) << "five waits of 100 ms";
    // The upper bound is wide so that a busy machine does not fail the test.
    EXPECT_LT(waited, std::chrono::milliseconds(2000));
}
