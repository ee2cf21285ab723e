// The file panels as drawn on the cell screen: rows in the three display
// modes with their colours, the parsed line and its age rule, the status
// and information lines, and the size formatting and cursor movement.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tests/unit/support/headless.h"
#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/app/startup.h"
#include "client/records/dirlist.h"
#include "client/ftp/session.h"
#include "client/screens/screens.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/vio.h"
#include "settings/keys.h"
#include "settings/settings.h"

namespace {

// Takes exactly screen_cols bytes, trailing blanks included, so a comparison with a whole row
// needs text of full width (see padded). The length is passed explicitly, so a NUL in the row
// would not shorten the result. buf must hold at least screen_cols bytes.
std::string row_text(int row)
{
    char buf[512];
    vio_row_text(row, buf, sizeof buf);
    return std::string(buf, (size_t)screen_cols);
}

// s may be at most screen_cols bytes long: the subtraction is unsigned, so a longer s would wrap
// to a huge count and make the string constructor throw.
std::string padded(const std::string& s)
{
    return s + std::string((size_t)screen_cols - s.size(), ' ');
}

// An entry as a test writes it; set_list stores it in a list.
struct Listed {
    std::string name;
    uint32_t flags;
    uint64_t size;
    std::string line;
    std::string rights;
    // Years count from 1900 and months from 1, so 95 and 1 are January 1995. Month 0 stands for an
    // unknown month.
    int year = 0;
    signed char month = 0, day = 0, hour = 0, minute = 0;
};

// Only ENTRY_DIR decides the rights text: a link or a marked file gets the plain file rights. The
// date stays all zero unless the test fills it in.
Listed entry(const char* name, uint32_t flags, uint64_t size, const std::string& line = "")
{
    return Listed{name, flags, size, line, (flags & ENTRY_DIR) ? "drwxr-xr-x" : "-rw-r--r--"};
}

// Puts the entries into a fresh list (remote: slot 0 of the table).
void set_list(DirList* l, const std::vector<Listed>& es)
{
    // One entry more than the vector holds, so the requested capacity is at least 1 even for an
    // empty vector.
    dir_list_reset(l, es.size() + 1);
    for (size_t i = 0; i < es.size(); i++) {
        FileEntry* e = &l->entries[i];
        const Listed& s = es[i];
        set_entry_name(l, e, s.name.data(), s.name.size());
        set_entry_line(l, e, s.line.data(), s.line.size());
        // Has to follow set_entry_name, because the offset is computed from the name stored in the
        // entry.
        e->ext_offset = compute_ext_offset(e->name);
        e->flags = s.flags;
        e->size = s.size;
        // Copies bytes rather than a C string, so a NUL inside the rights survives;
        // ListingBytesShowAsReceived depends on this. At most 10 bytes are taken, and no
        // terminator is written here.
        memcpy(e->rights, s.rights.data(), s.rights.size() < 10 ? s.rights.size() : 10);
        e->year = s.year;
        e->month = s.month;
        e->day = s.day;
        e->hour = s.hour;
        e->minute = s.minute;
        e->number = (int32_t)i;
    }
    l->count = (int32_t)es.size();
    l->cursor = 0;
    l->first_row = 0;
}

// Empties the table and makes the new list its one entry and the current directory, so the panel
// code finds it through the globals. The returned pointer is for changing the list in place; it
// must not be used after the next clear_dir_table, which TearDown also calls.
DirList* remote_list(const std::vector<Listed>& es)
{
    clear_dir_table();
    DirList* l = (DirList*)Allocate(sizeof(DirList));
    set_list(l, es);
    snprintf(l->path, sizeof l->path, "/pub/files");
    dir_table[0] = l;
    dir_count = 1;
    current_dir = 0;
    return l;
}

// Starts every test with the same state: connected, binary transfer, remote screen, raw lines. A
// test changes just the part it is about, and TearDown empties both lists because they are globals
// that would carry over into the next test.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        headless_setup();
        // Distinct colours, so every slot can be told apart.
        unsigned char* slots[] = {&settings.pointer_marked_dir, &settings.pointer_marked, &settings.pointer_dir,
                                  &settings.pointer, &settings.marked_dir, &settings.marked,
                                  &settings.dir, &settings.regular_file, &settings.status,
                                  &settings.status_local};
        // The ten slots get 0x11 to 0x1A. None of them equals 0x07, the colour
        // NotConnectedPanelIsBlack expects, so a black row cannot be confused with a configured
        // one.
        for (size_t i = 0; i < sizeof slots / sizeof slots[0]; i++)
            *slots[i] = (unsigned char)(0x11 + i);
        panel_session().Connected = 1;
        panel_session().WantedType = TYPE_BINARY;
        snprintf(panel_session().SessionHost, sizeof panel_session().SessionHost, "ftp.example.org");
        ScreenMode = SCREEN_REMOTE;
        dir_mode = DIR_RAW;
    }
    void TearDown() override
    {
        clear_dir_table();
        dir_list_release(&local_list);
        panel_session().Connected = 0;
    }
};

TEST_F(PanelTest, RowColoursInEveryMode)
{
    const uint32_t F = ENTRY_FILE, D = ENTRY_DIR, M = ENTRY_MARKED;
    DirList* l = remote_list({
        entry("f", F, 1, "line f"), entry("d", D, 0, "line d"), entry("mf", F | M, 1, "line mf"),
        entry("md", D | M, 0, "line md"), entry("ln", ENTRY_LINK, 1, "line ln"),
    });
    // One pair per entry of the list above, in the same order. The last pair shows that a link
    // takes the colours of a regular file.
    struct Slot {
        unsigned char plain, cursor;
    } want[] = {
        {settings.regular_file, settings.pointer}, {settings.dir, settings.pointer_dir},
        {settings.marked, settings.pointer_marked}, {settings.marked_dir, settings.pointer_marked_dir},
        {settings.regular_file, settings.pointer},
    };
    // Puts the cursor on each of the five rows in each mode. Entry i is drawn on screen row 2 + i,
    // below the status line and the frame line; columns 0 and 79 are both checked because the
    // colour must span the whole row, not just its text.
    for (int mode : {DIR_RAW, DIR_PARSED, DIR_BLANK}) {
        dir_mode = mode;
        for (int cursor = 0; cursor < 5; cursor++) {
            l->cursor = cursor;
            draw_remote_panel();
            for (int i = 0; i < 5; i++) {
                unsigned char attr = i == cursor ? want[i].cursor : want[i].plain;
                EXPECT_EQ(vio_cell_attr(2 + i, 0), attr) << "mode " << mode << " cursor " << cursor << " row " << i;
                EXPECT_EQ(vio_cell_attr(2 + i, 79), attr) << "mode " << mode << " row " << i;
            }
            EXPECT_EQ(vio_cell_attr(2 + 5, 0), settings.regular_file) << "row after the list";
        }
        // Row 2 holds entry 0, whose text depends on the mode alone. In a parsed line the
        // separator stands in column 36 and the name begins in column 38.
        std::string r = row_text(2);
        if (mode == DIR_RAW)
            EXPECT_EQ(r, padded("line f"));
        else if (mode == DIR_BLANK)
            EXPECT_EQ(r, padded("")) << "blank mode shows no text";
        else
            EXPECT_EQ(r.substr(36, 4), std::string("\xB3 f "));
    }
}

TEST_F(PanelTest, ListingBytesShowAsReceived)
{
    // A NUL is a byte of its line: it shows, and so does what follows it,
    // in the raw line and in the rights of the parsed one.
    const char line[] = "-rw\0r--r-- 1 u\0x g";
    // sizeof minus 1 drops the literal's own terminator but keeps the two NULs inside; building
    // the string from the bare pointer would stop after "-rw".
    Listed nul = entry("f", ENTRY_FILE, 1, std::string(line, sizeof line - 1));
    nul.rights = std::string(line, 10);
    nul.year = 95;
    nul.month = 1;
    nul.day = 5;
    remote_list({nul});
    draw_remote_panel();
    // Each NUL is drawn as byte 0xFE, and the text after it keeps its column.
    EXPECT_EQ(row_text(2), padded("-rw\xFEr--r-- 1 u\xFEx g"));
    dir_mode = DIR_PARSED;
    draw_remote_panel();
    EXPECT_EQ(row_text(2).substr(0, 11), "-rw\xFEr--r-- ");
}

TEST_F(PanelTest, ParsedLineAndAgeRule)
{
    // The age rule depends on the current month, so the dates are built relative to the real clock
    // instead of being fixed.
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    // An entry k months before the current month, in remote year counting.
    auto dated = [&](const char* name, int k) {
        Listed e = entry(name, ENTRY_FILE, 1234);
        // Counts whole months since 1900, which lets the subtraction cross a year boundary. In
        // January 2026 with k = 7: 126 * 12 + 0 - 7 = 1505, giving year 125 and month 5 + 1, June
        // 2025. A negative k gives a future month.
        int months = tmv.tm_year * 12 + tmv.tm_mon - k;
        e.year = months / 12;
        e.month = (signed char)(months % 12 + 1);
        e.day = 5;
        e.hour = 9;
        e.minute = 7;
        return e;
    };
    Listed fixed = entry("readme.txt", ENTRY_FILE, 1234);
    fixed.year = 95;
    fixed.month = 1;
    fixed.day = 5;
    Listed unknown = dated("nomonth", 0);
    unknown.month = 0;
    remote_list({fixed, dated("six", 6), dated("seven", 7), unknown, dated("future", -3)});
    dir_mode = DIR_PARSED;
    draw_remote_panel();

    // Fixes the columns used below: rights from 0, month from 11, day at 15, time or year in 17 to
    // 23, the size right-aligned up to 34, the separator at 36 and the name from 38.
    EXPECT_EQ(row_text(2), padded("-rw-r--r-- Jan  5 1995        1,234 \xB3 readme.txt"));
    EXPECT_EQ(row_text(3).substr(17, 7), "  9:07 ") << "six months: the time";
    EXPECT_EQ(row_text(3).substr(38, 4), "six ");
    char year[24];
    // The name passed to dated does not matter here; the call just repeats the calculation to
    // learn which year seven months ago falls in.
    snprintf(year, sizeof year, " %4d  ", dated("", 7).year + 1900);
    EXPECT_EQ(row_text(4).substr(17, 7), year) << "seven months: the year";
    EXPECT_EQ(row_text(5).substr(11, 3), "Okä"_cp);
    EXPECT_EQ(row_text(6).substr(17, 7), "  9:07 ") << "a future date counts as recent";
}

TEST_F(PanelTest, StatusLinesSumFiles)
{
    // The directory is marked and has a size, yet it must count in neither sum. The files give
    // 2500 bytes in total and 1500 marked.
    DirList* l = remote_list({
        entry("dir", ENTRY_DIR | ENTRY_MARKED, 3000), entry("a", ENTRY_FILE, 1000),
        entry("b", ENTRY_FILE | ENTRY_MARKED, 1500),
    });
    remote_status_line();
    // The bytes are summed before the division by 1024: 2500 gives 2 and 1500 gives 1. Dividing
    // file by file would give 0 + 1 for the total.
    EXPECT_EQ(row_text(0), padded(" Totalt    2 fil(er),     2 KBytes  [BIN]  Markerade    1 fil(er),     1 KBytes"));

    // Sums are 64-bit: a 5 GiB file counts in full.  The wider line is cut
    // at the screen's edge and leaves the frame line below alone.
    l->entries[1].size = 5ull << 30;
    panel_session().WantedType = TYPE_ASCII;
    draw_frame();
    remote_status_line();
    EXPECT_EQ(row_text(0), " Totalt    2 fil(er), 5242881 KBytes  [ASC]  Markerade    1 fil(er),     1 KByte");
    EXPECT_EQ(row_text(1), std::string(80, '\xC4'));

    // The directory's 99999 bytes are left out here as well, so the total is 4096 / 1024 = 4. The
    // type still reads [ASC] from the change above.
    set_list(&local_list, {entry("x", ENTRY_FILE | ENTRY_MARKED, 4096), entry("y", ENTRY_DIR, 99999)});
    ScreenMode = SCREEN_LOCAL;
    local_status_line();
    EXPECT_EQ(row_text(0), padded(" Totalt    1 fil(er),     4 KBytes  [ASC]  Markerade    1 fil(er),     4 KBytes"));
}

TEST_F(PanelTest, NotConnectedPanelIsBlack)
{
    // The list holds a marked file of 5000 bytes on purpose: with no connection neither its row
    // nor its size may appear, although it is still in the table.
    remote_list({entry("a", ENTRY_FILE | ENTRY_MARKED, 5000)});
    panel_session().Connected = 0;
    draw_frame();
    draw_remote_panel();
    remote_status_line();
    for (int r = 2; r < 23; r++) {
        EXPECT_EQ(row_text(r), padded("")) << r;
        EXPECT_EQ(vio_cell_attr(r, 0), 0x07) << r;
        EXPECT_EQ(vio_cell_attr(r, 79), 0x07) << r;
    }
    EXPECT_EQ(row_text(24), padded(" QARV 0.70  Tryck Shift+F1 för allmän information"_cp));
    EXPECT_EQ(vio_cell_attr(24, 5), settings.status);
    EXPECT_EQ(row_text(0), padded(" Totalt    0 fil(er),     0 KBytes  [BIN]  Markerade    0 fil(er),     0 KBytes"));
}

TEST_F(PanelTest, FrameAndInfoLines)
{
    remote_list({entry("a", ENTRY_FILE, 1, "x")});
    draw_frame();
    draw_remote_panel();
    EXPECT_EQ(row_text(24), padded(" ftp.example.org:/pub/files"));
    EXPECT_EQ(row_text(1), std::string(80, '\xC4'));
    EXPECT_EQ(row_text(23), std::string(80, '\xC4'));
    for (int r : {0, 1, 23, 24})
        EXPECT_EQ(vio_cell_attr(r, 40), settings.status) << r;

    ScreenMode = SCREEN_LOCAL;
    set_list(&local_list, {entry("one", ENTRY_FILE, 1, " local line")});
    // The local path is stored without its leading slash, and the information line adds it. That
    // is why the empty path further down shows as "/".
    snprintf(local_list.path, sizeof local_list.path, "home/user");
    draw_frame();
    draw_local_panel();
    EXPECT_EQ(row_text(24), padded("/home/user"));
    EXPECT_EQ(row_text(2), padded(" local line"));
    EXPECT_EQ(vio_cell_attr(2, 0), settings.pointer);
    EXPECT_EQ(vio_cell_attr(3, 0), settings.regular_file);
    EXPECT_EQ(vio_cell_attr(24, 0), settings.status_local);
    local_list.path[0] = 0;
    draw_local_panel();
    EXPECT_EQ(row_text(24), padded("/"));
}

// The text is 11 characters wide, right-aligned, and stops at 999,999,999 for larger sizes. 100200
// and 1002003 check that the groups after the first keep their leading zeros.
TEST_F(PanelTest, FormatSize)
{
    struct Case {
        uint64_t n;
        const char* text;
    } cases[] = {
        {0, "          0"},           {7, "          7"},           {999, "        999"},
        {1000, "      1,000"},        {1234, "      1,234"},        {100200, "    100,200"},
        {1000000, "  1,000,000"},     {1002003, "  1,002,003"},     {999999999, "999,999,999"},
        {4000000000u, "999,999,999"}, {5ull << 30, "999,999,999"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(format_size(c.n), c.text) << c.n;

    // The arguments after the size are the row and the column, so the 11 characters start at
    // column 10 of row 5.
    put_size(1234, 5, 10);
    EXPECT_EQ(row_text(5).substr(10, 11), "      1,234");
}

TEST_F(PanelTest, MonthNames)
{
    // Indexed by the month number itself. Both ends, 0 and 13, and the negative number below lie
    // outside 1 to 12 and give the name for an unknown month.
    const char* want[] = {"Okä"_cp, "Jan", "Feb", "Mar", "Apr", "Maj", "Jun", "Jul",
                          "Aug", "Sep", "Okt", "Nov", "Dec", "Okä"_cp};
    for (int m = 0; m <= 13; m++)
        EXPECT_STREQ(month_name(m), want[m]) << m;
    EXPECT_STREQ(month_name(-1), "Okä"_cp);
}

TEST_F(PanelTest, MoveCursor)
{
    int page = panel_page();
    ASSERT_EQ(page, 20);
    // The view moves just far enough to keep the cursor among the 20 rows from first_row on. PgDn
    // twice takes the cursor to 40, so first_row becomes 40 - 19 = 21; PgUp from 50 gives 30,
    // which lies above 40, so first_row becomes 30. Moves past either end stop at 0 or count - 1,
    // and an empty list stays at 0.
    struct Case {
        const char* what;
        std::vector<int> keys;
        int32_t count, cursor, first_row; // start
        int32_t want_cursor, want_first;
    } cases[] = {
        {"Down 20 times", std::vector<int>(20, KEY_DOWN), 100, 0, 0, 20, 1},
        {"End", {KEY_END}, 100, 0, 0, 99, 80},
        {"End then Home", {KEY_END, KEY_HOME}, 100, 0, 0, 0, 0},
        {"PgDn twice", {KEY_PGDN, KEY_PGDN}, 100, 0, 0, 40, 21},
        {"PgDn at the end", {KEY_PGDN}, 100, 95, 80, 99, 80},
        {"PgUp", {KEY_PGUP}, 100, 50, 40, 30, 30},
        {"Up stops at 0", {KEY_UP, KEY_UP}, 100, 1, 0, 0, 0},
        {"Up above the page", {KEY_UP}, 100, 40, 40, 39, 39},
        {"Down at the last entry", {KEY_DOWN}, 3, 2, 0, 2, 0},
        {"empty list", {KEY_DOWN, KEY_END, KEY_PGDN, KEY_UP, KEY_PGUP}, 0, 0, 0, 0, 0},
        {"other keys ignored", {KEY_LEFT, KEY_ENTER, 'j'}, 100, 5, 2, 5, 2},
    };
    for (const Case& c : cases) {
        int32_t cursor = c.cursor, first = c.first_row;
        for (int k : c.keys)
            move_cursor(k, &first, &cursor, c.count, page);
        EXPECT_EQ(cursor, c.want_cursor) << c.what;
        EXPECT_EQ(first, c.want_first) << c.what;
    }

    // After End the last panel row stays blank.
    std::vector<Listed> many;
    for (int i = 0; i < 100; i++)
        many.push_back(entry("e", ENTRY_FILE, 1, "entry"));
    // End leaves first_row at 80, so entries 80 to 99 fill screen rows 2 to 21. The panel area
    // reaches down to row 22, one row more than the page, and that row must be blank.
    DirList* l = remote_list(many);
    move_cursor(KEY_END, &l->first_row, &l->cursor, l->count, page);
    draw_remote_panel();
    EXPECT_EQ(row_text(21), padded("entry"));
    EXPECT_EQ(row_text(22), padded(""));
    EXPECT_EQ(vio_cell_attr(21, 0), settings.pointer);
}

TEST_F(PanelTest, RemoteKeys)
{
    FtpSession& s = panel_session();
    enum { F2 = 316, F3 = 317, F5 = 319, F7 = 321, F8 = 322, SHIFT_F5 = 344, CTRL_R = 18,
           CTRL_BACKSLASH = 28, CTRL_PGUP = 388, CTRL_PGDN = 374, CTRL_F6 = 355, CTRL_F8 = 357 };
    DirList* l = remote_list({entry("sub", ENTRY_DIR, 0), entry("a", ENTRY_FILE, 1), entry("b", ENTRY_FILE, 2)});

    // Not connected: the commands that need the server consume their key
    // and do nothing (a dialog would end the test: the key script is empty).
    s.Connected = 0;
    const int offline[] = {KEY_DOWN, KEY_END, KEY_INSERT, '+', '-', F3, F5, F7, F8, KEY_ENTER, CTRL_R,
                           CTRL_BACKSLASH, CTRL_PGUP, CTRL_PGDN};
    for (int key : offline) {
        EXPECT_EQ(remote_panel_key(key), 1) << key;
        EXPECT_EQ(l->cursor, 0) << key;
        EXPECT_EQ(l->entries[1].flags & ENTRY_MARKED, 0u) << key;
    }
    // Sorting changes the sort state only.
    remote_sort_mode = SORT_UNSORTED;
    remote_direction = 1;
    // Ctrl+F6 turns the direction from 1 to -1 and Ctrl+F8 selects sorting by size. Both are
    // accepted while offline, but the entries stay in their old order, as the name check shows.
    EXPECT_EQ(remote_panel_key(CTRL_F6), 1);
    EXPECT_EQ(remote_panel_key(CTRL_F8), 1);
    EXPECT_EQ(remote_sort_mode, SORT_SIZE);
    EXPECT_EQ(remote_direction, -1);
    EXPECT_STREQ(l->entries[1].name, "a");
    // Keys of other screens go on to the general handler.
    EXPECT_EQ(remote_panel_key(SHIFT_F5), 0);
    EXPECT_EQ(remote_panel_key(F2), 0);
    EXPECT_EQ(remote_panel_key('x'), 0);

    // Connected: the same keys move, mark and sort.
    s.Connected = 1;
    // The direction is still -1 from the offline part. Among the files b with 2 bytes comes before
    // a with 1, while the directory keeps its place at index 0 despite its size of 0.
    EXPECT_EQ(remote_panel_key(CTRL_F8), 1); // size, largest first
    EXPECT_STREQ(l->entries[1].name, "b");
    remote_panel_key(KEY_DOWN);
    // Insert marks the entry under the cursor and then moves one down: from entry 1 to entry 2.
    remote_panel_key(KEY_INSERT);
    EXPECT_EQ(l->cursor, 2);
    EXPECT_NE(l->entries[1].flags & ENTRY_MARKED, 0u);
    remote_panel_key(KEY_HOME);
    EXPECT_EQ(l->cursor, 0);

    // Download with the cursor on a directory and nothing marked: asked,
    // then nothing happens.
    kbd_script_key(KEY_ENTER); // accept the proposed "*"
    remote_panel_key('-');
    EXPECT_EQ(l->entries[1].flags & ENTRY_MARKED, 0u);
    kbd_script_key(KEY_ENTER);
    EXPECT_EQ(remote_panel_key(F5), 1);
    EXPECT_EQ(ScreenMode, SCREEN_REMOTE);
    // Nothing pending means that both dialogs really opened and each took its Enter.
    EXPECT_EQ(kbd_script_pending(), 0);

    EXPECT_EQ(remote_panel_key(KEY_TAB), 1);
    EXPECT_EQ(ScreenMode, SCREEN_LOCAL);
    ScreenMode = SCREEN_REMOTE;
    // Any value other than -1 would do; the switch to the control screen has to reset it.
    first_shown = 3;
    EXPECT_EQ(remote_panel_key(' '), 1);
    EXPECT_EQ(ScreenMode, SCREEN_CONTROL);
    EXPECT_EQ(first_shown, -1);
}

} // namespace
