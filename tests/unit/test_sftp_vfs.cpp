// The SFTP back end against Debian's sshd on loopback (tests/servers/sshd.py),
// with a temporary HOME for ~/.ssh and the questions answered by a script:
// key and password logins, the unknown host asked about and filed or
// declined, a changed host key refused, the listing, downloads and uploads
// (whole and from an offset) byte for byte, the entry operations, names
// with line breaks refused before anything is sent, the break key during
// a transfer, and servers that close during the handshake or never speak.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "client/base/control_store.h"
#include "client/base/ui_hooks.h"
#include "client/records/dirlist.h"
#include "client/sftp/sftp_paths.h"
#include "client/sftp/sftp_vfs.h"
#include "client/vfs/typed_name.h"
#include "platform/cp850.h"
#include "platform/clock.h"
#include "platform/cp850.h"
#include "platform/keyboard.h"
#include "platform/vio.h"
#include "settings/settings.h"
#include "tests/unit/support/file_util.h"
#include "tests/unit/support/servers_util.h"

namespace {

// The script of the questions: answers handed out in turn (none left: Esc),
// and what was asked.
std::deque<std::string> answers;
// Filled before on_ask runs and before an answer is looked for, so a question that ends in Esc is
// counted too.
std::vector<std::pair<std::string, int>> asked;   // prompt, options
// Kept apart from the questions: a known host with a plain key must leave both lists empty, while
// an unknown or changed host must show exactly one message.
std::vector<std::pair<std::string, int>> shown;   // message text, options
// Returned for each message until a test changes it; in the host question 0 declines and 1
// accepts. Unlike answers it is not used up.
int message_answer = 0;
void (*on_ask)() = nullptr;  // runs at each question, before its answer

// Puts the script back to its start for each test, as these globals outlive the fixture object.
// The hooks are plain functions without captures, which is why their state lies at namespace
// scope.
void install_script()
{
    answers.clear();
    asked.clear();
    shown.clear();
    message_answer = 0;
    on_ask = nullptr;
    ui_hooks = UiHooks{};
    ui_hooks.ask = [](const char* prompt, char* buffer, int options) {
        asked.emplace_back(prompt, options);
        if (on_ask)
            on_ask();
        // With no answer left the buffer stays as it is and the question counts as declined, so a
        // test with too few answers ends instead of waiting for a person at the keyboard.
        if (answers.empty())
            return (int)FIELD_ESC;
        // The size takes in the terminating zero, so an answer longer than FIELD_WIDTH_MAX bytes
        // is cut to that length rather than written past the field.
        std::snprintf(buffer, FIELD_WIDTH_MAX + 1, "%s", answers.front().c_str());
        answers.pop_front();
        return (int)FIELD_ENTER;
    };
    ui_hooks.message = [](int options, const char* text) {
        shown.emplace_back(text, options);
        return message_answer;
    };
}

// Joins the control window's lines with a newline after each, so a phrase that is searched for has
// to stand within one line. Tests print the whole text when a check fails.
std::string control_text()
{
    std::string all;
    for (int i = 0; i < line_count; i++)
        all += std::string(control_line(i)) + "\n";
    return all;
}

// Gives back the standard output alone and drops the exit status. Callers that must know of
// success add "&& echo made" to the command and look for that word, and add 2>&1 when they want
// the error text. A shell that cannot be started gives an empty string.
std::string run(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    return out;
}

// Counts the entries of the folder, so ".", ".." and the descriptor opendir itself holds are in
// the sum: three open files give 6. The surplus is the same at each call, so compare two results
// and do not read one alone.
int open_fds()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            n++;
        closedir(d);
    }
    return n;
}

// A linear congruential generator: the same n and seed give the same bytes in each run, so a
// failure can be repeated. The unsigned arithmetic wraps at 32 bits by design.
std::string random_bytes(std::size_t n, unsigned seed)
{
    std::string s(n, 0);
    uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23 of the state, as the lowest bits of such a generator repeat after a
        // few steps. These repeat after 2^24 bytes, so within the 5 MB file of the offset test the
        // sequence does not come round, and data from a wrong offset would show.
        s[i] = (char)(x >> 16);
    }
    return s;
}

// One sshd shared by the tests of the suite, made and deleted by the suite's set-up and tear-down.
// A pid of 0 means that none is running.
TestServer* server = nullptr;

// Each test gets its own HOME and its own SftpVfs, but the server and its folder are shared and
// not emptied in between. Files such as up.bin outlive the test that made them, so a test must
// write what it relies on and remove what would disturb another.
class SftpBackEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new TestServer;
        std::string script = std::string(QARV_SOURCE_DIR) + "/tests/servers/sshd.py";
        // Without root the start is not even tried. The object is kept with pid 0 rather than
        // deleted, since SetUp reads its error text for the skip message.
        if (getuid() != 0 || !servers_util_detail::start_with(script, "sshd.py", "sshd", "", server))
            server->pid = 0;
    }
    static void TearDownTestSuite()
    {
        // Copied first, because the string goes away with the server object, and the folder may be
        // removed only after the server has stopped.
        std::string root = server->root;
        delete server;  // stops it
        server = nullptr;
        // A start that failed may leave root empty or unset; the check for the folder's name keeps
        // remove_tree from being called on anything but a folder of this kind.
        if (root.find("/qarv-sshd-") != std::string::npos)
            remove_tree(root);
    }

    void SetUp() override
    {
        // A skip leaves SetUp here, with home still empty, but GoogleTest runs TearDown all the
        // same. TearDown therefore has to cope with a test that was never set up.
        if (!server || server->pid <= 0)
            GTEST_SKIP() << "no sshd (needs root and openssh-server): " << (server ? server->error : "");
        vio_init(25, 80, false);
        settings_defaults(&settings);
        settings.save_bookmark_at_logoff = 0;
        control_store_init();
        kbd_script_mode(true);
        install_script();
        // The tests log in to the same folder on the same server, so a listing stored by one of
        // them could stand in for what the folder holds in the next.
        clear_dir_table();
        // Must be a writable array, since mkdtemp puts the real name in place of the X characters.
        char tmpl[] = "/tmp/qarv-sftp-home-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home = tmpl;
        setenv("HOME", home.c_str(), 1);
        // An agent of whoever runs the tests could log in by itself, and the key and password
        // questions under test would not come up.
        unsetenv("SSH_AUTH_SOCK");
        // The path lies in the temporary home and does not exist yet, so hosts known to the
        // machine play no part. The unknown-host test creates the file to see it used.
        set_sftp_system_known_hosts((home + "/system_known_hosts").c_str());
        set_sftp_timeouts(10000, 10000);
        // The files are made by root but used over SFTP by the server's test user, so server_file
        // needs this user's numbers to hand them over.
        const passwd* pw = getpwnam(server->user.c_str());
        ASSERT_NE(pw, nullptr);
        uid = pw->pw_uid;
        gid = pw->pw_gid;
    }
    void TearDown() override
    {
        // The connection goes first, while the home folder is still there. After it the
        // process-wide settings are put back, as they would otherwise carry over into later tests.
        vfs.close();
        clear_dir_table();
        set_sftp_system_known_hosts(nullptr);
        set_sftp_timeouts(0, 0);
        if (!home.empty())
            remove_tree(home);
    }

    // Builds the known_hosts line for the shared server; the form [host]:port is the one OpenSSH
    // uses for a port other than 22. The key is the second field of the .pub file: in "ssh-ed25519
    // KEY note" the spaces are at 11 and 15, so 3 characters are taken from position 12.
    std::string host_key_line()
    {
        std::string pub = read_file(server->root + "/host_ed25519.pub");
        std::size_t sp = pub.find(' ');
        std::size_t sp2 = pub.find(' ', sp + 1);
        return "[127.0.0.1]:" + std::to_string(server->port) + " ssh-ed25519 " + pub.substr(sp + 1, sp2 - sp - 1) +
               "\n";
    }
    // An mkdir on a folder that is already there fails without harm, so give_key and know_host may
    // be called in either order. The key gets mode 0600, as SSH clients expect of a private key.
    void give_key()
    {
        mkdir((home + "/.ssh").c_str(), 0700);
        write_file(home + "/.ssh/id_ed25519", read_file(server->root + "/client/id_ed25519"));
        chmod((home + "/.ssh/id_ed25519").c_str(), 0600);
    }
    // Replaces the whole file, with the text of before ahead of the server's line. A test that
    // calls it gets no host question.
    void know_host(const std::string& before = "")
    {
        mkdir((home + "/.ssh").c_str(), 0700);
        write_file(home + "/.ssh/known_hosts", before + host_key_line());
    }
    // Logs in through the fixture's own vfs, so a test can call it again after a close, a refusal
    // or a lost connection. The login holds bare pointers into the strings of server, which
    // outlive the call; without a dir it starts in the shared writable folder.
    VfsResult login(const char* dir = nullptr)
    {
        VfsLogin l;
        l.kind = VfsLogin::NAMED;
        l.host = "127.0.0.1";
        l.user = server->user.c_str();
        l.dir = dir ? dir : server->rw.c_str();
        l.port = server->port;
        return vfs.open(l);
    }
    // A file in the server's folder, owned by the test user.
    std::string server_file(const std::string& name, const std::string& data)
    {
        std::string path = server->rw + "/" + name;
        write_file(path, data);
        // The tests run as root, so without this the file would belong to root and the logged-in
        // user could neither overwrite it nor change its mode.
        if (chown(path.c_str(), uid, gid) != 0)
            ADD_FAILURE() << "chown " << path;
        return path;
    }
    // Looks through the listing now shown, comparing names byte for byte, and gives null when
    // there is no listing or no such name. The pointer leads into the listing and is no copy, so
    // fetch it anew after a step that may replace the listing.
    const FileEntry* entry(const char* name)
    {
        DirList* l = vfs.shown();
        for (int32_t i = 0; l && i < l->count; i++)
            if (std::strcmp(l->entries[i].name, name) == 0)
                return &l->entries[i];
        return nullptr;
    }

    SftpVfs vfs;
    std::string home;
    uid_t uid = 0;
    gid_t gid = 0;
};

// A sink or source on a local file.
TransferBlock file_block(int fd, bool sink)
{
    // The remaining fields start at zero. The block borrows the descriptor: the test that opened
    // it closes it after the transfer, whatever the outcome.
    TransferBlock b{};
    b.handler = sink ? file_sink : file_source;
    b.handle = fd;
    return b;
}

// A server on loopback that accepts one connection and then does what
// act says with it.
struct Listener {
    int fd = -1;
    int port = 0;
    std::thread thread;
    // Port 0 in the address lets the kernel choose a free port, which getsockname then reads back.
    // If a step fails, port stays 0 and no thread is started, a state the destructor can handle.
    explicit Listener(void (*act)(int))
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd, (sockaddr*)&a, sizeof a) != 0 || listen(fd, 1) != 0 ||
            getsockname(fd, (sockaddr*)&a, &len) != 0)
            return;
        port = ntohs(a.sin_port);
        // Serves a single client. When act returns the connection is closed, so how long act runs
        // decides how long the client sees an open line; a negative accept means that the
        // destructor ended the wait.
        thread = std::thread([this, act] {
            int c = accept(fd, nullptr, nullptr);
            if (c >= 0) {
                act(c);
                close(c);
            }
        });
    }
    ~Listener()
    {
        // On Linux this wakes an accept that no client has reached, so the join cannot hang on it.
        // Once a client was accepted the join waits for act instead, and acts that read until the
        // end need the client to have closed its side.
        shutdown(fd, SHUT_RDWR);
        if (thread.joinable())
            thread.join();
        // Closed after the join, so the thread cannot be using a descriptor number that was
        // meanwhile given to something else.
        close(fd);
    }
};

} // namespace

// The key file and the filed host together allow a login without a single question, which the
// empty asked and shown lists prove. Files are laid out before the login, because the login itself
// fetches the listing that is checked.
TEST_F(SftpBackEnd, KeyLoginListsTheFolderAsUnixEntries)
{
    give_key();
    know_host();
    server_file("data.bin", std::string(12345, 'x'));
    mkdir((server->rw + "/sub").c_str(), 0755);
    symlink("data.bin", (server->rw + "/link").c_str());
    // The access time is left alone and the modification time is set to a fixed one years back, so
    // the listing line shows the year in place of the clock. It has to follow the writing of the
    // file, which would set the time to now.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};  // 2023-11-14
    utimensat(AT_FDCWD, (server->rw + "/data.bin").c_str(), times, 0);

    ASSERT_EQ(login(), VfsResult::ok) << vfs.last_error() << "\n" << control_text();
    EXPECT_TRUE(vfs.connected());
    EXPECT_STREQ(vfs.scheme(), "sftp");
    EXPECT_STREQ(vfs.current_dir(), server->rw.c_str());
    EXPECT_TRUE(vfs.can(VFS_RESUME | VFS_PERMISSIONS | VFS_REMOTE | VFS_DIALOGUE));
    // Asked one at a time, so a single capability offered by mistake fails the test.
    EXPECT_FALSE(vfs.can(VFS_TEXT_MODE) || vfs.can(VFS_RAW_COMMAND) || vfs.can(VFS_LISTING_MODES) ||
                 vfs.can(VFS_FILE_SIDE));
    char spec[64];
    ASSERT_EQ(vfs.host_spec(spec, sizeof spec), 0);
    EXPECT_EQ(std::string(spec), "sftp://127.0.0.1:" + std::to_string(server->port));

    // The control window: the server, the fingerprint as ssh-keygen prints
    // it, the method.
    std::string fp = run("ssh-keygen -lf '" + server->root + "/host_ed25519.pub'");
    // A SHA-256 is 32 bytes, which base64 without padding writes as 43 characters; with the 7 of
    // "SHA256:" that makes 50. The cut at a space below takes off whatever would follow a shorter
    // one.
    std::string sha = fp.substr(fp.find("SHA256:"), 50);
    sha = sha.substr(0, sha.find(' '));
    std::string text = control_text();
    EXPECT_NE(text.find("SSH-2.0-OpenSSH"), std::string::npos) << text;
    EXPECT_NE(text.find(sha), std::string::npos) << text;
    EXPECT_NE(text.find("id_ed25519"), std::string::npos) << text;
    EXPECT_TRUE(asked.empty() && shown.empty());

    DirList* l = vfs.shown();
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(l->path, server->rw.c_str());
    EXPECT_EQ(std::string(l->key), "sftp:7:qarvftp@127.0.0.1:" + std::to_string(server->port));
    const FileEntry* f = entry("data.bin");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->flags, (uint32_t)ENTRY_FILE);
    EXPECT_EQ(f->size, 12345u);
    EXPECT_STREQ(f->rights, "-rw-r--r--");
    std::time_t t = 1700000000;
    std::tm tm{};
    localtime_r(&t, &tm);
    // The entry counts years as struct tm does, from 1900, so 2023 is 123, but its months start at
    // 1: tm_mon 10 becomes 11. The expected values go through localtime_r, so the check holds in
    // any time zone.
    EXPECT_EQ(f->year, tm.tm_year);
    EXPECT_EQ(f->month, tm.tm_mon + 1);
    EXPECT_EQ(f->day, tm.tm_mday);
    EXPECT_EQ(f->hour, tm.tm_hour);
    EXPECT_EQ(f->minute, tm.tm_min);
    std::string line(f->line, f->line_len);
    EXPECT_EQ(line.substr(0, 11), "-rw-r--r-- ");
    EXPECT_NE(line.find(" qarvftp "), std::string::npos) << line;
    EXPECT_NE(line.find(" 12345 Nov "), std::string::npos) << line;
    // The tail is 14 characters: a space, four digits, a space and the eight of data.bin. It shows
    // that nothing follows the name.
    EXPECT_EQ(line.substr(line.size() - 14), " 2023 data.bin") << line;
    const FileEntry* d = entry("sub");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->flags, (uint32_t)ENTRY_DIR);
    EXPECT_EQ(d->rights[0], 'd');
    const FileEntry* k = entry("link");
    ASSERT_NE(k, nullptr);
    // In the shown listing a link carries its own flag alone. The listing made by list_folder also
    // says what the link leads to, which the tree walk test checks.
    EXPECT_EQ(k->flags, (uint32_t)ENTRY_LINK);
    // The way up is kept as an entry, while the folder's entry for itself is left out.
    EXPECT_NE(entry(".."), nullptr);
    EXPECT_EQ(entry("."), nullptr);

    // stat asks the server, and a link stays a link.
    VfsStat st;
    ASSERT_EQ(vfs.stat("link", &st), VfsResult::ok);
    EXPECT_TRUE(st.exists && st.link && !st.regular);
    ASSERT_EQ(vfs.stat("data.bin", &st), VfsResult::ok);
    EXPECT_TRUE(st.exists && st.regular && st.size == 12345);
    // A missing name is an answer and not a failure: the result is ok and exists tells the
    // difference. Callers must test both.
    ASSERT_EQ(vfs.stat("nothing", &st), VfsResult::ok);
    EXPECT_FALSE(st.exists);

    // Folders: into sub and back up by realpath; a file is no folder.
    ASSERT_EQ(vfs.change_dir("sub"), VfsResult::ok) << vfs.last_error();
    EXPECT_EQ(std::string(vfs.current_dir()), server->rw + "/sub");
    EXPECT_EQ(std::string(vfs.shown()->path), server->rw + "/sub");
    ASSERT_EQ(vfs.change_dir(".."), VfsResult::ok);
    EXPECT_STREQ(vfs.current_dir(), server->rw.c_str());
    EXPECT_EQ(vfs.change_dir("data.bin"), VfsResult::refused);
    EXPECT_EQ(vfs.change_dir("missing"), VfsResult::refused);
    // Neither refusal may move the session, or later relative names would go to the wrong folder.
    EXPECT_STREQ(vfs.current_dir(), server->rw.c_str());
    EXPECT_EQ(vfs.keep_alive(), VfsResult::ok);

    vfs.close();
    EXPECT_FALSE(vfs.connected());
    // After close the operation reports the lost connection itself; a caller need not ask
    // connected() first.
    EXPECT_EQ(vfs.list(READ_REFRESH), VfsResult::lost);
}

// No key file is given, so the login comes down to the password. The wrong answer first shows that
// a refusal leads to a second question on the same connection.
TEST_F(SftpBackEnd, PasswordLoginAsksHiddenAndKeepsNoSecret)
{
    know_host();
    answers = {"wrong-password", server->password};
    // Counted before the connection exists, so the count after close has to match it exactly; a
    // socket or file left open would make it larger.
    int fds0 = open_fds();
    ASSERT_EQ(login(), VfsResult::ok) << vfs.last_error() << "\n" << control_text();
    ASSERT_EQ(asked.size(), 2u);
    for (auto& a : asked)
        EXPECT_TRUE(a.second & FIELD_SECRET) << a.first;
    std::string text = control_text();
    // The control window logs the whole login, so both the accepted and the rejected password are
    // looked for there.
    EXPECT_EQ(text.find(server->password), std::string::npos);
    EXPECT_EQ(text.find("wrong-password"), std::string::npos);
    EXPECT_NE(text.find("Inloggad som qarvftp"), std::string::npos) << text;
    vfs.close();
    EXPECT_EQ(open_fds(), fds0);

    // Esc to the password: the login is declined, nothing stays open.
    int fds = open_fds();
    // The empty queue makes the password question return Esc. That has to come out as aborted, the
    // user's choice, and not as refused, the server's.
    answers.clear();
    EXPECT_EQ(login(), VfsResult::aborted);
    EXPECT_FALSE(vfs.connected());
    EXPECT_EQ(open_fds(), fds);
}

// Goes through the places a host key can be known from, one login each: nowhere, the user's file
// just written, a home without .ssh, and the system's file.
TEST_F(SftpBackEnd, UnknownHostIsAskedOnceAndFiledOrDeclined)
{
    give_key();
    std::string pub = read_file(server->root + "/host_ed25519.pub");
    std::string fp = run("ssh-keygen -lf '" + server->root + "/host_ed25519.pub'");
    std::string sha = fp.substr(fp.find("SHA256:"));
    sha = sha.substr(0, sha.find(' '));

    // No: logged off, nothing filed.
    message_answer = 0;
    // Declining has to leave the disk as it was: the file must not even be created empty, which is
    // checked below.
    EXPECT_EQ(login(), VfsResult::aborted);
    EXPECT_FALSE(vfs.connected());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].first.find(sha), std::string::npos) << shown[0].first;
    EXPECT_NE(shown[0].first.find("ED25519"), std::string::npos);
    EXPECT_TRUE(shown[0].second & MB_YESNO);
    EXPECT_FALSE(path_exists(home + "/.ssh/known_hosts"));

    // Yes: filed in a known_hosts made 0600; the next login asks nothing.
    shown.clear();
    message_answer = 1;
    ASSERT_EQ(login(), VfsResult::ok) << vfs.last_error();
    EXPECT_EQ(shown.size(), 1u);
    struct stat st;
    ASSERT_EQ(::stat((home + "/.ssh/known_hosts").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The filed line must equal the one built from the server's public key, bracketed port
    // included, or the next login would ask again.
    EXPECT_EQ(read_file(home + "/.ssh/known_hosts"), host_key_line());
    vfs.close();
    shown.clear();
    ASSERT_EQ(login(), VfsResult::ok);
    EXPECT_TRUE(shown.empty());
    vfs.close();

    // A missing ~/.ssh is made 0700 (the password then logs in).
    remove_tree(home + "/.ssh");
    message_answer = 1;
    answers = {server->password};
    ASSERT_EQ(login(), VfsResult::ok) << vfs.last_error();
    ASSERT_EQ(::stat((home + "/.ssh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Filed in the system's file, the key is known too.
    vfs.close();
    // With the user's file gone, the system file is the one place that knows the key, and the
    // empty shown list proves that it was read.
    remove_tree(home + "/.ssh");
    write_file(home + "/system_known_hosts", host_key_line());
    shown.clear();
    answers = {server->password};
    ASSERT_EQ(login(), VfsResult::ok);
    EXPECT_TRUE(shown.empty());
}

TEST_F(SftpBackEnd, ChangedOrRevokedHostKeyRefusesTheLogin)
{
    give_key();
    std::string line = host_key_line();
    // Makes a real second key of the same type, so the entry is well formed and differs in the key
    // alone. With -q the key generator prints nothing, and the output is just the second field of
    // the .pub file.
    std::string other = run("ssh-keygen -q -t ed25519 -N '' -f '" + home + "/other' && cut -d' ' -f2 '" + home +
                            "/other.pub'");
    other = other.substr(0, other.find('\n'));
    mkdir((home + "/.ssh").c_str(), 0700);
    std::string name = line.substr(0, line.find(' '));
    write_file(home + "/.ssh/known_hosts", "# mine\n" + name + " ssh-ed25519 " + other + "\n");
    message_answer = 1;  // even a yes would not let it through
    EXPECT_EQ(login(), VfsResult::refused);
    EXPECT_FALSE(vfs.connected());
    std::string why = vfs.last_error();
    EXPECT_NE(why.find(home + "/.ssh/known_hosts rad 2"), std::string::npos) << why;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].second & MB_WARN);
    EXPECT_NE(shown[0].first.find("rad 2"), std::string::npos);

    write_file(home + "/.ssh/known_hosts", line + "@revoked * " + line.substr(line.find(' ') + 1));
    EXPECT_EQ(login(), VfsResult::refused);
    EXPECT_NE(std::string(vfs.last_error()).find("rad 2"), std::string::npos) << vfs.last_error();
}

TEST_F(SftpBackEnd, DownloadsAndUploadsByteForByteFromOffsets)
{
    give_key();
    know_host();
    // 5 MiB and 4321 more, 5247201 bytes: many blocks and a last one that is not full, so both the
    // loop and its end are tried.
    std::string data = random_bytes(5 * 1024 * 1024 + 4321, 7);
    server_file("big.bin", data);
    server_file("empty", "");
    ASSERT_EQ(login(), VfsResult::ok);
    std::string local = home + "/big.bin";

    // Whole.
    int fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    TransferBlock sink = file_block(fd, true);
    GetOutcome got;
    ASSERT_EQ(vfs.get(entry("big.bin"), 0, &sink, &got), VfsResult::ok) << vfs.last_error();
    close(fd);
    EXPECT_TRUE(got.complete);
    EXPECT_FALSE((got.data_ran && !got.complete));
    EXPECT_EQ(got.offset, 0u);
    // Counts the bytes of this transfer and not the size of the file; after the resumed download
    // below it is 5247201 - 1234567 = 4012634.
    EXPECT_EQ(vfs.counters().BytesMoved.load(), data.size());
    EXPECT_NE(vfs.counters().TransferStart.load(), 0u);
    EXPECT_TRUE(read_file(local) == data);

    // Resumed: the local part stays, the rest is read from the offset.
    std::size_t have = 1234567;
    write_file(local, data.substr(0, have));
    // Opened without O_TRUNC, which keeps the first part, and without a seek, so the descriptor
    // stands at 0. The final comparison holds only if the download itself places its bytes from
    // the offset on.
    fd = ::open(local.c_str(), O_WRONLY);
    sink = file_block(fd, true);
    ASSERT_EQ(vfs.get(entry("big.bin"), have, &sink, &got), VfsResult::ok) << vfs.last_error();
    close(fd);
    EXPECT_EQ(got.offset, have);
    EXPECT_EQ(vfs.counters().BytesMoved.load(), data.size() - have);
    EXPECT_TRUE(read_file(local) == data);

    fd = ::open((home + "/empty").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    sink = file_block(fd, true);
    EXPECT_EQ(vfs.get(entry("empty"), 0, &sink, &got), VfsResult::ok);
    close(fd);
    // A file without data must still count as complete, although no block ever reached the sink.
    EXPECT_TRUE(got.complete);

    // Upload whole, then from an offset into a file that holds the start:
    // nothing before the offset is emptied.
    write_file(local, data);
    fd = ::open(local.c_str(), O_RDONLY);
    TransferBlock source = file_block(fd, false);
    ASSERT_EQ(vfs.put("up.bin", 0, &source), VfsResult::ok) << vfs.last_error();
    close(fd);
    EXPECT_TRUE(read_file(server->rw + "/up.bin") == data);
    // An odd offset, so that no block size divides it. The remaining 5247201 - 3000001 = 2247200
    // bytes are what the upload has to add.
    std::size_t from = 3000001;
    write_file(server->rw + "/part.bin", data.substr(0, from));
    chown((server->rw + "/part.bin").c_str(), uid, gid);
    fd = ::open(local.c_str(), O_RDONLY);
    // For an upload the caller places the source at the offset. Without the seek the first bytes
    // of the file would be sent again at 3000001 and the comparison would fail.
    lseek(fd, (off_t)from, SEEK_SET);
    source = file_block(fd, false);
    ASSERT_EQ(vfs.put("part.bin", from, &source), VfsResult::ok) << vfs.last_error();
    close(fd);
    EXPECT_TRUE(read_file(server->rw + "/part.bin") == data);
    // A whole upload over a longer file empties it first.
    write_file(local, "short");
    fd = ::open(local.c_str(), O_RDONLY);
    source = file_block(fd, false);
    // up.bin still holds the 5 MB of the earlier upload. Were it not emptied, "short" would be
    // followed by the old data from byte 5 on.
    ASSERT_EQ(vfs.put("up.bin", 0, &source), VfsResult::ok);
    close(fd);
    EXPECT_EQ(read_file(server->rw + "/up.bin"), "short");

    // Refusals keep the server's words: a missing file, a folder it may
    // not write.
    VfsStat st;
    fd = ::open(local.c_str(), O_WRONLY | O_TRUNC);
    sink = file_block(fd, true);
    // The listing has no entry for a file that is not there, so one is made by hand with just the
    // name set.
    FileEntry missing{};
    missing.name = "missing.bin";
    EXPECT_EQ(vfs.get(&missing, 0, &sink, &got), VfsResult::refused);
    close(fd);
    EXPECT_NE(std::string(vfs.last_error()).find("missing.bin"), std::string::npos);
    EXPECT_FALSE(got.complete);
    fd = ::open(local.c_str(), O_RDONLY);
    source = file_block(fd, false);
    // An absolute name leads out of the writable folder to the root, where the test user may not
    // create files.
    EXPECT_EQ(vfs.put("/up.bin", 0, &source), VfsResult::refused);
    close(fd);
    EXPECT_NE(std::string(vfs.last_error()).find("Permission denied"), std::string::npos) << vfs.last_error();
    // A refusal concerns one operation, so the session must still answer the next request.
    EXPECT_EQ(vfs.stat("up.bin", &st), VfsResult::ok);
    EXPECT_TRUE(vfs.connected());
}

// Handlers that press a key once the data flow, then move the data as the
// file handlers do.
int key_at_first_block = 0;
// Presses the key from inside the transfer, so data are known to have arrived when it is noticed.
// The key is cleared at once, which makes it a single press for the first block.
int sink_pressing(TransferBlock* b, char* bytes, int length)
{
    if (key_at_first_block) {
        kbd_script_keys({key_at_first_block});
        key_at_first_block = 0;
    }
    return file_sink(b, bytes, length);
}
// The same for uploads: the first call comes when the transfer wants its first block to send.
int source_pressing(TransferBlock* b, char* bytes, int length)
{
    if (key_at_first_block) {
        kbd_script_keys({key_at_first_block});
        key_at_first_block = 0;
    }
    return file_source(b, bytes, length);
}

TEST_F(SftpBackEnd, BreakKeyStopsATransferAndKeepsTheSession)
{
    give_key();
    know_host();
    // 32 MiB, to leave plenty of the file unsent when the key is noticed; the check that
    // BytesMoved is below the size depends on it.
    std::string data = random_bytes(32 * 1024 * 1024, 3);
    server_file("big.bin", data);
    ASSERT_EQ(login(), VfsResult::ok);
    std::string local = home + "/big.bin";
    int fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    TransferBlock sink = file_block(fd, true);
    sink.handler = sink_pressing;
    key_at_first_block = SFTP_BREAK_KEY;
    GetOutcome got;
    EXPECT_EQ(vfs.get(entry("big.bin"), 0, &sink, &got), VfsResult::aborted);
    close(fd);
    EXPECT_TRUE((got.data_ran && !got.complete));
    EXPECT_FALSE(got.complete);
    EXPECT_LT(vfs.counters().BytesMoved.load(), data.size());
    // The break key sets both marks: this file is given up and the files after it are not started.
    EXPECT_EQ(vfs.counters().StopBatch.load(), 1);
    EXPECT_EQ(vfs.counters().SkipFile.load(), 1);
    EXPECT_TRUE(vfs.connected());
    // A listing after the break shows that replies still under way for the stopped transfer are
    // not taken for the answer to a later request.
    EXPECT_EQ(vfs.list(READ_REFRESH), VfsResult::ok);

    // S skips the file alone; Q stops the batch too.
    write_file(local, data);
    for (int key : {'s', 'Q'}) {
        fd = ::open(local.c_str(), O_RDONLY);
        TransferBlock source = file_block(fd, false);
        source.handler = source_pressing;
        key_at_first_block = key;
        EXPECT_EQ(vfs.put("up.bin", 0, &source), VfsResult::aborted);
        close(fd);
        // StopBatch was left at 1 by the break key above, so the 0 expected for the first key also
        // shows that a new transfer starts with cleared marks.
        EXPECT_EQ(vfs.counters().StopBatch.load(), key == 'Q' ? 1 : 0);
        EXPECT_EQ(vfs.counters().SkipFile.load(), 1);
        EXPECT_TRUE(vfs.connected());
    }
    EXPECT_EQ(vfs.keep_alive(), VfsResult::ok);
}

// The parent of a process (0 when it is gone).
int parent_of(int pid)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself hold spaces or parentheses, so the
    // last one is searched for. In "42 (a) b) S 7" the scan starts two characters after it, at "S
    // 7", skips the state letter and reads 7.
    std::size_t close_paren = stat.rfind(')');
    int ppid = 0;
    // A process that ended in the meantime leaves no readable text, which gives 0 here; the search
    // for descendants then passes it over.
    if (close_paren == std::string::npos || std::sscanf(stat.c_str() + close_paren + 2, "%*c %d", &ppid) != 1)
        return 0;
    return ppid;
}

// Ends the server's processes for its connections (every descendant of
// the sshd this test started, not the sshd itself), as a dropped
// connection would.
void signal_sessions(int server_pid, int sig)
{
    // The list starts with the sshd and grows by each process whose parent is already in it.
    // Passes over /proc go on until one adds nothing, because a child can be listed before its
    // parent.
    std::vector<int> tree{server_pid};
    for (bool grew = true; grew;) {
        grew = false;
        if (DIR* d = opendir("/proc")) {
            while (dirent* e = readdir(d)) {
                int pid = std::atoi(e->d_name);
                // Names in /proc that are not numbers come out of atoi as 0 and are skipped, as
                // are processes already found.
                if (pid <= 0 || std::find(tree.begin(), tree.end(), pid) != tree.end())
                    continue;
                if (std::find(tree.begin(), tree.end(), parent_of(pid)) != tree.end()) {
                    tree.push_back(pid);
                    grew = true;
                }
            }
            closedir(d);
        }
    }
    // Starts at 1 to spare the sshd in front, which must live on to accept the next login. The
    // signal is the caller's choice: SIGKILL drops the connections, SIGSTOP makes them fall silent
    // until SIGCONT.
    for (std::size_t i = 1; i < tree.size(); i++)
        kill(tree[i], sig);
}

// A pid here arms sink_dropping for one use; 0 leaves it a plain file sink.
int server_pid_for_kill = 0;
// The block already received is still written after the kill, so the local file is sure to hold
// something for the later login to continue from.
int sink_dropping(TransferBlock* b, char* bytes, int length)
{
    if (server_pid_for_kill) {
        signal_sessions(server_pid_for_kill, SIGKILL);
        server_pid_for_kill = 0;
    }
    return file_sink(b, bytes, length);
}

TEST_F(SftpBackEnd, DroppedConnectionMidTransferIsLostAndKeepsWhatCame)
{
    give_key();
    know_host();
    std::string data = random_bytes(32 * 1024 * 1024, 5);
    server_file("big.bin", data);
    ASSERT_EQ(login(), VfsResult::ok);
    std::string local = home + "/big.bin";
    int fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    TransferBlock sink = file_block(fd, true);
    sink.handler = sink_dropping;
    // Stands in for a listing entry once the connection is gone, when the listing can no longer be
    // relied on for one.
    FileEntry missing_entry{};
    missing_entry.name = "big.bin";
    server_pid_for_kill = server->pid;
    GetOutcome got;
    EXPECT_EQ(vfs.get(entry("big.bin"), 0, &sink, &got), VfsResult::lost);
    close(fd);
    EXPECT_TRUE((got.data_ran && !got.complete));
    EXPECT_FALSE(got.complete);
    EXPECT_FALSE(vfs.connected());
    std::string part = read_file(local);
    EXPECT_GT(part.size(), 0u);
    EXPECT_LT(part.size(), data.size());
    // What was saved must be an unbroken beginning of the file. A gap or foreign bytes would make
    // its length worthless as an offset to continue from.
    EXPECT_TRUE(data.compare(0, part.size(), part) == 0);
    EXPECT_NE(control_text().find("bruten"), std::string::npos);

    // Disconnected: every operation says so at once; a new login continues
    // the partial file to the whole.
    uint32_t start = ms_count();
    EXPECT_EQ(vfs.list(READ_REFRESH), VfsResult::lost);
    EXPECT_EQ(vfs.make_dir("x"), VfsResult::lost);
    EXPECT_EQ(vfs.get(&missing_entry, 0, &sink, &got), VfsResult::lost);
    // The time limits are 10 seconds here, so three operations within 100 ms cannot have waited
    // for the network.
    EXPECT_LT(ms_count() - start, 100u);
    ASSERT_EQ(login(), VfsResult::ok) << vfs.last_error();
    // Without O_TRUNC, since the part kept from the dropped connection is the start of the
    // finished file.
    fd = ::open(local.c_str(), O_WRONLY);
    sink = file_block(fd, true);
    ASSERT_EQ(vfs.get(entry("big.bin"), part.size(), &sink, &got), VfsResult::ok) << vfs.last_error();
    close(fd);
    EXPECT_TRUE(got.complete);
    EXPECT_EQ(got.offset, part.size());
    EXPECT_TRUE(read_file(local) == data);
}

TEST_F(SftpBackEnd, EntryOperationsAndNamesThatCannotBeSent)
{
    give_key();
    know_host();
    server_file("a.txt", "alpha");
    server_file("b.txt", "beta");
    ASSERT_EQ(login(), VfsResult::ok);

    // Most steps are checked on the server's disk as well as by their result, which works because
    // the server runs on this machine. Repeating make_dir and remove_dir shows that the server's
    // refusal comes through with its text.
    EXPECT_EQ(vfs.make_dir("newdir"), VfsResult::ok) << vfs.last_error();
    struct stat st;
    EXPECT_EQ(::stat((server->rw + "/newdir").c_str(), &st), 0);
    EXPECT_EQ(vfs.make_dir("newdir"), VfsResult::refused);
    EXPECT_STRNE(vfs.last_error(), "");
    EXPECT_EQ(vfs.remove_dir("newdir"), VfsResult::ok);
    EXPECT_NE(::stat((server->rw + "/newdir").c_str(), &st), 0);
    EXPECT_EQ(vfs.remove_dir("newdir"), VfsResult::refused);

    EXPECT_EQ(vfs.set_mode("a.txt", 0600), VfsResult::ok) << vfs.last_error();
    ASSERT_EQ(::stat((server->rw + "/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A rename onto an existing name is refused, and both files stay.
    EXPECT_EQ(vfs.rename("a.txt", "b.txt"), VfsResult::refused);
    EXPECT_STRNE(vfs.last_error(), "");
    EXPECT_EQ(read_file(server->rw + "/b.txt"), "beta");
    EXPECT_EQ(vfs.rename("a.txt", "c.txt"), VfsResult::ok) << vfs.last_error();
    EXPECT_EQ(read_file(server->rw + "/c.txt"), "alpha");
    EXPECT_EQ(vfs.remove_file("c.txt"), VfsResult::ok);
    EXPECT_FALSE(path_exists(server->rw + "/c.txt"));
    EXPECT_EQ(vfs.remove_file("c.txt"), VfsResult::refused);

    // A name with CR or LF: refused before any request goes out (no "(-)"
    // line for it, nothing made on the server).
    int lines = line_count;
    int fd = ::open((server->rw + "/b.txt").c_str(), O_RDONLY);
    TransferBlock source = file_block(fd, false);
    FileEntry bad{};
    bad.name = "x\ry";
    GetOutcome got;
    EXPECT_EQ(vfs.make_dir("x\ry"), VfsResult::refused);
    EXPECT_EQ(vfs.remove_file("x\ny"), VfsResult::refused);
    // Both names of a rename are tried in the bad place, as either of them would be sent.
    EXPECT_EQ(vfs.rename("b.txt", "x\ry"), VfsResult::refused);
    EXPECT_EQ(vfs.rename("x\ry", "b.txt"), VfsResult::refused);
    EXPECT_EQ(vfs.set_mode("x\ny", 0644), VfsResult::refused);
    EXPECT_EQ(vfs.change_dir("x\ny"), VfsResult::refused);
    EXPECT_EQ(vfs.put("x\ry", 0, &source), VfsResult::refused);
    EXPECT_EQ(vfs.get(&bad, 0, &source, &got), VfsResult::refused);
    close(fd);
    EXPECT_NE(std::string(vfs.last_error()).find("kan inte skickas"), std::string::npos);
    // Other kinds of lines may be added, such as the refusal's own message, but none that stands
    // for a request to the server.
    for (int i = lines; i < line_count; i++)
        EXPECT_NE(control_line_kind(i), CONTROL_COMMAND) << control_line(i);
    EXPECT_EQ(read_file(server->rw + "/b.txt"), "beta");
    EXPECT_TRUE(vfs.connected());
    EXPECT_EQ(vfs.raw_command("ls"), VfsResult::refused);
}

// A walk over a tree: a folder entered and left by its path, a link never
// entered, the listing's links told apart by what they lead to, entry
// operations in the folder entered, and the panel's listing left alone.
TEST_F(SftpBackEnd, ATreeIsWalkedWithoutFollowingLinksOrTheListing)
{
    give_key();
    know_host();
    std::string top = server->rw + "/walk";
    mkdir(top.c_str(), 0755);
    mkdir((top + "/sub").c_str(), 0755);
    write_file(top + "/f", "12345");
    // A link to the folder above: a walk that followed it would come back to walk and never end.
    symlink("..", (top + "/loop").c_str());
    symlink("f", (top + "/alias").c_str());
    symlink("nowhere", (top + "/dangling").c_str());
    // lchown changes the link itself, where chown would go to its target and fail on the dangling
    // one. The empty string stands for the top folder.
    for (const char* p : {"", "/sub", "/f", "/loop", "/alias", "/dangling"})
        if (lchown((top + p).c_str(), uid, gid) != 0)
            ADD_FAILURE() << "chown " << top + p;
    ASSERT_EQ(login(), VfsResult::ok) << vfs.last_error();
    // Address and count are both kept, so the end of the test can tell a replaced listing from one
    // changed in place.
    DirList* shown = vfs.shown();
    int32_t shown_count = shown->count;

    EXPECT_EQ(vfs.enter_folder("walk"), VfsResult::ok) << vfs.last_error();
    EXPECT_EQ(std::string(vfs.working_folder()), top);
    EXPECT_EQ(vfs.enter_folder("loop"), VfsResult::refused);
    DirList l{};
    // Fills a list that belongs to the caller, who gives it back with dir_list_release. It is read
    // from the folder entered, not from the one shown.
    ASSERT_EQ(vfs.list_folder(&l), VfsResult::ok) << vfs.last_error();
    std::map<std::string, uint32_t> kinds;
    for (int32_t i = 0; i < l.count; i++)
        kinds[l.entries[i].name] = l.entries[i].flags;
    // The whole map is compared, so an entry too many fails as well; no ".." may be in it, though
    // the shown listing has one. The dangling link has no kind beside its link flag, as its target
    // does not exist.
    EXPECT_EQ(kinds, (std::map<std::string, uint32_t>{{"sub", ENTRY_DIR},
                                                      {"f", ENTRY_FILE},
                                                      {"loop", ENTRY_LINK | ENTRY_DIR},
                                                      {"alias", ENTRY_LINK | ENTRY_FILE},
                                                      {"dangling", ENTRY_LINK}}));
    EXPECT_EQ(std::string(l.path), top);
    dir_list_release(&l);
    EXPECT_EQ(vfs.make_dir("made"), VfsResult::ok) << vfs.last_error();
    EXPECT_TRUE(path_exists(top + "/made"));
    EXPECT_EQ(vfs.leave_folder(), VfsResult::ok);
    EXPECT_EQ(std::string(vfs.working_folder()), server->rw);
    EXPECT_EQ(vfs.shown(), shown);
    EXPECT_EQ(vfs.shown()->count, shown_count);
    // The folder lies in the directory the tests share, so it is removed here and does not wait
    // for the end of the suite.
    remove_tree(top);
}

TEST_F(SftpBackEnd, TypedNamesGoOutInUtf8UntilAListingHoldsOtherNames)
{
    give_key();
    know_host();
    server_file("a.txt", "alpha");
    ASSERT_EQ(login(), VfsResult::ok);
    EXPECT_TRUE(vfs.names_utf8());
    char name[64];
    // The name is typed in code page 850, where each letter is one byte, and comes out in UTF-8
    // with two bytes each; the folder's name on the disk confirms it.
    ASSERT_TRUE(typed_name(vfs, "åäö"_cp, name, sizeof name));
    EXPECT_EQ(vfs.make_dir(name), VfsResult::ok) << vfs.last_error();
    EXPECT_TRUE(path_exists(server->rw + "/\xc3\xa5\xc3\xa4\xc3\xb6"));

    // A Latin-1 name: the server's names are not UTF-8 after all.
    server_file("\xe5ngstr\xf6m", "x");
    // The byte E5 opens a three-byte sequence in UTF-8 but is followed by a plain n, so the name
    // cannot be UTF-8. One such name in a fresh listing changes the answer for the session.
    ASSERT_EQ(vfs.list(READ_REFRESH), VfsResult::ok);
    EXPECT_FALSE(vfs.names_utf8());
    ASSERT_TRUE(typed_name(vfs, "ö"_cp, name, sizeof name));
    // Now the typed byte goes out unchanged: ö is 94 in code page 850, not the C3 B6 that UTF-8
    // would give.
    EXPECT_STREQ(name, "\x94");

    // Another login starts from UTF-8 again (its folder holds ASCII names alone).
    EXPECT_EQ(vfs.remove_file("\xe5ngstr\xf6m"), VfsResult::ok);
    EXPECT_EQ(vfs.remove_dir("\xc3\xa5\xc3\xa4\xc3\xb6"), VfsResult::ok);
    vfs.close();
    clear_dir_table();  // the folder is read anew, not taken from the stored listing
    ASSERT_EQ(login(), VfsResult::ok);
    EXPECT_TRUE(vfs.names_utf8());
}

TEST_F(SftpBackEnd, ServersThatCloseOrNeverSpeak)
{
    set_sftp_timeouts(3000, 3000);
    // Counted before the listeners exist. Each lives in its own block, so its socket and thread
    // are gone again at the final count.
    int fds = open_fds();
    {
        // Closes right after its identification.
        Listener closes([](int c) {
            const char banner[] = "SSH-2.0-OpenSSH_9.2p1\r\n";
            if (write(c, banner, sizeof banner - 1) < 0) {
            }
        });
        VfsLogin l;
        l.kind = VfsLogin::NAMED;
        l.host = "127.0.0.1";
        l.user = "someone";
        l.port = closes.port;
        uint32_t start = ms_count();
        EXPECT_EQ(vfs.open(l), VfsResult::lost);
        // Below the time limit of 3 seconds, so the end of the connection was noticed and not
        // merely waited out.
        EXPECT_LT(ms_count() - start, 2500u);
        EXPECT_FALSE(vfs.connected());
        EXPECT_STRNE(vfs.last_error(), "");
    }
    {
        // Never says anything: the break key ends the wait.
        Listener silent([](int c) {
            char b[64];
            while (read(c, b, sizeof b) > 0) {
            }
        });
        VfsLogin l;
        l.kind = VfsLogin::NAMED;
        l.host = "127.0.0.1";
        l.user = "someone";
        l.port = silent.port;
        // Pressed before the login begins, so it is there as soon as the wait looks at the
        // keyboard. The 1.5 seconds checked below are half the time limit, which shows that the
        // key ended the wait.
        kbd_script_keys({SFTP_BREAK_KEY});
        uint32_t start = ms_count();
        EXPECT_EQ(vfs.open(l), VfsResult::aborted);
        EXPECT_LT(ms_count() - start, 1500u);
        EXPECT_NE(control_text().find("Ctrl-C"), std::string::npos);
    }
    EXPECT_EQ(open_fds(), fds);
}

// The authentication paths beyond a plain key file and the password: the
// SSH agent, a key whose passphrase is asked hidden, keyboard-interactive.
TEST_F(SftpBackEnd, AgentLoginWithNoKeyFile)
{
    // The host is known but no key is put in .ssh, so a login without questions can come from the
    // agent alone.
    know_host();
    std::string sock = home + "/agent.sock";
    std::string out = run("ssh-agent -s -a '" + sock + "' 2>&1");
    std::size_t at = out.find("SSH_AGENT_PID=");
    ASSERT_NE(at, std::string::npos) << out;
    // The name with its equals sign is 14 characters; atoi reads the number after it and stops at
    // the semicolon.
    int agent = std::atoi(out.c_str() + at + 14);
    ASSERT_GT(agent, 0);
    std::string key = home + "/agent_key";
    write_file(key, read_file(server->root + "/client/id_ed25519"));
    chmod(key.c_str(), 0600);
    std::string added = run("SSH_AUTH_SOCK='" + sock + "' ssh-add '" + key + "' 2>&1 && echo added");
    // The agent holds the key in memory by now. Deleting the file rules out that the login read it
    // from the disk.
    unlink(key.c_str());
    setenv("SSH_AUTH_SOCK", sock.c_str(), 1);
    VfsResult r = added.find("added\n") != std::string::npos ? login() : VfsResult::refused;
    std::string text = control_text();
    unsetenv("SSH_AUTH_SOCK");
    // The agent runs apart from the test and would outlive it. It is ended before the checks,
    // because a failed ASSERT leaves the function at once; for the same reason a failed ssh-add is
    // just noted until then.
    kill(agent, SIGTERM);
    ASSERT_NE(added.find("added\n"), std::string::npos) << added;
    ASSERT_EQ(r, VfsResult::ok) << vfs.last_error() << "\n" << text;
    EXPECT_NE(text.find("Inloggad som qarvftp med SSH-agenten"), std::string::npos) << text;
    EXPECT_TRUE(asked.empty());
}

TEST_F(SftpBackEnd, EncryptedKeyAsksItsPassphraseHidden)
{
    know_host();
    mkdir((home + "/.ssh").c_str(), 0700);
    std::string key = home + "/.ssh/id_ed25519";
    std::string made = run("ssh-keygen -q -t ed25519 -N 'the-pass-phrase' -C locked -f '" + key + "' && echo made");
    ASSERT_NE(made.find("made"), std::string::npos) << made;
    // The file belongs to the shared server. The new key is appended and the old text put back
    // before the first check, so a failure here cannot let the key into later tests.
    std::string authorized = server->root + "/authorized_keys";
    std::string before = read_file(authorized);
    write_file(authorized, before + read_file(key + ".pub"));

    // A wrong passphrase is asked again; the right one logs in.
    answers = {"wrong-phrase", "the-pass-phrase"};
    VfsResult r = login();
    // Copied before the second login, which starts with an empty list.
    std::vector<std::pair<std::string, int>> prompts = asked;
    std::string text = control_text();
    vfs.close();
    // Esc skips the key: the password is asked next.
    asked.clear();
    answers.clear();
    VfsResult skipped = login();
    write_file(authorized, before);

    ASSERT_EQ(r, VfsResult::ok) << vfs.last_error() << "\n" << text;
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_NE(prompts[0].first.find("Lösenfras för nyckeln id_ed25519"_cp), std::string::npos) << prompts[0].first;
    EXPECT_NE(prompts[1].first.find("Fel lösenfras?"_cp), std::string::npos) << prompts[1].first;
    for (auto& a : prompts)
        EXPECT_TRUE(a.second & FIELD_SECRET) << a.first;
    EXPECT_NE(text.find("Inloggad som qarvftp med nyckeln id_ed25519"), std::string::npos) << text;
    EXPECT_EQ(text.find("the-pass-phrase"), std::string::npos);
    EXPECT_EQ(skipped, VfsResult::aborted);
    // One Esc for the passphrase and one for the password: skipping a key moves on to the next
    // method, and declining the last one aborts the login.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[0].first.find("Lösenfras"_cp), std::string::npos) << asked[0].first;
    EXPECT_NE(asked[1].first.find("Lösenord för qarvftp@127.0.0.1"_cp), std::string::npos) << asked[1].first;
}

TEST_F(SftpBackEnd, KeyboardInteractiveAsksTheServersPromptsHidden)
{
    // A second sshd with its own port and host key, since the shared one runs without this option.
    // The known_hosts line is therefore built here, as host_key_line describes the shared server.
    TestServer kbd;
    std::string script = std::string(QARV_SOURCE_DIR) + "/tests/servers/sshd.py";
    ASSERT_TRUE(servers_util_detail::start_with(script, "sshd.py", "sshd", " --kbdint", &kbd)) << kbd.error;
    std::string pub = read_file(kbd.root + "/host_ed25519.pub");
    std::size_t sp = pub.find(' ');
    mkdir((home + "/.ssh").c_str(), 0700);
    write_file(home + "/.ssh/known_hosts", "[127.0.0.1]:" + std::to_string(kbd.port) + " ssh-ed25519 " +
                                               pub.substr(sp + 1, pub.find(' ', sp + 1) - sp - 1) + "\n");
    VfsLogin l;
    l.kind = VfsLogin::NAMED;
    l.host = "127.0.0.1";
    l.user = kbd.user.c_str();
    l.port = kbd.port;
    answers = {"wrong-password", kbd.password};
    VfsResult r = vfs.open(l);
    std::string text = control_text();
    std::vector<std::pair<std::string, int>> prompts = asked;
    vfs.close();
    // Esc to the server's prompt declines the login.
    asked.clear();
    // Both answers were used up by the first login, so the prompt gets Esc.
    VfsResult declined = vfs.open(l);
    // Copied before the stop, as in the suite's tear-down. Server and folder are gone before the
    // first ASSERT can leave the test.
    std::string root = kbd.root;
    stop_test_server(&kbd);
    if (root.find("/qarv-sshd-") != std::string::npos)
        remove_tree(root);

    ASSERT_EQ(r, VfsResult::ok) << vfs.last_error() << "\n" << text;
    // The server's prompt, asked hidden; after the refusal it is asked
    // again as a second try.
    ASSERT_EQ(prompts.size(), 2u);
    for (auto& a : prompts) {
        EXPECT_TRUE(a.second & FIELD_SECRET) << a.first;
        EXPECT_NE(a.first.find("qarvftp@127.0.0.1"), std::string::npos) << a.first;
        // Without its first letter the word matches whether the server writes it with a capital or
        // not.
        EXPECT_NE(a.first.find("assword"), std::string::npos) << a.first;
    }
    EXPECT_NE(prompts[1].first.find("Fel?"), std::string::npos) << prompts[1].first;
    EXPECT_NE(text.find("Inloggad som qarvftp med lösenord (keyboard-interactive)"_cp), std::string::npos) << text;
    EXPECT_EQ(text.find(kbd.password), std::string::npos);
    EXPECT_EQ(declined, VfsResult::aborted);
}

// Servers that fail a login or stop answering: each ends in its own result
// within its time limit, with nothing left open.
TEST_F(SftpBackEnd, ServerGoneDuringTheAuthentication)
{
    know_host();
    int fds = open_fds();
    answers = {"some-password"};
    // The sessions are killed while the password question is open, so the answer goes to a
    // connection that no longer exists. This must count as lost, not as a refused password.
    on_ask = [] { signal_sessions(server->pid, SIGKILL); };
    uint32_t start = ms_count();
    EXPECT_EQ(login(), VfsResult::lost);
    // Half the time limit of 10 seconds: the closed connection itself has to end the login.
    EXPECT_LT(ms_count() - start, 5000u);
    EXPECT_FALSE(vfs.connected());
    EXPECT_NE(std::string(vfs.last_error()).find("under inloggningen"_cp), std::string::npos) << vfs.last_error();
    EXPECT_EQ(open_fds(), fds);
}

TEST_F(SftpBackEnd, EveryMethodRefused)
{
    know_host();
    int fds = open_fds();
    // One answer more than is used. Exactly three questions show that the client stops by itself
    // and not for want of answers.
    answers = {"one", "two", "three", "four"};
    VfsLogin l;
    l.kind = VfsLogin::NAMED;
    l.host = "127.0.0.1";
    l.user = "nobody-here";
    l.port = server->port;
    EXPECT_EQ(vfs.open(l), VfsResult::refused);
    EXPECT_FALSE(vfs.connected());
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_NE(std::string(vfs.last_error()).find("godtog ingen inloggning för nobody-here"_cp), std::string::npos)
        << vfs.last_error();
    EXPECT_EQ(open_fds(), fds);
}

TEST_F(SftpBackEnd, StalledServerEndsByTheReplyTimeOrTheBreakKey)
{
    give_key();
    know_host();
    int fds = open_fds();
    {
        // Its identification, then nothing: the handshake's time limit.
        set_sftp_timeouts(1000, 1000);
        // Reads whatever the client sends without replying, so the connection stays open and the
        // time limit is the one thing that can end the handshake.
        Listener mute([](int c) {
            const char banner[] = "SSH-2.0-OpenSSH_9.2p1\r\n";
            if (write(c, banner, sizeof banner - 1) < 0) {
            }
            char b[64];
            while (read(c, b, sizeof b) > 0) {
            }
        });
        VfsLogin l;
        l.kind = VfsLogin::NAMED;
        l.host = "127.0.0.1";
        l.user = "someone";
        l.port = mute.port;
        uint32_t start = ms_count();
        EXPECT_EQ(vfs.open(l), VfsResult::lost);
        EXPECT_LT(ms_count() - start, 3000u);
        EXPECT_NE(std::string(vfs.last_error()).find("svarar inte"), std::string::npos) << vfs.last_error();
    }
    // Logged in, then the server stops: the reply's time limit, or the
    // break key at once.
    set_sftp_timeouts(10000, 1000);
    for (bool by_key : {false, true}) {
        ASSERT_EQ(login(), VfsResult::ok) << vfs.last_error();
        // The stopped processes keep their connection, and the kernel still takes in what is sent,
        // so the client sees silence and not an end. The sshd itself runs on for the second
        // round's login.
        signal_sessions(server->pid, SIGSTOP);
        if (by_key)
            kbd_script_keys({SFTP_BREAK_KEY});
        uint32_t start = ms_count();
        VfsResult r = vfs.list(READ_REFRESH);
        uint32_t spent = ms_count() - start;
        // Woken before the checks, so the sessions can notice the closed connection and end rather
        // than stay behind stopped.
        signal_sessions(server->pid, SIGCONT);
        // Breaking off a listing gives up the session, while the same key during a transfer keeps
        // it.
        EXPECT_EQ(r, VfsResult::lost);
        EXPECT_FALSE(vfs.connected());
        EXPECT_LT(spent, by_key ? 500u : 3000u);
        if (!by_key) {
            // The limit is 1000 ms. The lower bound of 900 shows that the wait really ran until
            // then, with some room for the clock.
            EXPECT_GE(spent, 900u);
        }
        std::string text = control_text();
        EXPECT_NE(text.find(by_key ? "Ctrl-C" : "svarar inte"), std::string::npos) << text;
    }
    EXPECT_EQ(open_fds(), fds);
}
