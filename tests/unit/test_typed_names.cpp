// Names the user types reach the back end in the encoding of its names:
// the conversion itself (UTF-8 for a back end whose names are UTF-8, the
// typed bytes for any other, a proposed name left as it was sent back byte
// for byte), and the panels' commands that send typed names through it,
// the local one under a UTF-8 and a C locale.
#include <gtest/gtest.h>

#include "client/fileops/backends.h"
#include "client/fileops/transfer_stats.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "client/base/screen_state.h"
#include "client/local/local_vfs.h"
#include "client/records/dirlist.h"
#include "client/screens/screens.h"
#include "client/vfs/typed_name.h"
#include "client/vfs/vfs_panels.h"
#include "platform/cp850.h"
#include "settings/keys.h"
#include "tests/unit/support/fake_vfs.h"
#include "tests/unit/support/fakeftp_util.h"
#include "tests/unit/support/file_util.h"

namespace {

const char* const kUtf8Aao = "\xc3\xa5\xc3\xa4\xc3\xb6";  // "åäö" in UTF-8
const char* const kCp850Aao = "\x86\x84\x94";             // the same in CP850

std::string typed(const Vfs& vfs, const char* text)
{
    char out[256];
    EXPECT_TRUE(typed_name(vfs, text, out, sizeof out));
    return out;
}

std::string answered(const Vfs& vfs, const char* answer, const char* original)
{
    char out[256];
    EXPECT_TRUE(answered_name(vfs, answer, original, out, sizeof out));
    return out;
}

// A variable of the environment set for one scope and put back after it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

} // namespace

TEST(TypedName, IsSentInTheEncodingOfTheBackEndsNames)
{
    FakeVfs utf8, bytes;
    utf8.utf8_names = true;
    struct Row {
        const char* what;
        const char* typed;
        std::string to_utf8, to_bytes;
    } rows[] = {
        {"ASCII", "Ny katalog-1.txt", "Ny katalog-1.txt", "Ny katalog-1.txt"},
        {"Swedish letters", "Ny katalog åäö"_cp, std::string("Ny katalog ") + kUtf8Aao,
         std::string("Ny katalog ") + kCp850Aao},
        {"capitals, é and a box-drawing byte", "ÅÄÖé│"_cp, "\xc3\x85\xc3\x84\xc3\x96\xc3\xa9\xe2\x94\x82",
         "\x8f\x8e\x99\x82\xb3"},
        {"empty", "", "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(typed(utf8, r.typed), r.to_utf8);
        EXPECT_EQ(typed(bytes, r.typed), r.to_bytes);
    }

    // A name that does not fit is not cut: nothing is given.
    char small[6] = "xxxxx";
    EXPECT_FALSE(typed_name(utf8, "åäö"_cp, small, sizeof small));
    EXPECT_STREQ(small, "");
    EXPECT_TRUE(typed_name(utf8, "åä"_cp, small, sizeof small));
    EXPECT_STREQ(small, "\xc3\xa5\xc3\xa4");
    EXPECT_FALSE(typed_name(bytes, "abcdef", small, sizeof small));
    EXPECT_STREQ(small, "");
}

TEST(TypedName, AProposedNameLeftAsItWasGoesBackByteForByte)
{
    FakeVfs utf8, bytes;
    utf8.utf8_names = true;
    struct Row {
        const char* what;
        const char* original;   // the bytes the back end gave (a listing's name or path)
    } rows[] = {
        {"UTF-8", "/pub/caf\xc3\xa9"},
        {"Latin-1, no UTF-8", "/pub/\xe5ngstr\xf6m"},
        {"a character CP850 has not", "/pub/\xe2\x82\xac-kurs"},
        {"ASCII", "/pub/plain"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        char shown[256];
        cp850::display_copy(r.original, std::strlen(r.original), shown, sizeof shown);
        EXPECT_EQ(answered(utf8, shown, r.original), r.original);
        EXPECT_EQ(answered(bytes, shown, r.original), r.original);
    }
    // Edited, the whole answer is a typed name.
    EXPECT_EQ(answered(utf8, "/pub/café/ö"_cp, "/pub/caf\xc3\xa9"), "/pub/caf\xc3\xa9/\xc3\xb6");
    EXPECT_EQ(answered(bytes, "/pub/café/ö"_cp, "/pub/caf\xc3\xa9"), "/pub/caf\x82/\x94");
}

namespace {

class TypedNamesOnPanels : public ::testing::Test {
protected:
    FakeVfs remote;
    LocalVfs local;
    std::string dir;
    char old_cwd[4096];

    void SetUp() override
    {
        client_setup();
        char tmpl[] = "/tmp/qarv-typed-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(getcwd(old_cwd, sizeof old_cwd), old_cwd);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        set_panel_backends(&remote, &local);
        remote.folders = {"caf\xc3\xa9"};
        remote.list_now();
    }
    void TearDown() override
    {
        // The fixture's back ends go with it: the panels get the program's own.
        install_panel_backends();
        transfer_stats().Mover = nullptr;
        if (chdir(old_cwd) != 0) {
        }
        remove_tree(dir);
    }
};

} // namespace

TEST_F(TypedNamesOnPanels, TheRemotePanelSendsTypedNamesAsItsServerNamesThem)
{
    ScreenMode = SCREEN_REMOTE;
    for (bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "UTF-8 names" : "other names");
        remote.utf8_names = utf8;
        remote.calls.clear();
        script_answer("Ny katalog åäö"_cp);
        remote_panel_key(KeyNameToCode("f7"));
        EXPECT_TRUE(remote.called(std::string("mkdir Ny katalog ") + (utf8 ? kUtf8Aao : kCp850Aao)));

        // The change-directory prompt proposes the path as the panel shows
        // it: taken as it is, the path's own bytes go out; edited, the
        // typed whole.
        std::snprintf(remote.listing.path, sizeof remote.listing.path, "/pub/caf\xc3\xa9");
        kbd_script_key(KEY_ENTER);
        general_key(KeyNameToCode("alt-c"));
        EXPECT_TRUE(remote.called("cd /pub/caf\xc3\xa9"));
        kbd_script_key(KEY_END);
        script_answer("/ö"_cp);
        general_key(KeyNameToCode("alt-c"));
        EXPECT_TRUE(remote.called(utf8 ? "cd /pub/caf\xc3\xa9/\xc3\xb6" : "cd /pub/caf\x82/\x94"));

        // A folder of the listing is entered by its own bytes.
        remote.list_now();
        remote.listing.cursor = 0;
        remote_panel_key(KEY_ENTER);
        EXPECT_TRUE(remote.called("cd caf\xc3\xa9"));
    }
}

TEST_F(TypedNamesOnPanels, TheLocalPanelNamesNewFoldersInTheLocalesEncoding)
{
    ScreenMode = SCREEN_LOCAL;
    struct Row {
        const char* locale;
        const char* on_disk;
    } rows[] = {{"C.UTF-8", kUtf8Aao}, {"C", kCp850Aao}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.locale);
        ScopedEnv lc_all("LC_ALL", r.locale);
        EXPECT_EQ(local.names_utf8(), r.on_disk == kUtf8Aao);
        std::string sub = dir + "/" + r.locale;
        ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
        ASSERT_EQ(local.change_dir(sub.c_str()), VfsResult::ok);
        build_local_filelist(nullptr);
        script_answer("åäö"_cp);
        local_panel_key(KeyNameToCode("f7"));
        struct stat st;
        EXPECT_EQ(stat(r.on_disk, &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // The panel shows it by its glyphs, with the cursor on it.
        const FileEntry* e = cursor_entry(&local_list);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->name, r.on_disk);
        EXPECT_NE(std::string(e->line).find(kCp850Aao), std::string::npos) << e->line;
    }
}
