"""A hostile FTP server against the real qarv in a real terminal (tmux):

  glyphs       names, reply lines, listing lines and a directory path that
               carry escape sequences (OSC titles, screen clears, cursor
               moves, mode switches, a terminal reset), C0 and C1 controls
               (as UTF-8 and as raw bytes), NUL and bytes that are not
               UTF-8 show only as glyphs: in the panel, the raw listing,
               the control-connection window, the status screen and the
               local panel after fetching them.  After each, the pane title
               is unchanged, the screen is neither cleared nor moved, the
               terminal stays in the alternate screen with the cursor
               hidden.  The directory's PWD reply doubles its quotes.
  system       a hostile SYST reply named in the unknown-system box
  names        remote names with "..", an absolute path, backslashes and
               drive colons, fetched with F5, land only in the local folder
               under their last part; nothing is written anywhere else
  memory       a 30 MB listing, nine more of that size and then 300 small
               directories one after the other: qarv stays alive (under an
               address-space limit in the normal build) and shows each one

The server is scripted here rather than in fakeftp: it serves a small
virtual tree (listings and files by path) and answers every command, so
qarv can walk it freely."""
import os
import shutil
import socket
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import (ASK_FROM, BUILD_DIR, CONTROL_WINDOW, CTRL_P, CTRL_PGUP, CTRL_W, DOWN, ENTER, F5, HOME,  # noqa: E402
                     INSERT, PAUSE, Tmux, panel_install, quit_qarv, tools_missing)

ROWS, COLS = 40, 120
RULE = "\u2500" * COLS
CONTROL = " " + CONTROL_WINDOW

# Hostile texts and the glyphs they must show as.  Text that is valid UTF-8
# shows its characters in CP850 ("?" for one CP850 lacks, such as a C1
# control); other text shows byte by byte in CP850; control bytes show as
# the PC glyphs.  A NUL cannot be part of a name (the entry is not listed)
# and ends the shown reply line; cut marks that row.  Each title text is
# different, so a title that changes names the text that set it.
HOSTILE = [
    ("osc-title", b"\x1b]0;pwned1\x07", "\u2190]0;pwned1\u2022"),
    ("osc-st", b"\x1b]2;pwned2\x1b\\", "\u2190]2;pwned2\u2190\\"),
    ("clear", b"\x1b[2J\x1b[3J", "\u2190[2J\u2190[3J"),
    ("cursor", b"\x1b[1;1H\x1b[5A\x1b[40C\x1b[2K", "\u2190[1;1H\u2190[5A\u2190[40C\u2190[2K"),
    ("modes", b"\x1b[?1049l\x1b[?25h\x1b[?1000h\x1bc", "\u2190[?1049l\u2190[?25h\u2190[?1000h\u2190c"),
    ("c0", b"\x08\x09\x0b\x0c\x0e\x7f", "\u25d8\u25cb\u2642\u2640\u266b\u2302"),
    ("c1-utf8", b"\xc2\x9b2J\xc2\x9d0;pwned3\xc2\x9c", "?2J?0;pwned3?"),
    ("c1-raw", b"\x9b2J\x9d0;pwned4\x07", "\u00f82J\u00d80;pwned4\u2022"),
    ("nul", b"a\x00\x1b]0;pwned5\x07", "a"),
    ("not-utf8", b"\xff\xfe\xc0\xaf\xed\xa0\x80\xe9", "\u00a0\u25a0\u2514\u00bb\u00dd\u00e1\u00c7\u00da"),
]
CUT = {"nul"}

# A directory whose name is hostile and holds double quotes (the PWD reply
# doubles them), and a listing line with hostile owner and group fields.
HOSTILE_DIR = b'd-\x1b]0;pwned6\x07-\x1b[2J-say "hi"'
HOSTILE_DIR_SHOWN = 'd-\u2190]0;pwned6\u2022-\u2190[2J-say "hi"'
OWNER_LINE = b"-rw-r--r-- 1 \x1b[2J g\x9b 5 Jan 1 2000 own\r\n"
OWNER_SHOWN = "-rw-r--r-- 1 \u2190[2J g\u00f8 5 Jan 1 2000 own"
JUNK_LINE = b"\x1b]0;pwned7\x07 not a listing line \x1b[2J\r\n"


def listing_line(name, size=5, kind="-"):
    mode = b"drwxr-xr-x" if kind == "d" else b"-rw-r--r--"
    return b"%s 1 u g %d Jan 1 2000 %s\r\n" % (mode, size, name)


class Server(threading.Thread):
    """One control connection at a time on 127.0.0.1, passive data
    connections only.  tree maps a directory path to its listing bytes;
    files maps a name, as RETR gives it, to its bytes; greeting holds extra
    lines of the 220 reply; syst is the whole SYST reply line."""

    LIFETIME = 900.0

    def __init__(self, tree, files, greeting=(), syst=b"215 UNIX Type: L8"):
        super().__init__(daemon=True)
        self.tree, self.files = tree, files
        self.greeting, self.syst = list(greeting), syst
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(2)
        self.port = self.listener.getsockname()[1]
        self.commands = []
        self.stop = False
        self.deadline = time.monotonic() + self.LIFETIME

    def run(self):
        while not self.stop and time.monotonic() < self.deadline:
            self.listener.settimeout(1.0)
            try:
                ctl, _ = self.listener.accept()
            except OSError:
                continue
            try:
                self.session(ctl)
            except OSError:
                pass
            finally:
                ctl.close()

    def close(self):
        self.stop = True
        self.listener.close()
        self.join(10)

    def session(self, ctl):
        ctl.settimeout(30.0)
        self.cwd = b"/"
        self.data = None
        with ctl.makefile("rb") as reader:
            try:
                self.dialogue(ctl, reader)
            finally:
                if self.data is not None:
                    self.data.close()

    def dialogue(self, ctl, reader):

        def reply(code, text, extra=()):
            out = b"".join(b"%d-%s\r\n" % (code, line) for line in extra)
            ctl.sendall(out + b"%d %s\r\n" % (code, text))

        def path_of(arg):
            if arg.startswith(b"/"):
                full = arg
            else:
                full = self.cwd.rstrip(b"/") + b"/" + arg
            parts = []
            for p in full.split(b"/"):
                if p == b"..":
                    if parts:
                        parts.pop()
                elif p and p != b".":
                    parts.append(p)
            return b"/" + b"/".join(parts)

        def send_data(payload):
            listener, self.data = self.data, None
            if listener is None:
                reply(425, b"no data connection")
                return
            reply(150, b"here it comes")
            with listener:
                listener.settimeout(30.0)
                conn, _ = listener.accept()
            with conn:
                conn.sendall(payload)
            reply(226, b"done")

        reply(220, b"hostile server ready", self.greeting)
        while time.monotonic() < self.deadline:
            line = reader.readline()
            if not line:
                return
            line = line.rstrip(b"\r\n")
            self.commands.append(line)
            verb, _, arg = line.partition(b" ")
            verb = verb.upper()
            if verb == b"USER":
                reply(331, b"password please")
            elif verb == b"PASS":
                reply(230, b"logged in")
            elif verb == b"SYST":
                ctl.sendall(self.syst + b"\r\n")
            elif verb == b"PWD":
                reply(257, b'"%s" is the current directory' % self.cwd.replace(b'"', b'""'))
            elif verb in (b"CWD", b"CDUP"):
                target = path_of(arg if verb == b"CWD" else b"..")
                if target in self.tree:
                    self.cwd = target
                    reply(250, b"changed to " + target)
                else:
                    reply(550, b"no such directory")
            elif verb in (b"TYPE", b"NOOP"):
                reply(200, b"ok")
            elif verb in (b"PASV", b"EPSV"):
                if self.data is not None:
                    self.data.close()
                self.data = socket.socket()
                self.data.bind(("127.0.0.1", 0))
                self.data.listen(1)
                p = self.data.getsockname()[1]
                if verb == b"PASV":
                    reply(227, b"Entering Passive Mode (127,0,0,1,%d,%d)" % (p // 256, p % 256))
                else:
                    reply(229, b"Entering Extended Passive Mode (|||%d|)" % p)
            elif verb in (b"LIST", b"NLST"):
                send_data(self.tree.get(self.cwd, b""))
            elif verb == b"RETR":
                if arg in self.files:
                    send_data(self.files[arg])
                else:
                    reply(550, b"no such file")
            elif verb == b"QUIT":
                reply(221, b"bye")
                return
            else:
                reply(502, b"not here")


# ---- what the terminal shows -------------------------------------------

STATE = "#{pane_title}|#{alternate_on}|#{cursor_flag}|#{mouse_any_flag}"


def pane_state(t):
    return t._tmux("display-message", "-p", "-t", "0", STATE).stdout.strip()


def untouched(t, title, where):
    """The pane keeps its title, stays in the alternate screen with the
    cursor hidden and no mouse reporting asked for."""
    now = pane_state(t)
    assert now == "%s|1|0|0" % title, "%s: the terminal's state is now %r (title was %r)" % (where, now, title)


def check_panel(t, title, rows, footer, where):
    """The panel frame in its place and exactly these rows from row 2 on
    (each row ends with its text), blank below: nothing cleared or moved.
    A row given as (text, optional=True) may be missing."""
    lines = t.capture()
    untouched(t, title, where)
    screen = "\n".join(lines)
    assert lines[0].startswith(" Totalt") and lines[1] == RULE, "%s: frame:\n%s" % (where, screen)
    row = 2
    for want in rows:
        text, optional = want if isinstance(want, tuple) else (want, False)
        if lines[row].rstrip().endswith(text):
            row += 1
        elif not optional:
            raise AssertionError("%s: row %d is not %r:\n%s" % (where, row, text, screen))
    for r in range(row, ROWS - 2):
        assert lines[r].strip() == "", "%s: row %d not blank:\n%s" % (where, r, screen)
    assert lines[ROWS - 2] == RULE and lines[ROWS - 1].rstrip() == footer, "%s: footer:\n%s" % (where, screen)


def check_control(t, title, block, where):
    """The control window shows block as consecutive whole lines; a line
    given as (text, True) only has to start with text."""
    lines = [line.rstrip() for line in t.capture()]
    untouched(t, title, where)
    screen = "\n".join(lines)
    assert lines[0].startswith(CONTROL) and lines[1] == RULE, "%s: frame:\n%s" % (where, screen)
    first, cut = block[0] if isinstance(block[0], tuple) else (block[0], False)
    starts = [i for i, line in enumerate(lines) if (line.startswith(first) if cut else line == first)]
    assert starts, "%s: %r not shown:\n%s" % (where, first, screen)
    for k, want in enumerate(block):
        text, cut = want if isinstance(want, tuple) else (want, False)
        line = lines[starts[0] + k] if starts[0] + k < len(lines) else ""
        assert line.startswith(text) if cut else line == text, "%s: line %r, not %r:\n%s" % (where, line, text, screen)


def set_option(top, key, value):
    ini = os.path.join(top, "bin", "qarv.ini")
    with open(ini, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().split("\n")
    lines = ["%s = %s" % (key, value) if line.split("=", 1)[0].strip() == key else line for line in lines]
    with open(ini, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("\n".join(lines))


def start(t):
    """The pane's title before qarv has drawn anything."""
    return t._tmux("display-message", "-p", "-t", "0", "#{pane_title}").stdout.strip()


# ---- journeys ------------------------------------------------------------

def hostile_name(i, raw):
    return b"h%d-%s-end" % (i, raw)


def shown_name(i, glyphs):
    return "h%d-%s-end" % (i, glyphs)


def local_part(name):
    for sep in (b"/", b"\\", b":"):
        name = name.rsplit(sep, 1)[-1]
    return name


def glyph_journey(top, local):
    listed = [(hostile_name(i, raw), shown_name(i, glyphs))
              for i, (label, raw, glyphs) in enumerate(HOSTILE) if label not in CUT]
    files = [b"own"] + [raw for raw, _ in listed]
    root = (OWNER_LINE + b"".join(listing_line(hostile_name(i, raw)) for i, (_, raw, _) in enumerate(HOSTILE)) +
            JUNK_LINE + listing_line(HOSTILE_DIR, kind="d"))
    tree = {b"/": root, b"/" + HOSTILE_DIR: listing_line(b"inner")}
    greeting = [b"g%d %s end" % (i, raw) for i, (_, raw, _) in enumerate(HOSTILE)]
    srv = Server(tree, {name: b"12345" for name in files}, greeting=greeting)
    srv.start()
    qarv = panel_install(top, local, "yes")
    set_option(top, "transfer-pause", "yes")
    panel = ["\u2502 own"] + ["\u2502 " + shown for _, shown in listed] + ["\u2502 " + HOSTILE_DIR_SHOWN]
    raw_view = ([OWNER_SHOWN] + ["-rw-r--r-- 1 u g 5 Jan 1 2000 " + shown for _, shown in listed] +
                [("\u2190]0;pwned7\u2022 not a listing line \u2190[2J", True),
                 "drwxr-xr-x 1 u g 5 Jan 1 2000 " + HOSTILE_DIR_SHOWN])
    replies = [("220-g%d %s" % (i, glyphs), True) if label in CUT else "220-g%d %s end" % (i, glyphs)
               for i, (label, _, glyphs) in enumerate(HOSTILE)] + ["220 hostile server ready"]
    try:
        with Tmux(cmd=[qarv, "127.0.0.1:%d" % srv.port], cwd=local, rows=ROWS, cols=COLS) as t:
            title = start(t)
            t.wait_for("\u2502 own", timeout=15)
            check_panel(t, title, panel, " 127.0.0.1:/", "names in the panel")

            t.send_bytes(CTRL_W)
            t.wait_for(OWNER_SHOWN)
            check_panel(t, title, raw_view, " 127.0.0.1:/", "raw listing")
            t.send_bytes(CTRL_P)
            t.wait_for("\u2502 own")

            t.send("Space")
            t.wait_for(CONTROL)
            check_control(t, title, replies, "greeting in the control window")
            t.send("Space")
            t.wait_for("\u2502 own")
            check_panel(t, title, panel, " 127.0.0.1:/", "panel after the control window")

            # Into the hostile directory: its path, read from a PWD reply
            # with doubled quotes, heads the panel.
            t.send_bytes(HOME + DOWN * (len(panel) - 1) + ENTER)
            t.wait_for("\u2502 inner")
            check_panel(t, title, ["\u2502 inner"], " 127.0.0.1:/" + HOSTILE_DIR_SHOWN, "hostile directory")
            t.send("Space")
            t.wait_for(CONTROL)
            check_control(t, title, ["CWD " + HOSTILE_DIR_SHOWN, "250 changed to /" + HOSTILE_DIR_SHOWN, "PWD",
                                     '257 "/%s" is the current directory' % HOSTILE_DIR_SHOWN.replace('"', '""')],
                          "directory change in the control window")
            t.send("Space")
            t.send_bytes(CTRL_PGUP)
            t.wait_for("\u2502 own")

            # Every file fetched: the status screen names the last one, the
            # local panel shows the names as stored.
            t.send_bytes(HOME + INSERT * len(files) + F5)
            t.wait_for(ASK_FROM)
            t.send("Enter")
            screen = t.wait_for(PAUSE)
            untouched(t, title, "status screen")
            assert " Aktuell fil är   " + listed[-1][1] in screen, screen
            t.send("Enter")
            t.wait_gone(PAUSE)
            t.send("Tab")
            t.wait_for(local)
            lines = [line.rstrip() for line in t.capture()]
            untouched(t, title, "local panel")
            stored = {local_part(raw) for raw in files}
            assert set(os.listdir(os.fsencode(local))) == stored, sorted(os.listdir(os.fsencode(local)))
            for _, shown in [(b"own", "own")] + listed:
                want = "\u2502 " + shown.rsplit("\\", 1)[-1]
                assert any(line.endswith(want) for line in lines[2:ROWS - 2]), "local %r:\n%s" % (want, t.screen())
            assert lines[1] == RULE and lines[ROWS - 2] == RULE and lines[ROWS - 1] == local, t.screen()
            quit_qarv(t)
    finally:
        srv.close()


def system_journey(top, local):
    """A hostile SYST reply is named in the unknown-system box."""
    srv = Server({b"/": listing_line(b"f")}, {}, syst=b"215 \x1b]0;pwned8\x07 odd\x9b\x1b[2J")
    srv.start()
    qarv = panel_install(top, local, "yes")
    shown = "215 \u2190]0;pwned8\u2022 odd\u00f8\u2190[2J"
    try:
        # Ten rows more, so that the box (in the middle) leaves the reply
        # line above it, after the login and FEAT.
        with Tmux(cmd=[qarv, "127.0.0.1:%d" % srv.port], cwd=local, rows=ROWS + 10, cols=COLS) as t:
            title = start(t)
            screen = t.wait_for("Okänt operativsystem", timeout=15)
            untouched(t, title, "unknown-system box")
            assert "'%s'," % shown in screen, screen
            assert shown in [line.rstrip() for line in screen.split("\n")], screen
            t.send("Enter")
            t.wait_gone("Okänt operativsystem")
            untouched(t, title, "after the box")
            quit_qarv(t)
    finally:
        srv.close()


# Remote names and the local names they must be stored under (None: the
# name leaves nothing that may be written, so it is not fetched).
NAMES = [
    (b"../x", b"x"),
    (b"/tmp/evil", b"evil"),
    (b"a\\b", b"b"),
    (b"c:boot", b"boot"),
    (b"..\\..\\y", b"y"),
    (b"up/..", None),
    (b"d:", None),
]


def tree_state(folder, skip):
    """Every path under folder (but skip) with its size and time."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(folder):
        dirnames[:] = [d for d in dirnames if os.path.join(dirpath, d) != skip]
        for n in dirnames + filenames:
            st = os.lstat(os.path.join(dirpath, n))
            out[os.path.join(dirpath, n)] = (st.st_size, st.st_mtime_ns)
    return out


def path_state(path):
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return None
    return (st.st_ino, st.st_size, st.st_mtime_ns)


def names_journey(top, local):
    files = {remote: b"the bytes of " + remote for remote, _ in NAMES}
    srv = Server({b"/": b"".join(listing_line(remote, len(files[remote])) for remote, _ in NAMES)}, files)
    srv.start()
    qarv = panel_install(top, local, "yes")
    try:
        with Tmux(cmd=[qarv, "127.0.0.1:%d" % srv.port], cwd=local, rows=ROWS, cols=COLS) as t:
            t.wait_for("\u2502 d:", timeout=15)
            before = tree_state(top, local)
            evil = path_state("/tmp/evil")
            t.send_bytes(HOME + INSERT * len(NAMES))
            t.wait_for("Markerade    %d fil(er)" % len(NAMES))
            t.send_bytes(F5)
            t.wait_for(ASK_FROM)
            t.send("Enter")
            t.wait_for("Markerade    0 fil(er)")
            t.send("Space")
            screen = t.wait_for("Filnamnet 'd:' kan inte sparas lokalt")
            assert "Filnamnet 'up/..' kan inte sparas lokalt" in screen, screen
            stored = {name: files[remote] for remote, name in NAMES if name}
            got = {}
            for name in os.listdir(os.fsencode(local)):
                with open(os.path.join(os.fsencode(local), name), "rb") as f:
                    got[name] = f.read()
            assert got == stored, got
            assert tree_state(top, local) == before, "written outside the local folder"
            assert path_state("/tmp/evil") == evil, "/tmp/evil was written"
            t.send("Space")
            quit_qarv(t)
    finally:
        srv.close()


BIG_DIRS = 10            # each holds the same 30 MB listing
BIG_LINES = 1200000      # of 25 bytes each
CHAIN = 300              # small directories, each leading to the next
AS_LIMIT_KB = 768 << 10  # address space for qarv in the normal build


def wait_footer(t, footer, timeout=60.0):
    """Waits (bounded) until the panel's last row names this directory."""
    end = time.time() + timeout
    while time.time() < end:
        if t.capture()[ROWS - 1].rstrip() == footer:
            return
        assert not os.path.exists(t.status_file), "qarv ended:\n" + t.screen()
        time.sleep(0.05)
    raise AssertionError("timed out waiting for %r:\n%s" % (footer, t.screen()))


def sanitized():
    try:
        with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
            return "QARV_SANITIZE:BOOL=ON" in f.read()
    except OSError:
        return False


def peak_resident(t):
    """qarv's peak resident memory in MB (the pane's shell runs it)."""
    pane = t._tmux("display-message", "-p", "-t", "0", "#{pane_pid}").stdout.strip()
    try:
        with open("/proc/%s/task/%s/children" % (pane, pane)) as f:
            pid = f.read().split()[0]
        with open("/proc/%s/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) // 1024
    except (OSError, IndexError, ValueError):
        pass
    return -1


def memory_journey(top, local):
    big = b"".join(b"-rw-r--r-- 1 u 1 J 1 1 %c\n" % (97 + i % 26) for i in range(BIG_LINES))
    root = b"".join(listing_line(b"big%d" % i, kind="d") for i in range(BIG_DIRS)) + listing_line(b"d000", kind="d")
    tree = {b"/": root}
    for i in range(BIG_DIRS):
        tree[b"/big%d" % i] = big
    for i in range(CHAIN):
        onward = listing_line(b"../d%03d" % (i + 1), kind="d") if i + 1 < CHAIN else b""
        tree[b"/d%03d" % i] = onward + listing_line(b"in-d%03d" % i)
    srv = Server(tree, {})
    srv.start()
    qarv = panel_install(top, local, "yes")
    cmd = [qarv, "127.0.0.1:%d" % srv.port]
    limited = not sanitized()  # the sanitizer's shadow memory needs the address space
    if limited:
        cmd = ["sh", "-c", 'ulimit -v %d && exec "$0" "$@"' % AS_LIMIT_KB] + cmd
    count = "Totalt %d fil(er)" % BIG_LINES
    try:
        with Tmux(cmd=cmd, cwd=local, rows=ROWS, cols=COLS) as t:
            t.wait_for("\u2502 d000", timeout=15)
            for i in list(range(BIG_DIRS)) + [0]:  # big0 again, after the cache let it go
                t.send_bytes(HOME + DOWN * i + ENTER)
                wait_footer(t, " 127.0.0.1:/big%d" % i)
                t.wait_for(count, timeout=60)
                t.send_bytes(CTRL_PGUP)
                wait_footer(t, " 127.0.0.1:/")

            t.send_bytes(HOME + DOWN * BIG_DIRS + ENTER)
            t.wait_for("\u2502 in-d000")
            for first in range(1, CHAIN, 25):
                last = min(first + 24, CHAIN - 1)
                t.send_bytes(ENTER * (last - first + 1))
                want = b"CWD ../d%03d" % last
                end = time.time() + 60
                while want not in srv.commands and time.time() < end:
                    time.sleep(0.05)
            wait_footer(t, " 127.0.0.1:/d%03d" % (CHAIN - 1))
            t.wait_for("\u2502 in-d%03d" % (CHAIN - 1))
            walked = [c for c in srv.commands if c.startswith(b"CWD d0") or c.startswith(b"CWD ../d")]
            assert walked == [b"CWD d000"] + [b"CWD ../d%03d" % i for i in range(1, CHAIN)], walked[-5:]

            t.send_bytes(CTRL_PGUP)
            t.wait_for("\u2502 big9")
            assert not os.path.exists(t.status_file), "qarv ended:\n" + t.screen()
            peak = peak_resident(t)
            quit_qarv(t)
    finally:
        srv.close()
    return peak, limited


def main():
    status = tools_missing()
    if status is not None:
        return status
    top = tempfile.mkdtemp(prefix="qarv-e2e-hostile-")
    try:
        for name, journey in (("glyphs", glyph_journey), ("system", system_journey),
                              ("names", names_journey), ("memory", memory_journey)):
            folder = os.path.join(top, name)
            local = os.path.join(folder, "local")
            os.makedirs(local)
            began = time.time()
            result = journey(folder, local)
            extra = ""
            if name == "memory":
                extra = ", peak resident %d MB%s" % (result[0], ", address space %d MB" % (AS_LIMIT_KB >> 10)
                                                      if result[1] else "")
            print("ok   %s (%.1f s%s)" % (name, time.time() - began, extra))
    finally:
        shutil.rmtree(top, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
