// Passwords do not outlive their use: after a login against the scripted
// server (typed at the prompt, chosen through a bookmark, refused by the
// server, or through the firewall proxy) the password's bytes are found
// nowhere in the writable memory of the process (the command buffer, the
// session fields, the prompts' freed scratch, dead stack frames), except
// the firewall password in the one field that keeps it for later logins.
//
// The memory is read through /proc/self/mem, so the sanitizer build does
// not take reads of freed memory as faults.  The test holds no password in
// writable memory itself: the literals lie in read-only data, which is not
// searched, and are kept masked; they reach the client only through the
// key script (key codes, not bytes).
#include <gtest/gtest.h>

#include <cinttypes>
#include <fcntl.h>
#include <sys/mman.h>

#include "client/bookmarks/bookmarks.h"
#include "client/vfs/vfs_panels.h"
#include "tests/unit/support/fakeftp_util.h"
#include "tests/unit/support/file_util.h"

namespace {

const unsigned char MASK = 0x5A;

// A password kept masked; typed() queues its keys and Enter.
struct Secret {
    std::string masked;
    explicit Secret(const char* plain)
    {
        for (const char* p = plain; *p; p++)
            masked += (char)(*p ^ MASK);
    }
    void typed() const
    {
        for (char c : masked)
            kbd_script_key((unsigned char)(c ^ MASK));
        kbd_script_key(13);
    }
};

// Every address in a writable mapping where WINDOW or more bytes of the
// secret lie in a row (a shorter command written over a password leaves
// its tail).  Mappings over 256 MiB (a sanitizer's shadow memory) and the
// scan's own buffer are passed over.
enum { WINDOW = 8 };

std::vector<uintptr_t> places_holding(const Secret& s)
{
    std::vector<uintptr_t> found;
    const std::size_t chunk = 1 << 20, n = WINDOW;
    char* buf = (char*)mmap(nullptr, chunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(buf, MAP_FAILED);
    if (buf == MAP_FAILED || s.masked.size() < n)
        return found;
    uintptr_t own_start = (uintptr_t)buf, own_end = own_start + chunk;
    int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    FILE* maps = fopen("/proc/self/maps", "r");
    EXPECT_GE(mem, 0);
    EXPECT_NE(maps, nullptr);
    char line[512];
    while (mem >= 0 && maps && fgets(line, sizeof line, maps)) {
        uintptr_t start, end;
        char perms[8];
        if (sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %7s", &start, &end, perms) != 3 || perms[0] != 'r' ||
            perms[1] != 'w' || end - start > (256u << 20) || (start < own_end && own_start < end))
            continue;
        for (uintptr_t at = start; at < end; at += chunk - n) {
            std::size_t want = std::min<uintptr_t>(chunk, end - at);
            ssize_t got = pread(mem, buf, want, (off_t)at);
            if (got < (ssize_t)n)
                break;
            for (std::size_t i = 0; i + n <= (std::size_t)got; i++) {
                for (std::size_t from = 0; from + n <= s.masked.size(); from++) {
                    std::size_t k = 0;
                    while (k < n && (char)(buf[i + k] ^ MASK) == s.masked[from + k])
                        k++;
                    if (k == n) {
                        if (found.empty() || found.back() != at + i)
                            found.push_back(at + i);
                        break;
                    }
                }
            }
            if (at + want >= end)
                break;
        }
    }
    if (maps)
        fclose(maps);
    if (mem >= 0)
        close(mem);
    explicit_bzero(buf, chunk);
    munmap(buf, chunk);
    return found;
}

bool inside(uintptr_t at, const void* field, std::size_t size)
{
    return at >= (uintptr_t)field && at < (uintptr_t)field + size;
}

const char* const login_tail =
    "expect FEAT\nsend 502 not here\nexpect SYST\nsend 215 UNIX Type: L8\nexpect TYPE I\nsend 200 ok\n";

class Secrets : public ::testing::Test {
public:
    std::string dir; // the bookmark file's folder
protected:
    void SetUp() override
    {
        client_setup();
        char tmpl[] = "/tmp/qarv-secrets-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        settings.firewalling = 0;
        explicit_bzero(panel_session().FirewallPassword, sizeof panel_session().FirewallPassword);
        panel_session().FirewallUser[0] = 0;
        while (kbd_script_pending())
            GetKey();
        remove_tree(dir);
    }
};

// Each case has a password of its own, unlike any other text of the test:
// the transcripts that the earlier cases read back hold theirs, and those
// lie freed in the test's heap.
TEST_F(Secrets, NoPasswordOutlivesTheLogin)
{
    const std::string accepted = "expect-prefix PASS\nsend 230 in\n" + std::string(login_tail);
    struct Case {
        const char* name;
        Secret password;
        std::string script;
        int (*login)(Secrets* t, const Secret& pw, int port);
        int result;
    } cases[] = {
        {"typed at the prompt", Secret("Zk83vQ-t1yP"),
         "send 220 hi\nexpect USER alice\nsend 331 pw\n" + accepted + "expect NOOP\nsend 200 ok\n",
         [](Secrets*, const Secret& pw, int port) {
             pw.typed();
             return LoginNamed(panel_session(), "127.0.0.1", "alice", "", port);
         },
         2},
        {"refused by the server", Secret("Qm47tW-r2fX"),
         "send 220 hi\nexpect USER alice\nsend 331 pw\nexpect-prefix PASS\nsend 530 no\nexpect QUIT\nsend 221 bye\n",
         [](Secrets*, const Secret& pw, int port) {
             pw.typed();
             kbd_script_key(27); // no second try
             return LoginNamed(panel_session(), "127.0.0.1", "alice", "", port);
         },
         RESULT_FAILED},
        {"typed again after a refusal", Secret("Wc35hN-a6dS"),
         "send 220 hi\nexpect USER alice\nsend 331 pw\nexpect-prefix PASS\nsend 530 no\nexpect USER alice\n"
         "send 331 pw\n" + accepted + "expect NOOP\nsend 200 ok\n",
         [](Secrets*, const Secret& pw, int port) {
             pw.typed();
             pw.typed();
             return LoginNamed(panel_session(), "127.0.0.1", "alice", "", port);
         },
         2},
        {"chosen through a bookmark", Secret("Hv29pL-b3kJ"),
         "send 220 hi\nexpect USER anna\nsend 331 pw\n" + accepted +
             "expect CWD /home\nsend 250 ok\nexpect NOOP\nsend 200 ok\n",
         [](Secrets* t, const Secret& pw, int port) {
             std::string marks = t->dir + "/qarv.mrk";
             write_file(marks, "anna 127.0.0.1 : /home\n");
             std::snprintf(settings.bookmarks_file, sizeof settings.bookmarks_file, "%s", marks.c_str());
             kbd_script_key(13); // the first bookmark
             pw.typed();
             kbd_script_key(13); // its start directory as it is
             BookmarkLogin chosen;
             if (bookmark_list(&chosen) != 1)
                 return -100;
             chosen.port = port;
             VfsResult r = panel_remote().open(chosen.login());
             chosen.wipe();
             return r == VfsResult::ok ? 2 : -1;
         },
         2},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtp f;
        ASSERT_TRUE(fakeftp_start(&f, c.script));
        EXPECT_EQ(c.login(this, c.password, f.port), c.result);
        EXPECT_EQ(kbd_script_pending(), 0);
        EXPECT_EQ(places_holding(c.password).size(), 0u) << "the password stays in memory";
        Logoff(panel_session());
        fakeftp_wait(&f);
        std::string t = fakeftp_joined(&f);
        EXPECT_EQ(t.find("!"), std::string::npos) << t;
    }
}

// The firewall password is asked once per process and kept for every later
// login through the proxy, in its own field and nowhere else; the session
// password goes as the others do.
TEST_F(Secrets, OnlyTheFirewallPasswordIsKept)
{
    const Secret user_pw("Xr61nB-p4xG"), fw_pw("Jd58sE-f5wR");
    settings.firewalling = 1;
    std::snprintf(settings.proxy_server, sizeof settings.proxy_server, "127.0.0.1");
    std::snprintf(settings.proxy_login, sizeof settings.proxy_login, "fw");
    FakeFtp f;
    ASSERT_TRUE(fakeftp_start(&f, "send 220 proxy\nexpect USER fw\nsend 331 pw\nexpect-prefix PASS\nsend 230 ok\n"
                                  "expect SITE 127.0.0.1\nsend 220 there\nexpect USER alice\nsend 331 pw\n"
                                  "expect-prefix PASS\nsend 230 in\n" +
                                      std::string(login_tail) + "expect NOOP\nsend 200 ok\n"));
    user_pw.typed();
    kbd_script_key(13); // the proposed firewall user id
    fw_pw.typed();
    EXPECT_EQ(LoginNamed(panel_session(), "127.0.0.1", "alice", "", f.port), 2);
    EXPECT_EQ(kbd_script_pending(), 0);
    EXPECT_EQ(places_holding(user_pw).size(), 0u) << "the session password stays in memory";
    std::vector<uintptr_t> kept = places_holding(fw_pw);
    EXPECT_FALSE(kept.empty()) << "the firewall password was not kept";
    for (uintptr_t at : kept)
        EXPECT_TRUE(inside(at, panel_session().FirewallPassword, sizeof panel_session().FirewallPassword)) << "the firewall password outside its field";
    Logoff(panel_session());
    fakeftp_wait(&f);
    std::string t = fakeftp_joined(&f);
    EXPECT_EQ(t.find("!"), std::string::npos) << t;
}

}  // namespace
