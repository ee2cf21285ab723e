// The two listing parsers: UNIX lines of many shapes (with today fixed),
// listings captured from vsftpd and pyftpdlib, and the fixed columns of the
// IBM OS/2 server with its day-month exchange.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "client/base/control_store.h"
#include "client/records/dirlist.h"
#include "client/parsers/parsers.h"
#include "tests/unit/support/entry_check.h"
#include "tests/unit/support/fakeftp_util.h"

namespace {

// Parses text as a new directory at path; returns the stored list.
DirList* parse(const std::string& text, const char* path, bool ibm = false)
{
    // Emptying the table first makes the new listing the current one, and no entry of an earlier
    // parse can be found by mistake. Pointers from an earlier parse must not be used after this.
    clear_dir_table();
    if (ibm)
        parse_ibm_listing(text.data(), text.size(), -1, path);
    else
        parse_unix_listing(text.data(), text.size(), -1, path);
    return current_remote_list();
}

// Returns the first entry whose name matches exactly, or nullptr. The pointer leads into the list
// itself, so it is good just until the next parse.
const FileEntry* find(const DirList* l, const char* name)
{
    for (int i = 0; i < l->count; i++)
        if (std::strcmp(l->entries[i].name, name) == 0)
            return &l->entries[i];
    return nullptr;
}

std::string fixture(const char* name)
{
    // Binary mode keeps the line ends and 8-bit bytes as they were captured. A file that cannot be
    // opened gives an empty string and no error here.
    std::ifstream in(std::string(QARV_SOURCE_DIR) + "/tests/fixtures/listings/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An IBM listing line with each field in its columns.
std::string ibm_line(const char* size, bool dir, const char* date, const char* time, const char* name)
{
    // The columns count from 0: the size ends at 17, DIR stands at 29 to 31, the date at 35 to 42,
    // the time at 46 to 50, and the name starts at 53.
    std::string l(53, ' ');
    std::string s(size);
    // Right-aligns the size: "12345" goes to columns 13 to 17. A size of more than 18 characters
    // would wrap the unsigned start position and make replace throw.
    l.replace(18 - s.size(), s.size(), s);
    if (dir)
        l.replace(29, 3, "DIR");
    // The date must be exactly 8 characters and the time below exactly 5, since replace inserts
    // the whole string and another length would shift the columns after it.
    l.replace(35, 8, date);
    l.replace(46, 5, time);
    return l + name;
}

struct Expect {
    const char* name;   // nullptr: the line gives no entry
    uint32_t flags;
    uint64_t size;
    // The order is day, month, year, and the year counts from 1900. Month 0 means that the month
    // was not recognised or the date is unknown.
    int day, month, year, hour, minute;
};

// Expects a listing of a single line: one entry, or an empty list when x.name is nullptr. A failed
// ASSERT leaves just this function, not the test that called it, so a caller that goes on to read
// entries[0] has to check the count itself.
void check(const DirList* l, const char* line, const Expect& x)
{
    SCOPED_TRACE(line);
    if (!x.name) {
        EXPECT_EQ(l->count, 0);
        return;
    }
    ASSERT_EQ(l->count, 1);
    const FileEntry& e = l->entries[0];
    EXPECT_STREQ(e.name, x.name);
    expect_entry_fields(e, x.flags, x.size, x.year, x.month, x.day, x.hour, x.minute);
}

class Parsers : public ::testing::Test {
protected:
    void SetUp() override
    {
        client_setup();
        // UNIX lines that carry a time instead of a year get their year from this date, so without
        // a fixed one the expected years would change with the calendar.
        set_listing_today(1997, 6);
    }
    void TearDown() override
    {
        // The date is global state; resetting it keeps June 1997 from staying in force for later
        // tests.
        set_listing_today(0, 0);
        clear_dir_table();
    }
};

}  // namespace

TEST_F(Parsers, UnixLines)
{
    // Has to live as long as the table below, because the expected entry keeps a pointer to its
    // characters.
    const std::string name70(70, 'n');
    // With today in June 1997, a line with a time belongs to 1997 unless its month comes after
    // June: Dec 24 gives 96, while Jun 30 stays 97, so just the month is compared. A link's name
    // is cut one byte before the arrow, which removes the space in "lib -> usr/lib", turns
    // "lib->usr/lib" into "li" and leaves nothing of "a->b". Regular files keep their arrows. The
    // month "Okt" is known, while "Mai" gives month 0 but keeps the entry.
    struct Row {
        std::string line;
        Expect x;
    } rows[] = {
        {"-rw-r--r-- 1 ftp ftp 1234 Mar 5 1996 readme.txt", {"readme.txt", ENTRY_FILE, 1234, 5, 3, 96, 0, 0}},
        {"drwxr-xr-x 2 ftp 1024 Jan 12 14:05 pub", {"pub", ENTRY_DIR, 1024, 12, 1, 97, 14, 5}},
        {"lrwxrwxrwx 1 root root 7 Feb 1 09:30 lib -> usr/lib", {"lib", ENTRY_LINK, 7, 1, 2, 97, 9, 30}},
        // A link's name ends before the first arrow after its first byte,
        // spaced or not; a name that leaves nothing is not listed.
        {"lrwxrwxrwx 1 u g 4 Feb 1 1999 a->b -> target", {nullptr, 0, 0, 0, 0, 0, 0, 0}},
        {"lrwxrwxrwx 1 u g 4 Feb 1 1999 lib->usr/lib", {"li", ENTRY_LINK, 4, 1, 2, 99, 0, 0}},
        {"lrwxrwxrwx 1 u g 4 Feb 1 1999 my lib ->usr/lib", {"my lib", ENTRY_LINK, 4, 1, 2, 99, 0, 0}},
        {"-rw-r--r-- 1 u g 3 Feb 1 1999 a->b", {"a->b", ENTRY_FILE, 3, 1, 2, 99, 0, 0}},
        {"-rw-r--r-- 1 u g 3 Feb 1 1999 x -> y", {"x -> y", ENTRY_FILE, 3, 1, 2, 99, 0, 0}},
        {"-rw-r--r--   1 u g    10 Apr  2  1999 my  file.txt", {"my  file.txt", ENTRY_FILE, 10, 2, 4, 99, 0, 0}},
        {"-rw-r--r-- 1 u g 10 Dec 24 10:00 last-year", {"last-year", ENTRY_FILE, 10, 24, 12, 96, 10, 0}},
        {"-rw-r--r-- 1 u g 10 Jun 30 10:00 this-month", {"this-month", ENTRY_FILE, 10, 30, 6, 97, 10, 0}},
        {"-rw-r--r-- 1 u g 10 Jan 2 10:00 earlier", {"earlier", ENTRY_FILE, 10, 2, 1, 97, 10, 0}},
        {"-rw-r--r-- 1 u g 10 Mai 2 1999 mai", {"mai", ENTRY_FILE, 10, 2, 0, 99, 0, 0}},
        {"-rw-r--r-- 1 u g 10 Okt 2 1999 okt", {"okt", ENTRY_FILE, 10, 2, 10, 99, 0, 0}},
        {"-rw-r--r-- 1 0 0 5368709120 Dec 22 1999 big.iso", {"big.iso", ENTRY_FILE, 5368709120ull, 22, 12, 99, 0, 0}},
        {"-rw-r--r-- 1 0 0 18446744073709551615 Dec 22 1999 max", {"max", ENTRY_FILE, 18446744073709551615ull, 22, 12, 99, 0, 0}},
        {"-rw-r--r-- 1 u g 1 Jan 1 2028 y2028", {"y2028", ENTRY_FILE, 1, 1, 1, 128, 0, 0}},
        // A year no date can hold leaves the date unknown, as a listing
        // without one does; the entry is still listed.
        {"-rw-r--r-- 1 u g 1 Jan 1 9999 y9999", {"y9999", ENTRY_FILE, 1, 1, 1, 8099, 0, 0}},
        {"-rw-r--r-- 1 u g 1 Jan 1 10000 y10000", {"y10000", ENTRY_FILE, 1, 0, 0, 0, 0, 0}},
        {"-rw-r--r-- 1 u g 1 Jan 1 2147485547 big", {"big", ENTRY_FILE, 1, 0, 0, 0, 0, 0}},
        {"-rw-r--r-- 1 u g 1 Jan 1 -99999999999999999999 small", {"small", ENTRY_FILE, 1, 0, 0, 0, 0, 0}},
        {"-rw-r--r-- 1 u g 1 Jan 1 99999999999999999999 huge", {"huge", ENTRY_FILE, 1, 0, 0, 0, 0, 0}},
        {"-rw-r--r-- 1 u g 1 Jan 1 2000 r\xe4ksm\xf6rg\xe5s", {"r\xe4ksm\xf6rg\xe5s", ENTRY_FILE, 1, 1, 1, 100, 0, 0}},
        {"-rw-r--r-- 1 u g 1 Jan 1 2000 " + name70, {name70.c_str(), ENTRY_FILE, 1, 1, 1, 100, 0, 0}},
        {"total 1024", {nullptr, 0, 0, 0, 0, 0, 0, 0}},
        {"crw-rw-rw- 1 root root 1, 3 Jan 1 2000 null", {nullptr, 0, 0, 0, 0, 0, 0, 0}},
        {"prw-r--r-- 1 root root 0 Jan 1 2000 pipe", {nullptr, 0, 0, 0, 0, 0, 0, 0}},
        {"-rw-r--r-- 1 u g 5 Jan 1 10:00", {nullptr, 0, 0, 0, 0, 0, 0, 0}},
        {"-rw-r--r-- 1 u g 5 Jan 1 10:00    ", {nullptr, 0, 0, 0, 0, 0, 0, 0}},
        {"-rw-r--r-- 1 u g 5", {nullptr, 0, 0, 0, 0, 0, 0, 0}},
        {"\x1a-rw-r--r-- 1 u g 5 Jan 1 2000 z", {nullptr, 0, 0, 0, 0, 0, 0, 0}},
        {"-", {nullptr, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& r : rows) {
        // A line that yields no entry must still produce a list, with a count of 0, which is why
        // the pointer is checked before the contents.
        DirList* l = parse(r.line + "\r\n", "/pub");
        ASSERT_NE(l, nullptr);
        check(l, r.line.c_str(), r.x);
    }
    // The stored line and rights come from the line as received.
    DirList* l = parse("-rwxr-x--- 1 u g 1 Jan 1 2000 tool\n", "/pub");
    ASSERT_EQ(l->count, 1);
    EXPECT_STREQ(l->entries[0].rights, "-rwxr-x---");
    EXPECT_STREQ(l->entries[0].line, "-rwxr-x--- 1 u g 1 Jan 1 2000 tool");
}

TEST_F(Parsers, UnixYearAcrossTheTurnOf2028)
{
    // November is not after December, so the year is the current one, 2028. Seen from January 2029
    // below, November is later than the current month and belongs to the year before, which is
    // 2028 again.
    set_listing_today(2028, 12);
    DirList* l = parse("-rw-r--r-- 1 u g 1 Nov 3 08:00 recent\n", "/");
    ASSERT_EQ(l->count, 1);
    EXPECT_EQ(l->entries[0].year, 128);
    set_listing_today(2029, 1);
    l = parse("-rw-r--r-- 1 u g 1 Nov 3 08:00 recent\n", "/");
    EXPECT_EQ(l->entries[0].year, 128);
}

TEST_F(Parsers, LineSplittingAndDots)
{
    // Contains both dot entries, empty lines, a line ended by a bare CR, and a last line with no
    // end at all.
    const char* text =
        "drwxr-xr-x 2 u g 1 Jan 1 2000 .\r\n"
        "drwxr-xr-x 2 u g 1 Jan 1 2000 ..\r\n\r\n\n"
        "-rw-r--r-- 1 u g 1 Jan 1 2000 one\n"
        "-rw-r--r-- 1 u g 1 Jan 1 2000 two\r"
        "-rw-r--r-- 1 u g 1 Jan 1 2000 unterminated";
    DirList* l = parse(text, "/pub");
    // Three entries remain: "." is dropped, the empty lines give nothing, the bare CR ends "two",
    // and the unterminated last line is not read. ".." is kept because /pub has a parent.
    ASSERT_EQ(l->count, 3);
    EXPECT_STREQ(l->entries[0].name, "..");
    EXPECT_EQ(l->entries[0].flags, (uint32_t)ENTRY_DIR);
    EXPECT_STREQ(l->entries[1].name, "one");
    EXPECT_STREQ(l->entries[2].name, "two");
    // The numbers run without gaps over the entries that were kept, so the dropped "." uses up
    // none.
    for (int i = 0; i < l->count; i++)
        EXPECT_EQ(l->entries[i].number, i);
    EXPECT_EQ(l->cursor, 0);
    EXPECT_EQ(l->first_row, 0);

    // The same text at the root loses ".." as well, which leaves "one" and "two".
    l = parse(text, "/");
    ASSERT_EQ(l->count, 2);
    EXPECT_STREQ(l->entries[0].name, "one");

    l = parse("", "/");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->count, 0);
}

TEST(ListingLines, Count)
{
    using namespace std::string_literals;
    // Counts lines that have an end and at least one byte before it. Empty lines add nothing, and
    // neither does text after the last line end, so "a\r\nb" gives 1. The s suffix is needed where
    // a NUL occurs: a plain literal would be cut there when converted to a string.
    struct Row {
        std::string text;
        unsigned lines;
    } rows[] = {
        {"", 0}, {"abc", 0}, {"a\nb\n", 2}, {"a\r\n\r\nb\r\n", 2}, {"a\r\nb", 1}, {"x\n\n\n\n", 1},
        // A NUL is a byte of its line.
        {"a\0b\nc\n"s, 2}, {"\0\n\0\n"s, 2}, {"a\n\0"s, 1},
    };
    for (const auto& r : rows)
        EXPECT_EQ(count_listing_lines(r.text.data(), r.text.size()), r.lines) << r.text;
}

TEST_F(Parsers, NulBytesInLines)
{
    using namespace std::string_literals;
    // A NUL elsewhere in a line keeps the line, NUL and all; a name with a
    // NUL cannot be named in any command, so that entry is left out; the
    // lines after both are read as usual.
    std::string text = "-rw-r--r-- 1 u\0x g 7 Jan 1 2000 owner\r\n"s
                       "-rw-r--r-- 1 u g 1 Jan 1 2000 na\0me\r\n"s
                       "lrwxrwxrwx 1 u g 1 Jan 1 2000 link -> ta\0rget\r\n"s
                       "-rw-r--r-- 1 u g 2 Jan 1 2000 after\r\n"s;
    DirList* l = parse(text, "/pub");
    // Of the four lines the one with a NUL in its name is missing. The link stays, because its NUL
    // is in the target and not in the name.
    ASSERT_EQ(l->count, 3);
    EXPECT_STREQ(l->entries[0].name, "owner");
    EXPECT_EQ(l->entries[0].size, 7u);
    // Built from line_len and compared as strings of known length; a C string comparison would
    // stop at the NUL and miss what follows it.
    EXPECT_EQ(std::string(l->entries[0].line, l->entries[0].line_len), text.substr(0, text.find('\r')));
    EXPECT_STREQ(l->entries[1].name, "link");
    EXPECT_EQ(std::string(l->entries[1].line, l->entries[1].line_len),
              "lrwxrwxrwx 1 u g 1 Jan 1 2000 link -> ta\0rget"s);
    EXPECT_STREQ(l->entries[2].name, "after");
    EXPECT_EQ(l->entries[2].number, 2);

    // The name is appended outside ibm_line, because that function takes it as a C string and
    // would lose everything from the NUL on.
    std::string ibm = ibm_line("1", false, "01-01-99", "00:00", "") + "na\0me\r\n"s +
                      ibm_line("2", false, "01-01-99", "00:00", "after") + "\r\n";
    l = parse(ibm, "C:/OS2", true);
    ASSERT_EQ(l->count, 1);
    EXPECT_STREQ(l->entries[0].name, "after");
}

TEST_F(Parsers, StoredLineAndName)
{
    // The shown line keeps 255 bytes and the name is whole, wherever the
    // name lies in the line.
    const std::string pad(240, 'p');
    const std::string name70(70, 'n');
    // The text before each name is 30 bytes long, so "short" gives 35 and the 70-byte name gives
    // 100. The padded name of 245 bytes would make a line of 275, which is stored as 255 while the
    // name stays whole. A nullptr name means that everything from byte 30 on is the name.
    struct Row {
        std::string line;
        const char* name;
        std::size_t line_len;
    } rows[] = {
        {"-rw-r--r-- 1 u g 1 Jan 1 2000 short", "short", 35},
        {"-rw-r--r-- 1 u g 1 Jan 1 2000 " + pad + "-tail", nullptr, 255},
        {"lrwxrwxrwx 1 u g 1 Jan 1 2000 lib -> usr/lib", "lib", 44},
        {"-rw-r--r-- 1 u g 1 Jan 1 2000 " + name70, nullptr, 100},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line.substr(0, 50));
        DirList* l = parse(r.line + "\n", "/pub");
        ASSERT_EQ(l->count, 1);
        const FileEntry& e = l->entries[0];
        std::string want = r.name ? r.name : r.line.substr(30);
        EXPECT_EQ(std::string(e.name), want);
        EXPECT_EQ(e.line_len, r.line_len);
        EXPECT_EQ(std::string(e.line, e.line_len), r.line.substr(0, r.line_len));
        // The stored line is also terminated, even at the full 255 bytes, so its storage needs one
        // byte more than its length.
        EXPECT_EQ(e.line[e.line_len], 0);
    }
}

TEST_F(Parsers, LongNamesAreWholeOrLeftOut)
{
    // A name is kept whole up to 255 bytes; a longer one, or one that may
    // run on past a line too long to read (1,023 bytes), is left out with a
    // comment: a cut name would fetch or delete another file.
    const std::string n255(255, 'a'), n256(256, 'b'), owner(900, 'o');
    const std::string unix_prefix = "-rw-r--r-- 1 u g 1 Jan 1 2000 ";
    const std::string left_out = "[-]1 poster visas inte: namnet är längre än 255 byte"_cp;
    struct Row {
        const char* what;
        std::string line;
        bool ibm;
        std::string name;  // "": left out
    } rows[] = {
        {"unix, 255 bytes", unix_prefix + n255, false, n255},
        {"unix, 256 bytes", unix_prefix + n256, false, ""},
        {"unix, the line is cut inside the name", "-rw-r--r-- 1 " + owner + " g 1 Jan 1 2000 " + n255, false, ""},
        {"unix link, the line is cut in its target", "lrwxrwxrwx 1 " + owner + " g 1 Jan 1 2000 lib -> " + n255,
         false, "lib"},
        {"ibm, 255 bytes", ibm_line("1", false, "01-01-99", "00:00", n255.c_str()), true, n255},
        {"ibm, 256 bytes", ibm_line("1", false, "01-01-99", "00:00", n256.c_str()), true, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Starts each row with a fresh control window, so that a comment from an earlier row
        // cannot satisfy or spoil the search below.
        control_store_init();
        // A normal line follows the long one, which shows that the rest of an overlong line is not
        // taken for an entry and that reading continues correctly after it.
        std::string next = r.ibm ? ibm_line("1", false, "01-01-99", "00:00", "next") : unix_prefix + "next";
        DirList* l = parse(r.line + "\r\n" + next + "\r\n", r.ibm ? "C:/" : "/pub", r.ibm);
        std::string comments = control_window_text();
        if (r.name.empty()) {
            ASSERT_EQ(l->count, 1);
            EXPECT_STREQ(l->entries[0].name, "next");
            EXPECT_NE(comments.find(left_out), std::string::npos) << comments;
        } else {
            ASSERT_EQ(l->count, 2);
            EXPECT_EQ(std::string(l->entries[0].name), r.name);
            EXPECT_EQ(comments.find("[-]"), std::string::npos) << comments;
        }
    }
}

TEST_F(Parsers, CapturedServerListings)
{
    // In December no month is later than the current one, so each line with a time instead of a
    // year is dated 2026, that is 126.
    set_listing_today(2026, 12);
    struct Row {
        const char* file;
        const char* path;
        int count;      // entries kept
        bool dotfile;   // .profile listed
    } rows[] = {
        {"vsftpd_nlst_lLa.txt", "/", 11, true},  // "." and ".." dropped at the root, pipe ignored
        {"vsftpd_list.txt", "/", 10, false},
        {"pyftpdlib_list.txt", "/", 11, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        std::string text = fixture(r.file);
        // Without this an absent fixture would look like an empty listing and fail further down
        // with a misleading count.
        ASSERT_FALSE(text.empty());
        DirList* l = parse(text, r.path);
        EXPECT_EQ(l->count, r.count);
        EXPECT_EQ(find(l, ".profile") != nullptr, r.dotfile);
        EXPECT_EQ(find(l, "."), nullptr);
        EXPECT_EQ(find(l, ".."), nullptr);
        EXPECT_EQ(find(l, "pipe"), nullptr);
        const FileEntry* e = find(l, "big.iso");
        ASSERT_NE(e, nullptr);
        // More than 32 bits can hold, so this also checks that the size is not truncated.
        EXPECT_EQ(e->size, 5368709120ull);
        EXPECT_EQ(e->flags, (uint32_t)ENTRY_FILE);
        EXPECT_EQ(e->year, 126);
        e = find(l, "lib");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->flags, (uint32_t)ENTRY_LINK);
        e = find(l, "dangling");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->flags, (uint32_t)ENTRY_LINK);
        e = find(l, "docs");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->flags, (uint32_t)ENTRY_DIR);
        // This one is a regular file, so the arrow is part of its name and must not be cut as in a
        // link.
        e = find(l, "a->b");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->flags, (uint32_t)ENTRY_FILE);
        EXPECT_NE(find(l, "my file.txt"), nullptr);
        e = find(l, "old.txt");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->day, 5);
        EXPECT_EQ(e->month, 3);
        EXPECT_EQ(e->year, 96);
        e = find(l, "recent.txt");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->hour, 10);
        EXPECT_EQ(e->day, 1);
    }
    // vsftpd passes 8-bit names through as bytes.
    DirList* l = parse(fixture("vsftpd_list.txt"), "/");
    EXPECT_NE(find(l, "r\xe4ksm\xf6rg\xe5s.txt"), nullptr);
}

TEST_F(Parsers, IbmLines)
{
    // The dates are month-first: 07-18-96 is 18 July. Two-digit years from 80 on belong to the
    // 1900s and lower ones to the 2000s, so 80 stays 80 while 79 becomes 179 and 00 becomes 100.
    // The line carries no rights, so they are made up from the directory flag. That flag comes
    // from the DIR column: a file named "dir" stays a file. Trailing blanks and arrows belong to
    // the name.
    struct Row {
        std::string line;
        Expect x;
        const char* rights;
    } rows[] = {
        {ibm_line("0", true, "07-18-96", "11:23", "BIN"), {"BIN", ENTRY_DIR, 0, 18, 7, 96, 11, 23}, "drw-rw-rw-"},
        {ibm_line("12345", false, "01-02-97", "09:05", "readme.txt").replace(20, 1, "A"),
         {"readme.txt", ENTRY_FILE, 12345, 2, 1, 97, 9, 5}, "-rw-rw-rw-"},
        {ibm_line("5368709120", false, "12-31-05", "23:59", "big.iso"),
         {"big.iso", ENTRY_FILE, 5368709120ull, 31, 12, 105, 23, 59}, "-rw-rw-rw-"},
        {ibm_line("1", false, "01-01-79", "00:00", "y79"), {"y79", ENTRY_FILE, 1, 1, 1, 179, 0, 0}, "-rw-rw-rw-"},
        {ibm_line("1", false, "01-01-80", "00:00", "y80"), {"y80", ENTRY_FILE, 1, 1, 1, 80, 0, 0}, "-rw-rw-rw-"},
        {ibm_line("1", false, "01-01-00", "00:00", "y00"), {"y00", ENTRY_FILE, 1, 1, 1, 100, 0, 0}, "-rw-rw-rw-"},
        {ibm_line("1", false, "01-01-99", "00:00", "a->b  "), {"a->b  ", ENTRY_FILE, 1, 1, 1, 99, 0, 0}, "-rw-rw-rw-"},
        {ibm_line("1", false, "01-01-99", "00:00", "dir"), {"dir", ENTRY_FILE, 1, 1, 1, 99, 0, 0}, "-rw-rw-rw-"},
        // A short line carries no name: nothing to list.
        {std::string("              1234xx"), {nullptr, 0, 0, 0, 0, 0, 0, 0}, ""},
    };
    for (const auto& r : rows) {
        DirList* l = parse(r.line + "\r\n", "C:/OS2", true);
        check(l, r.line.c_str(), r.x);
        // Repeats the count test because a failed ASSERT inside check returns here, and entries[0]
        // may not exist then.
        if (r.x.name && l->count == 1) {
            EXPECT_STREQ(l->entries[0].rights, r.rights) << r.line;
        }
    }
}

TEST_F(Parsers, IbmListing)
{
    std::string text = fixture("ibm_os2.txt");
    // At the root of the drive ".." is dropped, which leaves 5 entries; the same text under C:/OS2
    // below keeps it and gives 6.
    DirList* l = parse(text, "C:/", true);
    EXPECT_EQ(find(l, ".."), nullptr);
    EXPECT_EQ(l->count, 5);
    ASSERT_NE(find(l, "trailing  "), nullptr);
    ASSERT_NE(find(l, "kept ->arrow"), nullptr);
    l = parse(text, "C:/OS2", true);
    EXPECT_EQ(l->count, 6);
    ASSERT_NE(find(l, ".."), nullptr);
    EXPECT_EQ(find(l, "..")->flags, (uint32_t)ENTRY_DIR);
    // All month-first: ambiguous dates stay as read.
    EXPECT_EQ(find(l, "readme.txt")->month, 1);
    EXPECT_EQ(find(l, "readme.txt")->day, 2);

    // One day-first date turns every entry, the first one included.
    std::string swapped = ibm_line("1", false, "03-04-96", "10:00", "first") + "\r\n" +
                          ibm_line("2", false, "25-12-96", "10:00", "second") + "\r\n";
    l = parse(swapped, "C:/OS2", true);
    ASSERT_EQ(l->count, 2);
    EXPECT_EQ(l->entries[0].day, 3);
    EXPECT_EQ(l->entries[0].month, 4);
    EXPECT_EQ(l->entries[1].day, 25);
    EXPECT_EQ(l->entries[1].month, 12);
}

TEST(ExtOffset, Names)
{
    // The offset is that of the first byte after the last dot: in "archive.tar.gz" the dot is at
    // 11, so it is 12. With no dot, or just a leading one as in ".profile", it is the length of
    // the name and points at the terminator, so the extension reads as an empty string.
    struct Row {
        const char* name;
        int32_t offset;
    } rows[] = {
        {"archive.tar.gz", 12}, {".profile", 8}, {"README", 6}, {"a.", 2}, {"x.c", 2}, {"", 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(compute_ext_offset(r.name), r.offset) << r.name;
}
