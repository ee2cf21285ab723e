// The table of listing formats: single DOS and EPLF lines, the choice of a
// format by a listing's first lines, and the recorded listings of many
// server kinds (tests/fixtures/listings/servers/*.listing) replayed by the
// scripted server through the whole path: login, SYST, the listing command
// with its fall-backs, the format choice and the stored entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/ftp/remote_list.h"
#include "client/parsers/parsers.h"
#include "client/records/dirlist.h"
#include "tests/unit/support/entry_check.h"
#include "tests/unit/support/fakeftp_util.h"
#include "tests/unit/support/scripted_session.h"

namespace {

// Checks listing parsing at two levels. The small tests hand text straight to the parser or the
// format chooser through parse_as() and choose_listing_format(). The recorded ones load a fixture
// into a Recorded, turn it by dialogue() into a script for a fake FTP server, and compare the
// client's list with the Expected entries. The client keeps its settings, directory table and
// listing date in shared state, so ListingFormats and the fixture loop set these anew. The data
// files the server sends are rewritten for each fixture, so a session must have ended before the
// next dialogue is built.
struct Expected {
    uint32_t flags;
    uint64_t size;
    int year, month, day, hour, minute;  // year from 1900; all 0: no date
    std::string name;
};

// One recorded server kind (see the README beside the files).
struct Recorded {
    // syst and nlst_reply are whole reply lines, code included, since dialogue() puts them
    // straight after "send". A non-empty nlst_reply stands for a server that refuses the flagged
    // NLST.
    std::string kind, syst, nlst_reply;
    // Lines of the two data transfers, without line ends. An empty nlst together with an empty
    // nlst_reply means that NLST -lLa already gives the full listing in list.
    std::vector<std::string> nlst, list;
    // The date the client takes as today while it reads this listing. It is fixed so that the
    // expected years do not depend on the day the test runs.
    int today_year = 2026, today_month = 7;
    // Set when no format fits the listing, so that each entry is a line as it came.
    bool raw = false;
    // In the order the client's list holds them, as the test compares by index.
    std::vector<Expected> entries;
};

const std::string kFixtures = std::string(QARV_SOURCE_DIR) + "/tests/fixtures/listings/servers/";

// Reads "kind size date time name", where "-" stands for a missing date or time. For example "dir
// 0 2026-07-20 09:52 My files" gives ENTRY_DIR, year 126, 7, 20, 9, 52 and the name "My files".
bool parse_entry(const std::string& v, Expected* x)
{
    std::istringstream in(v);
    std::string kind, size, date, time;
    if (!(in >> kind >> size >> date >> time))
        return false;
    // The name is the rest of the line after exactly one blank, so further blanks at its start,
    // within it or at its end belong to it. Reading it with >> would lose them.
    std::string rest;
    std::getline(in, rest);
    if (rest.empty() || rest[0] != ' ')
        return false;
    x->name = rest.substr(1);
    // A kind other than "dir" or "link" counts as a file.
    x->flags = kind == "dir" ? ENTRY_DIR : kind == "link" ? ENTRY_LINK : ENTRY_FILE;
    x->size = std::strtoull(size.c_str(), nullptr, 10);
    x->year = x->month = x->day = x->hour = x->minute = 0;
    if (date != "-" && std::sscanf(date.c_str(), "%d-%d-%d", &x->year, &x->month, &x->day) == 3)
        x->year -= 1900;
    if (time != "-")
        std::sscanf(time.c_str(), "%d:%d", &x->hour, &x->minute);
    return true;
}

// Returns false for an unknown key or a malformed entry, so that a misspelt line in a fixture
// fails the test instead of being passed over. "feat" lines are accepted but not used.
bool load(const std::string& file, Recorded* r)
{
    std::ifstream in(kFixtures + file, std::ios::binary);
    if (!in)
        return false;
    r->kind = file.substr(0, file.size() - std::strlen(".listing"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::size_t sp = line.find(' ');
        std::string key = line.substr(0, sp);
        // A key alone on its line has an empty value: a bare "list" adds an empty line to the
        // listing.
        std::string v = sp == std::string::npos ? "" : line.substr(sp + 1);
        if (key == "syst")
            r->syst = v;
        else if (key == "nlst")
            r->nlst.push_back(v);
        else if (key == "nlst-reply")
            r->nlst_reply = v;
        else if (key == "list")
            r->list.push_back(v);
        else if (key == "today")
            std::sscanf(v.c_str(), "%d-%d", &r->today_year, &r->today_month);
        else if (key == "raw")
            r->raw = true;
        else if (key == "entry") {
            Expected x;
            if (!parse_entry(v, &x))
                return false;
            r->entries.push_back(x);
        } else if (key != "feat")
            return false;
    }
    // Without a SYST reply and at least one listing line there is no dialogue to play.
    return !r->syst.empty() && !r->list.empty();
}

// Overwrites any earlier file of that name and ends each line with CR LF, as FTP sends text. The
// path returned goes into a "data-file" line of the script.
std::string write_data(const std::string& dir, const char* name, const std::vector<std::string>& lines)
{
    std::string path = dir + "/" + name;
    std::ofstream out(path, std::ios::binary);
    for (const auto& l : lines)
        out << l << "\r\n";
    return path;
}

// The dialogue of a login and one passive listing of "/" as the recorded
// server holds it.
std::string dialogue(const Recorded& r, const std::string& dir, bool unix_syst)
{
    // The 230 straight after USER logs in without a password being asked for, so the script has no
    // PASS.
    std::string s = "send 220 ready\nexpect USER anonymous\nsend 230 in\nexpect FEAT\nsend 502 not here\n"
                    "expect SYST\nsend " + r.syst +
                    "\nexpect TYPE I\nsend 200 ok\nexpect NOOP\nsend 200 ok\nexpect PWD\nsend 257 \"/\"\n";
    // Starts with its own PASV because each transfer needs a new data connection. The file is
    // written here even if the script returned below has no LIST.
    std::string list = "expect PASV\npasv\nexpect LIST\nsend 150 here\ndata-file " +
                       write_data(dir, "list", r.list) + "\nsend 226 done\n";
    // Only a system that calls itself UNIX is asked with NLST -lLa first; others get LIST at once.
    if (!unix_syst)
        return s + list;
    s += "expect PASV\npasv\nexpect NLST -lLa\n";
    // The refusal comes in place of the 150, so no data is sent, and the client falls back to
    // LIST.
    if (!r.nlst_reply.empty())
        return s + "send " + r.nlst_reply + "\n" + list;
    // The transfer succeeds but holds bare names, so the client has to ask a second time with
    // LIST.
    if (!r.nlst.empty())
        return s + "send 150 here\ndata-file " + write_data(dir, "nlst", r.nlst) + "\nsend 226 done\n" + list;
    // NLST -lLa gave full lines, so a LIST after it would be a mismatch in the script.
    return s + "send 150 here\ndata-file " + write_data(dir, "list", r.list) + "\nsend 226 done\n";
}

// Logs the session in at the scripted server on port as anonymous with
// password, from its home; Login's result.
int log_in_anonymous(FtpSession& s, int port, const char* password)
{
    std::snprintf(s.SessionHost, sizeof s.SessionHost, "127.0.0.1");
    std::snprintf(s.SessionUser, sizeof s.SessionUser, "anonymous");
    std::snprintf(s.SessionPassword, sizeof s.SessionPassword, "%s", password);
    // An empty start directory keeps the login at the server's home, as the script expects no CWD.
    s.SessionStartDir[0] = 0;
    return Login(s, port);
}

// Logs off and waits for the server's end: its dialogue went as scripted
// (no mismatch or error in the transcript).
void log_off_cleanly(FtpSession& s, FakeFtp* fake)
{
    // Must come before the wait, since the script ends by expecting QUIT.
    Logoff(s);
    fakeftp_wait(fake, 5000);
    std::string t = fakeftp_joined(fake);
    EXPECT_EQ(t.find("! "), std::string::npos) << t;
}

// Removes dir with the data files dialogue() wrote into it.
void remove_data(const std::string& dir)
{
    // rmdir() takes only an empty directory, so the files go first. "nlst" may not exist, and its
    // failed removal does no harm.
    remove((dir + "/list").c_str());
    remove((dir + "/nlst").c_str());
    rmdir(dir.c_str());
}

class ListingFormats : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        // Copied before setenv(), which may invalidate the pointer from getenv(). had_tz tells an
        // unset TZ from an empty one, so that TearDown can restore either.
        old_tz = tz ? tz : "";
        had_tz = tz != nullptr;
        // The hours expected from EPLF's times in seconds are UTC; another zone would shift them.
        setenv("TZ", "UTC", 1);
        tzset();
        client_setup();
        clear_dir_table();
    }
    void TearDown() override
    {
        drop_control();
        // The date set for a recorded listing must not carry over into later tests.
        set_listing_today(0, 0);
        clear_dir_table();
        if (had_tz)
            setenv("TZ", old_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string old_tz;
    bool had_tz = false;
};

// Parses text in the given format, without the choice of a format, into an emptied table. Use the
// list before the next call, which clears the table again.
DirList* parse_as(ListingFormat f, const std::string& text)
{
    clear_dir_table();
    parse_listing_as(f, text.data(), text.size(), -1, "/");
    return current_remote_list();
}

}  // namespace

TEST_F(ListingFormats, DosAndEplfLines)
{
    // Expected years count from 1900: "99" gives 99, "26" gives 126 and "2031" gives 131. Hours
    // are on the 24-hour clock, so 12:05AM is 0:05 and 12:05PM is 12:05. An EPLF time counts
    // seconds from 1970: 824255902 is 9539 days and 86302 seconds, which is 13 February 1996,
    // 23:58.
    struct Row {
        ListingFormat format;
        std::string line;
        const char* name;  // nullptr: no entry
        uint32_t flags;
        uint64_t size;
        int year, month, day, hour, minute;
    } rows[] = {
        {LISTING_DOS, "07-20-26  09:52AM       <DIR>          Sources", "Sources", ENTRY_DIR, 0, 126, 7, 20, 9, 52},
        {LISTING_DOS, "12-20-22  02:45PM              12345 report.pdf", "report.pdf", ENTRY_FILE, 12345, 122, 12,
         20, 14, 45},
        {LISTING_DOS, "01-02-99  12:05AM                  1 midnight", "midnight", ENTRY_FILE, 1, 99, 1, 2, 0, 5},
        {LISTING_DOS, "01-02-99  12:05PM                  1 noon", "noon", ENTRY_FILE, 1, 99, 1, 2, 12, 5},
        {LISTING_DOS, "01-02-2031  23:59      9,876,543,210 big", "big", ENTRY_FILE, 9876543210ull, 131, 1, 2, 23,
         59},
        {LISTING_DOS, "01-02-2031  23:59 12 two words  ", "two words  ", ENTRY_FILE, 12, 131, 1, 2, 23, 59},
        // Not a DOS line: a bad month, hour, separator group or a missing name.
        {LISTING_DOS, "13-02-99  10:00AM  1 bad-month", nullptr, 0, 0, 0, 0, 0, 0, 0},
        {LISTING_DOS, "01-02-99  13:00PM  1 bad-hour", nullptr, 0, 0, 0, 0, 0, 0, 0},
        {LISTING_DOS, "01-02-99  24:00  1 bad-hour", nullptr, 0, 0, 0, 0, 0, 0, 0},
        {LISTING_DOS, "01-02-99  10:00  1,23 bad-group", nullptr, 0, 0, 0, 0, 0, 0, 0},
        {LISTING_DOS, "01-02-99  10:00  <DIR>", nullptr, 0, 0, 0, 0, 0, 0, 0},
        {LISTING_DOS, "01-02-999  10:00  1 three-digit-year", nullptr, 0, 0, 0, 0, 0, 0, 0},
        {LISTING_EPLF, "+i8388621.29609,m824255902,/,\tdev", "dev", ENTRY_DIR, 0, 96, 2, 13, 23, 58},
        {LISTING_EPLF, "+i8388621.44468,m839956783,r,s10376,\tRFC EPLF", "RFC EPLF", ENTRY_FILE, 10376, 96, 8, 13,
         17, 19},
        {LISTING_EPLF, "+s18446744073709551615,\tmax", "max", ENTRY_FILE, 18446744073709551615ull, 0, 0, 0, 0, 0},
        {LISTING_EPLF, "+r,s5", nullptr, 0, 0, 0, 0, 0, 0, 0},
        {LISTING_EPLF, "+r,s5,\t", nullptr, 0, 0, 0, 0, 0, 0, 0},
        {LISTING_EPLF, "r,s5,\tx", nullptr, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        DirList* l = parse_as(r.format, r.line + "\r\n");
        ASSERT_NE(l, nullptr);
        if (!r.name) {
            EXPECT_EQ(l->count, 0);
            continue;
        }
        ASSERT_EQ(l->count, 1);
        const FileEntry& e = l->entries[0];
        EXPECT_STREQ(e.name, r.name);
        expect_entry_fields(e, r.flags, r.size, r.year, r.month, r.day, r.hour, r.minute);
        // The kept line has no CR LF but does keep blanks at its end, as in "two words  ".
        EXPECT_EQ(std::string(e.line, e.line_len), r.line);
    }
    // EPLF's "up" fact gives the rights.
    DirList* l = parse_as(LISTING_EPLF, "+up750,/,\tbin\n");
    // Each octal digit gives three letters: 7 is rwx, 5 is r-x and 0 is ---. The "/" fact puts the
    // d in front.
    ASSERT_EQ(l->count, 1);
    EXPECT_STREQ(l->entries[0].rights, "drwxr-x---");
}

TEST_F(ListingFormats, FirstLinesChooseTheFormat)
{
    // Seventeen blanks and the digit make the size end in column 18.
    const std::string ibm = std::string(17, ' ') + "0           DIR   07-18-96   11:23  BIN\r\n";
    struct Row {
        const char* what;
        std::string text;
        ListingFormat format;
    } rows[] = {
        {"UNIX with a total line", "total 8\r\n-rw-r--r-- 1 u g 1 Jan 1 2000 a\r\n", LISTING_UNIX},
        {"UNIX with an access-list mark", "-rw-r--r--+ 1 u g 1 Jan 1 2000 a\r\n", LISTING_UNIX},
        {"DOS", "07-20-26  09:52AM       <DIR>          Sources\r\n", LISTING_DOS},
        {"EPLF", "+i1.2,m824255902,/,\tdev\r\n", LISTING_EPLF},
        {"IBM OS/2 columns", ibm, LISTING_IBM},
        {"a header line the rest outvote",
         "Directory of /\r\n07-20-26  09:52AM  1 a\r\n07-20-26  09:52AM  2 b\r\n", LISTING_DOS},
        {"bare names", ".\r\n..\r\nincoming\r\nnotes.txt\r\n", LISTING_NONE},
        {"a UNIX line with a month no listing has", "-rw-r--r-- 1 u g 1 Xyz 1 2000 a\r\n", LISTING_NONE},
        {"empty", "", LISTING_NONE},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(choose_listing_format(r.text.data(), r.text.size()), r.format);
    }
    // Neither a total line nor a blank one counts as a listing line. The length 11 ends the text
    // after the two blanks, before the last CR LF.
    EXPECT_FALSE(listing_has_lines("total 0\r\n  \r\n", 11));
    EXPECT_TRUE(listing_has_lines("x\r\n", 3));

    // The raw form keeps every line that is not blank, as it came.
    DirList* l = parse_as(LISTING_NONE, "Volume Unit\r\n   \r\nWYNK01 3390\r\n");
    ASSERT_EQ(l->count, 2);
    EXPECT_STREQ(l->entries[1].name, "WYNK01 3390");
    EXPECT_EQ(l->entries[1].flags, (uint32_t)ENTRY_FILE);
}

TEST_F(ListingFormats, RecordedServers)
{
    FtpSession& s = panel_session();
    std::vector<std::string> files;
    if (DIR* d = opendir(kFixtures.c_str())) {
        while (dirent* de = readdir(d)) {
            std::string n = de->d_name;
            if (n.size() > 8 && n.compare(n.size() - 8, 8, ".listing") == 0)
                files.push_back(n);
        }
        closedir(d);
    }
    // readdir() gives no fixed order; sorting makes each run replay the servers in the same order.
    std::sort(files.begin(), files.end());
    // Keeps the test from passing with few or no fixtures, as when the directory cannot be opened.
    ASSERT_GE(files.size(), 10u);
    // mkdtemp() writes the name into this array, so it cannot be a constant string.
    char tmpl[] = "/tmp/qarv-formats-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        Recorded r;
        ASSERT_TRUE(load(file, &r)) << "unreadable fixture";
        client_setup();
        clear_dir_table();
        // Set for each fixture, because a server that refuses the flagged NLST leaves it at 0 for
        // the next one.
        settings.use_flags = 1;
        settings.use_pasv_mode = 1;
        set_listing_today(r.today_year, r.today_month);
        std::string lower = r.syst;
        // The cast matters: tolower() is undefined for a negative char.
        for (char& c : lower)
            c = (char)std::tolower((unsigned char)c);
        bool unix_syst = lower.find("unix") != std::string::npos;
        bool unknown = !unix_syst && lower.find("windows_nt") == std::string::npos;
        FakeFtp fake;
        ASSERT_TRUE(fakeftp_start(&fake, dialogue(r, dir, unix_syst) + "expect QUIT\nsend 221 bye\n"));
        ASSERT_EQ(log_in_anonymous(s, fake.port, "test@example.org"), 2);
        // Queued beforehand, because the listing call waits for the key itself. The check that no
        // key is pending then shows that the notice did come.
        if (unknown)
            kbd_script_key(13);  // the notice that the system is unknown
        // If the listing hangs, on a key or on the server, SIGALRM ends the test program instead
        // of letting it wait for ever.
        alarm(10);
        EXPECT_EQ(build_remote_filelist(s, READ_REFRESH), 0);
        alarm(0);
        EXPECT_EQ(kbd_script_pending(), 0);
        EXPECT_TRUE(s.Connected);

        DirList* l = current_remote_list();
        ASSERT_NE(l, nullptr);
        // Must stop the test on a difference, as the loop uses the same index in r.entries.
        ASSERT_EQ(l->count, (int)r.entries.size());
        for (int i = 0; i < l->count; i++) {
            const FileEntry& e = l->entries[i];
            const Expected& x = r.entries[(std::size_t)i];
            SCOPED_TRACE(x.name);
            if (r.raw) {
                // The line as it came; the name is as much of it as fits.
                EXPECT_EQ(std::string(e.line, e.line_len), x.name);
                EXPECT_EQ(x.name.compare(0, std::strlen(e.name), e.name), 0);
                // An empty name would pass the prefix check above for any line.
                EXPECT_GT(std::strlen(e.name), 0u);
            } else {
                EXPECT_EQ(std::string(e.name), x.name);
            }
            expect_entry_fields(e, x.flags, x.size, x.year, x.month, x.day, x.hour, x.minute);
        }
        std::string said = control_window_text();
        // The comment about bare names must appear exactly when the fixture has nlst lines, and
        // the one about an unknown format below exactly when it is raw.
        EXPECT_EQ(said.find("Värddatorn ger bara namn på NLST -lLa"_cp) != std::string::npos, !r.nlst.empty())
            << said;
        EXPECT_EQ(said.find("format känns inte igen"_cp) != std::string::npos, r.raw) << said;
        // A refused NLST -lLa switches the flags off in the settings; bare names leave them on.
        EXPECT_EQ(settings.use_flags, r.nlst_reply.empty() ? 1 : 0);

        log_off_cleanly(s, &fake);
    }
    remove_data(dir);
}

TEST_F(ListingFormats, BareNamesAskWithListForTheSession)
{
    FtpSession& s = panel_session();
    // proftpd's answer to the flagged NLST: names only.  The next listing of
    // the session asks with LIST at once; a new login asks NLST again.
    char tmpl[] = "/tmp/qarv-formats-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    Recorded r;
    ASSERT_TRUE(load("proftpd.listing", &r));
    settings.use_flags = 1;
    settings.use_pasv_mode = 1;
    // The second listing of one session. It begins with PWD, which dialogue() already holds for
    // the first listing, and goes to LIST without NLST.
    std::string list = "expect PWD\nsend 257 \"/\"\nexpect PASV\npasv\nexpect LIST\nsend 150 here\ndata-file " +
                       write_data(dir, "list", r.list) + "\nsend 226 done\n";
    FakeFtp fake;
    // "next" parts the two connections. The second plays the whole dialogue again, NLST included,
    // so a client that still remembered the bare names after a new login would not match it.
    ASSERT_TRUE(fakeftp_start(&fake, dialogue(r, dir, true) + list + "expect QUIT\nsend 221 bye\nnext\n" +
                                         dialogue(r, dir, true) + "expect QUIT\nsend 221 bye\n"));
    ASSERT_EQ(log_in_anonymous(s, fake.port, "x@example.org"), 2);
    ASSERT_EQ(build_remote_filelist(s, READ_REFRESH), 0);
    ASSERT_EQ(build_remote_filelist(s, READ_REFRESH), 0);
    EXPECT_EQ(current_remote_list()->count, 3);
    // Not log_off_cleanly(): the script still has a connection to serve, so its end is awaited
    // only after the second session.
    Logoff(s);
    // Filled in again so that the second login does not depend on what the first session left in
    // the field.
    std::snprintf(s.SessionPassword, sizeof s.SessionPassword, "x@example.org");
    ASSERT_EQ(Login(s, fake.port), 2);
    ASSERT_EQ(build_remote_filelist(s, READ_REFRESH), 0);
    EXPECT_EQ(current_remote_list()->count, 3);
    // A wrong command in any of the three listings shows up here, in the transcript of both
    // connections.
    log_off_cleanly(s, &fake);
    remove_data(dir);
}
