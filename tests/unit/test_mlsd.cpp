// The MLSD parser: every fact it reads, names with spaces, ';' and '=',
// lines that give no entry, UTC times shown in local time, display lines
// in the columns of a UNIX listing, names shown as UTF-8 or as CP850
// bytes, and the format table's choice of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "client/base/control_store.h"
#include "client/parsers/parsers.h"
#include "client/records/dirlist.h"
#include "platform/cp850.h"
#include "tests/unit/support/entry_check.h"
#include "tests/unit/support/fakeftp_util.h"

namespace {

DirList* parse_mlsd(const std::string& text, const char* path = "/pub")
{
    clear_dir_table();
    parse_mlsd_listing(text.data(), text.size(), -1, path);
    return current_remote_list();
}

DirList* parse_unix(const std::string& text, const char* path = "/pub")
{
    clear_dir_table();
    parse_unix_listing(text.data(), text.size(), -1, path);
    return current_remote_list();
}

class Mlsd : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        had_tz = tz != nullptr;
        old_tz = tz ? tz : "";
        set_tz("UTC");
        client_setup();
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
            tzset();
        }
    }
    static void set_tz(const char* tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }
    std::string old_tz;
    bool had_tz = false;
};

}  // namespace

TEST_F(Mlsd, FactsOfOneLine)
{
    struct Row {
        std::string line;
        const char* name;  // nullptr: the line gives no entry
        uint32_t flags;
        uint64_t size;
        int year, month, day, hour, minute;  // year from 1900
        const char* rights;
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
            EXPECT_EQ(std::string(e.line, e.line_len), r.shown);
        }
    }
}

TEST_F(Mlsd, TimesAreUtcShownInLocalTime)
{
    // Central European time: UTC+1 in winter, UTC+2 in summer.
    set_tz("CET-1CEST,M3.5.0,M10.5.0/3");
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
    std::string shown;
    for (int i = 0; i < m->count; i++)
        shown += std::string(m->entries[i].line, m->entries[i].line_len) + "\r\n";
    for (int i = 0; i < m->count; i++)
        EXPECT_TRUE(unix_line_read(m->entries[i].line, m->entries[i].line_len)) << m->entries[i].line;
    EXPECT_EQ(choose_listing_format(shown.data(), shown.size()), LISTING_UNIX);

    struct Seen {
        std::string name, rights;
        uint32_t flags;
        uint64_t size;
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
    EXPECT_EQ(parse_mlsd("\r\n\r\n")->count, 0);
    EXPECT_EQ(parse_mlsd("type=cdir; /pub\r\ntype=pdir; /\r\n")->count, 0);
    DirList* l = parse_mlsd("garbage\r\ntype=file;size=1; one\r\ntype=file;size=2two\r\n"
                            "type=dir; two\r\n\r\ntype=file;size=3; three\n");
    ASSERT_EQ(l->count, 3);
    EXPECT_STREQ(l->entries[0].name, "one");
    EXPECT_STREQ(l->entries[1].name, "two");
    EXPECT_STREQ(l->entries[2].name, "three");
    EXPECT_EQ(l->entries[2].number, 2);
    EXPECT_EQ(l->entries[2].ext_offset, 5);
    EXPECT_EQ(l->entries[3].name, nullptr);  // nothing past the last entry

    // A name of 255 bytes is kept whole, its display line cut to 255; a
    // longer one is left out with a comment.
    const std::string n255(255, 'a'), n256(256, 'b');
    control_store_init();
    l = parse_mlsd("type=file;size=1; " + n255 + "\r\ntype=file;size=1; " + n256 + "\r\n");
    ASSERT_EQ(l->count, 1);
    EXPECT_EQ(std::string(l->entries[0].name), n255);
    EXPECT_EQ(l->entries[0].line_len, 255);
    EXPECT_EQ(l->entries[0].line[255], 0);
    std::string said = control_window_text();
    EXPECT_NE(said.find("[-]1 poster visas inte: namnet är längre än 255 byte"_cp), std::string::npos) << said;

    // The format table knows MLSD by its lines.
    const std::string mlsd = "type=cdir; /\r\nmodify=20260102002000;perm=r;size=6;type=file; a.txt\r\n";
    EXPECT_EQ(choose_listing_format(mlsd.data(), mlsd.size()), LISTING_MLSD);
    EXPECT_STREQ(listing_format_name(LISTING_MLSD), "MLSD");
    clear_dir_table();
    parse_listing_as(LISTING_MLSD, mlsd.data(), mlsd.size(), -1, "/");
    ASSERT_EQ(current_remote_list()->count, 1);
    EXPECT_FALSE(mlsd_line_read(" no facts", 9));
}

TEST_F(Mlsd, NamesShownAsUtf8OrAsCp850Bytes)
{
    // A name is kept as the bytes it came as.  Shown, a valid UTF-8 name
    // becomes CP850; any other bytes (Latin-1 here) show as the CP850
    // glyphs of those bytes.
    struct Row {
        const char* what;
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
        EXPECT_EQ(std::string(l->entries[0].name), r.name);
        char out[ENTRY_NAME_SIZE * 2];
        std::size_t n = cp850::display_copy(l->entries[0].name, std::strlen(l->entries[0].name), out, sizeof out);
        EXPECT_EQ(std::string(out, n), r.shown);
    }
}
