// The bookmark list and file on the headless screen: reading the file (line
// ends, comments, long lines), the split of a line, the list's keys and rows,
// adding and deleting, the limits of the table, the rewrite that never leaves
// a half-written file, appending a place once, the choice that fills the
// session fields, the logoff question, and bad input of every kind (files
// that are no regular files, lines that cannot be used), each with its
// message.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/unit/support/fakeftp_util.h"
#include "tests/unit/support/file_util.h"
#include "tests/unit/support/headless.h"
#include "tests/unit/support/modal_probe.h"
#include "client/bookmarks/bookmark_table.h"
#include "client/bookmarks/bookmarks.h"
#include "client/base/debug_log.h"
#include "client/records/dirlist.h"
#include "client/ftp/session.h"
#include "client/screens/client_hooks.h"
#include "client/screens/screens.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/vio.h"
#include "settings/keys.h"
#include "settings/settings.h"

namespace {

using Keys = std::vector<int>;

// Takes the left operand by value, so the keys passed in stay as they are and sums can be chained:
// Keys{KEY_TAB} + typed("h") + Keys{KEY_ENTER} is one script read from left to right. Keys is only
// an alias of std::vector<int>, so ordinary lookup has to find this operator; the tests that use
// it therefore stand in the same unnamed namespace.
Keys operator+(Keys a, const Keys& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives one key per byte up to the NUL. The bytes are read as unsigned char because a plain char
// may be signed, and a byte above 127 would then become a negative key code.
Keys typed(const char* text)
{
    Keys k;
    for (const unsigned char* p = (const unsigned char*)text; *p; p++)
        k.push_back(*p);
    return k;
}

// Adds the keys to the end of the one keyboard script that the whole program shares. The tests
// later ask kbd_script_pending() for 0, which shows that the code under test used up exactly the
// keys it was expected to ask for.
void queue(const Keys& keys)
{
    for (int k : keys)
        kbd_script_key(k);
}

// Names of the files in a folder, sorted.
std::vector<std::string> files_in(const std::string& dir)
{
    // A folder that cannot be opened gives an empty list, the same as an empty folder.
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                out.push_back(e->d_name);
        closedir(d);
    }
    // readdir gives names in no fixed order, so they are sorted to let the tests compare against a
    // literal list.
    std::sort(out.begin(), out.end());
    return out;
}

// Gives the permission bits without the file type. stat follows a symbolic link, so for a link
// this is the mode of the file it names; 0 also stands for a file that cannot be examined.
mode_t mode_of(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Each row ends in a LF, so a search in the result finds only text that stands within a single row
// of the screen.
std::string screen_text(const ScreenCopy& s)
{
    std::string out;
    for (int r = 0; r < s.rows; r++)
        out += s.text(r, 0, s.cols) + "\n";
    return out;
}

// Runs body with keys queued first; returns the text of the screen once the
// body waits in a box, then sends answers (terminal bytes) to it.  "" when
// the body never waited.
std::string first_box(std::function<void()> body, const Keys& keys, const char* answers)
{
    // The scripted keys are queued before the probe gets the body, so they are there when it first
    // asks for a key. The body uses them to get as far as the box; answers then closes it.
    queue(keys);
    ModalProbe probe(body);
    ScreenCopy s;
    bool waited = probe.wait_still(&s);
    // The answers go out and the end is checked even when no box was seen; the empty result then
    // tells the caller that the wait failed.
    probe.send(answers);
    EXPECT_TRUE(probe.finish()) << "the body did not end";
    return waited ? screen_text(s) : "";
}

// Gives each test its own folder with the bookmark path set to a file in it, which does not exist
// until a test writes it. The settings, the bookmark table, the session, the directory table and
// the key script are globals shared by all tests, so SetUp puts the ones that matter in a known
// state and TearDown empties the table, the listings and the script.
class Bookmarks : public ::testing::Test {
protected:
    std::string dir, file;

    void SetUp() override
    {
        headless_setup();
        // One of the tests turns this on and does not turn it off again; left on, it would make a
        // later Logoff ask its question.
        settings.save_bookmark_at_logoff = 0;
        // mkdtemp writes the name it chose over the X characters, so the template has to be a
        // writable array.
        char tmpl[] = "/tmp/qarv-bookmarks-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        file = dir + "/qarv.mrk";
        use_file(file);
        std::snprintf(settings.anonymous_password, sizeof settings.anonymous_password, "me@example.org");
        forget_session();
    }
    void TearDown() override
    {
        release_bookmarks();
        clear_dir_table();
        // Keys left over from a failed test would otherwise be taken as input by the next one.
        while (kbd_script_pending())
            GetKey();
        remove_tree(dir);
    }

    // Only points the setting at the path. Neither the file nor the loaded table is touched, so a
    // test can name a folder, a FIFO or a missing file here.
    void use_file(const std::string& path)
    {
        std::snprintf(settings.bookmarks_file, sizeof settings.bookmarks_file, "%s", path.c_str());
    }
    // Chooses from the list as the login does: a chosen bookmark's fields
    // go into the session the remote panel logs in with (the anonymous
    // login's own name and password for "*"); a cancelled choice leaves
    // the session as it was.
    static int choose_bookmark(int* port = nullptr)
    {
        // Stands between the list and the session: the session fields are written only after the
        // list returned 1, so a cancelled choice cannot leave half of them changed.
        BookmarkLogin chosen;
        int rc = bookmark_list(&chosen);
        if (rc == 1) {
            FtpSession& s = panel_session();
            std::snprintf(s.SessionHost, sizeof s.SessionHost, "%s", chosen.host);
            // Two limits apply: the size argument bounds what is written to the session field, and
            // the precision bounds how much is read from the chosen source. The precision of a
            // %.*s must be an int, hence the cast.
            std::snprintf(s.SessionUser, sizeof s.SessionUser, "%.*s", (int)sizeof settings.anonymous_name,
                          chosen.anonymous ? settings.anonymous_name : chosen.user);
            std::snprintf(s.SessionPassword, sizeof s.SessionPassword, "%.*s",
                          (int)sizeof settings.anonymous_password,
                          chosen.anonymous ? settings.anonymous_password : chosen.password);
            std::snprintf(s.SessionStartDir, sizeof s.SessionStartDir, "%s", chosen.dir);
            // A bookmark holds no account, so one left from an earlier login must not go along
            // with the new host.
            s.SessionAccount[0] = 0;
            if (port)
                *port = chosen.port;
        }
        // Done on both paths, after the last use of the fields, because the structure may hold a
        // password that was typed in.
        chosen.wipe();
        return rc;
    }
    // Ends each string at its first byte. The bytes after it remain, so this makes the fields read
    // as empty but does not wipe them.
    static void forget_session()
    {
        FtpSession& s = panel_session();
        s.SessionHost[0] = s.SessionUser[0] = s.SessionPassword[0] = s.SessionAccount[0] = s.SessionStartDir[0] = 0;
    }
    // Copies the lines into strings, so the result stays valid after release_bookmarks().
    static std::vector<std::string> table()
    {
        std::vector<std::string> out;
        for (int i = 0; i < bookmark_table.count; i++)
            out.push_back(bookmark_table.lines[i]);
        return out;
    }
    // The remote panel shows path (as after a listing).
    static void remote_path(const char* path)
    {
        // The old listings go first, since the next lines put a new one in slot 0 and set the
        // count to 1. Only the path is filled in; this is enough for append_bookmark, but the
        // listing has no entries prepared for a test that would walk it.
        clear_dir_table();
        DirList* l = (DirList*)Allocate(sizeof(DirList));
        std::snprintf(l->path, sizeof l->path, "%s", path);
        dir_table[0] = l;
        dir_count = 1;
        current_dir = 0;
    }
};

// A line is kept when it holds both a blank and a colon, which is weaker than being a usable
// bookmark: a line with a stray CR is loaded, and only the split refuses it when it is chosen.
TEST_F(Bookmarks, LoadsTheLinesThatHoldABlankAndColon)
{
    struct Row {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    // Has a NUL in the middle, so the row below builds its string from the array's size less the
    // closing NUL; built from the bare pointer, it would end at "/a".
    static const char with_nul[] = "u h : /a\0b\n* a : /f\n";
    // The long rows show that a piece is 1023 characters. With 1023 x the first piece is full and
    // has no colon, so it is dropped, and " : /tail" is read as a line of its own. With 1022 y the
    // CR is the 1023rd character and the LF comes alone in the next piece, which must not add an
    // entry.
    const Row rows[] = {
        {"comments and empty lines are skipped",
         "; my places\n* ftp.example.org : /pub\n\nanna host : /home\nno colon\n",
         {"* ftp.example.org : /pub", "anna host : /home"}},
        {"CR LF reads like LF", "* a : /x\r\nu b : /y\r\n", {"* a : /x", "u b : /y"}},
        {"a lone CR stays, a last line needs no LF", "u h\r : /d\n* a : /e", {"u h\r : /d", "* a : /e"}},
        {"a line with a NUL is no text", std::string(with_nul, sizeof with_nul - 1), {"* a : /f"}},
        {"a line longer than a piece is read as several", std::string(1023, 'x') + " : /tail\n", {" : /tail"}},
        {"CR LF across the end of a piece", std::string(1022, 'y') + "\r\n* a : /z\n", {"* a : /z"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        write_file(file, r.text);
        ASSERT_EQ(load_bookmarks(), 0);
        EXPECT_EQ(table(), r.lines);
        EXPECT_EQ(bookmark_table.cut, 0);
        // Released in each round, so the next load starts from an empty table.
        release_bookmarks();
    }
}

// The user id ends at the first blank, and the host ends at a colon with a blank before it. That
// is why "host:x" remains one host, "anna :x" has no separator after its first blank, and a later
// " : " belongs to the directory.
TEST_F(Bookmarks, SplitsALineIntoItsFields)
{
    struct Row {
        std::string line;
        int result;
        const char *user, *host, *dir;
    };
    // The longest fields that still fit: 127 for the user id, 511 for the host and 127 for the
    // directory (a slash and 126 letters). The rows that add one more character expect
    // PLACE_TOO_LONG. The rows point into these strings, so they must outlive the table.
    const std::string u127(127, 'u'), h511(511, 'h'), d127 = "/" + std::string(126, 'd');
    const Row rows[] = {
        {"* ftp.example.org : /pub", PLACE_OK, "*", "ftp.example.org", "/pub"},
        {"anna host :   /home/anna", PLACE_OK, "anna", "host", "/home/anna"},
        {"anna host :", PLACE_OK, "anna", "host", ""},
        {"anna host : a : b", PLACE_OK, "anna", "host", "a : b"},
        {"anna host:x : /d", PLACE_OK, "anna", "host:x", "/d"},
        {u127 + " " + h511 + " : " + d127, PLACE_OK, u127.c_str(), h511.c_str(), d127.c_str()},
        {"anna :x", PLACE_NO_COLON, nullptr, nullptr, nullptr},
        {"anna  : /d", PLACE_EMPTY_FIELD, nullptr, nullptr, nullptr},
        {" host : /d", PLACE_EMPTY_FIELD, nullptr, nullptr, nullptr},
        {u127 + "u h : /", PLACE_TOO_LONG, nullptr, nullptr, nullptr},
        {"u " + h511 + "h : /", PLACE_TOO_LONG, nullptr, nullptr, nullptr},
        {"u h : " + d127 + "d", PLACE_TOO_LONG, nullptr, nullptr, nullptr},
        {"an\rna h : /", PLACE_LINE_BREAK, nullptr, nullptr, nullptr},
        {"anna h : /d\rQUIT", PLACE_LINE_BREAK, nullptr, nullptr, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line.substr(0, 40));
        BookmarkPlace p{};
        ASSERT_EQ(split_bookmark(r.line.c_str(), &p), r.result);
        // A refused line has null pointers for its expected fields, and a comparison with them
        // would read through null.
        if (r.result != PLACE_OK)
            continue;
        // User id and host are given by start and length, so they are compared by length; the
        // directory is compared as a C string.
        EXPECT_EQ(std::string(p.user, p.user_len), r.user);
        EXPECT_EQ(std::string(p.host, p.host_len), r.host);
        EXPECT_STREQ(p.dir, r.dir);
    }
}

// The host field takes the host forms of the command line (without the
// directory); a bare IPv6 address, as older lines hold it, stays a host.
// Choosing a bookmark gives its host and port.
TEST_F(Bookmarks, HostFieldGivesHostAndPort)
{
    // The rows that name no port, or end in an empty one as "h:" does, expect this value, so it is
    // set here and not left to the defaults.
    settings.default_port = 21;
    struct Row {
        const char* host_field;
        int result;
        const char* host;
        int port;
    } rows[] = {
        {"ftp.example.org", PLACE_OK, "ftp.example.org", 21},
        {"127.0.0.1:39465", PLACE_OK, "127.0.0.1", 39465},
        {"h:", PLACE_OK, "h", 21},
        {"[::1]:2121", PLACE_OK, "::1", 2121},
        {"[::1]", PLACE_OK, "::1", 21},
        {"::1", PLACE_OK, "::1", 21},
        {"fe80::1%eth0", PLACE_OK, "fe80::1%eth0", 21},
        {"h:65536", PLACE_BAD_HOST, nullptr, 0},
        {"h:21/pub", PLACE_BAD_HOST, nullptr, 0},
        {"h/pub", PLACE_BAD_HOST, nullptr, 0},
        {"[h]:21", PLACE_BAD_HOST, nullptr, 0},
        {"[::1:21", PLACE_BAD_HOST, nullptr, 0},
        {":21", PLACE_BAD_HOST, nullptr, 0},
    };
    // Each accepted field is checked twice: by splitting the line and asking bookmark_host, then
    // by choosing the same line from the list. Both ways have to agree on host and port.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.host_field);
        std::string line = std::string("* ") + r.host_field + " : /foton";
        BookmarkPlace p{};
        ASSERT_EQ(split_bookmark(line.c_str(), &p), r.result);
        if (r.result != PLACE_OK)
            continue;
        char host[SESSION_HOST_SIZE];
        int port = 0;
        ASSERT_EQ(bookmark_host(&p, host, &port), 0);
        EXPECT_STREQ(host, r.host);
        EXPECT_EQ(port, r.port);

        write_file(file, line + "\n");
        // The first Enter picks the only line, the second accepts the start directory. No password
        // is asked for, as the user id is "*".
        queue({KEY_ENTER, KEY_ENTER});
        // Cleared so that the value from bookmark_host above cannot satisfy the check if the
        // choice leaves port alone.
        port = 0;
        EXPECT_EQ(choose_bookmark(&port), 1);
        EXPECT_STREQ(panel_session().SessionHost, r.host);
        EXPECT_EQ(port, r.port);
        EXPECT_STREQ(panel_session().SessionStartDir, "/foton");
    }
}

// Feeds keys straight to bookmark_key without opening the list, so the table's fields are set by
// hand and read back after the last key.
TEST_F(Bookmarks, ListKeysMoveCursorAndFirstRow)
{
    // One static text serves as every entry, since only the number of lines matters here. It
    // outlives the test body, so the table's pointers are still valid when TearDown releases the
    // list.
    static char line[] = "u h : /";
    struct Row {
        const char* name;
        int count;
        Keys keys;
        int cursor, first_row;
    };
    const Keys down20(20, KEY_DOWN);
    // With 19 visible rows a page moves by 18, leaving one row in common. Twenty times Down puts
    // the cursor on 20, so the first row is 20 - 19 + 1 = 2. In a list of 40 the last window
    // starts at 40 - 19 = 21. From the end, PgUp takes the cursor from 39 to 21, which is still
    // visible, so the window stays.
    const Row rows[] = {
        {"Down past the last row scrolls", 40, down20, 20, 2},
        {"PgDn from the top", 40, {KEY_PGDN}, 18, 0},
        {"PgDn twice", 40, {KEY_PGDN, KEY_PGDN}, 36, 18},
        {"PgDn stops at the end", 40, {KEY_PGDN, KEY_PGDN, KEY_PGDN}, 39, 21},
        {"End", 40, {KEY_END}, 39, 21},
        {"End, PgUp", 40, {KEY_END, KEY_PGUP}, 21, 21},
        {"End, Up keeps the first row", 40, {KEY_END, KEY_UP, KEY_UP, KEY_UP}, 36, 21},
        {"End, Home", 40, {KEY_END, KEY_HOME}, 0, 0},
        {"Up at the top", 40, {KEY_UP}, 0, 0},
        {"End in a short list", 5, {KEY_END}, 4, 0},
        {"PgDn, Down in a short list", 5, {KEY_PGDN, KEY_DOWN}, 4, 0},
        {"an empty list", 0, {KEY_DOWN, KEY_END, KEY_PGDN, KEY_DELETE}, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        BookmarkTable& t = bookmark_table;
        t.count = r.count;
        for (int i = 0; i < r.count; i++)
            t.lines[i] = line;
        t.cursor = t.first_row = 0;
        t.rows = 25 - 6;
        // A value that neither a chosen line nor the -1 of a cancelled list gives, so a moving key
        // that ended the list by mistake would be noticed.
        t.selection = -2;
        for (int k : r.keys)
            bookmark_key(k);
        EXPECT_EQ(t.cursor, r.cursor);
        EXPECT_EQ(t.first_row, r.first_row);
        EXPECT_EQ(t.selection, -2);
    }
    bookmark_table.count = 0;
    bookmark_key(KEY_ENTER);
    EXPECT_EQ(bookmark_table.selection, -1) << "Enter in an empty list ends it as Esc does";
}

// Draws into rows 3 to 21 and columns 6 to 73, which is 68 columns: a line of 8 characters is
// followed by 60 blanks, and one of 107 is cut after 68.
TEST_F(Bookmarks, RowsShowTheLinesCutAndPadded)
{
    settings.bookmark_background = 0x70;
    settings.bookmark_pointer = 0x1E;
    paint_background();
    // Taken before the rows are drawn, so the cells just left and right of the area can be
    // compared with what was there.
    ScreenCopy before = ScreenCopy::take();
    static char a[] = "* a : /x";
    // Holds 16 bytes but takes 14 cells, as each two-byte letter becomes one CP850 character.
    // Padding counted in bytes would leave the row two cells short.
    static char utf8[] = "anna h\xc3\xa5st : /\xc3\xa5"; // "å" in UTF-8 shows as CP850
    std::string longer = "u h : /" + std::string(100, 'l');
    BookmarkTable& t = bookmark_table;
    t.lines[0] = a;
    t.lines[1] = utf8;
    t.lines[2] = longer.data();
    t.count = 3;
    t.cursor = 1;
    t.first_row = 0;
    draw_bookmark_rows(3, 21, 6, 73);
    ScreenCopy s = ScreenCopy::take();
    EXPECT_EQ(s.text(3, 6, 68), std::string("* a : /x") + std::string(60, ' '));
    EXPECT_EQ(s.text(4, 6, 14), "anna h\x86st : /\x86");
    EXPECT_EQ(s.text(5, 6, 68), longer.substr(0, 68));
    for (int c = 6; c <= 73; c++) {
        EXPECT_EQ(s.at_attr(3, c), 0x70);
        EXPECT_EQ(s.at_attr(4, c), 0x1E) << "the cursor row";
        EXPECT_EQ(s.at(21, c), ' ');
        EXPECT_EQ(s.at_attr(21, c), 0x70);
    }
    EXPECT_EQ(s.at(3, 5), before.at(3, 5));
    EXPECT_EQ(s.at(5, 74), before.at(5, 74)) << "the long line is cut at the right column";

    t.first_row = 1;
    draw_bookmark_rows(3, 21, 6, 73);
    EXPECT_EQ(ScreenCopy::take().text(3, 6, 4), "anna");
    // One entry points into the local string, which is gone when TearDown runs, so the table is
    // emptied here.
    t.count = 0;
}

TEST_F(Bookmarks, AddDeleteAndSaveTheList)
{
    FtpSession& s = panel_session();
    write_file(file, "; comment\n* a : /x\nu b : /y\n");
    // Differs from the 0600 that a newly created bookmark file gets, so the check further down can
    // tell a kept mode from a default one.
    chmod(file.c_str(), 0640);
    // Down goes to "u b", Ins opens the form, Tab passes over the user id, and Enter takes the new
    // line. Home and Del then ask about the first line, Enter confirms, Esc leaves the list, and
    // the last Enter agrees to save.
    queue(Keys{KEY_DOWN, KEY_INSERT, KEY_TAB} + typed("c.example") + Keys{KEY_TAB} + typed("/z") +
          Keys{KEY_ENTER, KEY_HOME, KEY_DELETE, KEY_ENTER, KEY_ESC, KEY_ENTER});
    s.SessionStartDir[0] = 'x';
    EXPECT_EQ(choose_bookmark(), 0);
    EXPECT_EQ(kbd_script_pending(), 0);
    EXPECT_EQ(s.SessionStartDir[0], 'x') << "a cancelled list leaves the session as it was";
    // Inserted at the cursor (before "u b"), the first line deleted, the
    // comment gone with the rewrite; mode kept, nothing left beside it.
    EXPECT_EQ(read_file(file), "* c.example : /z\nu b : /y\n");
    EXPECT_EQ(mode_of(file), 0640u);
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"qarv.mrk"});

    // No to the question leaves the file as it was.
    queue({KEY_DELETE, KEY_ENTER, KEY_ESC, 'n'});
    EXPECT_EQ(choose_bookmark(), 0);
    EXPECT_EQ(read_file(file), "* c.example : /z\nu b : /y\n");
}

TEST_F(Bookmarks, TheEntryFormForANewBookmark)
{
    struct Row {
        const char* name;
        Keys keys;
        std::vector<std::string> lines;
    };
    // After a refused form the keys are Enter to send it, Enter to close the message and Esc to
    // leave the form that came back. An empty host brings the form back without a message, so that
    // row has only one Enter before it goes on typing.
    const Row rows[] = {
        {"an empty user id is anonymous", Keys{KEY_TAB} + typed("h") + Keys{KEY_ENTER}, {"* h : /", "u x : /"}},
        {"the form comes back while the host is empty", Keys{KEY_ENTER, KEY_TAB} + typed("h2") + Keys{KEY_ENTER},
         {"* h2 : /", "u x : /"}},
        {"Esc adds nothing", Keys{KEY_TAB} + typed("h") + Keys{KEY_ESC}, {"u x : /"}},
        {"a user id with a blank is refused, the form comes back",
         typed("a b") + Keys{KEY_TAB} + typed("h") + Keys{KEY_ENTER, KEY_ENTER, KEY_ESC}, {"u x : /"}},
        {"a directory starting with a blank is refused", Keys{KEY_TAB} + typed("h") + Keys{KEY_TAB} + typed(" /d") +
                                                             Keys{KEY_ENTER, KEY_ENTER, KEY_ESC},
         {"u x : /"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        write_file(file, "u x : /\n");
        ASSERT_EQ(load_bookmarks(), 0);
        // Cleared after the load, so a set flag can only come from the Ins key. The rows that end
        // with two lines are those where a bookmark was added.
        bookmark_table.modified = 0;
        queue(r.keys);
        bookmark_key(KEY_INSERT);
        EXPECT_EQ(kbd_script_pending(), 0);
        EXPECT_EQ(table(), r.lines);
        EXPECT_EQ(bookmark_table.modified, r.lines.size() > 1 ? 1 : 0);
        EXPECT_EQ(bookmark_table.cursor, 0) << "the cursor stands on the new bookmark";
        release_bookmarks();
    }
}

// The entry fields grow with the screen, so on a wide one they take more than the session can
// hold. The 200 characters typed fit the 288 of the field, which leaves the length check as the
// only thing that can stop them.
TEST_F(Bookmarks, WideEntryFieldsCannotOverrunOrCutTheSessionFields)
{
    FtpSession& s = panel_session();
    // The second set-up comes before the path is set again, the same order as in SetUp.
    headless_setup(25, 300); // entry fields of 288 characters
    use_file(file);
    const Keys u200 = typed(std::string(200, 'u').c_str()), p200 = typed(std::string(200, 'p').c_str());

    // A user id longer than the session field: a message, the form again.
    write_file(file, "u x : /\n");
    ASSERT_EQ(load_bookmarks(), 0);
    queue(u200 + Keys{KEY_TAB} + typed("h") + Keys{KEY_ENTER, KEY_ENTER, KEY_ESC});
    bookmark_key(KEY_INSERT);
    EXPECT_EQ(kbd_script_pending(), 0);
    EXPECT_EQ(table(), std::vector<std::string>{"u x : /"});
    release_bookmarks();

    // A password or start directory too long: said so and asked again.
    write_file(file, "anna h : /home\n");
    // Enter picks the line; the long password is sent, its message closed and "ok" given instead.
    // The long start directory then goes the same way and "/d" replaces it.
    queue(Keys{KEY_ENTER} + p200 + Keys{KEY_ENTER, KEY_ENTER} + typed("ok") + Keys{KEY_ENTER} + u200 +
          Keys{KEY_ENTER, KEY_ENTER} + typed("/d") + Keys{KEY_ENTER});
    EXPECT_EQ(choose_bookmark(), 1);
    EXPECT_EQ(kbd_script_pending(), 0);
    EXPECT_STREQ(s.SessionPassword, "ok");
    EXPECT_STREQ(s.SessionStartDir, "/d");
}

// A bookmark line of exactly len characters.
std::string line_of(std::size_t len)
{
    // Fills up with letters after the 7 characters of the prefix, so the result is a valid
    // bookmark for any length from 7 up. A shorter length would cut into the prefix.
    std::string l = "u h : /";
    l.resize(len, 'd');
    return l;
}

TEST_F(Bookmarks, TheTableHolds512LinesAnd64KB)
{
    struct Row {
        const char* name;
        std::string text;
        int count;
        int cut;
    };
    // Each text sits right at a limit or one step past it, so that a limit that is off by one
    // fails a row.
    std::string exact, over, many, comments;
    for (int i = 0; i < 256; i++) // 256 lines of 255 characters and a LF: 65,536 bytes
        exact += line_of(255) + "\n";
    // Drops the last 256 bytes, which is one whole line, and puts 257 in their place: 65,280 + 257
    // = 65,537. The 255 lines before it are kept and the last is left out.
    over = exact.substr(0, exact.size() - 256) + line_of(256) + "\n";
    for (int i = 0; i < 513; i++)
        many += "u h : /" + std::to_string(i) + "\n";
    // Cuts off the line numbered 512, which leaves 0 to 511, exactly 512 bookmarks. The empty
    // lines and the note after them must not count as a bookmark that did not fit.
    comments = many.substr(0, many.rfind("u h : /512")) + std::string(100, '\n') + "; just a note\n";
    const Row rows[] = {
        {"64 KB of lines fit", exact, 256, 0},
        {"one byte more does not", over, 255, 1},
        {"the 513th bookmark does not fit", many, 512, 1},
        {"lines that are no bookmarks do not count", comments, 512, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        write_file(file, r.text);
        // Queued only where the box is expected. The check for no pending keys after the load then
        // shows that the box did come up.
        if (r.cut)
            queue({KEY_ENTER}); // the box that says the list is not whole
        ASSERT_EQ(load_bookmarks(), 0);
        EXPECT_EQ(kbd_script_pending(), 0);
        EXPECT_EQ(bookmark_table.count, r.count);
        EXPECT_EQ(bookmark_table.cut, r.cut);
        EXPECT_LE(bookmark_table.used, (std::size_t)BOOKMARK_TEXT_SIZE);
        release_bookmarks();
    }

    // Ins with 512 bookmarks opens no form.
    write_file(file, many.substr(0, many.rfind("u h : /512")));
    ASSERT_EQ(load_bookmarks(), 0);
    ASSERT_EQ(bookmark_table.count, 512);
    // No keys are queued for this call, because the table is full and no form is expected to ask
    // for them.
    bookmark_key(KEY_INSERT);
    EXPECT_EQ(bookmark_table.count, 512);
    release_bookmarks();

    // A full text area takes no new line, and a deleted line keeps its room.
    write_file(file, exact);
    ASSERT_EQ(load_bookmarks(), 0);
    // The form opens and uses these keys, yet the count stays at 256, since the text area has no
    // byte left although the table has free slots.
    queue(Keys{KEY_TAB} + typed("h") + Keys{KEY_ENTER});
    bookmark_key(KEY_INSERT);
    EXPECT_EQ(bookmark_table.count, 256);
    queue({KEY_ENTER});
    bookmark_key(KEY_DELETE);
    EXPECT_EQ(bookmark_table.count, 255);
    // The same keys once more after a deletion: there are 255 entries now, but the text of the
    // deleted one still takes its place, so the new line is not added.
    queue(Keys{KEY_TAB} + typed("h") + Keys{KEY_ENTER});
    bookmark_key(KEY_INSERT);
    EXPECT_EQ(bookmark_table.count, 255);
    EXPECT_EQ(kbd_script_pending(), 0);
}

// Loads the list and saves it with writes limited to limit bytes a file;
// exit status 3 when the save failed with a message.
[[noreturn]] void save_under_size_limit(rlim_t limit)
{
    // Runs in the child process of EXPECT_EXIT, so the lowered limit and the ignored signal end
    // with it. Each exit status has its meaning: 2 the list could not be loaded, 3 the save failed
    // and its message was closed, 4 anything else.
    if (load_bookmarks() != 0)
        std::exit(2);
    // Going over the file size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // it lets the write return an error, and the save gets the chance to handle it.
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &lim);
    kbd_script_key(KEY_ENTER); // the message
    int rc = save_bookmarks();
    std::exit(rc == -1 && kbd_script_pending() == 0 ? 3 : 4);
}

TEST_F(Bookmarks, ARewriteNeverLeavesAHalfWrittenFile)
{
    // Ten lines of 9 bytes and forty of 10 make 490 bytes, far more than the 64 allowed, so the
    // rewrite has to fail partway.
    std::string old;
    for (int i = 0; i < 50; i++)
        old += "u h : /" + std::to_string(i) + "\n";
    write_file(file, old);
    // The write fails after 64 bytes (file size limit): the old file stays
    // whole and the temporary file is gone.
    EXPECT_EXIT(save_under_size_limit(64), testing::ExitedWithCode(3), "");
    EXPECT_EQ(read_file(file), old);
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"qarv.mrk"});

    // A file that did not exist is created for its owner only.
    ASSERT_EQ(load_bookmarks(), 0);
    // The list is in memory by now, so the save has the full text to write but finds no file whose
    // mode it could keep.
    unlink(file.c_str());
    // With no bits masked, the 0600 checked below can only come from the save itself and not from
    // the umask the tests happen to run under.
    mode_t saved = umask(0);
    EXPECT_EQ(save_bookmarks(), 0);
    umask(saved);
    EXPECT_EQ(read_file(file), old);
    EXPECT_EQ(mode_of(file), 0600u);

    // Through a link the file it names is rewritten; the link stays.
    std::string target = dir + "/real.mrk";
    ASSERT_EQ(rename(file.c_str(), target.c_str()), 0);
    // The target is given relative to the folder of the link, so the save has to resolve it from
    // there and not from the current directory.
    ASSERT_EQ(symlink("real.mrk", file.c_str()), 0);
    // Shortens the list to its first line, so the rewritten target differs from the old text and a
    // save that did nothing would be noticed.
    bookmark_table.count = 1;
    EXPECT_EQ(save_bookmarks(), 0);
    struct stat st;
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(target), "u h : /0\n");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"qarv.mrk", "real.mrk"}));
}

// A place counts as known when user id, host and path agree without regard to case, whatever the
// line end. The login name "anonymous" is stored as "*", but only in exactly that spelling;
// "Anonymous" is kept as a named user.
TEST_F(Bookmarks, AppendAddsAPlaceOnce)
{
    FtpSession& s = panel_session();
    struct Row {
        const char* name;
        const char* before; // nullptr: no file
        const char *user, *host, *path;
        std::string after;
        bool message;
    };
    // 128 characters, one more than the 127 a start directory may have.
    const std::string long_path = "/" + std::string(127, 'p');
    // The row with a LF in the path shows why line breaks are refused: the text after the break
    // would be read back as a bookmark of its own.
    const Row rows[] = {
        {"anonymous into a new file", nullptr, "anonymous", "h", "/pub", "* h : /pub\n", false},
        {"the same place in another case", "* H : /PUB\n", "anonymous", "h", "/pub", "* H : /PUB\n", false},
        {"the same place with CR LF", "* h : /pub\r\n", "anonymous", "h", "/pub", "* h : /pub\r\n", false},
        {"the same place as the last line without LF", "* h : /pub", "anonymous", "h", "/pub", "* h : /pub", false},
        {"a named user", "* h : /pub\n", "anna", "h", "/pub", "* h : /pub\nanna h : /pub\n", false},
        {"the anonymous name counts in its own case only", "", "Anonymous", "h", "/", "Anonymous h : /\n", false},
        {"a last line gets its LF first", "u x : /", "anna", "h", "/", "u x : /\nanna h : /\n", false},
        {"a CR in the path is refused", "", "anna", "h", "/a\rb", "", true},
        {"a LF in the path is refused", "", "anna", "h", "/a\n* evil : /", "", true},
        {"a path the session field cannot hold", "", "anna", "h", long_path.c_str(), "", true},
        {"a user id with a blank", "", "an na", "h", "/", "", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        unlink(file.c_str());
        // A null pointer means that the file does not exist, while "" makes an empty one. The
        // append has to create the first and extend the second.
        if (r.before)
            write_file(file, r.before);
        std::snprintf(s.SessionUser, sizeof s.SessionUser, "%s", r.user);
        std::snprintf(s.SessionHost, sizeof s.SessionHost, "%s", r.host);
        remote_path(r.path);
        if (r.message)
            queue({KEY_ENTER});
        mode_t saved = umask(0);
        append_bookmark();
        umask(saved);
        EXPECT_EQ(kbd_script_pending(), 0) << "a message was shown";
        EXPECT_EQ(read_file(file), r.after);
        // Only a file that append_bookmark created itself is checked; the others have the mode
        // that write_file gave them.
        if (!r.before && !r.message) {
            EXPECT_EQ(mode_of(file), 0600u);
        }
    }
}

// The session starts each row with known old values, so a cancelled or refused choice is seen by
// their still being there, and an accepted one by every field having changed.
TEST_F(Bookmarks, ChoosingFillsTheSessionFields)
{
    FtpSession& s = panel_session();
    struct Row {
        const char* name;
        std::string text;
        Keys keys;
        int result;
        const char *host, *user, *password, *dir;
    };
    // 100 characters: within the 127 of the session field but wider than the entry field. Editing
    // it there would cut it, so its row has a single Enter and no question about the directory.
    const std::string long_dir = "/" + std::string(99, 'd');
    // Typing in the start directory field replaces the text shown, so "/other" does not end up
    // behind "/pub". For a bad line the keys are Enter to pick it, Enter to close the message, and
    // then the list goes on: Down to another line or Esc.
    const Row rows[] = {
        {"anonymous, start directory kept", "* ftp.example.org : /pub\n", {KEY_ENTER, KEY_ENTER}, 1,
         "ftp.example.org", "anonymous", "me@example.org", "/pub"},
        {"anonymous, start directory changed", "* h : /pub\n", Keys{KEY_ENTER} + typed("/other") + Keys{KEY_ENTER},
         1, "h", "anonymous", "me@example.org", "/other"},
        {"named: the password is asked for", "x y : /\nanna h : /home\n",
         Keys{KEY_DOWN, KEY_ENTER} + typed("s3cret") + Keys{KEY_ENTER, KEY_ENTER}, 1, "h", "anna", "s3cret",
         "/home"},
        {"an empty directory stays empty", "* h :\n", {KEY_ENTER, KEY_ENTER}, 1, "h", "anonymous", "me@example.org",
         ""},
        {"a directory wider than the entry field is taken as it is", "* h : " + long_dir + "\n", {KEY_ENTER}, 1, "h",
         "anonymous", "me@example.org", long_dir.c_str()},
        {"Esc at the password", "anna h : /home\n", Keys{KEY_ENTER} + typed("pw") + Keys{KEY_ESC}, 0, "old",
         "olduser", "", "/old"},
        {"Esc at the start directory", "* h : /pub\n", {KEY_ENTER, KEY_ESC}, 0, "old", "olduser", "", "/old"},
        {"Esc in the list", "* h : /pub\n", {KEY_ESC}, 0, "old", "olduser", "", "/old"},
        {"the last bookmark deleted: Enter ends the list", "* h : /pub\n",
         {KEY_DELETE, KEY_ENTER, KEY_ENTER, 'n'}, 0, "old", "olduser", "", "/old"},
        {"a line without a colon after its first blank says so and stays", "anna :x\n* h : /\n",
         {KEY_ENTER, KEY_ENTER, KEY_DOWN, KEY_ENTER, KEY_ENTER}, 1, "h", "anonymous", "me@example.org", "/"},
        {"a CR inside a field never reaches the session", "an\rna h : /\n", {KEY_ENTER, KEY_ENTER, KEY_ESC}, 0,
         "old", "olduser", "", "/old"},
        {"a field too long for the session", "* " + std::string(512, 'h') + " : /\n",
         {KEY_ENTER, KEY_ENTER, KEY_ESC}, 0, "old", "olduser", "", "/old"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        write_file(file, r.text);
        std::snprintf(s.SessionHost, sizeof s.SessionHost, "old");
        std::snprintf(s.SessionUser, sizeof s.SessionUser, "olduser");
        std::snprintf(s.SessionStartDir, sizeof s.SessionStartDir, "/old");
        s.SessionPassword[0] = 0;
        // Something to clear: an accepted choice has to leave the account empty.
        s.SessionAccount[0] = 'x';
        queue(r.keys);
        EXPECT_EQ(choose_bookmark(), r.result);
        EXPECT_EQ(kbd_script_pending(), 0);
        EXPECT_STREQ(s.SessionHost, r.host);
        EXPECT_STREQ(s.SessionUser, r.user);
        EXPECT_STREQ(s.SessionPassword, r.password);
        EXPECT_STREQ(s.SessionStartDir, r.dir);
        if (r.result == 1) {
            EXPECT_STREQ(s.SessionAccount, "");
        }
        EXPECT_EQ(bookmark_table.text, nullptr) << "the table is released";
        EXPECT_EQ(read_file(file), r.text) << "nothing was saved";
    }
}

TEST_F(Bookmarks, BadInputSaysWhy)
{
    FtpSession& s = panel_session();
    std::string fifo = dir + "/fifo", folder = dir + "/folder", unreadable = dir + "/secret.mrk";
    // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never ends,
    // so reading either like a plain file would hang. The rows expect a message instead.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    write_file(unreadable, "* h : /\n");
    chmod(unreadable.c_str(), 0);
    // Kept in a variable of its own because its row holds only a pointer to the text.
    const std::string long_host = "* " + std::string(600, 'h') + " : /\n";
    struct Row {
        const char* name;
        std::string path;
        const char* text; // nullptr: the file is path
        Keys keys;
        std::string shown;
    };
    const Row rows[] = {
        {"no file", dir + "/none.mrk", nullptr, {}, "  Hitta inga bokmärken "_cp},
        {"no bookmarks in it", file, "; only a note\n", {}, "  Bokmärkeslistan är tom "_cp},
        {"a folder", folder, nullptr, {}, "kan inte läsa bokmärkesfilen ["_cp + folder + "]"},
        {"a FIFO", fifo, nullptr, {}, "kan inte läsa bokmärkesfilen ["_cp + fifo + "]"},
        {"a device", "/dev/zero", nullptr, {}, "kan inte läsa bokmärkesfilen [/dev/zero]"_cp},
        {"an unreadable file", geteuid() == 0 ? "" : unreadable, nullptr, {},
         "kan inte läsa bokmärkesfilen ["_cp + unreadable + "]"},
        {"no colon after the first blank", file, "anna :x\n", {KEY_ENTER},
         "bad line in bookmarks file - [anna :x], no :"},
        {"a CR inside", file, "a\rb h : /\n", {KEY_ENTER}, "  Bokmärket innehåller en radbrytning (CR eller LF)"_cp},
        {"no host", file, "anna  : /\n", {KEY_ENTER}, "  Bokmärket saknar användarid eller värddator:"_cp},
        {"a host too long", file, long_host.c_str(), {KEY_ENTER},
         "  Bokmärket har ett för långt fält:"_cp},
    };
    for (const Row& r : rows) {
        if (r.path.empty())
            continue; // root reads every file
        SCOPED_TRACE(r.name);
        use_file(r.path);
        if (r.text)
            write_file(r.path, r.text);
        // Starts at a value the choice does not give when it is cancelled, so the check for 0 also
        // shows that the body ran to its end.
        int result = -1;
        // Without keys the box comes up in place of the list, and one Enter ends everything. With
        // keys it stands over the open list, so an Esc has to follow to leave that as well.
        std::string screen = first_box([&] { result = choose_bookmark(); }, r.keys, r.keys.empty() ? "\r" : "\r\x1b");
        EXPECT_NE(screen.find(r.shown), std::string::npos) << screen;
        EXPECT_EQ(result, 0);
        EXPECT_EQ(bookmark_table.text, nullptr);
    }
    // Appending to a folder or a FIFO says so as well, and writes nothing.
    for (const std::string& p : {folder, fifo}) {
        use_file(p);
        std::snprintf(s.SessionUser, sizeof s.SessionUser, "anna");
        std::snprintf(s.SessionHost, sizeof s.SessionHost, "h");
        std::string screen = first_box([] { append_bookmark(); }, {}, "\r");
        EXPECT_NE(screen.find("kan inte skriva till bokmärkesfilen ["_cp + p + "]"), std::string::npos) << screen;
    }
    // Saving over a folder changes nothing in it.
    use_file(folder);
    // An empty table is enough, since only the refusal to replace a folder is checked and not the
    // text to be written.
    bookmark_table.count = 0;
    std::string screen = first_box([] { save_bookmarks(); }, {}, "\r");
    EXPECT_NE(screen.find("kan inte skriva över bokmärkesfilen ["_cp + folder + "]"), std::string::npos) << screen;
    EXPECT_TRUE(files_in(folder).empty());
}

TEST_F(Bookmarks, PasswordsReachNeitherTheFileNorTheDebugLog)
{
    char saved_cwd[4096];
    ASSERT_NE(getcwd(saved_cwd, sizeof saved_cwd), nullptr);
    // The debug log is made in the current directory, so the test moves into its own folder and
    // TearDown removes the log with the rest.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    settings.debug = 1;
    debug_log_open();
    write_file(file, "anna h : /home\n");
    queue(Keys{KEY_ENTER} + typed("s3cret-pw") + Keys{KEY_ENTER, KEY_ENTER});
    EXPECT_EQ(choose_bookmark(), 1);
    // A subfolder of the chosen directory, so that the append adds a second line and also writes
    // its entry to the log.
    remote_path("/home/sub");
    append_bookmark();
    debug_log_close();
    settings.debug = 0;
    std::string log = read_file(dir + "/qarv.dbg." + std::to_string(getpid()));
    // Goes back before the remaining checks, as TearDown removes the folder the process stands in.
    ASSERT_EQ(chdir(saved_cwd), 0);
    EXPECT_NE(log.find("bookmark selected - HOSTNAME = [h], USERID = [anna], PASSWD = [*], LOGINDIR = [/home]\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("appending bookmark: [anna h : /home/sub\n]\n"), std::string::npos) << log;
    // Searches for the first part of the password only, so a shortened copy in the log would be
    // found too.
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
    EXPECT_EQ(read_file(file), "anna h : /home\nanna h : /home/sub\n");
}

TEST_F(Bookmarks, SaveCommandAndLogoffQuestionAppendOnce)
{
    FtpSession& s = panel_session();
    FakeFtp f;
    ASSERT_TRUE(fakeftp_start(&f, "send 220 hello\nexpect USER anonymous\nsend 230 in\nexpect FEAT\nsend 502 not here\n"
                                  "expect SYST\n"
                                  "send 215 UNIX Type: L8\nexpect TYPE I\nsend 200 ok\nexpect NOOP\nsend 200 ok\n"
                                  "expect QUIT\nsend 221 bye\n"));
    ASSERT_EQ(LoginAnonymous(s, "127.0.0.1", "", f.port), 2);
    remote_path("/pub");
    queue({KEY_ENTER});
    EXPECT_EQ(general_key(KEY_F1 + 3), 1); // save-bookmark, F4
    // The server is not on the default port: the bookmark holds its port.
    const std::string place = "* 127.0.0.1:" + std::to_string(f.port) + " : /pub\n";
    EXPECT_EQ(read_file(file), place);

    // Turned on only now, so that the login and the F4 above run without the question and the
    // Enter below belongs to Logoff.
    settings.save_bookmark_at_logoff = 1;
    queue({KEY_ENTER});
    EXPECT_EQ(Logoff(s), 2);
    EXPECT_EQ(kbd_script_pending(), 0) << "the question was asked";
    EXPECT_EQ(read_file(file), place) << "the place is there once";
    fakeftp_wait(&f);
}

TEST_F(Bookmarks, F1ShowsTheHelpOfTheList)
{
    void (*saved)() = bookmark_help;
    // Cleared first, so that a filled entry afterwards is the work of install_client_hooks and not
    // left from earlier.
    bookmark_help = nullptr;
    install_client_hooks();
    EXPECT_NE(bookmark_help, nullptr) << "start-up fills the help entry";
    // Static because a lambda that becomes a plain function pointer cannot capture a local
    // variable.
    static int shown = 0;
    bookmark_help = [] { shown++; };
    bookmark_key(KEY_F1);
    EXPECT_EQ(shown, 1);
    bookmark_help = saved;
}

} // namespace
