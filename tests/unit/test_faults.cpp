// Fault injection against the scripted server, through the client's own
// keys: the control connection lost (closed, closed inside a reply line,
// reset, or silent) at every step of a login with its first listing, of a
// download (also one that continues with REST) and of an upload, in passive
// and active mode; the data connection refused, reset or never opened;
// replies cut, overlong, without line end or never ending; a server that
// never greets; and the break key ending each silent wait, also when it
// comes in the middle of a wait (a data connection open and silent, a TLS
// handshake of a data connection that stalls, TLS data that stop halfway).
//
// Every case runs in a child process of its own, several at a time: a
// crash, a fatal exit, a question nobody expected (the key script runs dry)
// or a wait that outlives the case's bound is seen as such, and the other
// cases still run.  Afterwards the client must be disconnected, the remote
// panel must show it, and a download's local file must hold exactly what
// had arrived.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "client/app/startup.h"
#include "client/ftp/control.h"
#include "client/ftp/data.h"
#include "client/records/dirlist.h"
#include "client/ftp/session.h"
#include "client/screens/screens.h"
#include "tests/unit/support/fakeftp_util.h"
#include "tests/unit/support/file_util.h"

namespace {

enum Op { LOGIN, DOWNLOAD, RESUME, UPLOAD };

const char* op_name(Op op)
{
    switch (op) {
    case LOGIN: return "login";
    case DOWNLOAD: return "download";
    case RESUME: return "continued download";
    case UPLOAD: return "upload";
    }
    return "?";
}

// The remote file, the local partial copy of the continued download, the
// upload's local file, and the bytes the server sends.
const char kListing[] = "-rw-r--r-- 1 u g 100000 Jan 1 2000 f\\r\\n";
constexpr std::size_t kRemoteSize = 100000;
constexpr std::size_t kUploadSize = 300000;
constexpr std::size_t kPart = 40000;   // bytes sent (or read) before a mid-data fault
const char kBefore[] = "abcd";         // the local file a continued download starts from

// The bytes of fakeftp's data-size action.
std::string pattern(std::size_t n)
{
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; i++)
        out[i] = (char)(i % 256);
    return out;
}

// One exchange of a dialogue: the script line that reads the client's
// command ("" for none: the greeting, the data, the final reply), the
// server's usual answer, and the reply line in it (a cut answer sends its
// first half without line end).
struct Step {
    std::string name;
    std::string command;
    std::string answer;
    std::string line;
    bool data = false;   // the data phase: the mid-data faults apply
};

Step reply(const std::string& name, const std::string& command, const std::string& line)
{
    return Step{name, command, "send " + line + "\n", line};
}

std::vector<Step> login_steps(bool pasv)
{
    std::vector<Step> s = {
        reply("greeting", "", "220 ready"),
        reply("USER", "expect USER anonymous\n", "331 pw"),
        reply("PASS", "expect-prefix PASS\n", "230 in"),
        reply("FEAT", "expect FEAT\n", "502 not here"),
        reply("SYST", "expect SYST\n", "215 UNIX Type: L8"),
        reply("TYPE", "expect TYPE I\n", "200 ok"),
        reply("CWD", "expect CWD /pub\n", "250 ok"),
        reply("NOOP", "expect NOOP\n", "200 ok"),
        reply("PWD", "expect PWD\n", "257 \"/pub\""),
    };
    if (pasv)
        s.push_back(Step{"PASV", "expect PASV\n", "pasv\n", "227 Entering Passive Mode (127,0,0,1,4,1)"});
    else
        s.push_back(reply("PORT", "expect-prefix PORT\n", "200 ok"));
    s.push_back(Step{"NLST", "expect NLST -lLa\n", std::string("send 150 go\n") + (pasv ? "" : "port\n"), "150 go"});
    s.push_back(Step{"listing data", "", std::string("data ") + kListing + "\n", "", true});
    s.push_back(reply("listing final reply", "", "226 done"));
    return s;
}

std::vector<Step> transfer_steps(Op op, bool pasv)
{
    std::vector<Step> s;
    if (pasv)
        s.push_back(Step{"PASV", "expect PASV\n", "pasv\n", "227 Entering Passive Mode (127,0,0,1,4,1)"});
    else
        s.push_back(reply("PORT", "expect-prefix PORT\n", "200 ok"));
    const std::string port = pasv ? "" : "port\n";
    if (op == RESUME)
        s.push_back(reply("REST", "expect REST 4\n", "350 ok"));
    if (op == UPLOAD) {
        s.push_back(Step{"STOR", "expect STOR up.bin\n", "send 150 go\n" + port, "150 go"});
        s.push_back(Step{"upload data", "", "recv-data\n", "", true});
    } else {
        s.push_back(Step{"RETR", "expect RETR f\n", "send 150 go\n" + port, "150 go"});
        std::size_t size = op == RESUME ? kRemoteSize - 4 : kRemoteSize;
        s.push_back(Step{"download data", "", "data-size " + std::to_string(size) + "\n", "", true});
    }
    s.push_back(reply("final reply", "", "226 done"));
    return s;
}

// The dialogue up to step `at` (its command read, not answered).
std::string dialogue_to(const std::vector<Step>& steps, std::size_t at)
{
    std::string out;
    for (std::size_t i = 0; i < at; i++)
        out += steps[i].command + steps[i].answer;
    return out + steps[at].command;
}

std::string whole(const std::vector<Step>& steps)
{
    std::string out;
    for (const Step& s : steps)
        out += s.command + s.answer;
    return out;
}

// What a case must end with.
struct Row {
    std::string name;
    Op op = LOGIN;
    bool pasv = true;
    std::string script;       // the whole dialogue, greeting included
    int connected = 0;        // Connected afterwards
    std::string file;         // downloads: what the local file holds afterwards
    bool file_prefix = false; // ... or any prefix of it at least as long as kBefore / empty
    std::string comment;      // a control window line that must be there ("" none)
    // The break key: scripted (with an 'x' before it) right before the
    // operation, with the time limits left long.
    bool break_key = false;
    // ... or, when not 0, pressed this long after the operation began (with
    // an 'x' after it), when the client is deep in its wait: the operation
    // must then end within kBreakBoundMs.
    int break_after_ms = 0;
    // The break falls in a running transfer's data phase, where it only
    // stops the transfer: it is pressed twice, and the second, while the
    // stop waits, ends the connection.
    bool break_twice = false;
    // The login secures the connection (ftp-tls required, the test's
    // certificate trusted).
    bool tls = false;
};

// How soon after the break key the client must be back.
constexpr uint32_t kBreakBoundMs = 1000;

uint32_t now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// The test's certificate for 127.0.0.1 (made once, in the parent, before
// any case forks).
struct Cert {
    std::string dir;
    bool ok = false;
    std::string pem() const { return dir + "/good.pem"; }
    std::string key() const { return dir + "/good.key"; }
};

const Cert& cert()
{
    static struct Holder {
        Cert c;
        Holder()
        {
            char tmpl[] = "/tmp/qarv-faults-tls-XXXXXX";
            if (!mkdtemp(tmpl))
                return;
            c.dir = tmpl;
            std::string script = std::string(QARV_SOURCE_DIR) + "/tests/servers/make_cert.sh";
            c.ok = std::system((script + " " + c.dir + " good IP:127.0.0.1").c_str()) == 0;
        }
        ~Holder()
        {
            if (!c.dir.empty())
                remove_tree(c.dir);
        }
    } holder;
    return holder.c;
}

// ---- the child: one case through the client's keys ----

struct Report {
    std::map<std::string, std::string> field;
    std::string window;   // the control window's lines
    std::string screen;   // the remote panel drawn afterwards
};

// Puts the local panel's cursor on name; false when it is not listed.
bool local_cursor_on(const char* name)
{
    for (int32_t i = 0; i < local_list.count; i++)
        if (std::strcmp(local_list.entries[i].name, name) == 0) {
            local_list.cursor = i;
            return true;
        }
    return false;
}

bool remote_cursor_on(const char* name)
{
    DirList* l = current_remote_list();
    for (int32_t i = 0; l && i < l->count; i++)
        if (std::strcmp(l->entries[i].name, name) == 0) {
            l->cursor = i;
            return true;
        }
    return false;
}

void write_all_fd(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += (std::size_t)n;
    }
}

[[noreturn]] void child(const Row& r, int port, const std::string& folder, int out)
{
    FtpSession& s = panel_session();
    if (chdir(folder.c_str()) != 0)
        std::_Exit(120);
    client_setup();
    settings.use_pasv_mode = r.pasv;
    settings.transfer_pause = 0;
    settings.transfer_bell = 0;
    settings.login_bell = 0;
    settings.log_transfers = 0;
    settings.verify_resume = 0;  // the scripts continue files without looking at their ends
    if (r.tls) {
        settings.ftp_tls = FTP_TLS_REQUIRED;
        std::snprintf(settings.tls_ca_file, sizeof settings.tls_ca_file, "%s", cert().pem().c_str());
    }
    if (r.break_key) {
        set_reply_timeouts(0, 0);
        set_data_open_timeout(0);
    } else {
        // Short, so that the silent rows end soon, yet long enough for a
        // loaded machine to answer the rows that do answer.
        set_reply_timeouts(2000, 1000);
        set_data_open_timeout(2000);
    }
    std::map<std::string, std::string> f;
    // Ctrl-L, the host, Enter: the login and its first listing.
    std::string host = "127.0.0.1:" + std::to_string(port) + "/pub";
    kbd_script_text(host.c_str());
    kbd_script_key(13);
    // A break in the middle of the wait comes from a typist of its own:
    // the break key first, so that the 'x' after it must stay queued.
    std::atomic<uint32_t> broke_at{0};
    std::atomic<bool> op_done{false};
    std::thread typist;
    auto start_typist = [&] {
        if (r.break_after_ms == 0)
            return;
        typist = std::thread([&] {
            uint32_t start = now_ms();
            while (!op_done && now_ms() - start < (uint32_t)r.break_after_ms)
                usleep(10000);
            if (op_done)
                return;
            broke_at = now_ms();
            if (r.break_twice)
                kbd_script_keys({BREAK_KEY, BREAK_KEY, 'x'});
            else
                kbd_script_keys({BREAK_KEY, 'x'});
        });
    };
    auto end_typist = [&] {
        uint32_t back = now_ms();
        op_done = true;
        if (!typist.joinable())
            return;
        typist.join();
        f["break-to-back-ms"] = broke_at ? std::to_string(back - broke_at) : "never pressed";
    };
    if (r.op == LOGIN && r.break_key && !r.break_after_ms)
        kbd_script_keys({'x', BREAK_KEY});
    if (r.op == LOGIN)
        start_typist();
    dispatch_key(12);
    if (r.op == LOGIN)
        end_typist();
    f["logged-in"] = std::to_string(s.Connected);
    if (r.op != LOGIN && s.Connected) {
        if (r.op == UPLOAD) {
            build_local_filelist(nullptr);
            dispatch_key(9); // to the local panel
            f["cursor"] = local_cursor_on("up.bin") ? "1" : "0";
            kbd_script_key(13); // yes to the question
        } else {
            f["cursor"] = remote_cursor_on("f") ? "1" : "0";
            kbd_script_key(13); // yes to the question
            if (r.op == RESUME)
                kbd_script_key(13); // "Fortsätt"
        }
        if (r.break_key && !r.break_after_ms)
            kbd_script_keys({'x', BREAK_KEY});
        start_typist();
        dispatch_key(r.op == UPLOAD ? 344 : 319);
        end_typist();
    }
    end_typist();
    f["connected"] = std::to_string(s.Connected);
    f["socket"] = std::to_string(s.ControlSocket >= 0 ? 1 : 0);
    f["pending"] = std::to_string(kbd_script_pending());
    f["next-key"] = std::to_string(kbd_script_pending() ? PeekKey() : 0);
    std::string window = control_window_text();
    ScreenMode = SCREEN_REMOTE;
    refresh_screen(REFRESH_ALL);
    std::string text;
    for (const auto& [k, v] : f)
        text += k + " " + v + "\n";
    text += "window\n" + window + "screen\n" + screen_text();
    write_all_fd(out, text);
    close(out);
    Logoff(s);
    std::exit(0);
}

// ---- the parent: cases several at a time ----

enum { CASE_BOUND_MS = 20000, PARALLEL = 8 };

struct Running {
    const Row* row = nullptr;
    FakeFtp fake;
    std::string folder;
    pid_t pid = -1;
    int fd = -1;
    std::string out;
    uint32_t started = 0;
    bool hung = false;
    int status = 0;
};

bool start_case(Running* c)
{
    char tmpl[] = "/tmp/qarv-faults-XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    c->folder = tmpl;
    if (c->row->op == RESUME)
        write_file(c->folder + "/f", kBefore);
    if (c->row->op == UPLOAD)
        write_file(c->folder + "/up.bin", pattern(kUploadSize));
    if (!fakeftp_start(&c->fake, c->row->script))
        return false;
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        close(fds[0]);
        child(*c->row, c->fake.port, c->folder, fds[1]);
    }
    close(fds[1]);
    c->pid = pid;
    c->fd = fds[0];
    c->started = now_ms();
    return true;
}

Report parse(const std::string& out)
{
    Report rep;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos)
            end = out.size();
        std::string line = out.substr(at, end - at);
        at = end + 1;
        if (line == "window") {
            std::size_t screen = out.find("\nscreen\n", at - 1);
            if (screen == std::string::npos)
                screen = out.size();
            rep.window = out.substr(at, screen + 1 - at);
            rep.screen = screen + 8 <= out.size() ? out.substr(screen + 8) : "";
            break;
        }
        std::size_t sp = line.find(' ');
        if (sp != std::string::npos)
            rep.field[line.substr(0, sp)] = line.substr(sp + 1);
    }
    return rep;
}

// The last lines of a control window text.
std::string tail_of(const std::string& window, std::size_t lines)
{
    std::vector<std::string> all;
    std::size_t at = 0;
    while (at < window.size()) {
        std::size_t end = window.find('\n', at);
        if (end == std::string::npos)
            end = window.size();
        all.push_back(window.substr(at, end - at));
        at = end + 1;
    }
    std::string out;
    for (std::size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); i++)
        out += "    | " + all[i] + "\n";
    return out;
}

// Everything wrong with a finished case, one short text each.
std::vector<std::string> problems_of(const Running* c, const Report& rep)
{
    const Row& r = *c->row;
    std::vector<std::string> bad;
    auto field = [&](const char* k) {
        auto it = rep.field.find(k);
        return it == rep.field.end() ? std::string("?") : it->second;
    };
    if (c->hung)
        bad.push_back("still waiting when the case's bound ran out (the server was stopped then)");
    else if (WIFSIGNALED(c->status))
        bad.push_back("crashed with signal " + std::to_string(WTERMSIG(c->status)));
    else if (WIFEXITED(c->status) && WEXITSTATUS(c->status) != 0)
        bad.push_back("ended with status " + std::to_string(WEXITSTATUS(c->status)) +
                      (WEXITSTATUS(c->status) == 99  ? " (a question or box nobody answers)"
                       : WEXITSTATUS(c->status) == 1 ? " (a fatal error)"
                                                     : ""));
    bool returned = !c->hung && WIFEXITED(c->status) && WEXITSTATUS(c->status) == 0;
    if (returned) {
        if (r.op != LOGIN && (field("logged-in") != "1" || field("cursor") != "1"))
            bad.push_back("the login before the " + std::string(op_name(r.op)) + " failed");
        if (field("connected") != std::to_string(r.connected))
            bad.push_back("Connected is " + field("connected"));
        if (field("socket") != std::to_string(r.connected))
            bad.push_back(field("socket") == "1" ? "the control socket is still open" : "the control socket is closed");
        if (r.break_key && (field("pending") != "1" || field("next-key") != std::to_string('x')))
            bad.push_back("the key typed before the break is not queued any more");
        if (!r.break_key && field("pending") != "0")
            bad.push_back(field("pending") + " scripted key(s) left over: a question expected was not asked");
        if (!r.connected && rep.screen.find("Tryck Shift+F1 för allmän information"_cp) == std::string::npos)
            bad.push_back("the remote panel does not show the disconnected state");
        if (r.break_after_ms) {
            std::string back = field("break-to-back-ms");
            if (back.empty() || back[0] < '0' || back[0] > '9')
                bad.push_back("the break key was " + back);
            else if (std::stoul(back) > kBreakBoundMs)
                bad.push_back("back " + back + " ms after the break key, not within " +
                              std::to_string(kBreakBoundMs));
        }
        if (!r.comment.empty() && rep.window.find(r.comment) == std::string::npos)
            bad.push_back("no line \"" + r.comment + "\"");
    }
    if ((r.op == DOWNLOAD || r.op == RESUME) && field("logged-in") == "1") {
        struct stat st;
        std::string path = c->folder + "/f";
        std::string got = read_file(path);
        std::size_t least = r.op == RESUME ? std::strlen(kBefore) : 0;
        if (stat(path.c_str(), &st) != 0)
            bad.push_back("the local file is gone");
        else if (r.file_prefix ? !(got.size() >= least && got.size() <= r.file.size() &&
                                   r.file.compare(0, got.size(), got) == 0)
                               : got != r.file)
            bad.push_back("the local file holds " + std::to_string(got.size()) + " bytes, not the " +
                          std::to_string(r.file.size()) + (r.file_prefix ? " (or fewer) " : " ") + "that arrived");
    }
    if (r.op == UPLOAD && read_file(c->folder + "/up.bin") != pattern(kUploadSize))
        bad.push_back("the uploaded file changed");
    std::string t = fakeftp_joined(&c->fake);
    std::size_t mark = t.find("\n!");
    if (mark != std::string::npos || t.rfind("!", 0) == 0)
        bad.push_back("script: " + t.substr(mark == std::string::npos ? 0 : mark + 1, 80));
    return bad;
}

void check_case(const Running* c)
{
    Report rep = parse(c->out);
    std::vector<std::string> bad = problems_of(c, rep);
    if (bad.empty())
        return;
    std::string text;
    for (const std::string& b : bad)
        text += "\n    " + b;
    ADD_FAILURE() << c->row->name << ":" << text << "\n  last control window lines:\n"
                  << tail_of(rep.window, 6);
}

void finish_case(Running* c)
{
    if (c->fd >= 0)
        close(c->fd);
    c->fd = -1;
    fakeftp_wait(&c->fake, 3000);
    check_case(c);
    c->fake.release();
    remove_tree(c->folder);
}

// Runs the cases, PARALLEL at a time.
void run_cases(const std::vector<Row>& rows)
{
    std::vector<std::unique_ptr<Running>> running;
    std::size_t next = 0;
    while (next < rows.size() || !running.empty()) {
        while (next < rows.size() && running.size() < PARALLEL) {
            auto c = std::make_unique<Running>();
            c->row = &rows[next++];
            if (!start_case(c.get())) {
                ADD_FAILURE() << c->row->name << ": the case could not start";
                c->fake.release();
                remove_tree(c->folder);
                continue;
            }
            running.push_back(std::move(c));
        }
        std::vector<pollfd> p;
        for (auto& c : running)
            p.push_back(pollfd{c->fd, POLLIN, 0});
        poll(p.data(), p.size(), 100);
        for (std::size_t i = 0; i < running.size();) {
            Running* c = running[i].get();
            bool ended = false;
            if (p[i].revents) {
                char buf[8192];
                ssize_t n = read(c->fd, buf, sizeof buf);
                if (n > 0)
                    c->out.append(buf, (std::size_t)n);
                else
                    ended = true;
            }
            if (!ended && !c->hung && now_ms() - c->started >= (uint32_t)CASE_BOUND_MS) {
                // The server goes first: a client that waits for it then
                // sees the connection end and can still finish.
                c->hung = true;
                fakeftp_stop(&c->fake);
                c->started = now_ms();
            } else if (!ended && c->hung && now_ms() - c->started >= (uint32_t)CASE_BOUND_MS) {
                kill(c->pid, SIGKILL);
            }
            if (ended) {
                waitpid(c->pid, &c->status, 0);
                finish_case(c);
                p.erase(p.begin() + (long)i);
                running.erase(running.begin() + (long)i);
                continue;
            }
            i++;
        }
    }
}

// ---- the tables ----

enum Fault { DROP, CUT, RESET, SILENT };
const char* fault_name(Fault f)
{
    switch (f) {
    case DROP: return "closed";
    case CUT: return "closed inside the reply line";
    case RESET: return "reset";
    case SILENT: return "silent";
    }
    return "?";
}

std::string fault_script(Fault f, const Step& s)
{
    switch (f) {
    case DROP: return "drop\n";
    case CUT: return "sendraw " + s.line.substr(0, s.line.size() / 2) + "\ndrop\n";
    case RESET: return "reset-control\n";
    case SILENT: return "hold\n";
    }
    return "";
}

const std::string kNoReply = "[-]Värddatorn svarar inte; förbindelsen bryts"_cp;
const std::string kBroken = "[-]Väntan avbruten med Ctrl-C; förbindelsen bryts"_cp;

// The local file a download holds when the fault came before the data.
std::string file_before(Op op)
{
    return op == RESUME ? kBefore : "";
}

// The data phase of a dialogue (head: everything up to it): the server
// stops after part of the data, resets the data connection, or says
// nothing at all; before any data the control connection closes or is
// reset.  held is what the local file holds before the data.
void data_rows(std::vector<Row>* rows, const Row& base, const std::string& head, const std::string& held)
{
    const bool up = base.op == UPLOAD;
    const std::string part = std::to_string(kPart);
    const std::string reset = (up ? "recv-reset " : "data-reset ") + part + "\n";
    struct {
        const char* what;
        std::string script;
        char fill;       // the bytes that may have arrived; 0 none
        bool all;        // exactly kPart of them
        int connected;
        bool silent;
    } faults[] = {
        {"data and control connection closed after part of the data",
         (up ? "recv-drop " : "data-drop ") + part + "\n", 'x', true, 0, false},
        {"data connection reset, then the control connection closed", reset + "drop\n", 'r', false, 0, false},
        {"data connection reset, the server answers 426", reset + "send 426 connection reset\n", 'r', false, 1,
         false},
        {"control connection closed before the data", "drop\n", 0, false, 0, false},
        {"control connection reset before the data", "reset-control\n", 0, false, 0, false},
        {"no data and no reply: the server says nothing more", "hold\n", 0, false, 0, true},
    };
    for (const auto& f : faults) {
        Row r = base;
        r.name += std::string(": ") + f.what;
        r.script = head + f.script;
        r.file = held + (f.fill ? std::string(kPart, f.fill) : "");
        r.file_prefix = f.fill && !f.all;
        r.connected = f.connected;
        r.comment = f.silent ? kNoReply : "";
        rows->push_back(r);
    }
}

std::vector<Row> control_rows()
{
    std::vector<Row> rows;
    for (bool pasv : {true, false}) {
        const char* mode = pasv ? "passive" : "active";
        std::vector<Step> login = login_steps(pasv);
        for (Op op : {LOGIN, DOWNLOAD, RESUME, UPLOAD}) {
            std::vector<Step> steps = op == LOGIN ? login : transfer_steps(op, pasv);
            const std::string before = op == LOGIN ? "" : whole(login);
            for (std::size_t i = 0; i < steps.size(); i++) {
                const Step& s = steps[i];
                Row base;
                base.name = std::string(op_name(op)) + ", " + mode + ", " + s.name;
                base.op = op;
                base.pasv = pasv;
                // What the local file holds when the fault comes at this
                // step: the old part, and all of the data once they came.
                std::string held = file_before(op);
                if (i > 0 && steps[i - 1].data && (op == DOWNLOAD || op == RESUME))
                    held += pattern(op == RESUME ? kRemoteSize - 4 : kRemoteSize);
                if (s.data) {
                    data_rows(&rows, base, before + dialogue_to(steps, i), held);
                    continue;
                }
                for (Fault f : {DROP, CUT, RESET, SILENT}) {
                    Row r = base;
                    r.name += std::string(": control connection ") + fault_name(f);
                    r.script = before + dialogue_to(steps, i) + fault_script(f, s);
                    r.file = held;
                    r.comment = f == SILENT ? kNoReply : "";
                    rows.push_back(r);
                }
            }
        }
    }
    return rows;
}

// A login (to the end of its listing) and what follows it.
std::string logged_in(bool pasv)
{
    return whole(login_steps(pasv));
}

const std::string kFailed = "[-]Överföringen av f misslyckades"_cp;
const std::string kNotOpened = "[-]Dataförbindelsen öppnades inte"_cp;

// Odd servers: replies too long, without line end or without end, data
// connections that cannot be reached or never come.
std::vector<Row> odd_rows()
{
    const std::string overlong(9000, 'a');
    const std::string retr = "expect RETR f\nsend 150 go\n";
    const std::string pasv0 = "expect PASV\nsend 227 Entering Passive Mode (127,0,0,1,0,0)\n";
    const std::string closed = "expect PASV\npasv-closed\n";
    const std::string active = "expect-prefix PORT\nsend 200 ok\n";
    const std::string full = "data-size " + std::to_string(kRemoteSize) + "\n";
    struct Case {
        const char* name;
        Op op;
        bool pasv;
        std::string script;   // a login's whole dialogue, or what follows a login
        int connected;
        std::string file;
        std::string comment;
    } cases[] = {
        {"a greeting longer than the reply buffer is cut, the login goes on", LOGIN, true,
         "send 220 " + overlong + "\n" + whole(login_steps(true)).substr(std::strlen("send 220 ready\n")), 1, "",
         "[-]Loggade in som 'anonymous@127.0.0.1'"},
        {"a reply line longer than the reply buffer, then the connection closes", LOGIN, true,
         "sendraw 220 " + overlong + "\ndrop\n", 0, "", ""},
        {"a greeting without line end, then silence", LOGIN, true, "sendraw 220 ready\nhold\n", 0, "", kNoReply},
        {"a multi-line greeting that never ends", LOGIN, true, "repeat 20 220-more of the greeting\\r\\n\n", 0, "",
         kNoReply},
        {"a reply line that never ends", LOGIN, true, "repeat 20 220 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n", 0, "",
         kNoReply},
        {"PASV port 0, then 425", DOWNLOAD, true, pasv0 + retr + "send 425 no data connection\n", 1, "", kFailed},
        {"PASV port 0, then silence", DOWNLOAD, true, pasv0 + retr + "hold\n", 0, "", kNoReply},
        {"PASV port 0, yet 226", DOWNLOAD, true, pasv0 + retr + "send 226 done\n", 1, "", kFailed},
        {"PASV at a closed port, then 425", DOWNLOAD, true, closed + retr + "send 425 no data connection\n", 1, "",
         kFailed},
        {"PASV at a closed port, then silence", DOWNLOAD, true, closed + retr + "hold\n", 0, "", kNoReply},
        {"PASV at a closed port, yet 226", DOWNLOAD, true, closed + retr + "send 226 done\n", 1, "", kFailed},
        {"PASV at a closed port: a listing, then 425", LOGIN, true,
         whole(login_steps(true)).substr(0, whole(login_steps(true)).find("expect PASV")) + closed +
             "expect NLST -lLa\nsend 150 go\nsend 425 no data connection\n",
         1, "", ""},
        {"PASV at a closed port: a listing, then silence", LOGIN, true,
         whole(login_steps(true)).substr(0, whole(login_steps(true)).find("expect PASV")) + closed +
             "expect NLST -lLa\nsend 150 go\nhold\n",
         0, "", kNoReply},
        // The 425 comes while the client still waits for the connection
        // (it is read once the open time has run out), so no time-out of
        // the reply can race it.
        {"active: 150 and the server never connects, then 425", DOWNLOAD, false,
         active + retr + "sleep 800\nsend 425 no data connection\n", 1, "", kNotOpened},
        {"active: 150 and the server never connects, then silence", DOWNLOAD, false, active + retr + "hold\n", 0, "",
         kNotOpened},
        {"active: 150 and the server never connects: an upload", UPLOAD, false,
         active + "expect STOR up.bin\nsend 150 go\nhold\n", 0, "", kNotOpened},
        {"all the data, then silence", DOWNLOAD, true, "expect PASV\npasv\n" + retr + full + "hold\n", 0,
         pattern(kRemoteSize), kNoReply},
        {"a 150 line longer than the reply buffer", DOWNLOAD, true,
         "expect PASV\npasv\nexpect RETR f\nsend 150 " + overlong + "\n" + full + "send 226 done\n", 1,
         pattern(kRemoteSize), "[-]Överföring klar"_cp},
    };
    std::vector<Row> rows;
    for (const Case& s : cases) {
        Row r;
        r.name = std::string(op_name(s.op)) + ", " + s.name;
        r.op = s.op;
        r.pasv = s.pasv;
        r.script = s.op == LOGIN ? s.script : logged_in(s.pasv) + s.script;
        r.connected = s.connected;
        r.file = s.file;
        r.comment = s.comment;
        rows.push_back(r);
    }
    return rows;
}

// The silent servers again, with the time limits left long: the break key
// (after an 'x', which must stay queued) ends each wait at once.  In a
// transfer's data phase the first break only stops the transfer, so there
// it is pressed twice once the client waits.
std::vector<Row> break_rows()
{
    const std::string retr = "expect RETR f\nsend 150 go\n";
    const std::string full = "data-size " + std::to_string(kRemoteSize) + "\n";
    const std::string login = logged_in(true);
    struct Case {
        const char* name;
        Op op;
        bool pasv;
        std::string script;
        std::string file;
        // The wait is a transfer's data phase: the break is pressed twice
        // once the client waits there, not queued before the command.
        bool data_phase = false;
    } cases[] = {
        {"a server that never greets", LOGIN, true, "hold\n", ""},
        {"a multi-line greeting that never ends", LOGIN, true, "repeat 20 220-more of the greeting\\r\\n\n", ""},
        {"a greeting without line end", LOGIN, true, "sendraw 220 ready\nhold\n", ""},
        {"a listing: 150 and no data", LOGIN, true,
         login.substr(0, login.find("expect NLST")) + "expect NLST -lLa\nsend 150 go\nhold\n", ""},
        {"passive: 150 and no data", DOWNLOAD, true, "expect PASV\npasv\n" + retr + "hold\n", "", true},
        {"active: 150 and the server never connects", DOWNLOAD, false,
         "expect-prefix PORT\nsend 200 ok\n" + retr + "hold\n", "", true},
        {"all the data and no final reply", DOWNLOAD, true, "expect PASV\npasv\n" + retr + full + "hold\n",
         pattern(kRemoteSize)},
        {"PASV port 0 and no final reply", DOWNLOAD, true,
         "expect PASV\nsend 227 Entering Passive Mode (127,0,0,1,0,0)\n" + retr + "hold\n", ""},
        {"an upload: 150 and the data never read", UPLOAD, true, "expect PASV\npasv\nexpect STOR up.bin\n"
                                                                  "send 150 go\nhold\n", "", true},
    };
    std::vector<Row> rows;
    for (const Case& s : cases) {
        Row r;
        r.name = std::string(op_name(s.op)) + " and the break key, " + s.name;
        r.op = s.op;
        r.pasv = s.pasv;
        r.script = s.op == LOGIN ? s.script : login + s.script;
        if (s.op != LOGIN && !s.pasv)
            r.script = logged_in(false) + s.script;
        r.file = s.file;
        r.comment = kBroken;
        r.break_key = true;
        if (s.data_phase) {
            r.break_after_ms = 1000;
            r.break_twice = true;
        }
        rows.push_back(r);
    }
    return rows;
}

// The login with TLS on the control connection and PBSZ / PROT P after it
// (before FEAT), up to the listing command (not included; its PASV is).
std::string tls_login_to_listing(bool pasv)
{
    const std::string plain = logged_in(pasv);
    const std::string user = "expect USER anonymous";
    const std::string feat = "expect FEAT";
    std::size_t u = plain.find(user), y = plain.find(feat), l = plain.find("expect NLST");
    return plain.substr(0, u) + "expect AUTH TLS\nsend 234 go ahead\nstarttls " + cert().pem() + " " +
           cert().key() + "\n" + plain.substr(u, y - u) +
           "expect PBSZ 0\nsend 200 PBSZ=0\nexpect PROT P\nsend 200 protected\n" + plain.substr(y, l - y);
}

// The break key pressed in the middle of a wait that nothing else ends
// soon: a data connection open and silent while the server's final reply
// waits unread, a TLS handshake of a data connection that the server never
// answers, TLS data that stop halfway; the server keeps the data connection
// open even after the control connection has gone.  The client must be back within
// kBreakBoundMs, disconnected; in a download's data phase after a second
// break, the first only stopping the transfer.
std::vector<Row> break_mid_wait_rows()
{
    const std::string nlst = "expect NLST -lLa\nsend 150 go\n";
    const std::string retr = "expect RETR f\nsend 150 go\n";
    const std::string silent_226 = "data-open\nsend 226 done\nhold-data\n";
    const std::string tls_data = "data-tls " + cert().pem() + " " + cert().key() + "\n";
    auto before_listing = [](bool pasv) {
        std::string l = logged_in(pasv);
        return l.substr(0, l.find("expect NLST"));
    };
    struct Case {
        const char* name;
        Op op;
        bool pasv;
        bool tls;
        std::string script;
        std::string file;
        bool file_prefix;
        bool data_phase = false; // a transfer's: the break is pressed twice
    } cases[] = {
        {"a listing: 150, the data connection open and silent, 226 unread", LOGIN, true, false,
         before_listing(true) + nlst + silent_226, "", false},
        {"an active listing: 150, the data connection open and silent, 226 unread", LOGIN, false, false,
         before_listing(false) + nlst + "port\nsend 226 done\nhold-data\n", "", false},
        {"a download: 150, the data connection open and silent, 226 unread", DOWNLOAD, true, false,
         logged_in(true) + "expect PASV\npasv\n" + retr + silent_226, "", false, true},
        {"a TLS listing: the data connection's handshake stalls", LOGIN, true, true,
         tls_login_to_listing(true) + nlst + silent_226, "", false},
        {"a TLS download: the data connection's handshake stalls", DOWNLOAD, true, true,
         tls_login_to_listing(true) + tls_data + nlst + "data " + kListing +
             "\nsend 226 done\ndata-tls off\nexpect PASV\npasv\n" + retr + silent_226,
         "", false, true},
        {"a TLS download: the data stop halfway", DOWNLOAD, true, true,
         tls_login_to_listing(true) + tls_data + nlst + "data " + kListing +
             "\nsend 226 done\nexpect PASV\npasv\n" + retr + "data-send " + std::to_string(kPart) + "\nhold-data\n",
         pattern(kPart), true, true},
    };
    std::vector<Row> rows;
    for (const Case& c : cases) {
        Row r;
        r.name = std::string(op_name(c.op)) + " and the break key in the middle of the wait, " + c.name;
        r.op = c.op;
        r.pasv = c.pasv;
        r.tls = c.tls;
        r.script = c.script;
        r.file = c.file;
        r.file_prefix = c.file_prefix;
        r.comment = kBroken;
        r.break_key = true;
        r.break_after_ms = 2000;
        r.break_twice = c.data_phase;
        rows.push_back(r);
    }
    return rows;
}

}  // namespace

TEST(Faults, ControlConnectionLostAtEveryStep)
{
    run_cases(control_rows());
}

TEST(Faults, OddServers)
{
    run_cases(odd_rows());
}

TEST(Faults, BreakKeyEndsEverySilentWait)
{
    run_cases(break_rows());
}

TEST(Faults, BreakKeyEndsTheWaitAtOnce)
{
    if (!cert().ok)
        GTEST_SKIP() << "openssl could not make the test certificate";
    run_cases(break_mid_wait_rows());
}
