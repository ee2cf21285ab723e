// The start refuses the sample's anonymous password with a message that says
// what to do: it names the qarv.ini it read (beside the program or in the
// per-user folder) and the key anonymous-password, before the general advice.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/unit/support/file_util.h"
#include "tests/unit/support/run_program.h"

namespace {

const std::string build_dir = QARV_BUILD_DIR;

// Runs the program with XDG_CONFIG_HOME set to xdg; its exit status and
// its standard output.
int run(const std::string& program, const std::string& xdg, std::string* out)
{
    return run_program({program, "127.0.0.1:1", "someone"}, out, -1, 30,
                       {{"XDG_CONFIG_HOME", xdg}, {"PATH", "/usr/bin:/bin"}});
}

}  // namespace

TEST(SetupMessages, PlaceholderPasswordNamesTheFileAndTheKey)
{
    char tmpl[] = "/tmp/qarv-setup-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string top = tmpl;
    const std::string placeholder = "[network]\nanonymous-password = your-e-mail-address\n";
    struct Row {
        const char* what;
        std::string folder;  // where qarv.ini lies
        bool beside;         // beside the program, else the per-user folder
    } rows[] = {
        {"beside the program", top + "/app1", true},
        {"in the per-user folder", top + "/xdg/qarv", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string app = r.beside ? r.folder : top + "/app2";
        ASSERT_EQ(system(("mkdir -p '" + app + "' '" + r.folder + "'").c_str()), 0);
        write_file(app + "/qarv", read_file(build_dir + "/qarv"));
        ASSERT_EQ(chmod((app + "/qarv").c_str(), 0755), 0);
        write_file(r.folder + "/qarv.ini", placeholder);
        ASSERT_EQ(symlink((build_dir + "/qarv-opt").c_str(), (r.folder + "/qarv-opt").c_str()), 0);
        std::string out;
        EXPECT_EQ(run(app + "/qarv", top + "/xdg", &out), 1);
        const std::string said = "\r\nI " + r.folder +
                                 "/qarv.ini är anonymous-password (under [network]) fortfarande exemplets\r\n"
                                 "your-e-mail-address: skriv din e-mail adress där, t.ex. anonymous-password = "
                                 "namn@example.org\r\n"
                                 "\r\nDu måste konfigurera qarv.ini före du startar QARV. \r\nDu bör åtminstone ange "
                                 "din e-mail adress.\r\n";
        EXPECT_EQ(out.substr(out.size() >= said.size() ? out.size() - said.size() : 0), said) << out;
    }
    remove_tree(top);
}
