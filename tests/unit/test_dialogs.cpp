// Dialogs, status box, bells and the fatal-error exit on the headless cell
// screen: box geometry, the key tables, the screen put back after every
// dialog, and the literal "%" of a fatal error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/support/headless.h"
#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/app/startup.h"
#include "client/ui/dialogs.h"
#include "client/ui/editfield.h"
#include "client/ui/ui.h"
#include "tests/unit/support/modal_probe.h"
#include "platform/beep.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/vio.h"
#include "settings/keys.h"
#include "settings/settings.h"

namespace {

// Gives a test a painted screen of a chosen size with known colours. Tests that walk a table of
// sizes call it again for each case, so a background copy must be taken after this call, never
// carried over from the previous case.
void setup_screen(int rows, int cols)
{
    headless_setup(rows, cols);
    // Distinct dialog colours so that each cell's colour says who painted it.
    settings.dialog_box_text = 0x70;
    // The tests compare against these colour values as literals (0x4F for a warning box, 0x1E for
    // the selected button, 0x3F for an entry field), so a change here needs the same change in the
    // expectations.
    settings.dialog_box_text_warn = 0x4F;
    settings.dialog_box_selected = 0x1E;
    settings.dialog_box_entryfield = 0x3F;
    // The cursor starts hidden, which lets AskStringDrawsFieldAndKeepsText tell that the field
    // shows it while editing and hides it again afterwards.
    SetCursorVisible(0);
    paint_background();
}

// Every test in this fixture starts on a 25 by 80 screen and ends with an empty key queue, so keys
// left by a failed row cannot answer the dialog of the next test.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override { setup_screen(25, 80); }
    void TearDown() override
    {
        // A row that closed its dialog too early leaves keys behind.
        while (kbd_script_pending())
            GetKey();
        // Returns the keyboard to scripted input whatever mode the test ended in, since the next
        // test may queue keys before its first dialog.
        kbd_script_mode(true);
    }
};

// Checks a framed box drawn in colour: corners, edges, the separator rows,
// the colour inside, and the cells just outside untouched.
// Returns a description of every mismatch.
std::string check_box(const ScreenCopy& s, const ScreenCopy& bg, int top, int left, int bottom, int right,
                      const std::vector<int>& separators, unsigned char colour)
{
    // Mismatches are gathered in one string instead of being asserted one by one: the caller
    // compares it with "" and a single failure lists each wrong cell with its position.
    std::string bad;
    auto expect = [&](int r, int c, unsigned char ch, const char* what) {
        if (s.at(r, c) != ch)
            bad += std::string(what) + " at (" + std::to_string(r) + "," + std::to_string(c) + ") ";
    };
    expect(top, left, CH_TOPLEFT, "top-left");
    expect(top, right, CH_TOPRIGHT, "top-right");
    expect(bottom, left, CH_BOTLEFT, "bottom-left");
    expect(bottom, right, CH_BOTRIGHT, "bottom-right");
    // Only the cell next to a corner is sampled on the top and bottom lines, because a title or
    // footer may cover the rest. AskString's box starts at column 4 and its title at column 6, so
    // column 5 is still line.
    expect(top, left + 1, CH_HLINE, "top line");
    expect(bottom, right - 1, CH_HLINE, "bottom line");
    for (int r = top + 1; r < bottom; r++) {
        // The separators are absolute screen rows, not offsets from the top. A message box with
        // its bottom at 14 passes 12, and on that row both edges must be tees joined by a line
        // instead of plain verticals.
        if (std::find(separators.begin(), separators.end(), r) != separators.end()) {
            expect(r, left, CH_TEE_LEFT, "left tee");
            expect(r, right, CH_TEE_RIGHT, "right tee");
            expect(r, left + 1, CH_HLINE, "separator");
            expect(r, right - 1, CH_HLINE, "separator");
        } else {
            expect(r, left, CH_VLINE, "left edge");
            expect(r, right, CH_VLINE, "right edge");
        }
    }
    // Two opposite corners and one inner cell stand for the whole box. The inner cell is in the
    // last column before the right edge, which entry fields do not reach: with the edge at 76 the
    // field ends at 74 and column 75 keeps the box colour.
    if (s.at_attr(top, left) != colour || s.at_attr(bottom, right) != colour ||
        s.at_attr(top + 1, right - 1) != colour)
        bad += "box colour ";
    auto same = [&](int r, int c) {
        // A box that touches the screen's edge has no neighbour there. The widest box spans
        // columns 0 to 79, so its left and right neighbours are skipped rather than read outside
        // the copy.
        if (r < 0 || c < 0 || r >= s.rows || c >= s.cols)
            return;
        if (s.at(r, c) != bg.at(r, c) || s.at_attr(r, c) != bg.at_attr(r, c))
            bad += "outside cell (" + std::to_string(r) + "," + std::to_string(c) + ") changed ";
    };
    same(top - 1, left);
    same(bottom + 1, right);
    same(top, left - 1);
    same(bottom, right + 1);
    return bad;
}

// Expected places of one message box, as absolute and inclusive cells. With one text line the rows
// are border, text, separator, buttons and border, so top 10 gives bottom 14.
struct MessageGeometry {
    int rows, cols, options;
    const char* text;
    int top, bottom, left, right;
    int yes_col; // -1 without Yes/No
    int ok_col;  // -1 without OK
};

// The dialog does not return until it is answered, so the probe runs it while the test examines
// the screen. Each case checks the open box, answers it with Enter and then compares the whole
// screen with the copy taken before.
TEST_F(Dialogs, MessageBoxGeometry)
{
    const std::string wide(100, 'x');
    // "abc" gets the smallest width: 50 - 29 - 1 = 20 inner columns. A trailing newline counts as
    // one more line and moves the top from 10 to 9. The 100 characters of the wide text are cut to
    // 78, the inner width between columns 0 and 79.
    const MessageGeometry cases[] = {
        {25, 80, MB_YESNO, "abc", 10, 14, 29, 50, 32, -1},
        {25, 80, MB_WARN | MB_OK, "abc", 10, 14, 29, 50, -1, 36},
        {25, 80, MB_OK, "abc\n", 9, 14, 29, 50, -1, 36},
        {30, 100, MB_YESNO, "Första raden\nandra"_cp, 12, 17, 39, 60, 42, -1},
        {25, 80, MB_OK, wide.c_str(), 10, 14, 0, 79, -1, 36},
    };
    for (const MessageGeometry& g : cases) {
        SCOPED_TRACE(std::to_string(g.rows) + "x" + std::to_string(g.cols) + " " + std::string(g.text).substr(0, 20));
        setup_screen(g.rows, g.cols);
        ScreenCopy bg = ScreenCopy::take();
        // No dialog answer is -1, so a result that was never stored cannot pass for a button.
        int result = -1;
        ModalProbe probe([&] { result = MessageBox(g.options, "%s", g.text); });
        ScreenCopy s;
        ASSERT_TRUE(probe.wait_still(&s));
        unsigned char colour = (g.options & MB_WARN) ? 0x4F : 0x70;
        EXPECT_EQ(check_box(s, bg, g.top, g.left, g.bottom, g.right, {g.bottom - 2}, colour), "");
        // The first line, cut at the box's inner width.
        std::string first_line = std::string(g.text).substr(0, std::string(g.text).find('\n'));
        // The expected row is the first line cut or padded with blanks to the inner width, so the
        // check also proves that the rest of the row was cleared: "abc" must be followed by 17
        // blanks.
        int inner = g.right - g.left - 1;
        std::string want = first_line.substr(0, (size_t)inner);
        want.resize((size_t)inner, ' ');
        EXPECT_EQ(s.text(g.top + 1, g.left + 1, inner), want);
        int row = g.bottom - 1;
        // Each button is seven columns wide with two columns between them: Yes at 32 to 38 puts No
        // at 41. The first and last cells of Yes are checked so that the highlight covers the
        // whole button and does not reach No.
        if (g.yes_col >= 0) {
            EXPECT_EQ(s.text(row, g.yes_col, 7), "  Yes  ");
            EXPECT_EQ(s.text(row, g.yes_col + 9, 7), "  No   ");
            EXPECT_EQ(s.at_attr(row, g.yes_col), 0x1E); // Yes is selected at first
            EXPECT_EQ(s.at_attr(row, g.yes_col + 6), 0x1E);
            EXPECT_EQ(s.at_attr(row, g.yes_col + 9), colour);
        }
        if (g.ok_col >= 0) {
            EXPECT_EQ(s.text(row, g.ok_col, 8), "   OK   ");
            EXPECT_EQ(s.at_attr(row, g.ok_col), 0x1E);
            EXPECT_EQ(s.at_attr(row, g.ok_col + 7), 0x1E);
        }
        probe.send("\r");
        ASSERT_TRUE(probe.finish());
        EXPECT_EQ(result, 1);
        EXPECT_EQ(ScreenCopy::take().first_difference(bg), "");
    }
}

// Looks at the highlight itself, which the key table cannot see. The box is the 25 by 80 one from
// the geometry test, so row 13 holds the buttons, with Yes at column 32 and No at 41.
TEST_F(Dialogs, MessageBoxSelectionFollowsTab)
{
    int result = -1;
    // The Tab is queued before the dialog starts, so the settled screen already shows the moved
    // selection. Enter is sent only after the look, because it closes the box.
    kbd_script_keys({KEY_TAB});
    ModalProbe probe([&] { result = MessageBox(MB_YESNO, "abc"); });
    ScreenCopy s;
    ASSERT_TRUE(probe.wait_still(&s));
    EXPECT_EQ(s.at_attr(13, 32), 0x70);
    EXPECT_EQ(s.at_attr(13, 41), 0x1E);
    probe.send("\r");
    ASSERT_TRUE(probe.finish());
    EXPECT_EQ(result, 0);
}

// One row of a key table. The options go unchanged to whichever dialog the table is run on, so
// their meaning depends on that dialog.
struct KeyCase {
    int options;
    std::vector<int> keys; // the last key closes the dialog
    int expected;
};

// Runs the keys, then checks the result, that the dialog closed on exactly
// the last key (a sentinel key stays queued) and that the screen is back.
template <class Dialog> void run_key_table(const std::vector<KeyCase>& cases, Dialog dialog)
{
    // One background copy serves all rows: each dialog must put the screen back, so a row that
    // fails to do so is reported against the same starting picture.
    ScreenCopy bg = ScreenCopy::take();
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE("row " + std::to_string(i));
        for (int k : cases[i].keys)
            kbd_script_key(k);
        // The extra key tells where the dialog stopped. With Tab and Enter queued, closing already
        // on Tab leaves two keys, closing on Enter leaves one, and reading past Enter consumes F10
        // and leaves none.
        kbd_script_key(KEY_F10);
        EXPECT_EQ(dialog(cases[i].options), cases[i].expected);
        EXPECT_EQ(kbd_script_pending(), 1);
        // Unread keys are removed even after a mismatch, so that one bad row does not shift the
        // keys of the rows after it.
        while (kbd_script_pending())
            GetKey();
        EXPECT_EQ(ScreenCopy::take().first_difference(bg), "");
    }
}

TEST_F(Dialogs, MessageBoxKeys)
{
    // Tab, Space, Left and Right each move the selection, and two moves lead back to Yes. The
    // letters y and n answer at once in either case, whatever is selected. Esc gives 0, other keys
    // are ignored, and in an OK box Tab followed by Enter gives 0 as well.
    const std::vector<KeyCase> cases = {
        {MB_YESNO, {KEY_ENTER}, 1},
        {MB_YESNO, {KEY_TAB, KEY_ENTER}, 0},
        {MB_YESNO, {' ', KEY_ENTER}, 0},
        {MB_YESNO, {KEY_LEFT, KEY_ENTER}, 0},
        {MB_YESNO, {KEY_RIGHT, KEY_RIGHT, KEY_ENTER}, 1},
        {MB_YESNO, {'n'}, 0},
        {MB_YESNO, {'N'}, 0},
        {MB_YESNO, {KEY_TAB, 'y'}, 1},
        {MB_YESNO, {'Y'}, 1},
        {MB_YESNO, {KEY_ESC}, 0},
        {MB_YESNO, {'x', KEY_F1, KEY_UP, KEY_ENTER}, 1},
        {MB_WARN | MB_YESNO, {KEY_TAB, KEY_ENTER}, 0},
        {MB_OK, {KEY_ENTER}, 1},
        {MB_OK, {KEY_ESC}, 0},
        {MB_WARN | MB_OK, {KEY_TAB, KEY_ENTER}, 0},
    };
    run_key_table(cases, [](int options) { return MessageBox(options, "Fortsätta?"_cp); });
}

TEST_F(Dialogs, ChooseKeys)
{
    // The result is the number of the choice counted from 1, with 0 kept for Esc. The selection
    // wraps both ways: three Rights go 2, 3, 1, and four Lefts go 3, 2, 1, 3.
    const std::vector<KeyCase> cases = {
        {0, {KEY_ENTER}, 1},
        {0, {KEY_RIGHT, KEY_ENTER}, 2},
        {0, {KEY_LEFT, KEY_ENTER}, 3},
        {0, {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_ENTER}, 1},
        {0, {KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_ENTER}, 3},
        {0, {KEY_ESC}, 0},
        {0, {KEY_RIGHT, KEY_ESC}, 0},
        {1, {'x', KEY_TAB, KEY_ENTER}, 1},
    };
    run_key_table(cases, [](int options) { return Choose(options, "Välj"_cp, "A\nB\nC"); });
}

// The columns are those of each answer's first letter, and their number doubles as the count of
// choices expected in the log.
struct ChooseGeometry {
    const char* question;
    const char* answers;
    int left, right;
    std::vector<int> answer_cols;
};

TEST_F(Dialogs, ChooseGeometryAndLog)
{
    // In the first case the inner width is 58 - 21 - 1 = 36, the 32 columns of answers plus 4.
    // Each answer starts one column after the previous one ends: 23 + 9 + 1 = 33, then 33 + 6 + 1
    // = 40. In the second the inner width is the question's own 32 columns.
    const ChooseGeometry cases[] = {
        // The answers text (32) plus 4 is wider than the question.
        {"abc", "Återuppta\nErsätt\nByt namn\nAvbryt"_cp, 21, 58, {23, 33, 40, 49}},
        // The question is wider; the answers stay at the left.
        {"En fråga som är längre än svaren"_cp, "Ja\nNej", 23, 56, {25, 28}},
    };
    char dir[] = "/tmp/qarv-dialogs-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // The debug log is created in the current directory, so the test moves to a scratch directory
    // and must return to this one before it removes the scratch directory.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    for (const ChooseGeometry& g : cases) {
        SCOPED_TRACE(g.question);
        setup_screen(25, 80);
        ScreenCopy bg = ScreenCopy::take();
        // The log is opened for each case and deleted after it is read, so the comparison sees the
        // lines of one dialog only.
        settings.debug = 1;
        debug_log_open();
        int result = -1;
        const char* question = g.question;
        const char* answers = g.answers;
        size_t qn = strlen(question);
        // The question is the formatted text, so its argument follows the answers: "%s" is the
        // format, answers the list of choices and question the value printed through it.
        ModalProbe probe([&] { result = Choose(0, "%s", answers, question); });
        ScreenCopy s;
        ASSERT_TRUE(probe.wait_still(&s));
        EXPECT_EQ(check_box(s, bg, 10, g.left, 14, g.right, {12}, 0x70), "");
        EXPECT_EQ(s.text(11, g.left + 1, (int)qn), std::string(question));
        std::string all(answers);
        size_t start = 0;
        // Walks the answers at their newlines in step with the expected columns. The last answer
        // has no newline and takes the rest of the text; the start computed after it is not used,
        // since the loop ends with the columns.
        for (size_t i = 0; i < g.answer_cols.size(); i++) {
            size_t end = all.find('\n', start);
            std::string one = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
            EXPECT_EQ(s.text(13, g.answer_cols[i], (int)one.size()), one) << "answer " << i;
            EXPECT_EQ(s.at_attr(13, g.answer_cols[i]), i == 0 ? 0x1E : 0x70) << "answer " << i;
            start = end + 1;
        }
        probe.send("\x1b[C\r"); // Right, Enter
        ASSERT_TRUE(probe.finish());
        EXPECT_EQ(result, 2);
        // The log is closed before it is opened for reading, so that everything written to it has
        // reached the file.
        debug_log_close();
        settings.debug = 0;

        char name[64];
        snprintf(name, sizeof name, "qarv.dbg.%d", (int)getpid());
        FILE* f = fopen(name, "r");
        ASSERT_NE(f, nullptr);
        char log[1024] = {0};
        size_t got = fread(log, 1, sizeof log - 1, f);
        fclose(f);
        remove(name);
        int width = g.right - g.left - 1;
        char want[1024];
        // The first "cols" line is the length of the question and the second the final inner
        // width: 3 and 36 in the first case, 32 and 32 in the second.
        snprintf(want, sizeof want,
                 "cols = %d\ncols = %d\nr1 = 10, r2 = 14, c1 = %d, c2 = %d\nanswers = [%s], numchoices = %d\n",
                 (int)qn, width, g.left, g.right, answers, (int)g.answer_cols.size());
        EXPECT_EQ(std::string(log, got), std::string(want));
    }
    EXPECT_EQ(chdir(cwd), 0);
    rmdir(dir);
}

TEST_F(Dialogs, AskStringDrawsFieldAndKeepsText)
{
    // What is typed, what the screen shows and what the buffer holds are kept apart, because a
    // secret field shows stars while the buffer gets the real text.
    struct Row {
        int options;
        const char* typed; // scripted before the look
        const char* shown;
        const char* result;
    };
    // The first typed character replaces the text that was there, so "pw1" over "abc" gives "pw1"
    // and not "abcpw1".
    const Row rows[] = {
        {0, "", "abc", "abc"},
        {FIELD_SECRET, "pw1", "***", "pw1"},
        {FIELD_TABS, "", "abc", "abc"}, // a question has no other field: Tab does not end it
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        setup_screen(25, 80);
        ScreenCopy bg = ScreenCopy::take();
        char buffer[80] = "abc";
        int result = -1;
        kbd_script_text(row.typed);
        if (row.options & FIELD_TABS)
            kbd_script_key(KEY_TAB);
        ModalProbe probe([&] { result = AskString(" Lösenord: "_cp, buffer, row.options); });
        ScreenCopy s;
        ASSERT_TRUE(probe.wait_still(&s));
        EXPECT_EQ(check_box(s, bg, 19, 4, 21, 76, {}, 0x70), "");
        // The title has 11 columns and covers 6 to 16 of the top line, so the cells at 5 and 17
        // must still be line.
        EXPECT_EQ(s.text(19, 6, 11), std::string(" Lösenord: "_cp));
        EXPECT_EQ(s.at(19, 5), CH_HLINE);
        EXPECT_EQ(s.at(19, 17), CH_HLINE);
        std::string shown = row.shown;
        EXPECT_EQ(s.text(20, 6, (int)shown.size()), shown);
        // The field is 69 columns wide, from 6 to 74, and its unused part is filled with middots:
        // after "abc" that is 66 of them, starting at column 9.
        EXPECT_EQ(s.text(20, 6 + (int)shown.size(), 69 - (int)shown.size()),
                  std::string((size_t)(69 - shown.size()), (char)CH_MIDDOT));
        EXPECT_EQ(s.at_attr(20, 6), 0x3F);
        EXPECT_EQ(s.at_attr(20, 74), 0x3F);
        EXPECT_EQ(s.at_attr(20, 75), 0x70);
        int cr, cc;
        VioGetCurPos(&cr, &cc);
        EXPECT_EQ(cr, 20);
        EXPECT_EQ(cc, 6 + (int)shown.size());
        VIOCURSORINFO ci;
        VioGetCurType(&ci);
        EXPECT_NE(ci.attr, -1); // the cursor shows while the field edits
        probe.send("\r");
        ASSERT_TRUE(probe.finish());
        EXPECT_EQ(result, FIELD_ENTER);
        EXPECT_STREQ(buffer, row.result);
        VioGetCurType(&ci);
        EXPECT_EQ(ci.attr, -1);
        EXPECT_EQ(ScreenCopy::take().first_difference(bg), "");
    }
}

// Esc reports that the question was left but does not bring the old text back. A caller that needs
// the former value after Esc must keep its own copy.
TEST_F(Dialogs, AskStringEscKeepsEdit)
{
    char buffer[80] = "abc";
    kbd_script_keys({'x', 'y', KEY_ESC});
    EXPECT_EQ(AskString(" Fråga "_cp, buffer, 0), FIELD_ESC);
    EXPECT_STREQ(buffer, "xy");
}

TEST_F(Dialogs, EditFormLayout)
{
    struct Row {
        int rows, cols, top;
    };
    // Three fields of three rows each end at the bottom line, which is four less than the screen's
    // rows: 25 rows give bottom 21 and top 12, and 40 rows give 36 and 27.
    for (const Row& g : {Row{25, 80, 12}, Row{40, 120, 27}}) {
        SCOPED_TRACE(std::to_string(g.rows) + "x" + std::to_string(g.cols));
        setup_screen(g.rows, g.cols);
        ScreenCopy bg = ScreenCopy::take();
        const char* labels[] = {"Värddator"_cp, "Katalog", "Användare"_cp};
        // EditForm edits these arrays in place and is given no size for them, so each must be
        // writable and have room for what the form may store.
        char v0[128] = "ftp.example.org", v1[128] = "/pub", v2[128] = "";
        char* const values[] = {v0, v1, v2};
        int result = -1;
        ModalProbe probe([&] { result = EditForm(3, labels, values); });
        ScreenCopy s;
        ASSERT_TRUE(probe.wait_still(&s));
        int bottom = g.rows - 4, right = g.cols - 4;
        EXPECT_EQ(check_box(s, bg, g.top, 4, bottom, right, {g.top + 3, g.top + 6}, 0x70), "");
        EXPECT_EQ(s.at(g.top + 6, 4), CH_TEE_LEFT);
        EXPECT_EQ(s.at(g.top + 6, right), CH_TEE_RIGHT);
        for (int i = 0; i < 3; i++) {
            // Field i starts on a border or separator row, with its label one row below and its
            // value two below. With top 12 the second field has its separator on 15, label on 16
            // and value on 17.
            int r = g.top + 3 * i;
            EXPECT_EQ(s.text(r + 1, 6, (int)strlen(labels[i])), labels[i]) << "field " << i;
            EXPECT_EQ(s.text(r + 2, 6, (int)strlen(values[i])), values[i]) << "field " << i;
            EXPECT_EQ(s.at_attr(r + 2, 6), 0x3F) << "field " << i;
            // The field colour runs to column cols - 6 and the box colour returns after it: 74 and
            // 75 on 80 columns, 114 and 115 on 120.
            EXPECT_EQ(s.at_attr(r + 2, 6 + g.cols - 12), 0x3F) << "field " << i;
            EXPECT_EQ(s.at_attr(r + 2, 6 + g.cols - 11), 0x70) << "field " << i;
        }
        const char* footer = " Använd Tab/Shift-Tab för att flytta mellan fälten "_cp;
        EXPECT_EQ(s.text(bottom, 6, (int)strlen(footer)), footer);
        // The first field is being edited: middots after its text.
        EXPECT_EQ(s.at(g.top + 2, 6 + 15), CH_MIDDOT);
        probe.send("\r");
        ASSERT_TRUE(probe.finish());
        EXPECT_EQ(result, FIELD_ENTER);
        EXPECT_EQ(ScreenCopy::take().first_difference(bg), "");
    }
}

TEST_F(Dialogs, EditFormMovesBetweenFields)
{
    struct Row {
        std::vector<int> keys;
        int result;
        const char* v0;
        const char* v1;
        const char* v2;
    };
    // The fields form a ring: Shift-Tab from the first reaches the last, and three Tabs return to
    // the first. A letter typed on arrival replaces the field's text, while End first makes it
    // append, giving "bz". Esc keeps edits already made, as in the "q" row.
    const Row rows[] = {
        {{KEY_SHIFT_TAB, 'z', KEY_ENTER}, FIELD_ENTER, "a", "b", "z"},
        {{KEY_TAB, 'z', KEY_ENTER}, FIELD_ENTER, "a", "z", "c"},
        {{KEY_TAB, KEY_TAB, KEY_TAB, 'z', KEY_ENTER}, FIELD_ENTER, "z", "b", "c"},
        {{KEY_SHIFT_TAB, KEY_SHIFT_TAB, KEY_END, 'z', KEY_ENTER}, FIELD_ENTER, "a", "bz", "c"},
        {{'q', KEY_TAB, KEY_ESC}, FIELD_ESC, "q", "b", "c"},
    };
    for (size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE("row " + std::to_string(i));
        const char* labels[] = {"Ett", "Två", "Tre"};
        char v0[80] = "a", v1[80] = "b", v2[80] = "c";
        char* const values[] = {v0, v1, v2};
        for (int k : rows[i].keys)
            kbd_script_key(k);
        EXPECT_EQ(EditForm(3, labels, values), rows[i].result);
        EXPECT_EQ(kbd_script_pending(), 0);
        EXPECT_STREQ(v0, rows[i].v0);
        EXPECT_STREQ(v1, rows[i].v1);
        EXPECT_STREQ(v2, rows[i].v2);
    }
}

// A status box has no separator or button row, so its height is the number of text lines plus the
// two borders.
struct StatusGeometry {
    int rows, cols;
    std::string text;
    int top, left, bottom, right;
};

TEST_F(Dialogs, StatusBoxGeometry)
{
    // The inner width is 20 columns or the longest line if that is wider: 22 for the second text
    // and 30 for the third. 90 characters are limited to 78. A trailing newline adds an empty
    // line, so "abc" then needs rows 9 to 12.
    const StatusGeometry cases[] = {
        {25, 80, "abc", 10, 28, 12, 49},
        {25, 80, "   Hämtar fillista... "_cp, 10, 27, 12, 50},
        {30, 100, "Rad ett\nrad två som är längre än tjugo\ntre"_cp, 11, 33, 15, 64},
        {25, 80, "abc\n", 9, 28, 12, 49},
        // The widest box starts at the left edge instead of one column left of it.
        {25, 80, std::string(90, 'w'), 10, 0, 12, 79},
    };
    for (const StatusGeometry& g : cases) {
        SCOPED_TRACE(g.text.substr(0, 30));
        setup_screen(g.rows, g.cols);
        ScreenCopy bg = ScreenCopy::take();
        const char* text = g.text.c_str();
        // The call returns with the box still on the screen, so no probe is needed and the picture
        // can be taken directly. Nothing removes the box; the next case repaints the screen.
        StatusBox("%s", text);
        ScreenCopy s = ScreenCopy::take();
        EXPECT_EQ(check_box(s, bg, g.top, g.left, g.bottom, g.right, {}, 0x70), "");
        std::string all(text);
        size_t start = 0;
        for (int i = 0; g.top + 1 + i < g.bottom; i++) {
            size_t end = all.find('\n', start);
            std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
            int shown = std::min<int>((int)line.size(), g.right - g.left - 1);
            EXPECT_EQ(s.text(g.top + 1 + i, g.left + 1, shown), line.substr(0, (size_t)shown)) << "line " << i;
            // When the text has run out, start stays at its end and each further row compares as
            // an empty line. This is how the extra row after a trailing newline is handled.
            start = end == std::string::npos ? all.size() : end + 1;
        }
        EXPECT_EQ(kbd_script_pending(), 0); // it reads no key
    }
}

TEST_F(Dialogs, StatusBoxHeightIsClamped)
{
    std::string many;
    for (int i = 0; i < 40; i++)
        many += "rad " + std::to_string(i) + "\n";
    StatusBox("%s", many.c_str());
    ScreenCopy s = ScreenCopy::take();
    // 21 lines at most on 25 rows: rows 0..22.
    EXPECT_EQ(s.at(0, 28), CH_TOPLEFT);
    // Text line n is on row n + 1, so the last of the 21 lines, "rad 20", is on row 21 with the
    // border below it. The remaining lines are not shown.
    EXPECT_EQ(s.at(22, 28), CH_BOTLEFT);
    EXPECT_EQ(s.text(21, 29, 6), "rad 20");
}

// The sink takes only a frequency and a duration and has no argument for a context, so the
// recorded tones have to live outside the test.
std::vector<std::pair<unsigned, unsigned>> tones;
void record_tone(unsigned freq, unsigned ms)
{
    tones.push_back({freq, ms});
}

TEST(Bell, Tones)
{
    using Tones = std::vector<std::pair<unsigned, unsigned>>;
    // Each pair is a frequency and a duration, and their order matters: the transfer signal rises
    // from 200 to 800 while the login signal falls over the same steps. Kinds 0, 4 and -1 must
    // make no sound.
    const std::pair<int, Tones> cases[] = {
        {0, {}},
        {BELL_ALERT, {{700, 100}, {800, 100}}},
        {BELL_TRANSFER_DONE, {{200, 50}, {400, 50}, {600, 50}, {800, 50}}},
        {BELL_LOGIN, {{800, 30}, {600, 30}, {400, 30}, {200, 30}}},
        {4, {}},
        {-1, {}},
    };
    BeepSink old = beep_set_sink(record_tone);
    for (const auto& [kind, want] : cases) {
        tones.clear();
        Bell(kind);
        EXPECT_EQ(tones, want) << "kind " << kind;
    }
    // The former sink is put back so that later bells do not end up in this test's list.
    beep_set_sink(old);
}

// The fatal-error box, looked at from a probe thread inside the death-test
// child; the probe reports the box's text row on stderr and closes the box.
void fatal_with_probe(const char* dir)
{
    setup_screen(25, 80);
    // Set-up failures leave with status 3, which the test can tell from the status 1 expected of
    // FatalError.
    if (chdir(dir) != 0)
        _exit(3);
    settings.debug = 1;
    debug_log_open();
    int fds[2];
    if (pipe(fds) != 0)
        _exit(3);
    // The pipe takes the place of standard input and script mode is turned off, so the box waits
    // for a byte that the probe thread writes once it has looked.
    dup2(fds[0], 0);
    kbd_script_mode(false);
    ScreenCopy bg = ScreenCopy::take();
    std::thread probe([w = fds[1], bg] {
        ScreenCopy last = bg;
        // The picture must differ from the background and be the same twice in a row, 20 ms apart,
        // so a half-painted box is not reported. After 250 rounds, about 5 seconds, the probe goes
        // on with what it has.
        for (int i = 0; i < 250; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ScreenCopy now = ScreenCopy::take();
            if (!(now == bg) && now == last)
                break;
            last = now;
        }
        // The report is written before the Enter is sent, because Enter closes the box and the
        // process may end at once.
        fprintf(stderr, "row11=[%s] attr=%02x ok=[%s]\n", last.text(11, 30, 16).c_str(), last.at_attr(11, 30),
                last.text(13, 36, 8).c_str());
        ssize_t n = write(w, "\r", 1);
        (void)n;
    });
    // FatalError ends the process, so no code is left that could join the thread.
    probe.detach();
    // Formatting gives "fel 50% %s%n". That result must from then on be treated as plain text:
    // formatting it a second time would take the %s and %n in it as directives.
    FatalError("fel %d%% %s", 50, "%s%n");
}

TEST(FatalErrorTest, ShowsPercentLiterallyLogsAndExitsWithOne)
{
    char dir[] = "/tmp/qarv-fatal-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // The message has 12 characters and the probe reads 16 cells, hence the four blanks before the
    // bracket. The colour 4f is the warning colour from setup_screen.
    EXPECT_EXIT(fatal_with_probe(dir), ::testing::ExitedWithCode(1),
                "row11=\\[fel 50% %s%n    \\] attr=4f ok=\\[   OK   \\]");
    // The child's debug log holds the message once, as it was formatted.
    std::string log;
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d)) {
            // The log's name ends in the child's process id, which the parent does not know, so it
            // is found by its prefix. All matches are joined, so a second log or a repeated
            // message would make the comparison fail.
            if (strncmp(e->d_name, "qarv.dbg.", 9) != 0)
                continue;
            std::string path = std::string(dir) + "/" + e->d_name;
            if (FILE* f = fopen(path.c_str(), "r")) {
                char buf[512] = {0};
                size_t n = fread(buf, 1, sizeof buf - 1, f);
                log.append(buf, n);
                fclose(f);
            }
            remove(path.c_str());
        }
        closedir(d);
    }
    rmdir(dir);
    EXPECT_EQ(log, "crashed with error - fel 50% %s%n\n");
}

} // namespace
