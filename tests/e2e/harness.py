"""End-to-end harness: runs a real program in a private tmux server at a
fixed size, sends keys, reads the screen back.

    with Tmux(cmd=[...], cwd=dir, env={...}) as t:
        t.wait_for("text")            # waits (bounded) until the screen shows it
        t.send("F1")                  # tmux key names, or t.send_text("abc")
        screen = t.capture()          # list of lines (UTF-8 text)

Each Tmux uses its own socket (-L) and -f /dev/null, so nothing of the
user's tmux is touched.  A test that needs a missing tool exits with status
77 (skipped) except in CI (CI=true), where the missing tool fails it.

Beside it, the words the scripts share: the bytes of the keys as xterm
sends them, the client's texts they wait for, one install of the programs
with a settings text of their own, the named login, moving the cursor to a
file and fetching or sending it, the screens' helpers (a failure on a
panel's bottom line among them), and the pieces of a
transfer journey against a real server (its folders, a large file, holding
the server still while a transfer is under way).
"""
import contextlib
import hashlib
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SOURCE_DIR = os.environ.get("QARV_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
BUILD_DIR = os.environ.get("QARV_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "servers"))
import servers  # noqa: E402

# ---- keys, as xterm sends them ----

ENTER = b"\r"
ESC = b"\x1b"
DOWN = b"\x1b[B"
RIGHT = b"\x1b[C"
HOME = b"\x1b[H"
INSERT = b"\x1b[2~"
PGUP = b"\x1b[5~"
F1 = b"\x1bOP"
F3 = b"\x1bOR"
F5 = b"\x1b[15~"
F7 = b"\x1b[18~"
F8 = b"\x1b[19~"
F9 = b"\x1b[20~"
F10 = b"\x1b[21~"
SHIFT_F5 = b"\x1b[15;2~"
ALT_F3 = b"\x1b[1;3R"
CTRL_F3 = b"\x1b[1;5R"
CTRL_F6 = b"\x1b[17;5~"
CTRL_F8 = b"\x1b[19;5~"
CTRL_PGUP = b"\x1b[5;5~"
CTRL_P = b"\x10"
CTRL_T = b"\x14"
CTRL_W = b"\x17"

# ---- the client's texts ----

ASK_FROM = "Överföra fil(er) FRÅN värddator?"
ASK_TO = "Överföra fil(er) TILL värddator ?"
ASK_DELETE = "Radera fil(er)"
PAUSE = "Överföring klar; tryck på en tangent"
STATUS_SCREEN = "Filer att överföra"
CONTROL_WINDOW = "Kontroll av förbindelse"
HELP_TITLE = "┤ Hjälp - Esc för att avsluta ├"
NO_BOOKMARKS = "Hitta inga bokmärken"
ASK_HOST = "Ange värddator[[:port]sökväg] att logga in hos"
ASK_USER = "Ange ditt användarid"
ASK_PASSWORD = "Ange ditt lösenord"
ASK_QUIT = "Avsluta QARV ?"
USAGE = "Användning : qarv [värddator[:[port]katalog]] [användarid]"
# The anonymous password every install gives (the sample's own stops qarv).
ANON_PASSWORD = "qarv-test@example.org"


def require(tool):
    if shutil.which(tool) is None:
        if os.environ.get("CI") == "true":
            print("missing tool in CI: " + tool)
            sys.exit(1)
        print("skipped: %s not installed" % tool)
        sys.exit(77)


def binary(name):
    return os.path.join(BUILD_DIR, name)


class Tmux:
    def __init__(self, cmd, cwd=None, env=None, rows=25, cols=80, keep_open=True):
        require("tmux")
        self.sock = "qarv-e2e-%d-%d" % (os.getpid(), int(time.time() * 1000) % 100000)
        self.cmd = cmd
        self.own_cwd = cwd is None  # a folder made here is removed at the end
        self.cwd = cwd or tempfile.mkdtemp(prefix="qarv-e2e-")
        self.env = env or {}
        self.rows, self.cols = rows, cols
        self.keep_open = keep_open
        self.status_file = os.path.join(self.cwd, ".exit-status")

    def _tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.sock, "-f", "/dev/null"] + list(args),
                              capture_output=True, text=True, check=check, timeout=30)

    def __enter__(self):
        envs = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in self.env.items())
        inner = " ".join(shlex.quote(c) for c in self.cmd)
        # The shell records the exit status and the terminal mode after the
        # program ends, then waits so the pane can still be captured.
        script = ("cd %s; env TERM=xterm-256color LANG=C.UTF-8 %s %s; echo $? > %s; stty -a > %s.stty 2>&1; "
                  "echo '[[ended]]'; sleep 600") % (
            shlex.quote(self.cwd), envs, inner, shlex.quote(self.status_file), shlex.quote(self.status_file))
        self._tmux("new-session", "-d", "-x", str(self.cols), "-y", str(self.rows), "sh", "-c", script)
        self._tmux("set-option", "-g", "status", "off", check=False)
        return self

    def __exit__(self, *exc):
        if exc[0] is not None:
            print("---- screen at failure ----")
            screen = ""
            try:
                screen = "\n".join(self.capture())
            except Exception:
                pass
            print(screen)
            keep_failure(self.cwd, screen)
        self._tmux("kill-server", check=False)
        if self.own_cwd:
            shutil.rmtree(self.cwd, ignore_errors=True)
        return False

    def send(self, *keys):
        for k in keys:
            self._tmux("send-keys", "-t", "0", k)
            time.sleep(0.05)

    def send_text(self, text):
        self._tmux("send-keys", "-t", "0", "-l", text)
        time.sleep(0.05)

    def send_bytes(self, data):
        """Sends raw bytes (as hex) to the program's terminal."""
        self._tmux("send-keys", "-t", "0", "-H", *["%02x" % b for b in data])
        time.sleep(0.05)

    def capture(self):
        out = self._tmux("capture-pane", "-p", "-t", "0").stdout
        lines = out.split("\n")
        return lines[: self.rows]

    def screen(self):
        return "\n".join(self.capture())

    def wait_for(self, text, timeout=10.0):
        end = time.time() + timeout
        while time.time() < end:
            s = self.screen()
            if text in s:
                return s
            time.sleep(0.05)
        raise AssertionError("timed out waiting for %r; screen:\n%s" % (text, self.screen()))

    def wait_gone(self, text, timeout=10.0):
        end = time.time() + timeout
        while time.time() < end:
            if text not in self.screen():
                return
            time.sleep(0.05)
        raise AssertionError("text %r still shown:\n%s" % (text, self.screen()))

    def wait_exit(self, timeout=10.0):
        """Waits until the program has ended; returns (status, stty -a output)."""
        end = time.time() + timeout
        while time.time() < end:
            if os.path.exists(self.status_file) and os.path.exists(self.status_file + ".stty"):
                time.sleep(0.1)
                with open(self.status_file) as f:
                    status = int(f.read().strip() or "-1")
                with open(self.status_file + ".stty") as f:
                    stty = f.read()
                return status, stty
            time.sleep(0.05)
        raise AssertionError("program did not end; screen:\n%s" % self.screen())


FAILURES_DIR = os.path.join(BUILD_DIR, "e2e-failures")
KEEP_LIMIT = 8 << 20   # files larger than this are not kept


FAKEFTP = os.path.join(SOURCE_DIR, "tests", "fakeftp", "fakeftp.py")


def start_fakeftp(script, script_path, transcript_path):
    """fakeftp.py playing script (written to script_path), its transcript in
    transcript_path; returns (process, port)."""
    with open(script_path, "w") as f:
        f.write(script)
    proc = subprocess.Popen(["/usr/bin/python3", FAKEFTP, script_path, transcript_path],
                            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    line = proc.stdout.readline()
    proc.stdout.close()
    return proc, int(line)


def end_fakeftp(proc, timeout=15):
    """Waits for a started fakeftp.py to end, and ends it past timeout."""
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def keep_failure(folder, screen):
    """Copies a failed case's folder (the program's working folder: debug
    logs, the servers' folders and logs when the test put them there) with
    its last screen under build/e2e-failures/, and says where."""
    name = "%s-%d-%d" % (os.path.splitext(os.path.basename(sys.argv[0]))[0], os.getpid(),
                         int(time.time() * 1000) % 1000000)
    dest = os.path.join(FAILURES_DIR, name)

    def skip(path, names):
        out = []
        for n in names:
            full = os.path.join(path, n)
            try:
                st = os.lstat(full)
            except OSError:
                out.append(n)
                continue
            import stat as _stat
            if not (_stat.S_ISDIR(st.st_mode) or _stat.S_ISREG(st.st_mode)) or st.st_size > KEEP_LIMIT:
                out.append(n)
        return out

    try:
        shutil.copytree(folder, dest, ignore=skip, symlinks=True, dirs_exist_ok=True)
        with open(os.path.join(dest, "last-screen.txt"), "w") as f:
            f.write(screen + "\n")
        print("---- kept for inspection: %s ----" % dest)
    except OSError as e:
        print("---- could not keep %s: %s ----" % (folder, e))


def assert_cooked(stty):
    """The terminal mode after a program ended must be cooked again."""
    words = stty.replace(";", " ").split()
    for flag in ("icanon", "echo", "isig"):
        assert flag in words, "terminal left with -%s:\n%s" % (flag, stty)


def quit_qarv(t):
    """F10 and Enter end qarv with status 0 and the terminal cooked again."""
    t.send("F10")
    t.wait_for(ASK_QUIT)
    t.send("Enter")
    status, stty = t.wait_exit()
    assert status == 0, "exit status %d" % status
    assert_cooked(stty)


def _have_pyftpdlib():
    try:
        import pyftpdlib  # noqa: F401
    except ImportError:
        return False
    return True


def tools_missing():
    """None when tmux and both qarv binaries are there for a test's main();
    else the exit status it ends with (77, skipped, for binaries not
    built)."""
    require("tmux")
    if not os.path.exists(binary("qarv")) or not os.path.exists(binary("qarv-opt")):
        print("skipped: binaries not built")
        return 77
    return None


def server_kinds(wanted=("pyftpdlib", "vsftpd")):
    """The real servers of wanted that this machine can run, for a test's
    main().  Returns (kinds, None), or ([], exit status) when the test cannot
    run: the binaries are missing, a server is missing in CI (a failure), or
    none is there locally (skipped)."""
    status = tools_missing()
    if status is not None:
        return [], status
    vsftpd_ok = os.path.exists("/usr/sbin/vsftpd") and os.geteuid() == 0
    kinds = []
    for kind in wanted:
        present = _have_pyftpdlib() if kind == "pyftpdlib" else vsftpd_ok
        if present:
            kinds.append(kind)
        elif os.environ.get("CI") == "true":
            print("%s is required in CI" % kind)
            return [], 1
        else:
            print("skipped: %s not available" % kind)
    return (kinds, None) if kinds else ([], 77)


def run_cases(cases, timed=False):
    """Runs each (name, case) of cases, a callable that raises on a fault,
    and prints ok or FAIL with the name for each, the time it took when
    timed: every case is reported before the script fails.  Returns the
    script's exit status."""
    failed = 0
    for name, case in cases:
        start = time.time()
        try:
            case()
            print("ok   %s (%.1f s)" % (name, time.time() - start) if timed else "ok   " + name)
        except Exception as e:  # report every case, then fail
            failed += 1
            print("FAIL %s: %s" % (name, e))
    return 1 if failed else 0


def run_per_kind(title, journey, wanted=("pyftpdlib", "vsftpd")):
    """A test's main() that runs journey(kind) on every server kind of
    wanted that can run here, each reported as "title, kind"."""
    kinds, status = server_kinds(wanted)
    if status is not None:
        return status
    return run_cases([("%s, %s" % (title, kind), lambda kind=kind: journey(kind)) for kind in kinds])


# The servers the long scripts run against, and the data-connection modes
# by name with the use-PASV-mode value of each.
SERVER_KINDS = ("pyftpdlib", "vsftpd")
DATA_MODES = (("active", "no"), ("passive", "yes"))
SERVER_PARTS = ["%s-%s" % (kind, mode) for kind in SERVER_KINDS for mode, _ in DATA_MODES]


def part_of_run(extra=()):
    """The part of its cases a script's command line names: None (no
    argument) for all of them, a server kind and data-connection mode
    ("vsftpd-passive"), or one of the script's extra parts.  The test
    command runs each part as a test of its own, side by side; an unknown
    name ends the script with status 2."""
    parts = SERVER_PARTS + list(extra)
    if len(sys.argv) < 2:
        return None
    if len(sys.argv) > 2 or sys.argv[1] not in parts:
        print("usage: %s [%s]" % (os.path.basename(sys.argv[0]), " | ".join(parts)))
        sys.exit(2)
    return sys.argv[1]


def server_runs(part, wanted=SERVER_KINDS):
    """The (kind, use-PASV-mode) pairs part covers, in order, for a test's
    main(): every kind of wanted that can run here with both modes when
    part is None, the one pair it names, none for an extra part.  Returns
    (pairs, None), or ([], exit status) as server_kinds does."""
    if part is not None and part not in SERVER_PARTS:
        return [], None
    if part is not None:
        kind, mode = part.split("-")
        wanted = [k for k in wanted if k == kind]
        if not wanted:
            return [], None
    kinds, status = server_kinds(wanted)
    if status is not None:
        return [], status
    return [(kind, pasv) for kind in kinds for mode, pasv in DATA_MODES
            if part is None or part == "%s-%s" % (kind, mode)], None


# ---- one install ----

SAMPLE_INI = os.path.join(SOURCE_DIR, "qarv.ini")


def _sample_sections():
    """The sample settings text's lines, and the section of each of its keys."""
    with open(SAMPLE_INI, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().split("\n")
    section, where = None, {}
    for line in lines:
        if line.startswith("["):
            section = line.strip()
        elif "=" in line and not line.startswith(";"):
            where.setdefault(line.split("=", 1)[0].strip(), section)
    return lines, where


def install(folder, settings, keys=(), sample=False):
    """qarv copied into folder (made here) beside a link to qarv-opt and a
    qarv.ini of its own (qarv reads the settings beside its own path);
    returns the path of that qarv.  settings maps keys of the sample
    qarv.ini to their values as written; keys holds lines for [keys].  With
    sample the whole sample text is written with those values set and the
    key lines at the top of its [keys]; otherwise a short text of these
    lines alone, each in its section."""
    os.makedirs(folder, exist_ok=True)
    shutil.copy2(binary("qarv"), os.path.join(folder, "qarv"))
    os.symlink(binary("qarv-opt"), os.path.join(folder, "qarv-opt"))
    lines, where = _sample_sections()
    unknown = [k for k in settings if k not in where]
    assert not unknown, "not settings of the sample qarv.ini: %s" % unknown
    if sample:
        out = []
        for line in lines:
            key = line.split("=", 1)[0].strip()
            if "=" in line and not line.startswith(";") and key in settings:
                line = "%s = %s" % (key, settings[key])
            out.append(line)
            if line == "[keys]":
                out += list(keys)
    else:
        sections = [line for line in lines if line.startswith("[")]
        out = []
        for section in sections:
            body = ["%s = %s" % kv for kv in settings.items() if where[kv[0]] == section]
            if section == "[keys]":
                body += list(keys)
            if body:
                out += [section] + body
        out.append("")
    with open(os.path.join(folder, "qarv.ini"), "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("\n".join(out))
    return os.path.join(folder, "qarv")


def quiet_settings(top, local, pasv, **extra):
    """The settings most journeys run with: downloads into local, no bell,
    no pause, no transfer log, the bookmarks in top, the data-connection
    mode pasv (use-PASV-mode); extra (underscores for hyphens) adds or
    replaces values."""
    values = {
        "anonymous-password": ANON_PASSWORD,
        "default-download-path": local,
        "transfer-pause": "no",
        "transfer-bell": "no",
        "login-bell": "no",
        "log-transfers": "no",
        "use-PASV-mode": pasv,
        "bookmarks-file": os.path.join(top, "qarv.mrk"),
    }
    values.update({k.replace("_", "-"): v for k, v in extra.items()})
    return values


def panel_install(top, local, pasv, **extra):
    """install() in top/bin of the whole sample text with quiet_settings()."""
    return install(os.path.join(top, "bin"), quiet_settings(top, local, pasv, **extra), sample=True)


def small_install(top, pasv, network=None):
    """install() in top/app of a short settings text: downloads to
    top/local, debug log on, transfer pause on, name order; network holds
    further settings."""
    values = {
        "default-download-path": '"%s"' % os.path.join(top, "local"),
        "debug": "yes",
        "bookmarks-file": '"%s"' % os.path.join(top, "qarv.mrk"),
        "login-bell": "no", "transfer-bell": "no", "transfer-pause": "yes",
        "log-transfers": "no", "default-sort": "1",
        "anonymous-password": ANON_PASSWORD,
        "use-PASV-mode": pasv,
    }
    values.update(network or {})
    return install(os.path.join(top, "app"), values)


# ---- the screens ----

def rows_of(screen, names):
    """Screen row of each name (the first panel row whose text ends with it)."""
    lines = screen.split("\n")
    found = {}
    for name in names:
        for i, line in enumerate(lines[2:-2], start=2):
            if line.rstrip().endswith(" " + name):
                found[name] = i
                break
    return found


def entry_row(screen, name):
    rows = rows_of(screen, [name])
    if name not in rows:
        raise AssertionError("%s not in the panel:\n%s" % (name, screen))
    return rows[name]


def order_of(screen, names):
    rows = rows_of(screen, names)
    missing = [n for n in names if n not in rows]
    assert not missing, "not on screen: %s\n%s" % (missing, screen)
    return sorted(names, key=lambda n: rows[n])


def wait_order(t, names, expected):
    """Waits (bounded) until the names stand on screen in the expected order."""
    end = time.time() + 10
    while time.time() < end:
        rows = rows_of(t.screen(), names)
        if len(rows) == len(names) and sorted(names, key=lambda n: rows[n]) == expected:
            return
        time.sleep(0.05)
    assert order_of(t.screen(), names) == expected, t.screen()


def cursor_to(t, name, timeout=10.0):
    """Home, then down onto the entry once it is shown (the panel's first
    entry is row 2)."""
    t.send_bytes(HOME)
    time.sleep(0.2)
    end = time.time() + timeout
    while name not in rows_of(t.screen(), [name]) and time.time() < end:
        time.sleep(0.05)
    t.send_bytes(DOWN * (entry_row(t.screen(), name) - 2))
    time.sleep(0.2)


def mark_from(t, first, count):
    """Marks count entries with Insert, from first (the cursor is put on it)
    down, and waits for the panel to count them."""
    cursor_to(t, first)
    t.send_bytes(INSERT * count)
    t.wait_for("Markerade    %d fil(er)" % count)


def data_connections(t):
    """The settings of use-PASV-mode the control window shows in use."""
    used = set()
    for row in t.capture():
        row = row.rstrip()  # a FEAT reply's " PASV" line is no command
        if row == "PASV":
            used.add("yes")
        elif row.startswith("PORT 127,0,0,1,"):
            used.add("no")
    return used


def past_failure(t, text, row=24, timeout=60.0):
    """A command that failed says why on the panel's bottom line (row)
    until the next key: waits until that row holds text after its blank,
    then presses Right, a key the panels leave alone, and waits until the
    text has gone from the row."""
    end = time.time() + timeout
    while not t.capture()[row].startswith(" " + text):
        if time.time() > end:
            raise AssertionError("no %r on row %d:\n%s" % (text, row, t.screen()))
        time.sleep(0.05)
    t.send_bytes(RIGHT)
    end = time.time() + 10
    while t.capture()[row].startswith(" " + text):
        if time.time() > end:
            raise AssertionError("%r still on row %d after a key:\n%s" % (text, row, t.screen()))
        time.sleep(0.05)


def control_lines(t):
    """The control window's text, then back to the panel shown before."""
    t.send("Space")
    t.wait_for(CONTROL_WINDOW)
    s = t.screen()
    t.send("Space")
    t.wait_gone(CONTROL_WINDOW)
    return s


def state(t):
    """Everything Esc must give back: the cells with their colours, and the
    cursor's visibility and, when it is shown, its place (where a hidden
    cursor stands is not seen)."""
    cells = t._tmux("capture-pane", "-p", "-e", "-t", "0").stdout
    shown, x, y = t._tmux("display-message", "-p", "-t", "0", "#{cursor_flag} #{cursor_x} #{cursor_y}").stdout.split()
    return cells, (shown, x, y) if shown == "1" else shown


def settled(t):
    """The state once two reads a moment apart agree (bounded)."""
    last = state(t)
    for _ in range(50):
        time.sleep(0.2)
        now = state(t)
        if now == last:
            return now
        last = now
    raise AssertionError("screen does not settle:\n" + t.screen())


def help_text(t):
    """The help window's text rows (rows 2 to 22, columns 4 to 76 on 25 x 80)."""
    lines = t.capture()
    assert lines[1][7:7 + len(HELP_TITLE)] == HELP_TITLE, "no help frame:\n" + "\n".join(lines)
    for r in range(2, 23):
        assert lines[r][3] == "│" and lines[r][77] == "│", "frame row %d:\n%s" % (r, "\n".join(lines))
    return [line[4:77].rstrip() for line in lines[2:23]]


# ---- logging in, fetching, sending ----

def page_up_to(t, text, pages=4):
    """Pages the control window up from where it stands, at most pages
    times, until it shows text (a login's lines lie a page or more above the
    end once FEAT's reply has followed them); returns the screen."""
    for _ in range(pages):
        try:
            return t.wait_for(text, timeout=1.5)
        except AssertionError:
            t.send_bytes(PGUP)
    return t.wait_for(text)


def log_in(t, password, until, timeout=15):
    """The named login's password prompt answered; returns the screen once
    it shows until."""
    t.wait_for(ASK_PASSWORD)
    t.send_text(password)
    t.send("Enter")
    return t.wait_for(until, timeout=timeout)


def ask_login(t, host, user):
    """The host and user prompts of a named login (Ctrl-N) answered."""
    t.wait_for(ASK_HOST)
    t.send_text(host)
    t.send("Enter")
    t.wait_for(ASK_USER)
    t.send_text(user)
    t.send("Enter")


def download(t, name):
    """The cursor onto name in the remote panel, F5 and Yes."""
    cursor_to(t, name)
    t.send_bytes(F5)
    t.wait_for(ASK_FROM)
    t.send("Enter")


def upload(t, name):
    """The cursor onto name in the local panel, Shift-F5 and Yes."""
    cursor_to(t, name)
    t.send_bytes(SHIFT_F5)
    t.wait_for(ASK_TO)
    t.send("Enter")


def finish(t, timeout=60, outcome="Överföring klar"):
    """The pause after a transfer command: its text (opening with the
    outcome the command must end with), then a key.  The screen shown with
    the pause."""
    pause = PAUSE if outcome == "Överföring klar" else outcome + "; tryck på en tangent"
    screen = t.wait_for(pause, timeout=timeout)
    t.send("Enter")
    t.wait_gone(pause)
    return screen


# ---- files ----

def put_file(path, data):
    """data is bytes, or the path of a big file to link."""
    if isinstance(data, str):
        os.link(data, path)
    else:
        with open(path, "wb") as f:
            f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def make_large(path, size):
    """A file whose content differs at every offset that a wrong resume
    could pick: a random block of a prime length, repeated."""
    block = os.urandom(1000003)
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, len(block))
            f.write(block[:n])
            left -= n


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def is_prefix(part, whole):
    with open(part, "rb") as a, open(whole, "rb") as b:
        for chunk in iter(lambda: a.read(1 << 20), b""):
            if b.read(len(chunk)) != chunk:
                return False
    return True


# ---- a transfer under way ----

# The large file of each server: pyftpdlib is held still, so its file is
# large; vsftpd is held to about VSFTPD_RATE bytes per second (it often
# sends up to twice that), so its file is smaller but lasts well beyond
# the seconds the client waits after S before it closes the data
# connection itself.
LARGE = {"pyftpdlib": 300 * 1000 * 1000, "vsftpd": 32 * 1000 * 1000}
VSFTPD_RATE = 2 * 1000 * 1000


class Hold:
    """While the block runs a large transfer into path is certain to be
    under way.  pyftpdlib (one process) is stopped the moment the first
    bytes arrive (a watcher thread, started before the keys that start the
    transfer, since the whole file takes a fraction of a second) and goes
    on at the end of the block; vsftpd is slow enough as it is, so only
    the first bytes are waited for."""

    def __init__(self, srv, path):
        self.pid = srv["pid"] if srv["kind"] == "pyftpdlib" else None
        self.path = path
        self.arrived = threading.Event()
        self.done = False
        self.stopped = False

    def _watch(self):
        while not self.done:
            try:
                if os.path.getsize(self.path) > 0:
                    if self.pid:
                        os.kill(self.pid, signal.SIGSTOP)
                        self.stopped = True
                    self.arrived.set()
                    return
            except OSError:
                pass
            time.sleep(0.0005)

    def __enter__(self):
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()
        return self

    def wait(self, timeout=15.0):
        assert self.arrived.wait(timeout), "no bytes arrived in %s" % self.path

    def __exit__(self, *exc):
        self.done = True
        self.thread.join()
        if self.stopped:
            os.kill(self.pid, signal.SIGCONT)
        return False


def slow_down(srv, anonymous=False):
    """vsftpd sends at VSFTPD_RATE from the next session on (to anonymous
    sessions too with anonymous)."""
    with open(os.path.join(srv["root"], "vsftpd.conf"), "a") as f:
        f.write("local_max_rate=%d\n" % VSFTPD_RATE)
        if anonymous:
            f.write("anon_max_rate=%d\n" % VSFTPD_RATE)
    os.kill(srv["pid"], signal.SIGHUP)  # vsftpd reads its settings again


def server_unread(port):
    """Bytes the client sent on its control connection that the (stopped)
    server has not read yet."""
    total = 0
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if int(fields[1].split(":")[1], 16) == port and fields[3] == "01":  # established
                total += int(fields[4].split(":")[1], 16)  # rx_queue
    return total


def wait_client_wrote(port, timeout=10.0):
    """Waits until the client has written to the stopped server (the
    interrupt and ABOR after S or Q)."""
    end = time.time() + timeout
    while time.time() < end:
        if server_unread(port) > 0:
            return
        time.sleep(0.02)
    raise AssertionError("the client sent nothing to the server after the key")


@contextlib.contextmanager
def large_server(kind, prefix, size=None):
    """A running server of kind in a folder of its own, with a large file
    (srv["large"], LARGE[kind] bytes unless size says) that it may serve;
    vsftpd slowed down."""
    root = tempfile.mkdtemp(prefix=prefix)
    os.chmod(root, 0o755)
    try:
        with servers.running(kind, root=os.path.join(root, "ftp")) as srv:
            srv["large"] = os.path.join(root, "large.bin")
            make_large(srv["large"], size or LARGE[kind])
            os.chmod(srv["large"], 0o644)
            if kind == "vsftpd":
                slow_down(srv)
            yield srv
    finally:
        shutil.rmtree(root, ignore_errors=True)


def run_large_server_journeys(journeys, only_var, prefix):
    """Runs every (name, journey) of journeys against a large_server of each
    kind and data mode that this part of the run takes (journey(srv, pasv)),
    or only those named in the environment variable only_var (a comma
    list); reports each and returns the script's exit status."""
    runs, status = server_runs(part_of_run())
    if status is not None:
        return status
    only = os.environ.get(only_var, "").split(",") if os.environ.get(only_var) else None
    failed = 0
    for kind in dict.fromkeys(k for k, _ in runs):
        with large_server(kind, prefix) as srv:
            for pasv in [p for k, p in runs if k == kind]:
                for name, run in journeys:
                    if only and name not in only:
                        continue
                    label = "%s %s, use-PASV-mode = %s" % (name, kind, pasv)
                    start = time.time()
                    try:
                        run(srv, pasv)
                        print("ok   %s (%.1f s)" % (label, time.time() - start), flush=True)
                    except Exception as e:  # report every case, then fail
                        failed += 1
                        print("FAIL %s: %s" % (label, e), flush=True)
    return 1 if failed else 0


# ---- a transfer journey's folders ----

# The client runs three hours east of the servers (which list in UTC), so
# a listed time must be taken as the client's local time.
CLIENT_TZ = "QRV-3"
CLIENT_OFFSET = 3 * 3600


def own(srv, folder):
    """vsftpd's named user must be able to read and write there."""
    if srv["kind"] != "vsftpd":
        return
    uid, gid = servers._uid(servers.TEST_USER), servers._gid(servers.TEST_USER)
    os.chown(folder, uid, gid)
    for name in os.listdir(folder):
        os.chown(os.path.join(folder, name), uid, gid)


class Journey:
    """One journey's folders: top/{bin,local,tmp} and a remote folder of
    its own in the named user's area; with a viewer script, top/viewer.sh
    is the text viewer.  qarv runs from panel_install() with the status
    screen kept at the end of each transfer, a debug log (kept on failure)
    and name order; settings (underscores for hyphens) replace those
    values."""

    def __init__(self, srv, pasv, name, remote_files=None, local_files=None, viewer=None, **settings):
        self.srv = srv
        self.top = tempfile.mkdtemp(prefix="qarv-e2e-transfers-")
        os.chmod(self.top, 0o755)
        self.local = os.path.join(self.top, "local")
        self.tmp = os.path.join(self.top, "tmp")
        os.makedirs(self.local)
        os.makedirs(self.tmp)
        self.remote = os.path.join(srv["rw"], "%s-%s" % (name, pasv))
        os.makedirs(self.remote)
        for rel, data in (remote_files or {}).items():
            put_file(os.path.join(self.remote, rel), data)
        for rel, data in (local_files or {}).items():
            put_file(os.path.join(self.local, rel), data)
        own(srv, self.remote)
        # The path the server shows for that folder.
        home = srv["rw"] if srv["kind"] == "vsftpd" else ""
        self.path = home + "/" + os.path.basename(self.remote)
        if viewer:
            path = os.path.join(self.top, "viewer.sh")
            with open(path, "w") as f:
                f.write(viewer)
            os.chmod(path, 0o755)
            settings["text_viewer"] = path
        values = {"transfer_pause": "yes", "debug": "yes", "default_sort": "1"}
        values.update(settings)
        self.qarv = panel_install(self.top, self.local, pasv, **values)

    def session(self, prefix=()):
        """qarv (run through the prefix command) with the named user, in the
        journey's remote folder."""
        cmd = list(prefix) + [self.qarv, "127.0.0.1:%d%s" % (self.srv["port"], self.path), self.srv["user"]]
        return Tmux(cmd=cmd, cwd=self.top, env={"TMPDIR": self.tmp, "TZ": CLIENT_TZ})

    def login(self, t):
        log_in(t, self.srv["password"], " 127.0.0.1:" + self.path)

    def remove(self):
        shutil.rmtree(self.top, ignore_errors=True)


def back_on_remote(t, j):
    """Waits until the transfer is over and the remote panel is back."""
    end = time.time() + 30
    while time.time() < end:
        s = t.screen()
        if STATUS_SCREEN not in s and s.split("\n")[24].strip() == "127.0.0.1:" + j.path:
            return s
        time.sleep(0.05)
    raise AssertionError("remote panel not back:\n%s" % t.screen())


def transfer_log(j):
    """The transfer log's path and lines, wherever it was written."""
    places = [os.path.join(d, "qarv.fls") for d in (os.path.join(j.top, "bin"), j.local, j.top)]
    found = [p for p in places if os.path.exists(p)]
    if not found:
        return places[0], []
    with open(found[0], encoding="latin-1") as f:
        return found[0], f.read().split("\n")[:-1]


# The text viewer of the journeys: it keeps the name it was given and a
# copy of the file beside itself.
VIEWER = """#!/bin/sh
printf '%s' "$1" > "$(dirname "$0")/viewed-name"
cp "$1" "$(dirname "$0")/viewed-copy"
"""
