"""End-to-end harness: runs a real program in a private tmux server at a
fixed size, sends keys, reads the screen back.

    with Tmux(cmd=[...], cwd=dir, env={...}) as t:
        t.wait_for("text")            # waits (bounded) until the screen shows it
        t.send("F1")                  # tmux key names, or t.send_text("abc")
        screen = t.capture()          # list of lines (UTF-8 text)

Each Tmux uses its own socket (-L) and -f /dev/null, so nothing of the
user's tmux is touched.  A test that needs a missing tool exits with status
77 (skipped) except in CI (CI=true), where the missing tool fails it.
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.environ.get("QARV_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
BUILD_DIR = os.environ.get("QARV_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))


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
    t.wait_for("Avsluta QARV ?")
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


def server_kinds(wanted=("pyftpdlib", "vsftpd")):
    """The real servers of wanted that this machine can run, for a test's
    main().  Returns (kinds, None), or ([], exit status) when the test cannot
    run: the binaries are missing, a server is missing in CI (a failure), or
    none is there locally (skipped)."""
    require("tmux")
    if not os.path.exists(binary("qarv")) or not os.path.exists(binary("qarv-opt")):
        print("skipped: binaries not built")
        return [], 77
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


def small_install(top, pasv, network=()):
    """qarv beside a short qarv.ini of its own and a link to qarv-opt in
    top/app (downloads to top/local, debug log on, transfer pause on);
    network holds further lines of the [network] section.  Returns the path
    of that qarv."""
    app = os.path.join(top, "app")
    os.makedirs(app)
    shutil.copy2(binary("qarv"), os.path.join(app, "qarv"))
    os.symlink(binary("qarv-opt"), os.path.join(app, "qarv-opt"))
    lines = ["[options]",
             'default-download-path = "%s"' % os.path.join(top, "local"),
             "debug = yes",
             'bookmarks-file = "%s"' % os.path.join(top, "qarv.mrk"),
             "login-bell = no", "transfer-bell = no", "transfer-pause = yes",
             "log-transfers = no", "default-sort = 1",
             "[network]",
             "anonymous-password = qarv-test@example.org",
             "use-PASV-mode = %s" % pasv] + list(network)
    with open(os.path.join(app, "qarv.ini"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return os.path.join(app, "qarv")

