// The settings compiler: the marked form of the text, the field and value
// readers, and the real qarv-opt binary (files, messages, exit statuses)
// run with its input from /dev/null so it never waits for a key.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/unit/support/file_util.h"
#include "compiler/ini.h"
#include "platform/memory.h"
#include "settings/keys.h"
#include "settings/settings.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

// ---------------------------------------------------------------- helpers

static std::string marked(const std::string& in)
{
    // ini_mark fills a buffer sized beforehand by ini_marked_bound and returns the length it used,
    // so the string is made as large as the bound and then cut back. The bound has to hold for the
    // worst text, or the write would run past the string.
    std::string out(ini_marked_bound(in.size()), '\0');
    out.resize(ini_mark(in.data(), in.size(), out.data()));
    return out;
}

// Spells out bytes outside printable ASCII as \xNN so that failure messages stay readable. The
// backslash is spelt out too, which keeps two cases apart: a raw ESC byte becomes \x1b, while the
// four characters \x1b already printed by the program become \x5cx1b.
static std::string printable(const std::string& s)
{
    std::string r;
    // The bytes are taken as unsigned: a signed 0xE9 would be negative, and %02x would print it as
    // ffffffe9.
    for (unsigned char c : s) {
        if (c >= 32 && c < 127 && c != '\\') {
            r += (char)c;
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            r += b;
        }
    }
    return r;
}

// Owns a fresh directory for the life of one test and removes it with everything in it at scope
// exit, also when an ASSERT leaves the test early.
struct TempDir {
    fs::path path;
    TempDir()
    {
        // mkdtemp writes the chosen name over the X characters, so the template has to be a
        // writable array and not a string literal.
        char tmpl[] = "/tmp/qarv-opt-test.XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};



// status is the exit status of a normal end. It stays -1 when the pipe could not be made, the run
// timed out or a signal ended the child, so no expected status can match by accident.
struct RunResult {
    int status = -1;
    std::string out;
};

// Runs the built qarv-opt with these arguments, standard input from
// /dev/null, after in_child (if any) has run in the child; gives up (and
// kills it) after 20 seconds.
static RunResult run_opt(const std::vector<std::string>& args, void (*in_child)() = nullptr)
{
    RunResult r;
    std::string exe = std::string(QARV_BUILD_DIR) + "/qarv-opt";
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        // Standard output alone goes into the pipe; standard error stays that of the test program
        // and is not part of RunResult::out.
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        // The hook runs between fork and exec, so it changes the child alone. Resource limits and
        // ignored signals set here survive execv and apply to qarv-opt.
        if (in_child)
            in_child();
        std::vector<char*> argv{exe.data()};
        // execv wants pointers to writable characters, so the arguments are copied. The copy must
        // be complete before its data pointers are collected, and it must live until execv.
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        // Reached when execv fails. 127 differs from the statuses the tests expect, and _exit
        // skips the exit handlers and stream buffers inherited from the test program, which would
        // otherwise be run or written twice.
        _exit(127);
    }
    // The parent must give up its own write end: while it is open, read can't report end of file
    // after the child has ended, and each run would last until the timeout.
    close(fds[1]);
    bool timed_out = false;
    // waited grows by 100 for each poll that finds nothing, and output does not reset it. The
    // limit is therefore 200 silent rounds of 100 ms in total, not counting time in which output
    // arrives.
    for (int waited = 0;;) {
        pollfd p{fds[0], POLLIN, 0};
        int n = poll(&p, 1, 100);
        if (n == 0) {
            if ((waited += 100) >= 20000) {
                timed_out = true;
                break;
            }
            continue;
        }
        char buf[4096];
        ssize_t got = read(fds[0], buf, sizeof buf);
        // Zero is end of file, reached once the child's copy of the write end is closed; a read
        // error ends the loop in the same way.
        if (got <= 0)
            break;
        r.out.append(buf, (std::size_t)got);
    }
    close(fds[0]);
    // The kill must come before waitpid, which would otherwise wait for a child that may not end
    // by itself. waitpid then collects the child in both cases, so no zombie is left.
    if (timed_out)
        kill(pid, SIGKILL);
    int ws = 0;
    waitpid(pid, &ws, 0);
    r.status = (!timed_out && WIFEXITED(ws)) ? WEXITSTATUS(ws) : -1;
    return r;
}

// The compiled file qarv-opt must write for this record.
static std::string file_for(const Settings& s)
{
    // The three bracketed parts take 12, 18 and 10 bytes, 40 together; the 24 zero bytes after
    // them bring the header to 64, where the record starts.
    std::string f = "[ 0.70     ][May 11 1996     ][layout 4]";
    f.append(24, '\0');
    // The record goes in as its bytes in memory, so a change to the field order, padding or size
    // of Settings changes the expected file. The layout is thus checked as well as the values.
    f.append(reinterpret_cast<const char*>(&s), sizeof s);
    // The checksum covers the record alone, from offset 64, and adds the bytes as signed values:
    // 0xFF counts as -1, not 255. It is summed before its own four bytes are appended.
    int32_t sum = 0;
    for (std::size_t i = 64; i < f.size(); i++)
        sum += (signed char)f[i];
    // Low byte first: a sum of -2 is stored as FE FF FF FF. The cast to unsigned keeps the shift
    // of a negative sum well defined.
    for (int i = 0; i < 4; i++)
        f += (char)(((uint32_t)sum >> (8 * i)) & 0xFF);
    return f;
}

// Gives an empty text when both are equal, so tests compare its result with "" and a failure shows
// the place at once. Sizes are compared first, which lets the loop index both strings by one
// counter.
static std::string first_difference(const std::string& got, const std::string& want)
{
    if (got.size() != want.size())
        return "size " + std::to_string(got.size()) + ", want " + std::to_string(want.size());
    // Offsets are given for the file and for the record, 64 bytes apart: file offset 70 is record
    // offset 6. A negative record offset, such as -54 for file offset 10, points into the header;
    // the cast to long allows that.
    for (std::size_t i = 0; i < got.size(); i++)
        if (got[i] != want[i])
            return "first difference at file offset " + std::to_string(i) + " (record offset " +
                   std::to_string((long)i - 64) + ")";
    return "";
}

static const std::string OK = "\nqarv-opt : ok\n";

// The messages for wrong key names, all on one line of the file named.
static std::string key_errors(const std::vector<std::string>& names, int line, const std::string& file)
{
    // The names must be given in the order in which the program reports them and in their printed
    // form, with control bytes already spelt out. The count in the closing line comes from the
    // number of names.
    std::string s;
    for (const auto& n : names)
        s += "felaktigt tangentnamn: [" + n + "] på rad " + std::to_string(line) + " i " + file + "\n";
    s += std::to_string(names.size()) +
         " fel upptäckta när tangentdefinitionerna bearbetades.\nTryck på en tangent...\n";
    return s;
}

// ---------------------------------------------------------- marked form

TEST(Ini, MarkedForm)
{
    // The rows fix the form the readers depend on: a line ends in NUL, a [ in the first column
    // gets a 0x01 before it, and 0x1A closes the text. Comment and empty lines with a line feed
    // leave nothing, but a last comment without one leaves a lone NUL. The s suffix keeps the
    // embedded NUL bytes in the literals.
    struct { const char* name; std::string in, want; } rows[] = {
        {"CR LF and LF", "a=1\r\nb=2\n", "a=1\0b=2\0\x1a"s},
        {"comments and empty lines", "; c\n\n\n[s]\n", "\x01[s]\0\x1a"s},
        {"blanks before [ and ;", "  [s]\n  ;x=1\n", "  [s]\0  ;x=1\0\x1a"s},
        {"dropped CR keeps line start", "\r[s]\n\r;c\n", "\x01[s]\0\x1a"s},
        {"no final line feed", "last", "last\0\x1a"s},
        {"control bytes", "a\0b\x01\x1a\x07\t\x1b\x7f\xe9\n"s, "ab\x07\t\x1b\x7f\xe9\0\x1a"s},
        {"comment without line feed", "x\n;c", "x\0\0\x1a"s},
        {"nothing", "", "\x1a"},
        {"brackets only", "[\n[\n[", "\x01[\0\x01[\0\x01[\0\x1a"s},
    };
    for (const auto& r : rows) {
        std::string got = marked(r.in);
        EXPECT_EQ(printable(got), printable(r.want)) << r.name;
        // Marking can make a text longer than its source: the five bytes of "[\n[\n[" become ten,
        // three for each bracket line and one for the end mark. The bound must cover such texts.
        EXPECT_LE(got.size(), ini_marked_bound(r.in.size())) << r.name;
    }
}

TEST(Ini, LoadIniStatuses)
{
    TempDir d;
    write_file(d.file("a.ini"), "[s]\r\nk=v\r\n");
    write_file(d.file("empty.ini"), "");
    // The status tells apart a missing file, an empty one and a directory, which can be opened but
    // gives no usable length. Text is handed out for INI_LOADED alone.
    struct { const char* name; std::string path; int status; std::string text; } rows[] = {
        {"loaded", d.file("a.ini"), INI_LOADED, "\x01[s]\0k=v\0\x1a"s},
        {"empty", d.file("empty.ini"), INI_EMPTY, ""},
        {"missing", d.file("none.ini"), INI_NO_OPEN, ""},
        {"directory", d.path.string(), INI_NO_LENGTH, ""},
    };
    for (const auto& r : rows) {
        // text starts as a non-null junk pointer so that the check below proves LoadIni sets it to
        // null on failure and does not merely leave it alone.
        char* text = (char*)1;
        std::size_t size = 99;
        EXPECT_EQ(LoadIni(r.path.c_str(), &text, &size), r.status) << r.name;
        if (r.status == INI_LOADED) {
            EXPECT_EQ(printable(std::string(text, size)), printable(r.text)) << r.name;
            // After INI_LOADED the buffer belongs to the caller and goes back through DeAllocate.
            // The size includes the closing 0x1A, as the first row shows.
            DeAllocate(text);
        } else {
            EXPECT_EQ(text, nullptr) << r.name;
        }
    }
}

// ------------------------------------------------------------- readers

TEST(Ini, GetField)
{
    // Field 0 is the key before the =, fields from 1 on are the comma-separated items of a value
    // whose key is already removed. The return value tells an empty item from a missing one: "
    // f5," has an empty item 2 with result 1, but item 3 gives 0.
    struct { std::string text; int n; int rc; std::string out; } rows[] = {
        {"debug = 1", 0, 1, "debug"},
        {" debug\t=1", 0, 1, "debug"},
        {"a,b=c", 0, 0, ""},
        {"no separator", 0, 0, ""},
        {"a\"b=c\"d", 0, 1, "ab=cd"},   // odd quote before '=': the key runs on
        {" 1", 1, 1, "1"},
        {" a=b", 1, 1, "b"},             // unquoted '=' in a value: only what follows
        {" \"a=b,c\"", 1, 1, "a=b,c"},   // quotes protect '=' and ','
        {" \"a=b\"=c", 1, 1, "a=b"},
        {" f5, f6", 1, 1, "f5"},
        {" f5, f6", 2, 1, "f6"},
        {" f5, f6", 3, 0, ""},
        {" f5,", 2, 1, ""},              // trailing comma: an empty item
        {" f5,", 3, 0, ""},
        {" ", 1, 1, ""},
        {" ", 2, 0, ""},
        {" x \t\"", 1, 1, "x"},
        {" \" x \"", 1, 1, " x"},
        {"", 1, 1, ""},
        {"", 0, 0, ""},
    };
    for (const auto& r : rows) {
        char out[INI_FIELD_MAX];
        // The buffer is filled with z so that a call which writes nothing or leaves out the
        // terminator can't pass as an empty result. Rows with result 0 still expect an empty
        // string.
        std::memset(out, 'z', sizeof out);
        int rc = GetField(r.text.c_str(), r.n, out, sizeof out);
        EXPECT_EQ(rc, r.rc) << "[" << r.text << "] n=" << r.n;
        EXPECT_EQ(std::string(out), r.out) << "[" << r.text << "] n=" << r.n;
    }
    // An item too long for the buffer is cut and still counts as found: of 300 characters 255
    // remain, and the terminator follows them.
    std::string longv(300, 'x');
    char out[INI_FIELD_MAX];
    EXPECT_EQ(GetField(longv.c_str(), 1, out, sizeof out), 1);
    EXPECT_EQ(std::string(out), std::string(255, 'x'));
}

TEST(Ini, GetRawFindsFirstSectionAndFirstKey)
{
    // Lookup ends at the first section of that name and at the first matching key in it; a later
    // section or key of the same name is not consulted. The raw value is everything after the
    // first =, including its leading blank, so "debug = 1" gives " 1". A line whose key part has
    // no = or holds a comma is passed over.
    struct { const char* name; std::string ini; const char* section; const char* key; int rc; std::string raw; } rows[] = {
        {"header goes on after a blank", "[options] debug=1\n", "options", "debug", 1, "1"},
        {"header goes on without a blank", "[options]debug=1\n", "options", "debug", 0, ""},
        {"header goes on with one character", "[options]x\ndebug=1\n", "options", "debug", 1, "1"},
        {"any case, value kept", "[Options]\nDEBUG=Yes\n", "OPTIONS", "debug", 1, "Yes"},
        {"first section only", "[options]\nx=1\n[options]\ndebug=0\n", "options", "debug", 0, ""},
        {"first key only", "[options]\ndebug=1\ndebug=0\n", "options", "debug", 1, "1"},
        {"blank before [", "  [options]\ndebug=1\n", "options", "debug", 0, ""},
        {"blank before ;", "[options]\n ;debug=1\n", "options", "debug", 0, ""},
        {"blanks around the key", "[options]\n  debug = 1\n", "options", "debug", 1, " 1"},
        {"empty section", "[options]\n[network]\ndebug=1\n", "options", "debug", 0, ""},
        {"section at the end", "[options]", "options", "debug", 0, ""},
        {"rest after the first =", "[network]\nproxy = a=b, c\n", "network", "proxy", 1, " a=b, c"},
        {"shorter name", "[opt]\ndebug=1\n", "options", "debug", 0, ""},
        {"longer name", "[optionsx]\ndebug=1\n", "options", "debug", 0, ""},
        {"line without =", "[options]\ndebug\ndebug,=2\ndebug=3\n", "options", "debug", 1, "3"},
    };
    for (const auto& r : rows) {
        std::string text = marked(r.ini);
        char out[INI_FIELD_MAX];
        EXPECT_EQ(GetRaw(text.c_str(), r.section, r.key, out, sizeof out), r.rc) << r.name;
        EXPECT_EQ(std::string(out), r.raw) << r.name;
    }
}

TEST(Ini, ValueConversions)
{
    enum { FLAG, INT, COLOUR };
    // The flag default 7 is neither 0 nor 1, so a fall back to the default is visible. An integer
    // of 0 gives the default just as "abc" does, and numbers out of range stop at the int32
    // limits. A colour needs exactly two characters; reading stops at the first bad digit, so "1G"
    // gives 0x01 and "G1" gives 0x00.
    struct { int type; std::string value; int32_t dflt; int32_t want; } rows[] = {
        {FLAG, "yes", 7, 1}, {FLAG, "ON", 7, 1}, {FLAG, "1", 7, 1},
        {FLAG, "No", 7, 0}, {FLAG, "off", 7, 0}, {FLAG, "0", 7, 0},
        {FLAG, "true", 7, 7}, {FLAG, "", 7, 7}, {FLAG, "yes please", 7, 7},
        {INT, "8021", 21, 8021}, {INT, "+7", 21, 7}, {INT, "-5", 21, -5},
        {INT, "12abc", 21, 12}, {INT, "abc", 21, 21}, {INT, "0", 21, 21}, {INT, "", 21, 21},
        {INT, "99999999999", 21, INT32_MAX}, {INT, "-99999999999", 21, INT32_MIN},
        {COLOUR, "1F", 0x17, 0x1F}, {COLOUR, "a0", 0x17, 0xA0}, {COLOUR, "1G", 0x17, 0x01},
        {COLOUR, "0x", 0x17, 0x00}, {COLOUR, "G1", 0x17, 0x00},
        {COLOUR, "1", 0x17, 0x17}, {COLOUR, "123", 0x17, 0x17}, {COLOUR, "", 0x17, 0x17},
    };
    for (const auto& r : rows) {
        // The text goes through the real marking step with a blank after the =, so each conversion
        // must also cope with the leading blank that GetRaw keeps.
        std::string text = marked("[s]\nk = " + r.value + "\n");
        int32_t got = r.type == FLAG  ? GetBool(text.c_str(), "s", "k", r.dflt)
                      : r.type == INT ? GetInt(text.c_str(), "s", "k", r.dflt)
                                      : GetColour(text.c_str(), "s", "k", (unsigned char)r.dflt);
        EXPECT_EQ(got, r.want) << "type " << r.type << " value [" << r.value << "]";
    }
    // Section s exists without the key, and section t does not exist at all; both cases must give
    // back the default.
    std::string text = marked("[s]\n");
    EXPECT_EQ(GetBool(text.c_str(), "s", "k", 5), 5);
    EXPECT_EQ(GetInt(text.c_str(), "t", "k", 5), 5);
}

// ----------------------------------------------------- compiled files

struct CompileCase {
    const char* name;
    const char* fixture;        // file under tests/fixtures/ini, or null
    std::string text;           // used when fixture is null
    // A plain function pointer, so the lambdas in the tables can't capture anything. Null means
    // that the record must equal the defaults.
    void (*change)(Settings&);  // what differs from the defaults
    std::string out;            // standard output
};

static std::string fixture_path(const char* name)
{
    return std::string(QARV_SOURCE_DIR) + "/tests/fixtures/ini/" + name;
}

// Compiles each case with the real program, then builds the expected record from the defaults plus
// the case's change and compares whole files. A field that a case does not mention is therefore
// checked as well: it must have kept its default.
static void check_cases(const std::vector<CompileCase>& cases)
{
    TempDir d;
    for (const auto& c : cases) {
        // Texts from the table are written as in.ini, the name that the expected error messages
        // contain. Renaming it here means changing those messages too.
        std::string ini = c.fixture ? fixture_path(c.fixture) : d.file("in.ini");
        if (!c.fixture)
            write_file(ini, c.text);
        std::string bin = d.file("out.bin");
        // qarv-opt does not shorten an existing output file, and a run that wrote nothing would
        // leave the last case's result to be read. Removing the file first makes each case stand
        // alone.
        unlink(bin.c_str());
        RunResult r = run_opt({ini, bin});
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(printable(r.out), printable(c.out)) << c.name;
        Settings want;
        // want starts uninitialised and is compared byte for byte, so the test relies on
        // settings_defaults filling the whole record, including bytes that no setting uses.
        settings_defaults(&want);
        if (c.change)
            c.change(want);
        std::string got;
        // A failed ASSERT returns from this helper, so the cases after it are not run; a failed
        // EXPECT lets them go on.
        ASSERT_TRUE(read_file(bin, &got)) << c.name;
        EXPECT_EQ(first_difference(got, file_for(want)), "") << c.name;
    }
}

// Clears the field before copying because the bytes after the text are compared too. Text that
// does not fit is cut to size - 1, which leaves the last byte as terminator.
static void set(char* field, std::size_t size, const std::string& v)
{
    std::memset(field, 0, size);
    std::memcpy(field, v.data(), v.size() < size ? v.size() : size - 1);
}
// Needs a Settings called s in scope, as the lambdas have, and a field that is an array, since
// sizeof gives the room.
#define SET(field, value) set(s.field, sizeof s.field, value)

TEST(Compile, SettingsValues)
{
    check_cases({
        {"empty sections", "empty-sections.ini", "", nullptr, OK},
        {"only comments", nullptr, ";a\n;b=1\n", nullptr, OK},
        {"reading quirks", "quirks.ini", "",
         [](Settings& s) {
             s.debug = 1;
             s.transfer_bell = 0;
             SET(log_transfers_name, "Transfers.LOG");
             SET(text_viewer, "view -a=1,b");
             SET(bookmarks_file, "kept.mrk");
             SET(default_download_path, "/tmp/dl");
             s.default_port = 2121;
             SET(proxy_server, "Proxy.Example");
             s.dir = 0x1F;
             s.help = 0x00;
             s.status = 0x01;
         },
         OK},
        {"log name only while logging", nullptr,
         "[options]\nlog-transfers = no\nlog-transfers-name = x.log\n",
         [](Settings& s) {
             s.log_transfers = 0;
             // With log-transfers off the name is stored empty, although the text names x.log.
             SET(log_transfers_name, "");
         },
         OK},
        {"listing flags -la", nullptr, "[options]\ndereference-links = no\nshow-dotted = yes\n",
         [](Settings& s) { SET(listing_flags, "-la"); }, OK},
        {"listing flags -l", nullptr, "[options]\ndereference-links = off\nshow-dotted = 0\n",
         [](Settings& s) { SET(listing_flags, "-l"); }, OK},
        {"listing flags -lL", nullptr, "[options]\ndereference-links = maybe\nshow-dotted = NO\n",
         [](Settings& s) { SET(listing_flags, "-lL"); }, OK},
        {"integers", nullptr,
         "[options]\ndefault-dir-mode = 0\ndefault-sort = 3\n[network]\ndefault-port = 0\nfirewalling = 1\nuse-PASV-mode = Yes\n",
         [](Settings& s) {
             // default-dir-mode and default-port are missing here on purpose of the rule seen in
             // ValueConversions: a 0 in the text reads as the default, so neither field changes.
             s.default_sort = 3;
             s.firewalling = 1;
             s.use_pasv_mode = 1;
         },
         OK},
        {"texts are cut to their fields", nullptr,
         "[network]\nanonymous-name = " + std::string(40, 'n') + "\n[options]\ntext-viewer = " +
             std::string(400, 'v') + "\n",
         [](Settings& s) {
             SET(anonymous_name, std::string(31, 'n'));
             // The value is cut to 255 characters while it still has the blank after the =;
             // removing that blank leaves 254 of the 400.
             SET(text_viewer, std::string(254, 'v')); // the blank after '=' counts
         },
         OK},
        {"value bytes are stored unchanged", nullptr,
         "[network]\nanonymous-password = bj\xc3\xb6rn@\xe9x\n", // UTF-8 and a lone CP850 byte
         [](Settings& s) { SET(anonymous_password, "bj\xc3\xb6rn@\xe9x"); }, OK},
        {"empty text value", nullptr, "[options]\nbookmarks-file =\n",
         [](Settings& s) { SET(bookmarks_file, ""); }, OK},
        // The TLS keys live in the record's once reserved area.
        {"ftp-tls and tls-ca-file", nullptr, "[network]\nftp-tls = Required\ntls-ca-file = /etc/ssl/our ca.pem\n",
         [](Settings& s) {
             // The word in the text is "Required": the case of the letters does not matter. The
             // blank inside the file name of the next key is part of its value.
             s.ftp_tls = FTP_TLS_REQUIRED;
             SET(tls_ca_file, "/etc/ssl/our ca.pem");
         },
         OK},
        {"ftp-tls auto", nullptr, "[network]\nftp-tls = AUTO\n", [](Settings& s) { s.ftp_tls = FTP_TLS_AUTO; }, OK},
        {"ftp-tls off", nullptr, "[network]\nftp-tls = off\n", nullptr, OK},
        // An unknown word fails closed: a typo never turns protection off.
        {"ftp-tls with another word means required, and says so", nullptr, "[network]\nftp-tls = yes\n",
         [](Settings& s) { s.ftp_tls = FTP_TLS_REQUIRED; },
         "felaktigt värde för ftp-tls: [yes] (off, auto eller required); required används\nTryck på en tangent...\n" +
             OK},
        {"a misspelt ftp-tls means required", nullptr, "[network]\nftp-tls = requierd\n",
         [](Settings& s) { s.ftp_tls = FTP_TLS_REQUIRED; },
         "felaktigt värde för ftp-tls: [requierd] (off, auto eller required); required används\nTryck på en "
         "tangent...\n" + OK},
        {"tls-ca-file cut to its field", nullptr, "[network]\ntls-ca-file = " + std::string(200, 'c') + "\n",
         [](Settings& s) { SET(tls_ca_file, std::string(127, 'c')); }, OK},
    });
}

// use-mlsd, keepalive-seconds and verify-resume: their words and range;
// a value outside them keeps the default and is reported (the flag, as
// every flag, keeps it silently).
TEST(Compile, ListingAndConnectionSettings)
{
    const std::string press = "Tryck på en tangent...\n";
    // The %s is a mark for the lambda below, which replaces it as plain text. No printf is
    // involved, so a value with a percent sign would do no harm.
    const std::string keepalive_bad = "felaktigt värde för keepalive-seconds: [%s] (0 till 3600); 60 används\n";
    auto keepalive_says = [&](const std::string& v) {
        std::string m = keepalive_bad;
        return m.replace(m.find("%s"), 2, v);
    };
    auto mlsd_says = [](const std::string& v) {
        return "felaktigt värde för use-mlsd: [" + v + "] (auto eller no); auto används\n";
    };
    // Rows with a message and no change show the rule for a bad value: it is reported, the default
    // stays, the file is still written and the exit status is still 0, which check_cases demands.
    check_cases({
        {"use-mlsd no", nullptr, "[network]\nuse-mlsd = no\n", [](Settings& s) { s.use_mlsd = USE_MLSD_NO; }, OK},
        {"use-mlsd Off", nullptr, "[network]\nuse-mlsd = Off\n", [](Settings& s) { s.use_mlsd = USE_MLSD_NO; }, OK},
        {"use-mlsd AUTO", nullptr, "[network]\nuse-mlsd = AUTO\n", nullptr, OK},
        {"use-mlsd yes is no word of it", nullptr, "[network]\nuse-mlsd = yes\n", nullptr, mlsd_says("yes") + press + OK},
        {"use-mlsd in another section", nullptr, "[options]\nuse-mlsd = no\n", nullptr, OK},
        {"use-mlsd with control bytes", nullptr, "[network]\nuse-mlsd = \x1b[2J\n", nullptr,
         mlsd_says("\\x1b[2J") + press + OK},
        {"keepalive off", nullptr, "[network]\nkeepalive-seconds = 0\n", [](Settings& s) { s.keepalive_seconds = 0; }, OK},
        {"keepalive 1", nullptr, "[network]\nkeepalive-seconds = 1\n", [](Settings& s) { s.keepalive_seconds = 1; }, OK},
        {"keepalive an hour", nullptr, "[network]\nkeepalive-seconds = 3600\n",
         [](Settings& s) { s.keepalive_seconds = 3600; }, OK},
        {"keepalive with blanks", nullptr, "[network]\nkeepalive-seconds =  90 \n",
         [](Settings& s) { s.keepalive_seconds = 90; }, OK},
        {"keepalive past an hour", nullptr, "[network]\nkeepalive-seconds = 3601\n", nullptr,
         keepalive_says("3601") + press + OK},
        {"keepalive negative", nullptr, "[network]\nkeepalive-seconds = -5\n", nullptr, keepalive_says("-5") + press + OK},
        {"keepalive not a number", nullptr, "[network]\nkeepalive-seconds = 12abc\n", nullptr,
         keepalive_says("12abc") + press + OK},
        {"keepalive empty", nullptr, "[network]\nkeepalive-seconds =\n", nullptr, keepalive_says("") + press + OK},
        {"keepalive absurd", nullptr, "[network]\nkeepalive-seconds = 99999999999\n", nullptr,
         keepalive_says("99999999999") + press + OK},
        {"verify-resume no", nullptr, "[options]\nverify-resume = no\n", [](Settings& s) { s.verify_resume = 0; }, OK},
        {"verify-resume 0", nullptr, "[options]\nverify-resume = 0\n", [](Settings& s) { s.verify_resume = 0; }, OK},
        {"verify-resume maybe keeps yes", nullptr, "[options]\nverify-resume = maybe\n", nullptr, OK},
        // Every bad value is told, ftp-tls first; one key press for all,
        // after the key errors when there are some.
        {"all three at once", nullptr,
         "[network]\nuse-mlsd = no\nkeepalive-seconds = 300\n[options]\nverify-resume = off\n",
         [](Settings& s) {
             s.use_mlsd = USE_MLSD_NO;
             s.keepalive_seconds = 300;
             s.verify_resume = 0;
         },
         OK},
        {"two bad values and a bad ftp-tls", nullptr,
         "[network]\nftp-tls = yes\nuse-mlsd = maybe\nkeepalive-seconds = 7200\n",
         [](Settings& s) { s.ftp_tls = FTP_TLS_REQUIRED; },
         "felaktigt värde för ftp-tls: [yes] (off, auto eller required); required används\n" + mlsd_says("maybe") +
             keepalive_says("7200") + press + OK},
        {"a bad value and a bad key name", nullptr, "[network]\nkeepalive-seconds = x\n[keys]\ndownload = f99\n",
         nullptr, keepalive_says("x") + key_errors({"f99"}, 4, "in.ini") + OK},
    });
}

TEST(Compile, KeysSection)
{
    // The value is 1 + 64 * 3 + 5 = 198 characters long, below the 255 at which values are cut, so
    // it is the limit on items and not the length that hides the last name.
    std::string many = "[keys]\ndownload = ";
    for (int i = 0; i < 64; i++)
        many += "f6,";
    std::string items64 = many + "bogus\n"; // the 65th item is never read
    // One item fewer makes the bad name the 64th, the last one that is read, and it must be
    // reported. Together the two texts fix the limit from both sides.
    std::string many63 = "[keys]\ndownload = ";
    for (int i = 0; i < 63; i++)
        many63 += "f6,";
    std::string items63 = many63 + "bogus\n";

    check_cases({
        {"bindings", "keys.ini", "",
         [](Settings& s) {
             // keymap is indexed by key code and holds the action for it; 320 is the slot that f6
             // reaches in the rows below.
             s.keymap[320] = ACT_DOWNLOAD;
             s.keymap[324] = ACT_NOTHING;
             s.keymap[32] = ACT_SELECT;
             s.keymap[301] = ACT_EXIT;
             s.keymap[387] = ACT_SELECT_ALL;
             s.keymap[323] = ACT_VIEW_INT;
         },
         key_errors({"f99"}, 11, "keys.ini") + OK},
        {"later action wins", nullptr, "[keys]\nselect = f6\ndownload = f6\n",
         [](Settings& s) { s.keymap[320] = ACT_SELECT; }, OK},
        {"empty value", nullptr, "[keys]\ndownload =\n", nullptr, key_errors({""}, 2, "in.ini") + OK},
        {"trailing comma", nullptr, "[keys]\ndownload = f6,\n",
         [](Settings& s) { s.keymap[320] = ACT_DOWNLOAD; }, key_errors({""}, 2, "in.ini") + OK},
        {"64 items read", nullptr, items64, [](Settings& s) { s.keymap[320] = ACT_DOWNLOAD; }, OK},
        {"64th item read", nullptr, items63, [](Settings& s) { s.keymap[320] = ACT_DOWNLOAD; },
         key_errors({"bogus"}, 2, "in.ini") + OK},
        {"names printed as their bytes", nullptr, "[keys]\nmkdir = bj\xc3\xb6rn, \x94, f6\n",
         [](Settings& s) { s.keymap[320] = ACT_MKDIR; },
         key_errors({"bj\xc3\xb6rn", "\x94"}, 2, "in.ini") + OK},
        // A window title, a screen clear and other control bytes must not
        // reach the terminal as they are.
        {"control bytes in names spelt out", nullptr,
         "[keys]\nmkdir = \x1b]0;owned\x07, \x1b[2J\x1b[H, a\tb\x7f, f6\n",
         [](Settings& s) { s.keymap[320] = ACT_MKDIR; },
         key_errors({"\\x1b]0;owned\\x07", "\\x1b[2J\\x1b[H", "a\\x09b\\x7f"}, 2, "in.ini") + OK},
        {"keys in another section", nullptr, "[options]\ndownload = f6\n", nullptr, OK},
        // The line counts every line of the file: comments, empty lines,
        // CR LF ends and a last line without its line feed.
        {"the line number counts every line", nullptr,
         "; keys\r\n\r\n[keys]\r\n;download = f99\r\n\r\nmkdir = bogus\r\ndownload = f6, nope",
         [](Settings& s) { s.keymap[320] = ACT_DOWNLOAD; },
         "felaktigt tangentnamn: [nope] på rad 7 i in.ini\nfelaktigt tangentnamn: [bogus] på rad 6 i in.ini\n"
         "2 fel upptäckta när tangentdefinitionerna bearbetades.\nTryck på en tangent...\n" + OK},
        {"the first keys section is the one read", nullptr, "[keys]\nmkdir = f6\n[keys]\nmkdir = bad\n",
         [](Settings& s) { s.keymap[320] = ACT_MKDIR; }, OK},
    });
}

TEST(Compile, CrLfAndLfGiveTheSameFile)
{
    TempDir d;
    std::string lf;
    if (!read_file(fixture_path("quirks.ini"), &lf))
        FAIL() << "fixture";
    lf += "[keys]\ndownload = f6\n";
    std::string crlf;
    // Each line feed becomes CR LF and other characters are copied, so the two texts differ in
    // nothing but their line ends.
    for (char c : lf)
        crlf += c == '\n' ? "\r\n" : std::string(1, c);
    write_file(d.file("lf.ini"), lf);
    write_file(d.file("crlf.ini"), crlf);
    EXPECT_EQ(run_opt({d.file("lf.ini"), d.file("lf.bin")}).status, 0);
    EXPECT_EQ(run_opt({d.file("crlf.ini"), d.file("crlf.bin")}).status, 0);
    std::string a, b;
    ASSERT_TRUE(read_file(d.file("lf.bin"), &a));
    ASSERT_TRUE(read_file(d.file("crlf.bin"), &b));
    // 3748 is the 64-byte header, the record of 3680 bytes and the 4-byte checksum. A record of
    // another size fails here.
    EXPECT_EQ(a.size(), 3748u);
    EXPECT_TRUE(a == b) << first_difference(b, a);
}

// Ties the sample settings file to the defaults: apart from the two texts set below, each value in
// it must compile to its default. Changing a default means changing the sample as well, and the
// other way round.
TEST(Compile, SampleSettingsFile)
{
    TempDir d;
    RunResult r = run_opt({std::string(QARV_SOURCE_DIR) + "/qarv.ini", d.file("qarv.bin")});
    EXPECT_EQ(r.status, 0);
    // The output must be the closing message alone, so the sample may not contain a value or key
    // name that gets reported.
    EXPECT_EQ(r.out, OK);
    Settings want;
    settings_defaults(&want);
    set(want.anonymous_password, sizeof want.anonymous_password, "your-e-mail-address");
    set(want.text_viewer, sizeof want.text_viewer, "${PAGER:-less}");
    std::string got;
    ASSERT_TRUE(read_file(d.file("qarv.bin"), &got));
    EXPECT_EQ(first_difference(got, file_for(want)), "");
}

TEST(Compile, ExitStatusesAndMessages)
{
    TempDir d;
    std::string ini = d.file("good.ini");
    write_file(ini, "[options]\ndebug = 1\n");
    write_file(d.file("empty.ini"), "");
    std::string usage =
        "qarv-opt : felaktigt antal parametrar\n"
        "\nqarv-opt : konverterar qarv.ini till qarv.bin\n"
        "användning : qarv-opt <qarv.ini> <qarv.bin>\n"
        "filnamnen måste vara kompletta, ingen sökning görs\n\n";
    std::string load_failure = "\aallvarligt fel när qarv.ini skulle laddas; avslutar\n";
    std::string odd_name = d.file("n\xe9j.ini"); // not UTF-8: printed as it is
    std::string out = d.file("out.bin");
    std::string fifo = d.file("fifo.ini");
    // Nobody writes to this FIFO, so an ordinary blocking open for reading would hang. run_opt
    // would then time out and give -1 in place of the expected 1.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string huge = d.file("huge.ini");
    {
        int fd = open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // One byte past the limit, made by length alone, so the refusal is tested without writing
        // 64 MiB to disk.
        ASSERT_EQ(ftruncate(fd, (off_t)INI_MAX_FILE + 1), 0); // sparse
        close(fd);
    }
    // The statuses form a contract: 1 for wrong usage or a text that can't be loaded, 2 for a
    // missing text, 3 for output that can't be opened or written. /dev/full opens normally and
    // fails on the write, so it covers the second half of status 3. written tells whether out.bin
    // must exist afterwards.
    struct { const char* name; std::vector<std::string> args; int status; std::string out; bool written; } rows[] = {
        {"no arguments", {}, 1, usage, false},
        {"one argument", {ini}, 1, usage, false},
        {"three arguments", {ini, out, "x"}, 1, usage, false},
        {"missing settings text", {d.file("none.ini"), out}, 2,
         "qarv-opt : filen '" + d.file("none.ini") + "' finns inte\n", false},
        {"name bytes unchanged", {odd_name, out}, 2, "qarv-opt : filen '" + odd_name + "' finns inte\n", false},
        {"empty settings text", {d.file("empty.ini"), out}, 1, load_failure, false},
        {"directory as settings text", {d.path.string(), out}, 1, load_failure, false},
        {"FIFO as settings text", {fifo, out}, 1, load_failure, false}, // no hang in open
        {"directory as output", {ini, d.path.string()}, 3,
         "qarv-opt : kan inte skriva till filen '" + d.path.string() + "'\n", false},
        {"absurdly large settings text", {huge, out}, 1,
         "qarv-opt : filen '" + huge + "' är för stor (mer än 64 MiB)\n" + load_failure, false},
        {"unwritable output", {ini, d.file("no/such/dir.bin")}, 3,
         "qarv-opt : kan inte skriva till filen '" + d.file("no/such/dir.bin") + "'\n", false},
        {"failed write", {ini, "/dev/full"}, 3, "qarv-opt : kan inte skriva till filen '/dev/full'\n", false},
        {"success", {ini, out}, 0, OK, true},
    };
    for (const auto& r : rows) {
        // Removed before each row so that the access check below speaks of this run: a run that
        // fails on its input must not leave an output file.
        unlink(out.c_str());
        RunResult got = run_opt(r.args);
        EXPECT_EQ(got.status, r.status) << r.name;
        EXPECT_EQ(printable(got.out), printable(r.out)) << r.name;
        EXPECT_EQ(access(out.c_str(), F_OK) == 0, r.written) << r.name;
    }
}

TEST(Compile, WriteCutShortIsAFailure)
{
    TempDir d;
    std::string ini = d.file("a.ini");
    write_file(ini, "[options]\ndebug = yes\n");
    std::string bin = d.file("out.bin");
    // A file size limit in the middle of the record: that write comes back
    // short, the next one fails.
    RunResult r = run_opt({ini, bin}, [] {
        // Passing the file size limit raises SIGXFSZ, which would kill the program. Ignored, it
        // lets write return an error that qarv-opt can report.
        signal(SIGXFSZ, SIG_IGN);
        // 100 bytes end 36 bytes into the record, after the 64-byte header. The limit counts for
        // regular files, so the messages through the pipe still arrive.
        struct rlimit lim = {100, 100};
        setrlimit(RLIMIT_FSIZE, &lim);
    });
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(printable(r.out), printable("qarv-opt : kan inte skriva till filen '" + bin + "'\n"));
}

TEST(Compile, ExistingFileKeepsItsTailAndNewFileIsPrivate)
{
    TempDir d;
    std::string ini = d.file("a.ini");
    write_file(ini, "[options]\ndebug = yes\n");
    Settings want;
    settings_defaults(&want);
    want.debug = 1;

    std::string bin = d.file("long.bin");
    // Longer than a compiled file and filled with a byte that shows up clearly: the first 3748
    // bytes must be replaced and the other 1252 must survive, which means the file is opened
    // without being truncated.
    std::string old(5000, '\xAA');
    write_file(bin, old);
    ASSERT_EQ(run_opt({ini, bin}).status, 0);
    std::string got;
    ASSERT_TRUE(read_file(bin, &got));
    ASSERT_EQ(got.size(), 5000u);
    EXPECT_EQ(first_difference(got.substr(0, 3748), file_for(want)), "");
    EXPECT_EQ(got.substr(3748), old.substr(3748)) << "the tail after byte 3,747 must stay";

    std::string fresh = d.file("new.bin");
    // With an empty mask the mode of the new file is exactly what qarv-opt asks for, so 0600 can't
    // come from the user's own mask. The child inherits the mask; the old one is put back before
    // the first ASSERT can leave the test.
    mode_t old_mask = umask(0);
    RunResult r = run_opt({ini, fresh});
    umask(old_mask);
    ASSERT_EQ(r.status, 0);
    struct stat sb;
    ASSERT_EQ(stat(fresh.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
}

TEST(Compile, MalformedTexts)
{
    std::string junk;
    // A fixed start value gives the same junk on each run, so a failure can be repeated. The
    // unsigned multiplication wraps by definition, and bits 23 to 30 are used because the low bits
    // of such a generator repeat after few steps.
    uint32_t x = 12345;
    for (int i = 0; i < 65536; i++) {
        x = x * 1103515245u + 12345u;
        junk += (char)(x >> 23);
    }
    std::string sections;
    for (int i = 0; i < 5000; i++)
        sections += "[s" + std::to_string(i) + "]\nk=v\n";
    // Over 200,000 bytes without an equals sign, so no line of it counts as a key. Placed before
    // and between the real sections, it pushes them past offsets that fit in 16 bits.
    std::string filler;
    while (filler.size() < 200000)
        filler += "a filler line without equals sign\n";

    auto debug_on = [](Settings& s) { s.debug = 1; };
    // The first row puts the marker bytes 0x01 and 0x1A into the source: they must be dropped, or
    // a text could forge a section start or its own end. Its literal is split after \x1a because
    // the letters "de" would otherwise be read as further hex digits.
    check_cases({
        {"NUL and marker bytes dropped", nullptr, "\x01[opt\0ions]\n\x1a" "de\0bug=1\n"s, debug_on, OK},
        {"100 KB line", nullptr, "[options]\n" + std::string(100000, 'x') + "\ndebug=1\n", debug_on, OK},
        {"100 KB value", nullptr, "[options]\ntext-viewer = " + std::string(100000, 'v') + "\n",
         [](Settings& s) { SET(text_viewer, std::string(254, 'v')); }, OK},
        {"100 KB key", nullptr, "[options]\n" + std::string(100000, 'k') + "=1\ndebug=1\n", debug_on, OK},
        {"no line end", nullptr, "[options]\ndebug=1", debug_on, OK},
        {"thousands of sections", nullptr, sections + "[options]\ndebug=1\n", debug_on, OK},
        {"sections far beyond 64 KB", nullptr,
         filler + "[options]\ndebug=1\n" + filler + "[keys]\ndownload=f6\n",
         [](Settings& s) {
             s.debug = 1;
             s.keymap[320] = ACT_DOWNLOAD;
         },
         OK},
        {"brackets only", nullptr, "[\n[\n[", nullptr, OK},
        {"one long line of brackets", nullptr, std::string(70000, '['), nullptr, OK},
        {"quotes never closed", nullptr, "[network]\nproxy-login = \"a,b=c\n", [](Settings& s) { SET(proxy_login, "a,b=c"); }, OK},
    });

    // Binary junk: whatever the bytes, a complete, consistent file.
    TempDir d;
    write_file(d.file("junk.ini"), junk);
    RunResult r = run_opt({d.file("junk.ini"), d.file("junk.bin")});
    EXPECT_EQ(r.status, 0);
    // Junk may happen to contain something that is reported, so just the end of the output is
    // fixed. The size is compared first because the subtraction would wrap for a shorter output
    // and make substr throw.
    EXPECT_TRUE(r.out.size() >= OK.size() && r.out.substr(r.out.size() - OK.size()) == OK);
    std::string got;
    ASSERT_TRUE(read_file(d.file("junk.bin"), &got));
    ASSERT_EQ(got.size(), 3748u);
    Settings s;
    // The record is taken from the file itself, since its values can't be predicted. Rebuilding
    // the file around it with file_for then checks the header, the length and the checksum. The
    // copy also avoids reading a Settings at an address that may not be aligned for it.
    std::memcpy(&s, got.data() + 64, sizeof s);
    EXPECT_EQ(got, file_for(s));
}
