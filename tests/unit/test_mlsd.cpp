// The MLSD parser: every fact it reads, names with spaces, ';' and '=',
// lines that give no entry, UTC times shown in local time, display lines
// in the columns of a UNIX listing, names shown as UTF-8 or as CP850
// bytes, and the format table's choice of it.  The listing path: the
// recorded answers of tests/fixtures/listings/servers/mlsd-*.txt replayed
// through login, FEAT and MLSD; a refused MLSD and use-mlsd = no; and a
// real pyftpdlib listed through MLSD.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

#include "client/base/control_store.h"
#include "client/ftp/remote_list.h"
#include "client/parsers/parsers.h"
#include "client/records/dirlist.h"
#include "platform/cp850.h"
#include "tests/unit/support/entry_check.h"
#include "tests/unit/support/fakeftp_util.h"
#include "tests/unit/support/file_util.h"
#include "tests/unit/support/scripted_session.h"
#include "tests/unit/support/servers_util.h"

namespace {

// Parses text as the one listing in the table and returns its list. The list lives in that table,
// so the next call of this function or of parse_unix() clears it: copy what is needed before
// parsing again.
DirList* parse_mlsd(const std::string& text, const char* path = "/pub")
{
    clear_dir_table();
    parse_mlsd_listing(text.data(), text.size(), -1, path);
    return current_remote_list();
}

// The same for a UNIX listing. It shares the table with parse_mlsd(), so a list from there does
// not survive this call.
DirList* parse_unix(const std::string& text, const char* path = "/pub")
{
    clear_dir_table();
    parse_unix_listing(text.data(), text.size(), -1, path);
    return current_remote_list();
}

// Fixes the two things a parsed entry depends on besides its text: the time zone, as MLSD times
// are UTC and shown as local, and today's month, which decides whether a display line shows a
// clock time or a year.
class Mlsd : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        // Tells an unset TZ from an empty one, as the two are put back in different ways.
        had_tz = tz != nullptr;
        old_tz = tz ? tz : "";
        set_tz("UTC");
        client_setup();
        // With today in July 2026, a date in January 2026 shows as "Jan  2 03:04", while January
        // 2025 and January 2027 show the year instead of the time.
        set_listing_today(2026, 7);
    }
    void TearDown() override
    {
        set_listing_today(0, 0);
        clear_dir_table();
        if (had_tz)
            set_tz(old_tz.c_str());
        else {
            unsetenv("TZ");
            // The C library keeps the zone it has read, so it must be told to look at TZ again
            // after the change.
            tzset();
        }
    }
    static void set_tz(const char* tz)
    {
        // The 1 replaces a value that is already set. Without the tzset after it, localtime_r and
        // its like could go on using the old zone.
        setenv("TZ", tz, 1);
        tzset();
    }
    std::string old_tz;
    bool had_tz = false;
};

}  // namespace

TEST_F(Mlsd, FactsOfOneLine)
{
    // Each row is one line parsed as a listing of its own, with the entry it must give or a null
    // name when it must give none.
    struct Row {
        std::string line;
        const char* name;  // nullptr: the line gives no entry
        uint32_t flags;
        // The largest size in the table, 18446744073709551615, is 2^64 - 1, the most this type can
        // hold.
        uint64_t size;
        // 2026 is stored as 126. An undated entry has 0 in all five fields and shows as "--- --
        // -----".
        int year, month, day, hour, minute;  // year from 1900
        // A UNIX.mode that can be read decides the rights, then perm, and with neither the entry
        // gets rw-rw-rw-. For a folder, perm=el gives dr-x------. Mode 4755 shows as rwxr-xr-x, so
        // the set-user-ID bit is not shown.
        const char* rights;
        // nullptr leaves the display line unchecked, for rows that are about another field.
        const char* shown;                   // the display line
    } rows[] = {
        {"type=file;size=1024;modify=20260102030405;perm=r; a.txt", "a.txt", ENTRY_FILE, 1024, 126, 1, 2, 3, 4,
         "-r--------", "-r--------    1 -        -            1024 Jan  2 03:04 a.txt"},
        {"type=dir;sizd=4096;modify=20250101000000;UNIX.mode=0755;UNIX.uid=1000;UNIX.gid=100; docs", "docs",
         ENTRY_DIR, 4096, 125, 1, 1, 0, 0, "drwxr-xr-x",
         "drwxr-xr-x    1 1000     100          4096 Jan  1  2025 docs"},
        // Fact names and the words of type in any letter case; size before
        // sizd; sizd only for a folder.
        {"Type=DIR;Sizd=4096;Size=12; big", "big", ENTRY_DIR, 12, 0, 0, 0, 0, 0, "drw-rw-rw-",
         "drw-rw-rw-    1 -        -              12 --- -- ----- big"},
        {"type=file;sizd=99; f", "f", ENTRY_FILE, 0, 0, 0, 0, 0, 0, "-rw-rw-rw-",
         "-rw-rw-rw-    1 -        -               0 --- -- ----- f"},
        {"type=file;size=18446744073709551615; max", "max", ENTRY_FILE, 18446744073709551615ull, 0, 0, 0, 0, 0,
         "-rw-rw-rw-", "-rw-rw-rw-    1 -        -        18446744073709551615 --- -- ----- max"},
        // Links: the target, when the type names it, follows the name.
        {"type=OS.unix=slink:/usr/lib;UNIX.mode=0777;modify=20270101000000; lib", "lib", ENTRY_LINK, 0, 127, 1, 1, 0,
         0, "lrwxrwxrwx", "lrwxrwxrwx    1 -        -               0 Jan  1  2027 lib -> /usr/lib"},
        {"type=os.UNIX=symlink;size=3; l2", "l2", ENTRY_LINK, 3, 0, 0, 0, 0, 0, "lrw-rw-rw-",
         "lrw-rw-rw-    1 -        -               3 --- -- ----- l2"},
        {"type=OS.unix=slink; l3", "l3", ENTRY_LINK, 0, 0, 0, 0, 0, 0, "lrw-rw-rw-",
         "lrw-rw-rw-    1 -        -               0 --- -- ----- l3"},
        {"type=OS.unix=chr-3/4; tty", "tty", ENTRY_FILE, 0, 0, 0, 0, 0, 0, "-rw-rw-rw-",
         "-rw-rw-rw-    1 -        -               0 --- -- ----- tty"},
        // modify: a fraction of a second is read past; anything else that is
        // not a time leaves the entry undated.
        {"modify=20260102030405.123;type=file; frac", "frac", ENTRY_FILE, 0, 126, 1, 2, 3, 4, "-rw-rw-rw-",
         "-rw-rw-rw-    1 -        -               0 Jan  2 03:04 frac"},
        {"modify=20261302030405;type=file; month13", "month13", ENTRY_FILE, 0, 0, 0, 0, 0, 0, "-rw-rw-rw-",
         "-rw-rw-rw-    1 -        -               0 --- -- ----- month13"},
        {"modify=20260102240000;type=file; hour24", "hour24", ENTRY_FILE, 0, 0, 0, 0, 0, 0, "-rw-rw-rw-",
         "-rw-rw-rw-    1 -        -               0 --- -- ----- hour24"},
        {"modify=2026010203;type=file; short", "short", ENTRY_FILE, 0, 0, 0, 0, 0, 0, "-rw-rw-rw-",
         "-rw-rw-rw-    1 -        -               0 --- -- ----- short"},
        {"modify=20260102030405x;type=file; junk", "junk", ENTRY_FILE, 0, 0, 0, 0, 0, 0, "-rw-rw-rw-",
         "-rw-rw-rw-    1 -        -               0 --- -- ----- junk"},
        {"modify=20260102030405.;type=file; dot", "dot", ENTRY_FILE, 0, 0, 0, 0, 0, 0, "-rw-rw-rw-",
         "-rw-rw-rw-    1 -        -               0 --- -- ----- dot"},
        // perm stands in for the mode that was not given; the mode wins.
        {"perm=adfrw;type=file; rw", "rw", ENTRY_FILE, 0, 0, 0, 0, 0, 0, "-rw-------", nullptr},
        {"perm=a;type=file; append", "append", ENTRY_FILE, 0, 0, 0, 0, 0, 0, "--w-------", nullptr},
        {"perm=flcdmpe;type=dir; d2", "d2", ENTRY_DIR, 0, 0, 0, 0, 0, 0, "drwx------", nullptr},
        {"perm=el;type=dir; d3", "d3", ENTRY_DIR, 0, 0, 0, 0, 0, 0, "dr-x------", nullptr},
        {"perm=;type=file; none", "none", ENTRY_FILE, 0, 0, 0, 0, 0, 0, "----------", nullptr},
        {"perm=r;UNIX.mode=0640;type=file; both", "both", ENTRY_FILE, 0, 0, 0, 0, 0, 0, "-rw-r-----", nullptr},
        {"UNIX.mode=4755;type=file; suid", "suid", ENTRY_FILE, 0, 0, 0, 0, 0, 0, "-rwxr-xr-x", nullptr},
        {"unix.mode=0o750;type=dir; python", "python", ENTRY_DIR, 0, 0, 0, 0, 0, 0, "drwxr-x---", nullptr},
        {"unix.mode=0o;type=file; bare-prefix", "bare-prefix", ENTRY_FILE, 0, 0, 0, 0, 0, 0, "-rw-rw-rw-", nullptr},
        {"unix.mode=07x5;type=file; badmode", "badmode", ENTRY_FILE, 0, 0, 0, 0, 0, 0, "-rw-rw-rw-", nullptr},
        // The owner's and group's names before their numbers, in any order.
        {"UNIX.uid=5;UNIX.owner=1000;UNIX.ownername=anna;UNIX.gid=50;UNIX.groupname=staff;type=file;size=1; o", "o",
         ENTRY_FILE, 1, 0, 0, 0, 0, 0, "-rw-rw-rw-", "-rw-rw-rw-    1 anna     staff           1 --- -- ----- o"},
        {"UNIX.owner=1000;UNIX.uid=5;UNIX.group=100;type=file; n", "n", ENTRY_FILE, 0, 0, 0, 0, 0, 0, "-rw-rw-rw-",
         "-rw-rw-rw-    1 1000     100             0 --- -- ----- n"},
        // unique and facts nobody knows are passed over.
        {"unique=FD00U2A4E22;x.custom=a=b;type=file;size=2; u", "u", ENTRY_FILE, 2, 0, 0, 0, 0, 0, "-rw-rw-rw-",
         nullptr},
        // Names: everything after the first space, byte for byte.
        {"type=file;size=1; two  words", "two  words", ENTRY_FILE, 1, 0, 0, 0, 0, 0, "-rw-rw-rw-", nullptr},
        {"type=file;size=1; semi;colon=eq; x", "semi;colon=eq; x", ENTRY_FILE, 1, 0, 0, 0, 0, 0, "-rw-rw-rw-",
         nullptr},
        {"type=file;size=1;  lead", " lead", ENTRY_FILE, 1, 0, 0, 0, 0, 0, "-rw-rw-rw-", nullptr},
        {"type=file;size=1; trail  ", "trail  ", ENTRY_FILE, 1, 0, 0, 0, 0, 0, "-rw-rw-rw-", nullptr},
        {"type=file; a->b", "a->b", ENTRY_FILE, 0, 0, 0, 0, 0, 0, "-rw-rw-rw-", nullptr},
        {" no facts", "no facts", ENTRY_FILE, 0, 0, 0, 0, 0, 0, "-rw-rw-rw-", nullptr},
        // No entry: the listed folder and its parent, a name the panel never
        // lists, and lines that are not fact lines.
        {"type=cdir;modify=20260102030405; /pub", nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
        {"type=pdir;modify=20260102030405; ..", nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
        {"type=dir; .", nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
        {"type=file; ", nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
        {"type=file;size=1;name", nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
        {"type=file;size=1 name", nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
        {"type=file;;size=1; x", nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
        {"=file; x", nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
        {"type; x", nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
        {"-rw-r--r-- 1 u g 1 Jan 1 2000 a", nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
        {"hello world", nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        DirList* l = parse_mlsd(r.line + "\r\n");
        // A line that gives no entry still leaves a list behind, just an empty one, so the pointer
        // is checked for every row.
        ASSERT_NE(l, nullptr);
        if (!r.name) {
            EXPECT_EQ(l->count, 0);
            continue;
        }
        ASSERT_EQ(l->count, 1);
        const FileEntry& e = l->entries[0];
        EXPECT_EQ(std::string(e.name), r.name);
        expect_entry_fields(e, r.flags, r.size, r.year, r.month, r.day, r.hour, r.minute);
        EXPECT_STREQ(e.rights, r.rights);
        if (r.shown) {
            // Compared by line_len, so the stored length is checked together with the text.
            EXPECT_EQ(std::string(e.line, e.line_len), r.shown);
        }
    }
}

TEST_F(Mlsd, TimesAreUtcShownInLocalTime)
{
    // Central European time: UTC+1 in winter, UTC+2 in summer.
    set_tz("CET-1CEST,M3.5.0,M10.5.0/3");
    // In a POSIX zone string the minus sign means east of UTC. So 22:30 on 2 July becomes 00:30 on
    // 3 July with two hours added, and 23:30 on 31 December 2026 becomes 00:30 on 1 January 2027,
    // year 127, with one.
    struct Row {
        const char* modify;
        int year, month, day, hour, minute;
    } rows[] = {
        {"20260702223000", 126, 7, 3, 0, 30},
        {"20261231233000", 127, 1, 1, 0, 30},
        {"20260115120000", 126, 1, 15, 13, 0},
        {"99991231233000", 0, 0, 0, 0, 0},  // the local year would be 10000: undated
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.modify);
        // The line ends in a bare newline here, which the parser must take as well as CR LF.
        DirList* l = parse_mlsd(std::string("type=file;modify=") + r.modify + "; f\n");
        ASSERT_EQ(l->count, 1);
        expect_entry_fields(l->entries[0], ENTRY_FILE, 0, r.year, r.month, r.day, r.hour, r.minute);
    }
}

TEST_F(Mlsd, DisplayLinesReadAsUnixLines)
{
    // The display lines are UNIX listing lines: the UNIX parser reads each
    // back to the same name, kind, size, date and rights.
    const std::string text =
        "modify=20260702002000;perm=el;size=4096;type=dir; docs\r\n"
        "modify=20260102002000;perm=r;size=6;type=file; a.txt\r\n"
        "modify=20241231235959;perm=r;size=4294967296;type=file; four gig.bin\r\n"
        "type=OS.unix=slink:/usr/lib;UNIX.mode=0777;modify=20250601000000;UNIX.ownername=root; lib\r\n"
        "type=file;size=9;modify=20260301120000;UNIX.mode=0600;UNIX.uid=1000;UNIX.gid=1000; semi;colon=eq\r\n";
    DirList* m = parse_mlsd(text);
    ASSERT_EQ(m->count, 5);
    // Joins the display lines into the text of a whole UNIX listing, which is then given back to
    // the parsers.
    std::string shown;
    for (int i = 0; i < m->count; i++)
        shown += std::string(m->entries[i].line, m->entries[i].line_len) + "\r\n";
    // Each line has to pass alone too, as the choice of a format for the whole text need not
    // depend on every line.
    for (int i = 0; i < m->count; i++)
        EXPECT_TRUE(unix_line_read(m->entries[i].line, m->entries[i].line_len)) << m->entries[i].line;
    EXPECT_EQ(choose_listing_format(shown.data(), shown.size()), LISTING_UNIX);

    // A copy with strings of its own, as parse_unix() below clears the table that m and its
    // entries live in.
    struct Seen {
        std::string name, rights;
        uint32_t flags;
        uint64_t size;
        // Hour and minute are left out, because a UNIX line that shows the year has no room for
        // them: 31 December 2024 loses its 23:59.
        int year, month, day;
    };
    std::vector<Seen> want;
    for (int i = 0; i < m->count; i++) {
        const FileEntry& e = m->entries[i];
        want.push_back({e.name, e.rights, e.flags, e.size, e.year, e.month, e.day});
    }
    DirList* u = parse_unix(shown);
    ASSERT_EQ(u->count, (int)want.size());
    for (int i = 0; i < u->count; i++) {
        const FileEntry& e = u->entries[i];
        SCOPED_TRACE(want[(std::size_t)i].name);
        EXPECT_EQ(std::string(e.name), want[(std::size_t)i].name);
        EXPECT_EQ(std::string(e.rights), want[(std::size_t)i].rights);
        EXPECT_EQ(e.flags, want[(std::size_t)i].flags);
        // The 4294967296 bytes of one entry are 2^32, one more than 32 bits can hold, so a size
        // cut short on either way would show here.
        EXPECT_EQ(e.size, want[(std::size_t)i].size);
        EXPECT_EQ(e.year, want[(std::size_t)i].year);
        EXPECT_EQ(e.month, want[(std::size_t)i].month);
        EXPECT_EQ(e.day, want[(std::size_t)i].day);
    }
}

TEST_F(Mlsd, ListingsAsAWhole)
{
    // Empty, only the folder and its parent, and bad lines among good ones.
    EXPECT_EQ(parse_mlsd("")->count, 0);
    // Blank lines give no entry.
    EXPECT_EQ(parse_mlsd("\r\n\r\n")->count, 0);
    EXPECT_EQ(parse_mlsd("type=cdir; /pub\r\ntype=pdir; /\r\n")->count, 0);
    // The bad lines sit between good ones: "size=2two" has no semicolon and space before a name,
    // so it is dropped without disturbing its neighbours. The last line ends without a CR.
    DirList* l = parse_mlsd("garbage\r\ntype=file;size=1; one\r\ntype=file;size=2two\r\n"
                            "type=dir; two\r\n\r\ntype=file;size=3; three\n");
    ASSERT_EQ(l->count, 3);
    EXPECT_STREQ(l->entries[0].name, "one");
    EXPECT_STREQ(l->entries[1].name, "two");
    EXPECT_STREQ(l->entries[2].name, "three");
    // Numbers count the entries kept, not the lines read, so the third good line has number 2.
    EXPECT_EQ(l->entries[2].number, 2);
    // A name without a dot has its extension offset at its end, which is 5 for "three".
    EXPECT_EQ(l->entries[2].ext_offset, 5);
    EXPECT_EQ(l->entries[3].name, nullptr);  // nothing past the last entry

    // A name of 255 bytes is kept whole, its display line cut to 255; a
    // longer one is left out with a comment.
    const std::string n255(255, 'a'), n256(256, 'b');
    // Starts the store of comments afresh, so the text searched below comes from this one parse.
    control_store_init();
    l = parse_mlsd("type=file;size=1; " + n255 + "\r\ntype=file;size=1; " + n256 + "\r\n");
    ASSERT_EQ(l->count, 1);
    EXPECT_EQ(std::string(l->entries[0].name), n255);
    // The line stops at 255 bytes, with its closing zero at index 255, while the name keeps all of
    // its own 255 bytes.
    EXPECT_EQ(l->entries[0].line_len, 255);
    EXPECT_EQ(l->entries[0].line[255], 0);
    std::string said = control_window_text();
    EXPECT_NE(said.find("[-]1 poster visas inte: namnet är längre än 255 byte"_cp), std::string::npos) << said;

    // The format table knows MLSD by its lines.
    const std::string mlsd = "type=cdir; /\r\nmodify=20260102002000;perm=r;size=6;type=file; a.txt\r\n";
    EXPECT_EQ(choose_listing_format(mlsd.data(), mlsd.size()), LISTING_MLSD);
    EXPECT_STREQ(listing_format_name(LISTING_MLSD), "MLSD");
    clear_dir_table();
    // Goes through the format table instead of calling the parser directly. The cdir line gives no
    // entry, so one is left.
    parse_listing_as(LISTING_MLSD, mlsd.data(), mlsd.size(), -1, "/");
    ASSERT_EQ(current_remote_list()->count, 1);
    // The parser does take this line as an entry, as FactsOfOneLine shows, but it is too weak a
    // sign to recognise a listing as MLSD by.
    EXPECT_FALSE(mlsd_line_read(" no facts", 9));
}

TEST_F(Mlsd, NamesShownAsUtf8OrAsCp850Bytes)
{
    // A name is kept as the bytes it came as.  Shown, a valid UTF-8 name
    // becomes CP850; any other bytes (Latin-1 here) show as the CP850
    // glyphs of those bytes.
    struct Row {
        const char* what;
        // In the UTF-8 row the two bytes c3 a4 become the single CP850 byte 84. The three bytes of
        // the euro sign, which CP850 lacks, become one question mark.
        std::string name, shown;
    } rows[] = {
        {"ASCII", "plain.txt", "plain.txt"},
        {"UTF-8", "r\xc3\xa4ksm\xc3\xb6rg\xc3\xa5s", "r\x84ksm\x94rg\x86s"},
        {"Latin-1", "r\xe4ksm\xf6rg\xe5s", "r\xe4ksm\xf6rg\xe5s"},
        {"UTF-8 without a CP850 letter", "\xe2\x82\xac-sign", "?-sign"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        DirList* l = parse_mlsd("type=file;size=1; " + r.name + "\r\n");
        ASSERT_EQ(l->count, 1);
        // The stored name is compared first: it must keep the server's bytes, and only the copy
        // made for display is converted.
        EXPECT_EQ(std::string(l->entries[0].name), r.name);
        char out[ENTRY_NAME_SIZE * 2];
        std::size_t n = cp850::display_copy(l->entries[0].name, std::strlen(l->entries[0].name), out, sizeof out);
        EXPECT_EQ(std::string(out, n), r.shown);
    }
}

namespace {

// One recorded server (see the README beside the files).
struct Recorded {
    std::string syst;
    // feat holds the lines of the FEAT reply, after the commands the client must send next, each
    // answered with 200, and mlsd the lines sent over the data connection.
    std::vector<std::string> feat, after, mlsd;
    // Used when the recording has no today line of its own.
    int today_year = 2026, today_month = 7;
    struct Entry {
        uint32_t flags;
        uint64_t size;
        // The year counts from 1900, as in a FileEntry, though the file writes it in full.
        int year, month, day, hour, minute;
        std::string name;
    };
    std::vector<Entry> entries;
};

// Built on the source folder given at compile time, so the fixtures are found from any current
// folder.
const std::string kFixtures = std::string(QARV_SOURCE_DIR) + "/tests/fixtures/listings/servers/";

// Reads one recording into r: a key, a space and a value on each line, with blank lines and those
// starting with # passed over. An unknown key or an entry without a name fails the load, so a
// misspelt line can't quietly weaken the test.
bool load(const std::string& file, Recorded* r)
{
    std::ifstream in(kFixtures + file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // Just the first space is taken as the separator. A FEAT line that starts with a space of
        // its own, as its feature lines do, is written with two and keeps the second.
        std::size_t sp = line.find(' ');
        std::string key = line.substr(0, sp), v = sp == std::string::npos ? "" : line.substr(sp + 1);
        if (key == "syst")
            r->syst = v;
        else if (key == "feat")
            r->feat.push_back(v);
        else if (key == "after")
            r->after.push_back(v);
        else if (key == "mlsd")
            r->mlsd.push_back(v);
        else if (key == "today")
            std::sscanf(v.c_str(), "%d-%d", &r->today_year, &r->today_month);
        else if (key == "entry") {
            // The four fields are split at white space, and the rest of the line is the name
            // behind one separating space. Dropping that single character keeps any further spaces
            // as part of the name.
            std::istringstream fields(v);
            std::string kind, size, date, time, rest;
            fields >> kind >> size >> date >> time;
            std::getline(fields, rest);
            if (rest.size() < 2 || rest[0] != ' ')
                return false;
            // Any kind other than dir or link is taken as a file.
            Recorded::Entry e{kind == "dir" ? ENTRY_DIR : kind == "link" ? ENTRY_LINK : ENTRY_FILE,
                              std::strtoull(size.c_str(), nullptr, 10), 0, 0, 0, 0, 0, rest.substr(1)};
            // A date that is not three numbers marks an undated entry and leaves its fields at 0.
            // A full one has its year moved to count from 1900, so 2026 becomes 126.
            if (std::sscanf(date.c_str(), "%d-%d-%d", &e.year, &e.month, &e.day) == 3)
                e.year -= 1900;
            std::sscanf(time.c_str(), "%d:%d", &e.hour, &e.minute);
            r->entries.push_back(e);
        } else {
            return false;
        }
    }
    // The entries are not asked for here, since a recorded folder may be empty.
    return !r->syst.empty() && !r->feat.empty() && !r->mlsd.empty();
}

// Writes the lines with CR LF, as a server sends them, and returns the path so that the call can
// stand where a script needs the file's name.
std::string lines_file(const std::string& path, const std::vector<std::string>& lines)
{
    std::ofstream out(path, std::ios::binary);
    for (const auto& l : lines)
        out << l << "\r\n";
    return path;
}

// The script of a login that answers FEAT with feat (and 200 to each of
// after), then SYST, TYPE I and NOOP.
std::string login_script(const std::vector<std::string>& feat, const std::vector<std::string>& after,
                         const std::string& syst = "215 UNIX Type: L8")
{
    // The server answers USER with 230 straight away, so the script expects no PASS.
    std::string s = "send 220 ready\nexpect USER anonymous\nsend 230 in\nexpect FEAT\n";
    for (const auto& l : feat)
        s += "send " + l + "\n";
    for (const auto& a : after)
        s += "expect " + a + "\nsend 200 ok\n";
    return s + "expect SYST\nsend " + syst + "\nexpect TYPE I\nsend 200 ok\nexpect NOOP\nsend 200 ok\n";
}

// A passive listing of "/" answered by cmd with the lines of data (the
// reply to cmd is "150 here" when data is given, else refusal).
std::string listing_script(const std::string& cmd, const std::string& data, const std::string& refusal = "")
{
    // The data connection is prepared before the command, so even a refused command has used up
    // its PASV. A fall-back within the same listing therefore starts with a new PASV but without
    // another PWD.
    std::string s = "expect PWD\nsend 257 \"/\"\nexpect PASV\npasv\nexpect " + cmd + "\n";
    if (!refusal.empty())
        return s + "send " + refusal + "\n";
    return s + "send 150 here\ndata-file " + data + "\nsend 226 done\n";
}

// Fills the panel's session with an anonymous login at the scripted server and returns what Login
// gives. The tests take 2 as logged in.
int log_in(FakeFtp* fake)
{
    FtpSession& s = panel_session();
    std::snprintf(s.SessionHost, sizeof s.SessionHost, "127.0.0.1");
    std::snprintf(s.SessionUser, sizeof s.SessionUser, "anonymous");
    std::snprintf(s.SessionPassword, sizeof s.SessionPassword, "test@example.org");
    // No start folder, so the login asks for no change of folder, which the scripts do not expect.
    s.SessionStartDir[0] = 0;
    return Login(s, fake->port);
}

// Logs off; the server's dialogue went as scripted.
void log_off_cleanly(FakeFtp* fake)
{
    Logoff(panel_session());
    // Waits for the server to finish first, so that the transcript is complete when it is
    // searched.
    fakeftp_wait(fake, 5000);
    std::string t = fakeftp_joined(fake);
    // "! " marks a place where the dialogue left the script.
    EXPECT_EQ(t.find("! "), std::string::npos) << t;
}

// The MLST line is what tells the client that the server knows MLSD. The tests below that refuse
// MLSD still announce it here.
const std::vector<std::string> kFeatMlst = {"211-Features:", " MLST type*;size*;modify*;", " SIZE", "211 End"};

// Adds what a login needs to the fixed zone and date of Mlsd: the transfer settings and a
// temporary folder for the data files that the scripted server sends.
class MlsdSession : public Mlsd {
protected:
    void SetUp() override
    {
        // Comes first because it calls client_setup. The settings below are made after it, and
        // tests that call client_setup again also make them again.
        Mlsd::SetUp();
        settings.use_pasv_mode = 1;
        // Lets the client list with the flags -lLa, which the NLST steps of the scripts expect.
        settings.use_flags = 1;
        char tmpl[] = "/tmp/qarv-mlsd-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        // The control connection is dropped before the folder and the directory table go away.
        drop_control();
        remove_tree(dir);
        Mlsd::TearDown();
    }
    std::string dir;
};

}  // namespace

TEST_F(MlsdSession, RecordedServersThroughTheWholePath)
{
    std::vector<std::string> files;
    if (DIR* d = opendir(kFixtures.c_str())) {
        while (dirent* de = readdir(d)) {
            std::string n = de->d_name;
            // Takes names that start with mlsd- and end in .txt. The length check keeps size() - 4
            // from going below zero.
            if (n.rfind("mlsd-", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0)
                files.push_back(n);
        }
        closedir(d);
    }
    // readdir gives no fixed order. Sorting makes each run take the files in the same one.
    std::sort(files.begin(), files.end());
    // Without a least number, a missing fixture folder would leave the loop empty and the test
    // would pass having checked nothing.
    ASSERT_GE(files.size(), 3u);
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        Recorded r;
        ASSERT_TRUE(load(file, &r)) << "unreadable fixture";
        // The recordings share one process, so settings, table and date are set anew for each.
        client_setup();
        clear_dir_table();
        settings.use_pasv_mode = 1;
        settings.use_flags = 1;
        set_listing_today(r.today_year, r.today_month);
        FakeFtp fake;
        std::string data = lines_file(dir + "/mlsd", r.mlsd);
        // One script covers the whole session, from the greeting to the answer to QUIT, so a
        // command too many or too few shows in the transcript.
        ASSERT_TRUE(fakeftp_start(&fake, login_script(r.feat, r.after, r.syst) + listing_script("MLSD", data) +
                                             "expect QUIT\nsend 221 bye\n"));
        ASSERT_EQ(log_in(&fake), 2);
        // Comes from the recorded FEAT reply. Without it the client would not send the MLSD that
        // the script expects.
        EXPECT_TRUE(panel_session().features.mlst);
        // Ends the program after 10 seconds if the listing hangs. The alarm(0) after it takes this
        // back.
        alarm(10);
        EXPECT_EQ(build_remote_filelist(panel_session(), READ_REFRESH), 0);
        alarm(0);
        DirList* l = current_remote_list();
        ASSERT_NE(l, nullptr);
        // Must hold before the loop, which uses the same index for both lists.
        ASSERT_EQ(l->count, (int)r.entries.size());
        for (int i = 0; i < l->count; i++) {
            const Recorded::Entry& x = r.entries[(std::size_t)i];
            SCOPED_TRACE(x.name);
            EXPECT_EQ(std::string(l->entries[i].name), x.name);
            expect_entry_fields(l->entries[i], x.flags, x.size, x.year, x.month, x.day, x.hour, x.minute);
        }
        log_off_cleanly(&fake);
        unlink(data.c_str());
    }
}

TEST_F(MlsdSession, RefusedMlsdAndUseMlsdNo)
{
    // The two data files name different entries, seven for the UNIX listing and eight for MLSD, so
    // the name in the panel tells which command gave it.
    const std::string unix_data = lines_file(dir + "/unix", {"-rw-r--r-- 1 u g 7 Jan 1 2000 seven"});
    const std::string mlsd_data = lines_file(dir + "/mlsd", {"type=file;size=8;modify=20000101000000; eight"});
    const std::string refused = "[-]Värddatorn godtar inte MLSD; kataloger listas utan MLSD"_cp;
    // A row is a dialogue after the login, the number of listings to ask for, and what must be
    // seen at the end.
    struct Row {
        const char* what;
        int use_mlsd;
        // In the first row the second listing goes straight to NLST, so a client that tried MLSD
        // again would leave the script. The LIST step of the second row cuts off the PWD exchange,
        // as it is still part of the first listing.
        std::string script;   // after the login
        int listings;
        // nullptr when the listing must fail, as with the 425 answer.
        const char* last;     // the name the last listing gives
        bool told;            // the refusal is told
    } rows[] = {
        // Refused: the rest of the session lists as before, flagged NLST
        // first; the next listing goes there at once.
        {"refused MLSD", USE_MLSD_AUTO,
         listing_script("MLSD", "", "500 MLSD not understood") + "expect PASV\npasv\nexpect NLST -lLa\n"
             "send 150 here\ndata-file " + unix_data + "\nsend 226 done\n" + listing_script("NLST -lLa", unix_data),
         2, "seven", true},
        // The first try's fall-backs hold after the refusal: flags refused
        // too, then LIST.
        {"refused MLSD, then refused flags", USE_MLSD_AUTO,
         listing_script("MLSD", "", "550 no") + "expect PASV\npasv\nexpect NLST -lLa\nsend 501 no flags\n" +
             listing_script("LIST", unix_data).substr(std::strlen("expect PWD\nsend 257 \"/\"\n")),
         1, "seven", true},
        // Not a refusal of MLSD: the data connection failed.
        {"MLSD answered 425", USE_MLSD_AUTO, listing_script("MLSD", "", "425 no data connection"), 1, nullptr,
         false},
        {"use-mlsd = no", USE_MLSD_NO, listing_script("NLST -lLa", unix_data), 1, "seven", false},
        {"MLSD twice", USE_MLSD_AUTO, listing_script("MLSD", mlsd_data) + listing_script("MLSD", mlsd_data), 2,
         "eight", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        client_setup();
        clear_dir_table();
        // Starts the comments afresh, so a refusal told in an earlier row is not found again in
        // this one.
        control_store_init();
        settings.use_pasv_mode = 1;
        settings.use_flags = 1;
        settings.use_mlsd = r.use_mlsd;
        FakeFtp fake;
        ASSERT_TRUE(fakeftp_start(&fake, login_script(kFeatMlst, {}) + r.script + "expect QUIT\nsend 221 bye\n"));
        ASSERT_EQ(log_in(&fake), 2);
        alarm(10);
        for (int i = 0; i < r.listings; i++)
            EXPECT_EQ(build_remote_filelist(panel_session(), READ_REFRESH), r.last ? 0 : RESULT_NO_CONNECTION);
        alarm(0);
        if (r.last) {
            ASSERT_NE(current_remote_list(), nullptr);
            ASSERT_EQ(current_remote_list()->count, 1);
            EXPECT_STREQ(current_remote_list()->entries[0].name, r.last);
        } else {
            // A 425 speaks of the data connection and not of the command, so the session must not
            // give up MLSD because of it.
            EXPECT_FALSE(panel_session().mlsd_refused);
        }
        std::string said = control_window_text();
        // Compares found with expected, so the rows that expect no such comment fail if it does
        // turn up.
        EXPECT_EQ(said.find(refused) != std::string::npos, r.told) << said;
        log_off_cleanly(&fake);
    }

    // A new login asks MLSD again.
    client_setup();
    settings.use_pasv_mode = 1;
    settings.use_flags = 1;
    FakeFtp fake;
    // Two sessions in one script, parted by "next": the first refuses MLSD and falls back to NLST,
    // the second answers it.
    ASSERT_TRUE(fakeftp_start(&fake, login_script(kFeatMlst, {}) + listing_script("MLSD", "", "502 no") +
                                         "expect PASV\npasv\nexpect NLST -lLa\nsend 150 here\ndata-file " + unix_data +
                                         "\nsend 226 done\nexpect QUIT\nsend 221 bye\nnext\n" +
                                         login_script(kFeatMlst, {}) + listing_script("MLSD", mlsd_data) +
                                         "expect QUIT\nsend 221 bye\n"));
    ASSERT_EQ(log_in(&fake), 2);
    ASSERT_EQ(build_remote_filelist(panel_session(), READ_REFRESH), 0);
    // The mark belongs to the session and has to be gone after the next login, or the second half
    // of the script would not be followed.
    EXPECT_TRUE(panel_session().mlsd_refused);
    Logoff(panel_session());
    ASSERT_EQ(log_in(&fake), 2);
    ASSERT_EQ(build_remote_filelist(panel_session(), READ_REFRESH), 0);
    // The name eight is in the MLSD data alone, so the second session did use MLSD.
    EXPECT_STREQ(current_remote_list()->entries[0].name, "eight");
    log_off_cleanly(&fake);
}

// A real pyftpdlib listed through MLSD: every entry with its exact size
// (past 4 GiB too), its kind, its mode (asked for with OPTS MLST) and its
// UTC time shown in local time.
TEST_F(MlsdSession, PyftpdlibListsEveryEntryExactly)
{
    TestServer srv;
    // A server that can't be started fails the test instead of skipping it, with the reason it
    // gave.
    if (!start_test_server("pyftpdlib", &srv)) {
        ADD_FAILURE() << srv.error;
        return;
    }
    // 981201600 is noon UTC on that day, and 37 minutes are added.
    const std::time_t when = 981201600 + 37 * 60;  // 3 February 2001, 12:37 UTC
    // big.iso is 5 times 2^30 bytes, past what 32 bits can hold. The other names have a space, a
    // semicolon and an equals sign, the characters that also separate facts.
    std::map<std::string, uint64_t> files = {
        {"empty", 0}, {"one.bin", 1}, {"with space.txt", 12345}, {"semi;colon=eq.txt", 77},
        {"big.iso", 5368709120ull},
    };
    for (const auto& [name, size] : files) {
        std::string path = srv.pub + "/" + name;
        write_file(path, "");
        // Stretches the empty file to its size without writing data, so on a file system with
        // sparse files the 5 GiB take hardly any space.
        ASSERT_EQ(truncate(path.c_str(), (off_t)size), 0);
        chmod(path.c_str(), 0640);
        struct utimbuf t{when, when};
        // Set last, as truncate would move the modification time again.
        utime(path.c_str(), &t);
    }
    ASSERT_EQ(mkdir((srv.pub + "/docs").c_str(), 0750), 0);
    // The server process is already running, so this changes the zone on the client's side alone.
    // As in any POSIX zone string, the minus means east.
    set_tz("QRV-3");  // three hours east of UTC
    client_setup();
    clear_dir_table();
    settings.use_pasv_mode = 1;
    FtpSession& s = panel_session();
    std::snprintf(s.SessionHost, sizeof s.SessionHost, "127.0.0.1");
    std::snprintf(s.SessionUser, sizeof s.SessionUser, "anonymous");
    std::snprintf(s.SessionPassword, sizeof s.SessionPassword, "test@example.org");
    s.SessionStartDir[0] = 0;
    ASSERT_EQ(Login(s, srv.port), 2);
    ASSERT_TRUE(s.features.mlst);
    ASSERT_EQ(build_remote_filelist(s, READ_REFRESH), 0);
    std::string said = control_window_text();
    // The command shown in the control window proves that the entries came by MLSD and not by a
    // fall-back to another listing.
    EXPECT_NE(said.find("(-)MLSD\n"), std::string::npos) << said;
    DirList* l = current_remote_list();
    ASSERT_NE(l, nullptr);
    // The extra one is the folder docs. No entry for the listed folder or its parent may be
    // counted.
    ASSERT_EQ(l->count, (int)files.size() + 1);
    for (int i = 0; i < l->count; i++) {
        const FileEntry& e = l->entries[i];
        SCOPED_TRACE(e.name);
        // The folder's date was not set by the test, so its kind and rights are checked and its
        // time is not.
        if (std::string(e.name) == "docs") {
            EXPECT_EQ(e.flags, (uint32_t)ENTRY_DIR);
            EXPECT_STREQ(e.rights, "drwxr-x---");
            continue;
        }
        // Must come before files[e.name] below, which would add an unknown name with size 0
        // instead of failing.
        ASSERT_EQ(files.count(e.name), 1u);
        EXPECT_EQ(e.flags, (uint32_t)ENTRY_FILE);
        EXPECT_EQ(e.size, files[e.name]);
        EXPECT_STREQ(e.rights, "-rw-r-----");
        // 2001 counted from 1900. The hour below is 15 because 12:37 UTC is shown three hours
        // later.
        EXPECT_EQ(e.year, 101);
        EXPECT_EQ(e.month, 2);
        EXPECT_EQ(e.day, 3);
        EXPECT_EQ(e.hour, 15);
        EXPECT_EQ(e.minute, 37);
    }
    // Logs off while the server can still answer. Its folder is removed after it has stopped.
    Logoff(s);
    stop_test_server(&srv);
    remove_test_server_dir(&srv);
}
