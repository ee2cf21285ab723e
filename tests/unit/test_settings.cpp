// The Settings defaults, the file header and checksum, the key-name and
// action-name tables and the default KeyMap.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "settings/keys.h"
#include "settings/settings.h"

// Pins down the settings code by its exact bytes and table rows, so that a change in layout, order
// or default value shows up as a failure. Structures and buffers are usually filled with a marker
// first, then handed to the function under test and read back by offset or slot. The key tests go
// from table to name lookup to KeyMap, and rely on KeyNameToCode to turn readable names into
// slots. Two tests also change process-wide state: the global settings and the settings folder.
static std::string bytes_at(const Settings& s, std::size_t off, std::size_t len)
{
    return std::string(reinterpret_cast<const char*>(&s) + off, len);
}

// Copies the four bytes out instead of casting the pointer, which avoids alignment and aliasing
// trouble. The value is read in the machine's own byte order.
static int32_t int_at(const Settings& s, std::size_t off)
{
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(&s) + off, 4);
    return v;
}

TEST(Settings, HeaderIsBracketedVersionDateAndLayoutThenZeros)
{
    char h[SETTINGS_HEADER_SIZE];
    // The 'x' fill shows up any header byte that settings_header leaves unwritten, including the
    // zero tail.
    std::memset(h, 'x', sizeof h);
    settings_header(h);
    std::string want = "[ 0.70     ][May 11 1996     ][layout 4]";
    // The three bracketed parts take 12 + 18 + 10 = 40 characters, and 24 zeros bring the header
    // to 64 bytes. They are appended separately because a string built from a literal stops at its
    // first zero.
    want.append(24, '\0');
    EXPECT_EQ(std::string(h, sizeof h), want);
    // 3748 is the 64 header bytes, the 3680 bytes of Settings and 4 more, the size of an int32_t
    // checksum.
    EXPECT_EQ(SETTINGS_FILE_SIZE, 3748);
}

TEST(Settings, DefaultsByOffset)
{
    Settings s;
    // A field that settings_defaults forgets would keep 0x55 bytes and fail, where a zeroed
    // structure could hide the omission.
    std::memset(&s, 0x55, sizeof s);
    settings_defaults(&s);

    // Offsets are written as plain numbers on purpose: inserting or resizing a member moves
    // everything after it and must fail here. Together with the texts, reserved bytes and colours
    // below, these rows cover every byte outside the KeyMap.
    struct { std::size_t off; int32_t value; } ints[] = {
        {0, 0}, {4, 1}, {8, 1}, {12, 1}, {16, 1}, {20, 0}, {24, 0}, {28, 0}, {32, 1},
        {52, 1}, {56, 21}, {60, 0}, {64, 0}, {3668, USE_MLSD_AUTO}, {3672, 60}, {3676, 1},
    };
    for (const auto& r : ints)
        EXPECT_EQ(int_at(s, r.off), r.value) << "integer at offset " << r.off;

    // Each field starts where its neighbour ends, for example 396 + 300 = 696 and 696 + 300 = 996.
    struct { std::size_t off, size; const char* text; } texts[] = {
        {36, 16, "-lLa"}, {204, 32, "anonymous"}, {236, 64, ""}, {300, 64, ""}, {364, 32, ""},
        {396, 300, "qarv.fls"}, {696, 300, "qarv.mrk"}, {996, 300, ""}, {1296, 300, "tedit.exe"},
    };
    for (const auto& r : texts) {
        std::string want(r.text);
        want.resize(r.size, '\0'); // the rest of each field is zero
        EXPECT_EQ(bytes_at(s, r.off, r.size), want) << "text at offset " << r.off;
    }

    EXPECT_EQ(bytes_at(s, 68, 136), std::string(136, '\0')) << "reserved bytes";
    const unsigned char colours[24] = {0x3E, 0x3E, 0x30, 0x30, 0x0E, 0x0E, 0x02, 0x07,
                                       0x17, 0x1F, 0x17, 0x30, 0x17, 0x47, 0x7F, 0x30,
                                       0x17, 0x07, 0x0A, 0x0C, 0x70, 0x30, 0x07, 0x30};
    EXPECT_EQ(bytes_at(s, 1596, 24), std::string(reinterpret_cast<const char*>(colours), 24));
    // The KeyMap starts at 1620, right after the 24 colour bytes at 1596, with four bytes per
    // slot. Slot 319 is therefore at 1620 + 1276 = 2896. Only four slots are sampled here;
    // DefaultKeymapByKeyNames goes through them all.
    EXPECT_EQ(int_at(s, 1620 + 4 * 319), ACT_DOWNLOAD) << "KeyMap slot of F5";
    EXPECT_EQ(int_at(s, 1620 + 4 * 320), ACT_RENAME) << "KeyMap slot of F6";
    EXPECT_EQ(int_at(s, 1620 + 4 * 323), ACT_COMPARE) << "KeyMap slot of F9";
    EXPECT_EQ(int_at(s, 1620 + 4 * 389), ACT_NOTHING) << "KeyMap slot of F11";
}

TEST(Settings, ChecksumIsSignedByteSum)
{
    // Fills of 0x80 and above tell signed from unsigned addition: 0xFF counts as -1, so 3680 such
    // bytes give -3680 and not 938400.
    struct { unsigned char fill; int32_t sum; } rows[] = {
        {0x00, 0}, {0x01, 3680}, {0x7F, 127 * 3680}, {0x80, -128 * 3680}, {0xFF, -3680},
    };
    for (const auto& r : rows) {
        Settings s;
        std::memset(&s, r.fill, sizeof s);
        EXPECT_EQ(settings_checksum(&s), r.sum) << "fill 0x" << std::hex << (int)r.fill;
    }
    Settings s;
    std::memset(&s, 0, sizeof s);
    // Sets only the first and last byte, so a sum that misses either end fails: -128 + 5 = -123.
    reinterpret_cast<unsigned char*>(&s)[0] = 0x80;
    reinterpret_cast<unsigned char*>(&s)[SETTINGS_SIZE - 1] = 0x05;
    EXPECT_EQ(settings_checksum(&s), -123);
}

TEST(Keys, TableRowsInOrder)
{
    // Rows are counted from 1, hence the row - 1 below. The order matters because "alt-numplus"
    // stands in the table twice, at row 131 with code 387 and at row 241 with code 334.
    struct { int row; const char* name; int code; } rows[] = {
        {1, "ctrl-a", 1},       {27, "esc", 27},         {28, "approx", 126},
        {64, "ctrl-tab", 404},  {78, "ctrl-at", 259},    {131, "alt-numplus", 387},
        {151, "shift+tab", 271}, {152, "f1", 315},       {200, "insert", 338},
        {230, "gold", 332},     {241, "alt-numplus", 334}, {248, "ctrl-gold", 399},
    };
    for (const auto& r : rows) {
        EXPECT_STREQ(key_names[r.row - 1].name, r.name) << "row " << r.row;
        EXPECT_EQ(key_names[r.row - 1].code, r.code) << "row " << r.row;
    }
    for (const KeyName& k : key_names) {
        // Every code must be usable as a KeyMap index, and 0 is kept out so that no named key
        // lands on slot 0.
        EXPECT_TRUE(k.code >= 1 && k.code < KEYMAP_SIZE) << k.name;
        for (const char* p = k.name; *p; p++)
            EXPECT_FALSE(*p >= 'A' && *p <= 'Z') << k.name;
    }
    // These indexes count from 0, unlike the key rows above.
    EXPECT_EQ(action_names[0].action, ACT_NOTHING);
    EXPECT_STREQ(action_names[3].name, "login_named");
    EXPECT_STREQ(action_names[39].name, "deselect-by-filter");
    EXPECT_STREQ(action_names[40].name, "rename");
    EXPECT_STREQ(action_names[41].name, "chmod");
}

TEST(Keys, NameToCode)
{
    // Case is ignored, but the whole name must match: a trailing space or a bare "alt-" gives -1.
    // The doubled "alt-numplus" resolves to its earlier row, 387. The "\xe9" row tries a byte that
    // is negative where char is signed.
    struct { const char* name; int code; } rows[] = {
        {"alt-x", 301}, {"ALT-X", 301}, {"Alt-x", 301}, {"alt-X", 301},
        {"alt-numplus", 387}, {"tab", 9}, {"ctrl-i", 9}, {"shift+tab", 271},
        {"f99", -1}, {"", -1}, {"f1 ", -1}, {"alt-", -1}, {"\xe9", -1},
    };
    for (const auto& r : rows)
        EXPECT_EQ(KeyNameToCode(r.name), r.code) << "name [" << r.name << "]";
}

TEST(Keys, CodeToNames)
{
    // Names come back in table order. Code 334 yields "alt-numplus" although that name looks up as
    // 387, so going from code to name and back need not return the same code.
    struct { int code; std::vector<std::string> names; } rows[] = {
        {9, {"ctrl-i", "tab"}},
        {27, {"esc", "ctrl-lrbracket", "ctrl-lcbracket"}},
        {334, {"alt-numplus"}},
        {387, {"alt-plus", "alt-numplus"}},
        {0, {}}, {500, {}}, {-1, {}},
    };
    for (const auto& r : rows) {
        const char* names[16];
        int n = KeyCodeToNames(r.code, names, 16);
        std::vector<std::string> got(names, names + n);
        EXPECT_EQ(got, r.names) << "code " << r.code;
    }
    const char* one[1];
    // With room for one name the result is 1, though code 27 has three: it counts the names
    // stored, not those that exist. ASSERT ends the test on a mismatch, before one[0] could be
    // read unset.
    ASSERT_EQ(KeyCodeToNames(27, one, 1), 1);
    EXPECT_STREQ(one[0], "esc");
    // No code may have more than three names, so the 16 places used here leave ample room.
    for (int code = 0; code < KEYMAP_SIZE; code++) {
        const char* names[16];
        EXPECT_LE(KeyCodeToNames(code, names, 16), 3) << "code " << code;
    }
}

// The default bindings written by key name, as users read them; the KeyMap
// must give exactly these and leave every other slot unbound.
TEST(Keys, DefaultKeymapByKeyNames)
{
    struct { int32_t action; std::vector<const char*> keys; } rows[] = {
        {ACT_BOOKMARKS, {"ctrl-b"}}, {ACT_LOGIN_ANONYMOUS, {"ctrl-l"}},
        {ACT_LOGIN_NAMED, {"ctrl-n"}}, {ACT_LOGOFF, {"ctrl-k"}}, {ACT_EXIT, {"f10"}},
        {ACT_AUTOCONTROL, {"ctrl-a"}}, {ACT_CHANGE_TRANSFER_MODE, {"ctrl-t"}},
        {ACT_NOOP, {"alt-n"}}, {ACT_USEFLAGS, {"alt-f"}}, {ACT_QUOTE, {"alt-q"}},
        {ACT_SWITCH_TO_CC, {"space"}}, {ACT_SWITCH_LOCAL_REMOTE, {"ctrl-i", "tab"}},
        {ACT_DIRECTORY_MODE_RAW, {"ctrl-w"}}, {ACT_DIRECTORY_MODE_PARSED, {"ctrl-p"}},
        {ACT_DIRECTORY_MODE_BLANK, {"ctrl-o"}}, {ACT_SAVE_BOOKMARK, {"f4"}},
        {ACT_SCREEN_REDRAW, {"ctrl-d"}}, {ACT_DOWNLOAD, {"f5"}}, {ACT_UPLOAD, {"shift-f5"}},
        {ACT_VIEW_INT, {"f3"}}, {ACT_VIEW_EXT, {"alt-f3"}}, {ACT_DELETE, {"f8"}},
        {ACT_MKDIR, {"f7"}}, {ACT_SORT_NAME, {"ctrl-f3"}}, {ACT_SORT_EXT, {"ctrl-f4"}},
        {ACT_RENAME, {"f6"}}, {ACT_CHMOD, {"alt-f6"}},
        {ACT_SORT_TIME, {"ctrl-f5"}}, {ACT_SORT_SIZE, {"ctrl-f6"}},
        {ACT_SORT_UNSORT, {"ctrl-f7"}}, {ACT_SORT_REVERSE, {"ctrl-f8"}},
        {ACT_REREAD, {"ctrl-r"}}, {ACT_ENTER_DIRECTORY, {"ctrl-pgdn"}},
        {ACT_GO_ROOT, {"ctrl-backslash", "ctrl-vertline"}}, {ACT_GO_UP, {"ctrl-pgup"}},
        {ACT_CHANGE_DIRECTORY, {"alt-c"}}, {ACT_CHANGE_LOCAL_DRIVE, {"f2"}},
        {ACT_SELECT_ALL, {"ctrl-numplus"}}, {ACT_DESELECT_ALL, {"ctrl-numminus"}},
        {ACT_SELECT, {"insert", "numinsert"}}, {ACT_SELECT_BY_FILTER, {"plus", "numplus"}},
        {ACT_DESELECT_BY_FILTER, {"minus", "numminus"}}, {ACT_HELP, {"f1"}},
        {ACT_GENERAL_HELP, {"shift-f1"}}, {ACT_UP, {"up"}}, {ACT_DOWN, {"down"}},
        {ACT_RIGHT, {"right"}}, {ACT_LEFT, {"left"}}, {ACT_PGUP, {"pgup"}},
        {ACT_PGDN, {"pgdn"}}, {ACT_HOME, {"home"}}, {ACT_END, {"end"}},
        {ACT_ESC, {"esc", "ctrl-lrbracket", "ctrl-lcbracket"}},
        {ACT_ENTER, {"enter", "ctrl-m", "numenter"}}, {ACT_VERSION, {"ctrl-v"}},
        {ACT_COMPARE, {"f9"}},
    };
    int32_t km[KEYMAP_SIZE];
    // The fill makes a slot that default_keymap never writes differ from ACT_NOTHING.
    std::memset(km, 0x55, sizeof km);
    default_keymap(km);
    // A set, since several names can share a slot: "ctrl-i" and "tab" are both code 9.
    std::set<int> bound;
    for (const auto& r : rows)
        for (const char* k : r.keys) {
            int code = KeyNameToCode(k);
            // Must stop the test, because an unknown name gives -1 and would index before the
            // start of km.
            ASSERT_GT(code, 0) << k;
            EXPECT_EQ(km[code], r.action) << "key " << k;
            bound.insert(code);
        }
    // Catches extra bindings: a slot reached by none of the names above has to be ACT_NOTHING.
    for (int code = 0; code < KEYMAP_SIZE; code++) {
        if (!bound.count(code)) {
            EXPECT_EQ(km[code], ACT_NOTHING) << "slot " << code;
        }
    }
}

TEST(Keys, KeyActionReadsProcessSettings)
{
    // key_action takes no KeyMap argument and reads the global settings, so they are filled first.
    // The defaults stay in place after this test.
    settings_defaults(&settings);
    // Codes outside 0 to KEYMAP_SIZE - 1 must give ACT_NOTHING and not read beyond the KeyMap.
    struct { int code; int32_t action; } rows[] = {
        {319, ACT_DOWNLOAD}, {320, ACT_RENAME}, {323, ACT_COMPARE}, {389, ACT_NOTHING}, {0, ACT_NOTHING},
        {-1, ACT_NOTHING}, {KEYMAP_SIZE, ACT_NOTHING}, {100000, ACT_NOTHING},
    };
    for (const auto& r : rows)
        EXPECT_EQ(key_action(r.code), r.action) << "code " << r.code;
}

TEST(Settings, FileNamesRelativeToTheSettingsFolder)
{
    struct Row {
        const char* settings_text;  // path of qarv.ini ("" none known)
        const char* field;
        const char* path;
    };
    // The folder is whatever precedes the file name in the settings path. Absolute names pass
    // unchanged, relative ones are joined to the folder, and an empty field stays empty instead of
    // becoming the folder itself.
    for (const Row& r : {Row{"/opt/qarv/qarv.ini", "qarv.fls", "/opt/qarv/qarv.fls"},
                         Row{"/opt/qarv/qarv.ini", "/var/log/q.fls", "/var/log/q.fls"},
                         Row{"/opt/qarv/qarv.ini", "sub/b.txt", "/opt/qarv/sub/b.txt"},
                         Row{"/qarv.ini", "qarv.fls", "/qarv.fls"}, Row{"qarv.ini", "qarv.fls", "qarv.fls"},
                         Row{"", "qarv.fls", "qarv.fls"}, Row{"/opt/qarv/qarv.ini", "", ""}}) {
        set_settings_folder(r.settings_text);
        char field[16] = {};
        // Copies no terminator; the zeros from the initialiser end the text, as in a Settings
        // field.
        std::memcpy(field, r.field, std::strlen(r.field) < sizeof field ? std::strlen(r.field) : sizeof field);
        char out[64];
        EXPECT_EQ(settings_file_path(field, sizeof field, out, sizeof out), 0) << r.field;
        EXPECT_STREQ(out, r.path) << r.settings_text << " + " << r.field;
    }
    // A field that fills its whole size without a terminator, and a result
    // too long for the room given.
    set_settings_folder("/d/qarv.ini");
    char full[4] = {'a', 'b', 'c', 'd'};
    char out[16];
    // The field size is passed along because four letters fill the array with no zero after them.
    // The result needs 8 bytes with its terminator, which fits in 16.
    EXPECT_EQ(settings_file_path(full, sizeof full, out, sizeof out), 0);
    EXPECT_STREQ(out, "/d/abcd");
    char small[4];
    // The same 8 bytes do not fit in 4, so the call reports -1 and leaves an empty string, not a
    // cut-off path.
    EXPECT_EQ(settings_file_path(full, sizeof full, small, sizeof small), -1);
    EXPECT_STREQ(small, "");
    // Clears the process-wide folder so that later tests don't inherit "/d".
    set_settings_folder("");
}
