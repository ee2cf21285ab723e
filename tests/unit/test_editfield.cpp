// The entry field editor: the editing table (first-key rule, insert and
// overwrite, the width limit) and what the field shows while it edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/support/headless.h"
#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/app/startup.h"
#include "client/ui/editfield.h"
#include "client/ui/ui.h"
#include "tests/unit/support/modal_probe.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/vio.h"
#include "settings/keys.h"
#include "settings/settings.h"

namespace {

// Both tests feed keys through the scripted keyboard queue and then check what EditField left
// behind. The table test compares the buffer, the return code and the keys still queued, while the
// screen test holds an edit open and inspects the cells, attributes and cursor. The queue is
// shared, so teardown drains it and a test that stopped early cannot pass its leftover keys to the
// next one.
class EditFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        headless_setup();
    }
    void TearDown() override
    {
        while (kbd_script_pending())
            GetKey();
    }
};

struct EditCase {
    const char* initial;
    // Counts the terminator, so 10 leaves room for 9 characters and 1 for none.
    int width;
    // With FIELD_TABS, Tab and Shift-Tab end the edit; with 0 they only keep the proposed text,
    // and typing goes on at its end.
    int options;
    std::vector<int> keys; // the last key ends the edit
    const char* expected;
    int result;
};

// BUF exceeds every width and initial text in the table, which leaves guard bytes after each field
// to reveal stray writes.
enum { GUARD = 0x55, BUF = 64 };

TEST_F(EditFieldTest, EditingTable)
{
    const int F1 = KEY_F1, UP = KEY_UP, BS = KEY_BACKSPACE, DEL = KEY_DELETE, INS = KEY_INSERT;
    const int HOME = KEY_HOME, END = KEY_END, L = KEY_LEFT, R = KEY_RIGHT, TAB = KEY_TAB, STAB = KEY_SHIFT_TAB;
    const int ENTER = KEY_ENTER, ESC = KEY_ESC;
    // The cursor starts after the proposed text. Inserting into a full field pushes the last
    // character out: "abcdefghi" with HOME, 'X' gives "Xabcdefgh". At the end of a full field the
    // typed key is dropped instead. An initial text of 10 characters in width 10 is cut to 9, but
    // one of 11 comes back empty.
    const std::vector<EditCase> cases = {
        // The first key decides whether the proposed text is kept or replaced.
        {"abc", 10, 0, {ENTER}, "abc", FIELD_ENTER},
        {"abc", 10, 0, {'x', ENTER}, "x", FIELD_ENTER},
        {"abc", 10, 0, {UP, ENTER}, "", FIELD_ENTER},
        {"abc", 10, 0, {F1, 'z', ENTER}, "z", FIELD_ENTER},
        {"abc", 10, 0, {1, ENTER}, "", FIELD_ENTER},
        {"abc", 10, 0, {BS, ENTER}, "", FIELD_ENTER},
        {"abc", 10, 0, {DEL, ENTER}, "", FIELD_ENTER},
        {"abc", 10, 0, {R, 'x', ENTER}, "abcx", FIELD_ENTER},
        {"abc", 10, 0, {INS, INS, 'x', ENTER}, "abcx", FIELD_ENTER},
        {"abc", 10, 0, {TAB, 'x', ENTER}, "abcx", FIELD_ENTER},
        {"abc", 10, 0, {STAB, 'x', ENTER}, "abcx", FIELD_ENTER},
        {"abc", 10, 0, {R, 1, F1, UP, ENTER}, "abc", FIELD_ENTER},
        {"abc", 10, 0, {'x', ESC}, "x", FIELD_ESC},
        {"abc", 10, FIELD_TABS, {TAB}, "abc", FIELD_NEXT},
        {"abc", 10, FIELD_TABS, {STAB}, "abc", FIELD_PREV},
        {"abc", 10, FIELD_TABS, {'q', TAB}, "q", FIELD_NEXT},
        // Cursor movement and deletion.
        {"abc", 10, 0, {HOME, 'x', ENTER}, "xabc", FIELD_ENTER},
        {"abc", 10, 0, {HOME, L, L, 'x', ENTER}, "xabc", FIELD_ENTER},
        {"abc", 10, 0, {HOME, R, R, R, R, R, 'x', ENTER}, "abcx", FIELD_ENTER},
        {"abc", 10, 0, {L, BS, ENTER}, "ac", FIELD_ENTER},
        {"abc", 10, 0, {HOME, BS, ENTER}, "abc", FIELD_ENTER},
        {"abc", 10, 0, {HOME, DEL, ENTER}, "bc", FIELD_ENTER},
        {"abc", 10, 0, {END, DEL, ENTER}, "abc", FIELD_ENTER},
        {"abc", 10, 0, {HOME, R, DEL, DEL, DEL, ENTER}, "a", FIELD_ENTER},
        // Overwrite replaces under the cursor and extends at the end.
        {"abc", 10, 0, {HOME, INS, 'X', 'Y', ENTER}, "XYc", FIELD_ENTER},
        {"abc", 10, 0, {HOME, INS, 'W', 'X', 'Y', 'Z', ENTER}, "WXYZ", FIELD_ENTER},
        // The width limit: at most width - 1 characters.
        {"", 10, 0, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', ENTER}, "abcdefghi", FIELD_ENTER},
        {"abcdefghi", 10, 0, {HOME, 'X', ENTER}, "Xabcdefgh", FIELD_ENTER},
        {"abcdefghi", 10, 0, {L, L, 'X', ENTER}, "abcdefgXh", FIELD_ENTER},
        {"abcdefghi", 10, 0, {R, 'X', ENTER}, "abcdefghi", FIELD_ENTER},
        {"abcdefghi", 10, 0, {INS, 'X', ENTER}, "abcdefghi", FIELD_ENTER},
        {"abcdefghi", 10, 0, {L, INS, 'X', 'Y', ENTER}, "abcdefghX", FIELD_ENTER},
        {"abcdefghij", 10, 0, {ENTER}, "abcdefghi", FIELD_ENTER},
        {"abcdefghij", 10, 0, {L, 'X', ENTER}, "abcdefghX", FIELD_ENTER},
        {"abcdefghijk", 10, 0, {ENTER}, "", FIELD_ENTER},
        {"abc", 1, 0, {'x', ENTER}, "", FIELD_ENTER},
        // CP850 letters are characters like any other; 0 width keeps the text.
        {"", 10, 0, {0x94, 0x8F, ENTER}, "\x94\x8F", FIELD_ENTER},
        {"abc", 0, 0, {'x', ENTER}, "abc", FIELD_ENTER},
        {"abc", 0, FIELD_TABS, {'x', TAB}, "abc", FIELD_NEXT},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        const EditCase& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + " \"" + c.initial + "\"");
        unsigned char buf[BUF];
        // The guard fill has to come before the text is copied in, since it covers the whole
        // buffer.
        memset(buf, GUARD, sizeof buf);
        memcpy(buf, c.initial, strlen(c.initial) + 1);
        for (int k : c.keys)
            kbd_script_key(k);
        kbd_script_key(KEY_F10); // must stay queued: the edit ends on the last key
        EXPECT_EQ(EditField((char*)buf, c.width, 0x3F, 5, 3, c.options), c.result);
        EXPECT_STREQ((char*)buf, c.expected);
        // Zero would mean the edit swallowed the F10, and more than one that it ended before its
        // last key.
        EXPECT_EQ(kbd_script_pending(), 1);
        // Takes the F10 off the queue so that the next row starts with its own keys.
        GetKey();
        // Nothing written at or beyond byte width except the text's own bytes.
        size_t untouched = std::max((size_t)c.width, strlen(c.initial) + 1);
        // For "abc" in width 10 the check starts at byte 10; for the 11-character text it starts
        // at 12, because the test itself wrote those bytes.
        for (size_t b = untouched; b < sizeof buf; b++)
            if (buf[b] != GUARD) {
                ADD_FAILURE() << "byte " << b << " overwritten";
                break;
            }
    }
}

TEST_F(EditFieldTest, ShowsTextOrStarsThenMiddots)
{
    struct Row {
        int options;
        const char* shown;
    };
    // Both rows type the same three keys, so only the option can account for a difference on
    // screen.
    for (const Row& row : {Row{0, "xyz"}, Row{FIELD_SECRET, "***"}}) {
        SCOPED_TRACE(row.shown);
        vio_init(25, 80, false);
        paint_background();
        // Taken before the field is drawn, to compare the cells beside it later.
        ScreenCopy bg = ScreenCopy::take();
        char buffer[16] = "proposed";
        // No Enter is queued, so the edit stays open while the screen is examined. The 'x' comes
        // first and therefore replaces "proposed".
        kbd_script_text("xyz");
        int result = 0;
        // The lambda captures by reference, so buffer and result are declared before the probe and
        // outlive it.
        ModalProbe probe([&] { result = EditField(buffer, 10, 0x3F, 5, 3, row.options); });
        ScreenCopy s;
        ASSERT_TRUE(probe.wait_still(&s));
        // Three shown characters and seven middots fill the width of 10.
        std::string want = std::string(row.shown) + std::string(7, (char)CH_MIDDOT);
        EXPECT_EQ(s.text(5, 3, 10), want);
        for (int c = 3; c < 13; c++)
            EXPECT_EQ(s.at_attr(5, c), 0x3F) << "column " << c;
        // Columns 2 and 13 lie just outside the field, which covers 3 to 12.
        EXPECT_EQ(s.at(5, 2), bg.at(5, 2));
        EXPECT_EQ(s.at(5, 13), bg.at(5, 13));
        EXPECT_EQ(s.at_attr(5, 13), bg.at_attr(5, 13));
        int r, c;
        VioGetCurPos(&r, &c);
        EXPECT_EQ(r, 5);
        // Start column 3 plus three typed characters.
        EXPECT_EQ(c, 6);
        probe.send("\r");
        // The result is only read once the edit has finished.
        ASSERT_TRUE(probe.finish());
        EXPECT_EQ(result, FIELD_ENTER);
        EXPECT_STREQ(buffer, "xyz"); // the stored text is the real one
    }
}

} // namespace
