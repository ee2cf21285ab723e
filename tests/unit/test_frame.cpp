// The client frame: finding, checking and recompiling the settings (with
// the real qarv-opt, in temporary directories), the command-line refusals
// of the real qarv, the session reset, key dispatch with its rejection beep,
// and the general commands' switches.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/unit/support/headless.h"
#include "tests/unit/support/file_util.h"
#include "tests/unit/support/run_program.h"
#include "client/base/control_store.h"
#include "client/base/debug_log.h"
#include "client/base/screen_state.h"
#include "client/app/startup.h"
#include "client/records/dirlist.h"
#include "client/ftp/session.h"
#include "client/base/ui_hooks.h"
#include "client/screens/client_hooks.h"
#include "client/screens/screens.h"
#include "client/ui/overlays.h"
#include "platform/beep.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/vio.h"
#include "settings/keys.h"
#include "settings/settings.h"

namespace {

const std::string build_dir = QARV_BUILD_DIR;

std::string make_temp_dir()
{
    char tmpl[] = "/tmp/qarv-frame-XXXXXX";
    const char* d = mkdtemp(tmpl);
    EXPECT_NE(d, nullptr);
    return d ? d : "/tmp";
}



// Copies a program (mode 0755), since qarv finds its settings beside its
// real path and a link would lead back to the build directory.
void copy_program(const std::string& from, const std::string& to)
{
    std::string bytes = read_file(from);
    ASSERT_FALSE(bytes.empty()) << from;
    write_file(to, bytes);
    ASSERT_EQ(chmod(to.c_str(), 0755), 0) << to;
}

bool exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

void set_mtime(const std::string& path, time_t sec)
{
    struct timespec t[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0) << path;
}

time_t mtime(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

const char* const sample_ini = "[network]\nanonymous-password = demo@example.org\ndefault-port = 2121\n";

// Keeps the working directory and PATH of the test process as they were.
class SettingsLoad : public ::testing::Test {
protected:
    std::string dir, old_cwd, old_path;
    void SetUp() override
    {
        char cwd[4096];
        old_cwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
        const char* p = std::getenv("PATH");
        old_path = p ? p : "";
        dir = make_temp_dir();
        ASSERT_EQ(chdir(dir.c_str()), 0);
        setenv("PATH", "/nonexistent", 1);
        // No per-user settings of whoever runs the tests take part.
        const char* x = std::getenv("XDG_CONFIG_HOME");
        had_xdg = x != nullptr;
        old_xdg = x ? x : "";
        setenv("XDG_CONFIG_HOME", (dir + "/xdg").c_str(), 1);
    }
    bool had_xdg = false;
    std::string old_xdg;
    void TearDown() override
    {
        if (chdir(old_cwd.c_str()) != 0)
            ADD_FAILURE() << "cannot go back to " << old_cwd;
        setenv("PATH", old_path.c_str(), 1);
        if (had_xdg)
            setenv("XDG_CONFIG_HOME", old_xdg.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::string cmd = "/bin/rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE() << cmd;
    }
    // A directory under dir with qarv.ini and, when wanted, qarv-opt beside it.
    std::string install(const std::string& sub, bool ini, bool compiler)
    {
        std::string d = dir + "/" + sub;
        mkdir(d.c_str(), 0755);
        if (ini)
            write_file(d + "/qarv.ini", sample_ini);
        if (compiler) {
            EXPECT_EQ(symlink((build_dir + "/qarv-opt").c_str(), (d + "/qarv-opt").c_str()), 0);
        }
        return d;
    }
    // Compiles once and gives both files the same old time.
    void compile_settled(const std::string& d)
    {
        std::string prog = d + "/qarv";
        ASSERT_EQ(LoadSettings(prog.c_str()), 1);
        ASSERT_EQ(LoadSettings(prog.c_str()), 0);
        set_mtime(d + "/qarv.ini", 1000000000);
        set_mtime(d + "/qarv.bin", 1000000000);
    }
};

TEST_F(SettingsLoad, FreshInstallCompilesThenLoads)
{
    std::string d = install("app", true, true);
    std::string prog = d + "/qarv";
    EXPECT_EQ(LoadSettings(prog.c_str()), 1);
    EXPECT_TRUE(exists(d + "/qarv.bin"));
    std::memset(&settings, 0, sizeof settings);
    EXPECT_EQ(LoadSettings(prog.c_str()), 0);
    EXPECT_STREQ(settings.anonymous_password, "demo@example.org");
    EXPECT_EQ(settings.default_port, 2121);
}

// Each case spoils the settled pair of files in one way; the loader must
// recompile (1, and a fresh qarv.bin) or accept the file as it is (0).
TEST_F(SettingsLoad, DecidesWhenToRecompile)
{
    struct Case {
        const char* name;
        void (*spoil)(const std::string& d);
        int want;
    } cases[] = {
        {"equal times", [](const std::string&) {}, 0},
        {"compiled file newer", [](const std::string& d) { set_mtime(d + "/qarv.bin", 1000000100); }, 0},
        {"settings text newer", [](const std::string& d) { set_mtime(d + "/qarv.ini", 1000000001); }, 1},
        {"compiled file missing", [](const std::string& d) { unlink((d + "/qarv.bin").c_str()); }, 1},
        {"another version header",
         [](const std::string& d) {
             std::string b = read_file(d + "/qarv.bin");
             std::string h = "[ 0.69     ][May 11 1996     ]";
             b.replace(0, h.size(), h);
             write_file(d + "/qarv.bin", b);
             set_mtime(d + "/qarv.bin", 1000000000);
         },
         1},
        // The header of the same version before the record grew: the
        // record is read as it is now, so it is compiled again.
        {"header of the earlier record layout",
         [](const std::string& d) {
             std::string b = read_file(d + "/qarv.bin");
             std::string h = "[ 0.70     ][May 11 1996     ]";
             h.append(SETTINGS_HEADER_SIZE - h.size(), '\0');
             b.replace(0, h.size(), h);
             write_file(d + "/qarv.bin", b);
             set_mtime(d + "/qarv.bin", 1000000000);
         },
         1},
        // The same record before the default key map bound rename and
        // chmod: compiled again, so those keys work.
        {"header of the key map before rename and chmod",
         [](const std::string& d) {
             std::string b = read_file(d + "/qarv.bin");
             std::string h = "[ 0.70     ][May 11 1996     ][layout 2]";
             b.replace(0, h.size(), h);
             write_file(d + "/qarv.bin", b);
             set_mtime(d + "/qarv.bin", 1000000000);
         },
         1},
        {"one record byte changed",
         [](const std::string& d) {
             std::string b = read_file(d + "/qarv.bin");
             b[SETTINGS_HEADER_SIZE + 300] ^= 0x01;
             write_file(d + "/qarv.bin", b);
             set_mtime(d + "/qarv.bin", 1000000000);
         },
         1},
        {"truncated",
         [](const std::string& d) {
             std::string b = read_file(d + "/qarv.bin");
             write_file(d + "/qarv.bin", b.substr(0, b.size() - 1));
             set_mtime(d + "/qarv.bin", 1000000000);
         },
         1},
        {"empty",
         [](const std::string& d) {
             write_file(d + "/qarv.bin", "");
             set_mtime(d + "/qarv.bin", 1000000000);
         },
         1},
        {"garbage of the right size",
         [](const std::string& d) {
             std::string b = read_file(d + "/qarv.bin");
             for (std::size_t i = 0; i < b.size(); i++)
                 b[i] = (char)(i * 131 + 7);
             write_file(d + "/qarv.bin", b);
             set_mtime(d + "/qarv.bin", 1000000000);
         },
         1},
        // The compiler keeps the tail of an existing file, so a tail must
        // not make every start compile again.
        {"longer than a compiled file",
         [](const std::string& d) {
             write_file(d + "/qarv.bin", read_file(d + "/qarv.bin") + "tail");
             set_mtime(d + "/qarv.bin", 1000000000);
         },
         0},
    };
    for (const auto& c : cases) {
        std::string d = install(std::string("case") + std::to_string(&c - cases), true, true);
        compile_settled(d);
        c.spoil(d);
        time_t before = mtime(d + "/qarv.bin");
        std::string prog = d + "/qarv";
        EXPECT_EQ(LoadSettings(prog.c_str()), c.want) << c.name;
        if (c.want == 1) {
            EXPECT_NE(mtime(d + "/qarv.bin"), before) << c.name << ": not compiled again";
            EXPECT_EQ(LoadSettings(prog.c_str()), 0) << c.name << ": second call";
        } else {
            EXPECT_EQ(mtime(d + "/qarv.bin"), before) << c.name << ": compiled needlessly";
        }
    }
}

TEST_F(SettingsLoad, SettingsFoundAlongPathKeepTheCompiledFileBesideThem)
{
    std::string prog_dir = install("prog", false, false);
    std::string work = install("work", false, false);
    std::string on_path = install("onpath", true, true);
    ASSERT_EQ(chdir(work.c_str()), 0);
    setenv("PATH", ("/nonexistent:" + on_path).c_str(), 1);
    std::string prog = prog_dir + "/qarv";
    EXPECT_EQ(LoadSettings(prog.c_str()), 1);
    EXPECT_EQ(LoadSettings(prog.c_str()), 0);
    EXPECT_TRUE(exists(on_path + "/qarv.bin"));
    EXPECT_FALSE(exists(work + "/qarv.bin"));
    EXPECT_FALSE(exists(prog_dir + "/qarv.bin"));
}

TEST_F(SettingsLoad, PerUserSettingsComeAfterTheProgramsOwnAndBeforeTheCurrentDirectory)
{
    std::string prog_dir = install("prog", false, false);
    std::string work = install("work", true, true);
    std::string user = install("xdg", false, false);
    std::string user_dir = install("xdg/qarv", true, false);
    std::string tools = install("tools", false, true);
    ASSERT_EQ(chdir(work.c_str()), 0);
    setenv("PATH", tools.c_str(), 1);
    std::string prog = prog_dir + "/qarv";
    EXPECT_EQ(LoadSettings(prog.c_str()), 1);
    EXPECT_TRUE(exists(user_dir + "/qarv.bin"));
    EXPECT_FALSE(exists(work + "/qarv.bin"));
    EXPECT_EQ(std::string(settings_folder), user_dir);

    // The program's own settings still come first.
    write_file(prog_dir + "/qarv.ini", sample_ini);
    EXPECT_EQ(LoadSettings(prog.c_str()), 1);
    EXPECT_TRUE(exists(prog_dir + "/qarv.bin"));
    EXPECT_EQ(std::string(settings_folder), prog_dir);
}

TEST_F(SettingsLoad, CurrentDirectoryComesBeforePath)
{
    std::string prog_dir = install("prog", false, false);
    std::string work = install("work", true, true);
    std::string on_path = install("onpath", true, true);
    ASSERT_EQ(chdir(work.c_str()), 0);
    setenv("PATH", on_path.c_str(), 1);
    std::string prog = prog_dir + "/qarv";
    EXPECT_EQ(LoadSettings(prog.c_str()), 1);
    EXPECT_TRUE(exists(work + "/qarv.bin"));
    EXPECT_FALSE(exists(on_path + "/qarv.bin"));
}

TEST_F(SettingsLoad, CompilerFoundAlongPathWhenNoneIsBeside)
{
    std::string d = install("app", true, false);
    std::string tools = install("tools", false, true);
    setenv("PATH", tools.c_str(), 1);
    std::string prog = d + "/qarv";
    EXPECT_EQ(LoadSettings(prog.c_str()), 1);
    EXPECT_EQ(LoadSettings(prog.c_str()), 0);

    // With no compiler anywhere both calls fail and nothing is written.
    std::string bare = install("bare", true, false);
    setenv("PATH", "/nonexistent", 1);
    prog = bare + "/qarv";
    EXPECT_EQ(LoadSettings(prog.c_str()), 1);
    EXPECT_EQ(LoadSettings(prog.c_str()), 1);
    EXPECT_FALSE(exists(bare + "/qarv.bin"));
}

const char* const usage_text = "\r\nAnvändning : qarv [värddator[:[port]katalog]] [användarid]\r\n"
                                "             qarv sftp://[användarid@]värddator[:port][/katalog]\r\n\r\n";

TEST(CommandLine, RefusesWhatItCannotHold)
{
    std::string qarv = build_dir + "/qarv";
    std::string long_host(600, 'h'), long_dir = "h:/" + std::string(200, 'd'), long_user(200, 'u');
    struct Case {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"three arguments", {qarv, "a", "b", "c"}},
        {"host too long", {qarv, long_host}},
        {"directory too long", {qarv, long_dir}},
        {"user id too long", {qarv, "host", long_user}},
        {"port out of range", {qarv, "host:99999/pub"}},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(run_program(c.args, &out), 1) << c.name;
        EXPECT_EQ(out.rfind("QARV Version 0.70 of May 11 1996, ", 0), 0u) << c.name << ": banner: " << out;
        EXPECT_NE(out.find(usage_text), std::string::npos) << c.name << ": " << out;
        EXPECT_EQ(out.find("\x1b["), std::string::npos) << c.name << ": the screen was touched";
    }
}

// A compiled file the user may not write is never used: every start
// compiles, the compiler cannot write it, and the start ends with the
// message and status 1.
TEST_F(SettingsLoad, ReadOnlyCompiledFileStopsTheStart)
{
    std::string d = install("app", true, true);
    chmod(dir.c_str(), 0755);
    chmod(d.c_str(), 0755);
    copy_program(build_dir + "/qarv", d + "/qarv");
    std::string prog = d + "/qarv";
    ASSERT_EQ(LoadSettings(prog.c_str()), 1);
    ASSERT_EQ(chmod((d + "/qarv.bin").c_str(), 0444), 0);
    std::string out;
    int as = getuid() == 0 ? 65534 : -1; // root may write any file
    EXPECT_EQ(run_program({prog, "127.0.0.1:1"}, &out, as), 1);
    EXPECT_NE(out.find("Kunde inte läsa/konvertera qarv.ini.\r\nkontrollera sökvägen efter äldre versioner av "
                       "QARV.EXE och QARV-OPT.EXE\r\n"),
              std::string::npos)
        << out;
}

// A qarv.bin that is not a plain file of its own is neither read nor
// handed to the compiler: the start ends at once with a message naming it,
// and whatever it leads to stays as it was.  The placeholder password makes
// a start that wrongly got past the settings end right after them.
TEST_F(SettingsLoad, CompiledFileThatIsNotAPlainFileStopsTheStart)
{
    struct Case {
        const char* name;
        const char* folder;
        const char* shown; // the folder as the message shows it
        int (*make)(const std::string& bin, const std::string& victim);
    } cases[] = {
        {"link to a file", "tofile", "tofile",
         [](const std::string& bin, const std::string& victim) { return symlink(victim.c_str(), bin.c_str()); }},
        {"dangling link", "dangling", "dangling",
         [](const std::string& bin, const std::string& victim) {
             return symlink((victim + ".new").c_str(), bin.c_str());
         }},
        {"hard link", "hard", "hard",
         [](const std::string& bin, const std::string& victim) { return link(victim.c_str(), bin.c_str()); }},
        {"FIFO", "fifo", "fifo", [](const std::string& bin, const std::string&) { return mkfifo(bin.c_str(), 0644); }},
        {"directory", "folder", "folder",
         [](const std::string& bin, const std::string&) { return mkdir(bin.c_str(), 0755); }},
        {"link, control bytes in the folder name", "esc\x1b[2Jx", "esc?[2Jx",
         [](const std::string& bin, const std::string& victim) { return symlink(victim.c_str(), bin.c_str()); }},
    };
    const std::string victim_text = "not settings\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string victim = dir + "/victim-" + std::to_string(&c - cases);
        write_file(victim, victim_text);
        std::string d = install(c.folder, false, true);
        write_file(d + "/qarv.ini", "[network]\nanonymous-password = your-e-mail-address\n");
        copy_program(build_dir + "/qarv", d + "/qarv");
        ASSERT_EQ(c.make(d + "/qarv.bin", victim), 0) << std::strerror(errno);
        std::string out;
        EXPECT_EQ(run_program({d + "/qarv", "127.0.0.1:1"}, &out, -1, 10), 1);
        std::string bin_shown = dir + "/" + c.shown + "/qarv.bin";
        EXPECT_NE(out.find("\r\n" + bin_shown + " är en länk eller ingen vanlig fil; qarv skriver inte i den.\r\n"
                           "Ta bort den och starta igen. Avslutar\r\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("Du måste konfigurera"), std::string::npos) << "the settings were loaded";
        EXPECT_EQ(out.find("\x1b["), std::string::npos) << "the terminal was steered";
        EXPECT_TRUE(read_file(victim) == victim_text) << "the file it leads to was written";
        EXPECT_FALSE(exists(victim + ".new"));
    }
}

// The settings text must be a file the compiler can read to its end; a
// FIFO beside the program is passed over for the one in the current
// directory.
TEST_F(SettingsLoad, SettingsTextThatIsNotAPlainFileIsPassedOver)
{
    std::string prog_dir = install("prog", false, true);
    ASSERT_EQ(mkfifo((prog_dir + "/qarv.ini").c_str(), 0644), 0);
    std::string work = install("work", true, true);
    ASSERT_EQ(chdir(work.c_str()), 0);
    std::string prog = prog_dir + "/qarv";
    EXPECT_EQ(LoadSettings(prog.c_str()), 1);
    EXPECT_EQ(LoadSettings(prog.c_str()), 0);
    EXPECT_TRUE(exists(work + "/qarv.bin"));
    EXPECT_FALSE(exists(prog_dir + "/qarv.bin"));
}

TEST_F(SettingsLoad, NoSettingsAnywhereEndsTheStart)
{
    std::string d = install("app", false, true);
    copy_program(build_dir + "/qarv", d + "/qarv");
    std::string out;
    EXPECT_EQ(run_program({d + "/qarv"}, &out), 1);
    EXPECT_NE(out.find("\r\nFinner inte qarv.ini; avslutar\r\n"), std::string::npos) << out;
    EXPECT_FALSE(exists(d + "/qarv.bin"));
}

// After the not-found message one line names the places looked in, in
// their order: beside the program, the per-user folder, the current
// directory, PATH.
TEST_F(SettingsLoad, NoSettingsAnywhereNamesThePlacesLookedIn)
{
    std::string d = install("app", false, true);
    copy_program(build_dir + "/qarv", d + "/qarv");
    const std::string found_none = "\r\nFinner inte qarv.ini; avslutar\r\n";
    std::string out;
    EXPECT_EQ(run_program({d + "/qarv"}, &out), 1);
    std::string places = "Sökte i " + d + "/qarv.ini, " + dir + "/xdg/qarv/qarv.ini, " + dir +
                         "/qarv.ini och katalogerna i PATH\r\n";
    EXPECT_EQ(out.substr(out.size() >= found_none.size() + places.size()
                             ? out.size() - found_none.size() - places.size()
                             : 0),
              found_none + places)
        << out;

    // Without an absolute XDG_CONFIG_HOME or HOME there is no per-user path.
    const char* h = std::getenv("HOME");
    std::string old_home = h ? h : "";
    setenv("XDG_CONFIG_HOME", "relative", 1);
    setenv("HOME", "relative", 1);
    out.clear();
    EXPECT_EQ(run_program({d + "/qarv"}, &out), 1);
    if (h)
        setenv("HOME", old_home.c_str(), 1);
    else
        unsetenv("HOME");
    places = "Sökte i " + d + "/qarv.ini, ~/.config/qarv/qarv.ini (HOME saknas), " + dir +
             "/qarv.ini och katalogerna i PATH\r\n";
    EXPECT_NE(out.find(found_none + places), std::string::npos) << out;
}

// The placeholder of the sample settings stops the start before the
// screen is touched, even when no anonymous login is asked for.
TEST_F(SettingsLoad, PlaceholderPasswordStopsTheStart)
{
    std::string d = install("app", false, true);
    write_file(d + "/qarv.ini", "[network]\nanonymous-password = your-e-mail-address\n");
    copy_program(build_dir + "/qarv", d + "/qarv");
    std::string out;
    EXPECT_EQ(run_program({d + "/qarv", "127.0.0.1:1", "someone"}, &out), 1);
    const std::string text = "\r\nDu måste konfigurera qarv.ini före du startar QARV. \r\nDu bör åtminstone ange din "
                             "e-mail adress.\r\n";
    EXPECT_EQ(out.substr(out.size() >= text.size() ? out.size() - text.size() : 0), text) << out;
    EXPECT_EQ(out.find("\x1b["), std::string::npos) << out;
}

// Headless frame: a 25 x 80 cell screen, scripted keys, recorded beeps.
std::vector<unsigned> tones;

class Frame : public ::testing::Test {
protected:
    BeepSink old_sink = nullptr;
    void SetUp() override
    {
        headless_setup();
        panel_session().Connected = 0;
        ScreenMode = SCREEN_CONTROL;
        tones.clear();
        old_sink = beep_set_sink([](unsigned f, unsigned ms) { tones.push_back(f * 1000 + ms); });
    }
    void TearDown() override
    {
        beep_set_sink(old_sink);
        panel_session().Connected = 0;
    }
};

TEST_F(Frame, ResetSessionClearsTheConnectionState)
{
    FtpSession& s = panel_session();
    settings.default_sort = SORT_TIME;
    s.Connected = 1;
    s.WantedType = TYPE_ASCII;
    remote_direction = -1;
    std::snprintf(s.SystemText, sizeof s.SystemText, "UNIX Type: L8");
    reset_session(s);
    EXPECT_EQ(s.Connected, 0);
    EXPECT_EQ(dir_count, 0);
    EXPECT_STREQ(s.SystemText, "");
    EXPECT_EQ(remote_sort_mode, SORT_TIME);
    EXPECT_EQ(remote_direction, 1);
    EXPECT_EQ(s.WantedType, TYPE_BINARY);
}

// Keys that no handler of the shown screen consumes beep once; keys that
// a handler or the general commands take do not.
TEST_F(Frame, DispatchBeepsOnlyForKeysNobodyTakes)
{
    struct Case {
        const char* name;
        int screen, key;
        unsigned beeps;
    } cases[] = {
        {"unbound key, transfer screen", SCREEN_TRANSFER, 'x', 1},
        {"redraw, transfer screen", SCREEN_TRANSFER, 4, 0},
        {"unbound key, control window", SCREEN_CONTROL, 'x', 1},
        {"quote offline, control window", SCREEN_CONTROL, 272, 0},
        {"quote, remote panel", SCREEN_REMOTE, 272, 1},
        {"quote, local panel", SCREEN_LOCAL, 272, 1},
        {"transfer type offline, remote panel", SCREEN_REMOTE, 20, 0},
        // Offline these are consumed without a dialog (an empty key script
        // would end the test) and without a beep.
        {"no-operation offline, control window", SCREEN_CONTROL, 305, 0},
        {"save bookmark offline, local panel", SCREEN_LOCAL, 318, 0},
        {"change directory offline, transfer screen", SCREEN_TRANSFER, 302, 0},
        {"upload, remote panel", SCREEN_REMOTE, 344, 1},
        {"change drive, remote panel", SCREEN_REMOTE, 316, 1},
        {"download, local panel", SCREEN_LOCAL, 319, 1},
    };
    for (const auto& c : cases) {
        tones.clear();
        ScreenMode = c.screen;
        dispatch_key(c.key);
        EXPECT_EQ(tones.size(), c.beeps) << c.name;
        if (!tones.empty()) {
            EXPECT_EQ(tones[0], 100u * 1000 + 50) << c.name;
        }
    }
}

TEST_F(Frame, GeneralSwitches)
{
    FtpSession& s = panel_session();
    // The transfer type changes only while connected.
    s.WantedType = TYPE_BINARY;
    EXPECT_EQ(general_key(20), 1);
    EXPECT_EQ(s.WantedType, TYPE_BINARY);
    s.Connected = 1;
    EXPECT_EQ(general_key(20), 1);
    EXPECT_EQ(s.WantedType, TYPE_ASCII);
    EXPECT_EQ(general_key(20), 1);
    EXPECT_EQ(s.WantedType, TYPE_BINARY);
    s.Connected = 0;

    // Display modes need a connection too; offline the key is only consumed.
    ScreenMode = SCREEN_LOCAL;
    dir_mode = DIR_RAW;
    EXPECT_EQ(general_key(15), 1);
    EXPECT_EQ(dir_mode, DIR_RAW);
    EXPECT_EQ(ScreenMode, SCREEN_LOCAL);

    // Switches that work offline, in memory only.
    int autoc = settings.auto_switch_to_control, flags = settings.use_flags;
    EXPECT_EQ(general_key(1), 1);
    EXPECT_EQ(settings.auto_switch_to_control, 1 - autoc);
    EXPECT_EQ(general_key(289), 1);
    EXPECT_EQ(settings.use_flags, 1 - flags);

    // F10 answered with Esc keeps the program running.
    kbd_script_keys({KEY_ESC});
    EXPECT_EQ(general_key(KEY_F10), 1);
    EXPECT_EQ(kbd_script_pending(), 0);

    EXPECT_EQ(general_key('x'), 0);
    EXPECT_TRUE(tones.empty());
}

// Every key of the default key map on every screen, while not connected:
// who takes it (the shown screen's handler 'h', the general commands 'g',
// nobody 'b' for the rejection beep), whether it asks something first
// ('1': one scripted Esc is read, '0': none, '?': not checked), and the
// screen it leaves shown.  Columns: remote panel, control window, local
// panel, transfer screen.  The local panel shows an empty directory (only
// ".."), so no command there touches a file.
TEST_F(Frame, EveryDefaultKeyOnEveryScreen)
{
    enum { R = SCREEN_REMOTE, C = SCREEN_CONTROL, L = SCREEN_LOCAL, T = SCREEN_TRANSFER, SAME = -1 };
    struct Row {
        int action;
        const char* who;
        const char* asks;
        int after[4];
    } rows[] = {
        {ACT_BOOKMARKS, "gggg", "1111", {SAME, SAME, SAME, SAME}},
        {ACT_LOGIN_ANONYMOUS, "gggg", "1111", {SAME, SAME, SAME, SAME}},
        {ACT_LOGIN_NAMED, "gggg", "1111", {SAME, SAME, SAME, SAME}},
        {ACT_LOGOFF, "gggg", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_EXIT, "gggg", "1111", {SAME, SAME, SAME, SAME}},
        {ACT_AUTOCONTROL, "gggg", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_CHANGE_TRANSFER_MODE, "gggg", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_NOOP, "gggg", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_USEFLAGS, "gggg", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_QUOTE, "bhbb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_SWITCH_TO_CC, "hhhb", "0000", {C, R, C, SAME}},
        {ACT_SWITCH_LOCAL_REMOTE, "hhhb", "0000", {L, L, R, SAME}},
        {ACT_DIRECTORY_MODE_RAW, "gggg", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_DIRECTORY_MODE_PARSED, "gggg", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_DIRECTORY_MODE_BLANK, "gggg", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_SAVE_BOOKMARK, "gggg", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_SCREEN_REDRAW, "gggg", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_DOWNLOAD, "hbbb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_UPLOAD, "bbhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_VIEW_INT, "hbhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_VIEW_EXT, "hbhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_DELETE, "hbhb", "0010", {SAME, SAME, SAME, SAME}},
        {ACT_MKDIR, "hbhb", "0010", {SAME, SAME, SAME, SAME}},
        {ACT_RENAME, "hbhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_CHMOD, "hbhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_SORT_NAME, "hbhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_SORT_EXT, "hbhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_SORT_TIME, "hbhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_SORT_SIZE, "hbhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_SORT_UNSORT, "hbhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_SORT_REVERSE, "hbhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_REREAD, "hbhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_ENTER_DIRECTORY, "hbhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_GO_ROOT, "hbhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_GO_UP, "hbhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_CHANGE_DIRECTORY, "gghg", "0010", {SAME, SAME, SAME, SAME}},
        {ACT_CHANGE_LOCAL_DRIVE, "bbhb", "0010", {SAME, SAME, SAME, SAME}},
        {ACT_SELECT_ALL, "hbhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_DESELECT_ALL, "hbhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_SELECT, "hbhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_SELECT_BY_FILTER, "hbhb", "0010", {SAME, SAME, SAME, SAME}},
        {ACT_DESELECT_BY_FILTER, "hbhb", "0010", {SAME, SAME, SAME, SAME}},
        {ACT_HELP, "hhhb", "???0", {SAME, SAME, SAME, SAME}},
        {ACT_GENERAL_HELP, "gggg", "????", {SAME, SAME, SAME, SAME}},
        {ACT_UP, "hhhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_DOWN, "hhhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_RIGHT, "bbbb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_LEFT, "bbbb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_PGUP, "hhhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_PGDN, "hhhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_HOME, "hhhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_END, "hhhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_ESC, "bhbb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_ENTER, "hbhb", "0000", {SAME, SAME, SAME, SAME}},
        {ACT_VERSION, "gggg", "1111", {SAME, SAME, SAME, SAME}},
        {ACT_COMPARE, "hbhb", "0000", {SAME, SAME, SAME, SAME}},
    };
    int (*const handler[4])(int) = {remote_panel_key, control_window_key, local_panel_key, nullptr};
    const char* const screen_name[4] = {"remote", "control", "local", "transfer"};

    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string top = make_temp_dir(), sub = top + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);

    bool seen[sizeof rows / sizeof rows[0]] = {};
    for (int key = 1; key < KEYMAP_SIZE; key++) {
        int action = key_action(key);
        if (action == ACT_NOTHING)
            continue;
        const Row* row = nullptr;
        for (const Row& r : rows)
            if (r.action == action)
                row = &r;
        if (!row) {
            ADD_FAILURE() << "key " << key << ": action " << action << " has no row";
            continue;
        }
        seen[row - rows] = true;
        for (int s = 0; s < 4; s++) {
            // Each case starts from the same state: default settings, not
            // connected, the empty local directory.
            settings_defaults(&settings);
            reset_session(panel_session());
            ASSERT_EQ(chdir(sub.c_str()), 0);
            build_local_filelist(nullptr);
            ScreenMode = s;
            tones.clear();
            kbd_script_key(KEY_ESC);

            int by_handler = handler[s] ? handler[s](key) : 0;
            int by_general = by_handler ? 0 : general_key(key);
            char who = by_handler ? 'h' : by_general ? 'g' : 'b';
            int asked = kbd_script_pending() == 0;
            while (kbd_script_pending())
                GetKey();

            const std::string what = "key " + std::to_string(key) + " (action " + std::to_string(action) +
                                     ") on the " + screen_name[s] + " screen";
            EXPECT_EQ(who, row->who[s]) << what;
            if (row->asks[s] != '?') {
                EXPECT_EQ(asked, row->asks[s] == '1') << what << ": asked";
            }
            EXPECT_EQ(ScreenMode, row->after[s] == SAME ? s : row->after[s]) << what << ": screen shown";
            EXPECT_TRUE(tones.empty()) << what << ": no handler beeps by itself";
            EXPECT_EQ(panel_session().Connected, 0) << what;
        }
    }
    for (const Row& r : rows)
        EXPECT_TRUE(seen[&r - rows]) << "action " << r.action << " has no default key";

    settings_defaults(&settings);
    ASSERT_EQ(chdir(cwd), 0);
    std::string cmd = "/bin/rm -rf '" + top + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// A host answer the session fields cannot hold is refused with a comment in
// the control window, which is then shown; no connection is tried.
TEST_F(Frame, UnusableHostAnswerIsRefused)
{
    ScreenMode = SCREEN_LOCAL;
    kbd_script_text("127.0.0.1:99999/pub");
    kbd_script_key(KEY_ENTER);
    EXPECT_EQ(general_key(12), 1); // Ctrl-L
    EXPECT_EQ(kbd_script_pending(), 0);
    EXPECT_EQ(panel_session().Connected, 0);
    EXPECT_EQ(ScreenMode, SCREEN_CONTROL);
    ASSERT_GT(line_count, 0);
    EXPECT_STREQ(control_line(line_count - 1), "[-]Felaktig värddator : 127.0.0.1:99999/pub"_cp);
}

} // namespace

// Start-up fills the lower layers' calls up into the screens through
// install_client_hooks: every entry is set, and each reaches the screens.
TEST(ClientHooks, StartUpFillsEveryEntry)
{
    // A new entry in the table must be added to the list below too.
    static_assert(sizeof(UiScreenHooks) == 4 * sizeof(void (*)()), "a hook entry is not checked here");
    UiScreenHooks saved = ui_hooks.screens;
    void (*saved_redraw)(int) = screen_redraw_handler;
    ui_hooks.screens = {};
    screen_redraw_handler = nullptr;
    VioResizeHandler saved_resize = vio_set_resize_handler(nullptr);
    install_client_hooks();
    EXPECT_EQ(screen_redraw_handler, &refresh_screen);
    EXPECT_EQ(vio_set_resize_handler(saved_resize), &ui_repaint);
    EXPECT_EQ(ui_hooks.screens.transfer_screen, &init_transfer_stats);
    EXPECT_EQ(ui_hooks.screens.sort_remote, &sort_remote_list);
    EXPECT_EQ(ui_hooks.screens.offer_bookmark, &append_bookmark);
    EXPECT_EQ(ui_hooks.screens.browse_text, &browse_buffer);
    ui_hooks.screens = saved;
    screen_redraw_handler = saved_redraw;

    // Empty entries do nothing (the engine runs headless without them).
    UiScreenHooks none{};
    std::swap(none, ui_hooks.screens);
    ui_transfer_screen();
    ui_sort_remote();
    ui_offer_bookmark();
    ui_browse_text(nullptr, 0, "");
    std::swap(none, ui_hooks.screens);
}
