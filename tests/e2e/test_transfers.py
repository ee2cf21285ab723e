"""Downloads, uploads and views in a real terminal against real FTP servers,
each journey once with PORT and once with PASV data connections:

  download     bytes, the remote date and time on the local file, the
               transfer-log line beside qarv.ini
  resume       S during a large download keeps the partial file; F5 again
               continues it with REST and the result is whole
  equal-size   a local file as large or larger: only overwrite and rename
               are offered; rename moves the old file away, overwrite cuts
               it, and the fresh copy arrives under the name
  batch-stop   three marked files, Q during the second: the third is not
               fetched and stays marked
  batch-figures
               the status screen left by a whole batch counts each byte once
  upload       three marked local files, one gone when the upload runs: the
               other two arrive intact
  ascii        text mode turns CR LF into LF on the way in and LF into
               CR LF on the way out (the status screen counts wire bytes)
  status       the status screen during a transfer; Space to the control
               window and back
  view-ext     the external viewer gets the file's text in a private
               temporary file that is gone afterwards

A transfer on loopback ends in a blink, so "during a transfer" is made
certain in a way each server takes: pyftpdlib is stopped (SIGSTOP) the
moment the first bytes have arrived and let go on (SIGCONT) once the client
has sent its interrupt; vsftpd loses its session when stopped, so it is
slowed down instead (a rate limit that it reads again on SIGHUP).  vsftpd
as set up here finishes a file whatever ABOR says, so its partial files
are what arrived until the client gave up waiting and closed the data
connection.  One server of each kind serves all journeys; every journey
has its own install, local folder and remote folder.

QARV_TRANSFERS_ONLY=name,name runs only the journeys named; an argument
such as vsftpd-passive runs only that server kind and data-connection
mode."""
import calendar
import contextlib
import hashlib
import os
import re
import shutil
import signal
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "servers"))
from harness import Tmux, binary, part_of_run, quit_qarv, require, server_runs  # noqa: E402
import servers  # noqa: E402
from test_panels import make_install  # noqa: E402

DOWN = b"\x1b[B"
HOME = b"\x1b[H"
INSERT = b"\x1b[2~"
RIGHT = b"\x1b[C"
F5 = b"\x1b[15~"
SHIFT_F5 = b"\x1b[15;2~"
ALT_F3 = b"\x1b[1;3R"
CTRL_T = b"\x14"

# The client runs three hours east of the servers (which list in UTC), so
# a listed time must be taken as the client's local time.
CLIENT_TZ = "QRV-3"
CLIENT_OFFSET = 3 * 3600
# The large file of each server: pyftpdlib is held still, so its file is
# large; vsftpd is held to about VSFTPD_RATE bytes per second (it often
# sends up to twice that), so its file is smaller but lasts well beyond
# the seconds the client waits after S before it closes the data
# connection itself.
LARGE = {"pyftpdlib": 300 * 1000 * 1000, "vsftpd": 32 * 1000 * 1000}
VSFTPD_RATE = 2 * 1000 * 1000
ASK_FROM = "Överföra fil(er) FRÅN värddator?"
ASK_TO = "Överföra fil(er) TILL värddator ?"
STATUS_SCREEN = "Filer att överföra"
CONTROL_WINDOW = "Kontroll av förbindelse"
PAUSE = "Överföring klar; tryck på en tangent"


# ---- set-up ----

def install(top, local, pasv, **extra):
    """The panels' install with the status screen kept at the end of each
    transfer, a debug log (kept on failure) and name order; extra settings
    (underscores for hyphens) replace those values."""
    settings = {"transfer_pause": "yes", "debug": "yes", "default_sort": "1"}
    settings.update(extra)
    return make_install(top, local, pasv, **settings)


class Journey:
    """One journey's folders: top/{bin,local,tmp} and a remote folder of
    its own in the named user's area; with a viewer script, top/viewer.sh
    is the text viewer."""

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
        self.qarv = install(self.top, self.local, pasv, **settings)

    def session(self):
        """qarv logged in with the named user, in the journey's remote folder."""
        t = Tmux(cmd=[self.qarv, "127.0.0.1:%d%s" % (self.srv["port"], self.path), self.srv["user"]],
                 cwd=self.top, env={"TMPDIR": self.tmp, "TZ": CLIENT_TZ})
        return t

    def login(self, t):
        t.wait_for("Ange ditt l")
        t.send_text(self.srv["password"])
        t.send("Enter")
        t.wait_for(" 127.0.0.1:" + self.path, timeout=15)

    def remove(self):
        shutil.rmtree(self.top, ignore_errors=True)


def put_file(path, data):
    """data is bytes, or the path of a big file to link."""
    if isinstance(data, str):
        os.link(data, path)
    else:
        with open(path, "wb") as f:
            f.write(data)


def own(srv, folder):
    """vsftpd's named user must be able to read and write there."""
    if srv["kind"] != "vsftpd":
        return
    uid, gid = servers._uid(servers.TEST_USER), servers._gid(servers.TEST_USER)
    os.chown(folder, uid, gid)
    for name in os.listdir(folder):
        os.chown(os.path.join(folder, name), uid, gid)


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


def read(path):
    with open(path, "rb") as f:
        return f.read()


# ---- holding the server still ----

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


def slow_down(srv):
    """vsftpd sends at VSFTPD_RATE from the next session on."""
    with open(os.path.join(srv["root"], "vsftpd.conf"), "a") as f:
        f.write("local_max_rate=%d\n" % VSFTPD_RATE)
    os.kill(srv["pid"], signal.SIGHUP)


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


# ---- screen helpers ----

def entry_row(screen, name):
    for i, line in enumerate(screen.split("\n")[2:23], start=2):
        if line.rstrip().endswith(" " + name):
            return i
    raise AssertionError("%s not in the panel:\n%s" % (name, screen))


def cursor_to(t, name):
    """Home, then down onto the entry (the panel's first entry is row 2)."""
    t.send_bytes(HOME)
    time.sleep(0.2)
    t.send_bytes(DOWN * (entry_row(t.screen(), name) - 2))
    time.sleep(0.1)


def figure(screen, row):
    """A figure of the status screen (column 1, 11 characters)."""
    text = screen.split("\n")[row][1:12]
    digits = text.replace(",", "").strip()
    assert digits.isdigit(), "no figure at row %d:\n%s" % (row, screen)
    return int(digits)


def download_with_yes(t, name):
    cursor_to(t, name)
    t.send_bytes(F5)
    t.wait_for(ASK_FROM)
    t.send("Enter")


def finish(t):
    """The pause after a transfer command: its text, then a key.  The
    screen shown with the pause."""
    screen = t.wait_for(PAUSE, timeout=60)
    t.send("Enter")
    t.wait_gone(PAUSE)
    return screen


def back_on_remote(t, j):
    """Waits until the transfer is over and the remote panel is back."""
    end = time.time() + 30
    while time.time() < end:
        s = t.screen()
        if STATUS_SCREEN not in s and s.split("\n")[24].strip() == "127.0.0.1:" + j.path:
            return s
        time.sleep(0.05)
    raise AssertionError("remote panel not back:\n%s" % t.screen())


def control_lines(t):
    """The control window's text, then back to the panel shown before."""
    t.send("Space")
    t.wait_for(CONTROL_WINDOW)
    s = t.screen()
    t.send("Space")
    t.wait_gone(CONTROL_WINDOW)
    return s


# ---- the journeys ----

LOG_LINE = re.compile(r"^(\d\d)/(\d\d)/(\d{2,3}) (\d\d):(\d\d) ([ \d]{8}) \(([ \d]{6,}) B/s\) ([-+]) (.*)$")


def listed_mtime(path):
    """The time the client must give a file listed with path's modification
    time: the listing's minute (the servers list in UTC) read as the
    client's local time."""
    when = int(os.stat(path).st_mtime)
    return when - when % 60 - CLIENT_OFFSET


def transfer_log(j):
    """The transfer log's path and lines, wherever it was written."""
    places = [os.path.join(d, "qarv.fls") for d in (os.path.join(j.top, "bin"), j.local, j.top)]
    found = [p for p in places if os.path.exists(p)]
    if not found:
        return places[0], []
    with open(found[0], encoding="latin-1") as f:
        return found[0], f.read().split("\n")[:-1]


def journey_download(srv, pasv):
    files = {"one.bin": bytes(range(256)) * 40 + b"tail", "old.bin": b"from long ago\n",
             "with space.txt": b"a name with a blank\n", "empty.bin": b""}
    j = Journey(srv, pasv, "download", files, log_transfers="yes", log_transfers_name="qarv.fls")
    try:
        # Three days ago the listing shows hour and minute; in 1996 only
        # the day, which means midnight.
        recent = int(time.time()) - 3 * 86400 + 17
        os.utime(os.path.join(j.remote, "one.bin"), (recent, recent))
        long_ago = calendar.timegm((1996, 3, 5, 12, 34, 56, 0, 0, 0))
        os.utime(os.path.join(j.remote, "old.bin"), (long_ago, long_ago))
        with j.session() as t:
            j.login(t)
            for name in files:
                download_with_yes(t, name)
                finish(t)
                back_on_remote(t, j)
            quit_qarv(t)
        for name, data in files.items():
            assert read(os.path.join(j.local, name)) == data, "%s differs" % name
        expected = {"one.bin": listed_mtime(os.path.join(j.remote, "one.bin")),
                    "old.bin": calendar.timegm((1996, 3, 5, 0, 0, 0, 0, 0, 0)) - CLIENT_OFFSET}
        for name, when in expected.items():
            got = int(os.stat(os.path.join(j.local, name)).st_mtime)
            assert got == when, "%s: mtime %s, listed %s" % (name, time.ctime(got), time.ctime(when))

        # A line each: the time stamp (client's local time, years since
        # 1900), the size in 8 columns, the speed in 6, "-", host:path/name.
        where, lines = transfer_log(j)
        assert len(lines) == len(files), "log %s: %s" % (where, lines)
        now = time.gmtime(time.time() + CLIENT_OFFSET)
        for line, (name, data) in zip(lines, files.items()):
            m = LOG_LINE.match(line)
            assert m, "log line %r" % line
            assert int(m.group(3)) == now.tm_year - 1900 and int(m.group(2)) == now.tm_mon, line
            assert m.group(6, 8, 9) == ("%8d" % len(data), "-", "127.0.0.1:%s/%s" % (j.path, name)), line
        # A relative name is taken beside qarv.ini, not in the download folder.
        beside_ini = os.path.join(j.top, "bin", "qarv.fls")
        assert where == beside_ini, "transfer log written to %s, not beside qarv.ini %s" % (where, beside_ini)
    finally:
        j.remove()


def interrupt(t, srv, growing, start, key):
    """start() begins a large transfer into growing; once it is under way
    the key goes to the status screen, and the server goes on once the
    client has sent its interrupt."""
    with Hold(srv, growing) as h:
        start()
        h.wait()
        # Bytes arriving means the monitor reads the keys: the key goes at
        # once, since vsftpd is only slowed, not stopped, and a loaded
        # machine may take seconds to show the status screen.
        t.send(key)
        wait_client_wrote(srv["port"])


def journey_resume(srv, pasv):
    large, size = srv["large"], os.path.getsize(srv["large"])
    j = Journey(srv, pasv, "resume", {"big.bin": large})
    try:
        got = os.path.join(j.local, "big.bin")
        with j.session() as t:
            j.login(t)
            interrupt(t, srv, got, lambda: download_with_yes(t, "big.bin"), "S")
            back_on_remote(t, j)
            part = os.path.getsize(got)
            assert 0 < part < size, "partial file of %d bytes" % part
            assert is_prefix(got, large), "the partial file is not the file's start"
            assert int(os.stat(got).st_mtime) == listed_mtime(os.path.join(j.remote, "big.bin")), \
                "the partial file has not the remote date"

            download_with_yes(t, "big.bin")
            t.wait_for("Den är MINDRE än värddatorns fil")
            screen = t.wait_for("Fortsätt")
            assert "(Befintlig fil: %d bytes, värddatorns fil: %d bytes)" % (part, size) in screen, screen
            t.send("Enter")
            finish(t)
            back_on_remote(t, j)
            log = control_lines(t)
            assert "REST %d" % part in log, log
            quit_qarv(t)
        assert os.path.getsize(got) == size, "size %d after resuming" % os.path.getsize(got)
        assert sha256(got) == sha256(large), "content differs after resuming"
    finally:
        j.remove()


def journey_equal_size(srv, pasv):
    """A local file as large as the remote one, and one larger: only
    overwrite and rename are offered.  The first is renamed away, the
    second overwritten (cut to the remote size)."""
    remote = {"same.bin": b"R" * 1000, "wide.bin": b"W" * 1000}
    local = {"same.bin": b"L" * 1000, "wide.bin": b"l" * 1500}
    cases = [("same.bin", "Den har samma storlek som värddatorns fil", "rename"),
             ("wide.bin", "Den är STÖRRE än värddatorns fil", "overwrite")]
    j = Journey(srv, pasv, "equal", remote, local)
    try:
        with j.session() as t:
            j.login(t)
            for name, question, answer in cases:
                download_with_yes(t, name)
                screen = t.wait_for(question)
                assert "Skriv över befintlig fil" in screen and "Byt namn på befintlig fil" in screen, screen
                assert "Fortsätt" not in screen and "Ersätt" not in screen, screen
                if answer == "rename":
                    t.send_bytes(RIGHT)
                    t.send("Enter")
                    t.wait_for("Var god byt namn på befintlig fil")
                    t.send_text(name + ".old")  # the first key replaces the proposed name
                t.send("Enter")
                finish(t)
                back_on_remote(t, j)
            quit_qarv(t)
        assert read(os.path.join(j.local, "same.bin.old")) == local["same.bin"]
        for name in remote:
            assert read(os.path.join(j.local, name)) == remote[name], "%s differs" % name
        assert sorted(os.listdir(j.local)) == ["same.bin", "same.bin.old", "wide.bin"], os.listdir(j.local)
    finally:
        j.remove()


def journey_batch_stop(srv, pasv):
    files = {"b1.txt": b"first\n" * 100, "b2.bin": srv["large"], "b3.txt": b"third\n" * 500}
    j = Journey(srv, pasv, "batch", files, log_transfers="yes")
    try:
        with j.session() as t:
            j.login(t)
            cursor_to(t, "b1.txt")
            t.send_bytes(INSERT * 3)
            t.wait_for("Markerade    3 fil(er)")
            t.send_bytes(F5)
            t.wait_for(ASK_FROM)
            interrupt(t, srv, os.path.join(j.local, "b2.bin"), lambda: t.send("Enter"), "Q")
            finish(t)
            back_on_remote(t, j)
            # Only the third (3,000 bytes) is still marked.
            t.wait_for("Markerade    1 fil(er),     2 KBytes")
            quit_qarv(t)
        assert read(os.path.join(j.local, "b1.txt")) == files["b1.txt"]
        assert os.path.getsize(os.path.join(j.local, "b2.bin")) < os.path.getsize(srv["large"])
        assert not os.path.exists(os.path.join(j.local, "b3.txt")), "the third file was fetched"
        # The stopped file has no log line.
        where, lines = transfer_log(j)
        assert [LOG_LINE.match(x).group(9) for x in lines] == ["127.0.0.1:%s/b1.txt" % j.path], lines
    finally:
        j.remove()


def journey_batch_figures(srv, pasv):
    """The status screen left up by the pause after a whole batch: every
    byte of the batch moved, none left."""
    files = {"f1.txt": b"1" * 1000, "f2.txt": b"2" * 2000, "f3.txt": b"3" * 4000}
    j = Journey(srv, pasv, "figures", files)
    try:
        with j.session() as t:
            j.login(t)
            cursor_to(t, "f1.txt")
            t.send_bytes(INSERT * 3)
            t.wait_for("Markerade    3 fil(er)")
            t.send_bytes(F5)
            t.wait_for(ASK_FROM)
            t.send("Enter")
            screen = finish(t)
            back_on_remote(t, j)
            quit_qarv(t)
        total = sum(len(d) for d in files.values())
        figures = {name: figure(screen, row) for name, row in
                   (("files", 2), ("files done", 3), ("bytes", 8), ("bytes moved", 9), ("bytes left", 10))}
        assert figures == {"files": 3, "files done": 3, "bytes": total, "bytes moved": total, "bytes left": 0}, \
            "final batch figures %s:\n%s" % (figures, screen)
    finally:
        j.remove()


def journey_upload(srv, pasv):
    files = {"u1.txt": b"one\n" * 500, "u2.txt": b"two\n" * 500, "u3.txt": b"three\n" * 500}
    j = Journey(srv, pasv, "upload", local_files=files, log_transfers="yes")
    try:
        with j.session() as t:
            j.login(t)
            t.send("Tab")
            t.wait_for(j.local)
            cursor_to(t, "u1.txt")
            t.send_bytes(INSERT * 3)
            t.wait_for("Markerade    3 fil(er)")
            # Gone between marking and uploading: it cannot be opened, even
            # by root.
            os.remove(os.path.join(j.local, "u2.txt"))
            t.send_bytes(SHIFT_F5)
            t.wait_for(ASK_TO)
            t.send("Enter")
            finish(t)
            t.wait_for(j.local)
            t.wait_for("Markerade    0 fil(er)")
            quit_qarv(t)
        for n in ("u1.txt", "u3.txt"):
            assert read(os.path.join(j.remote, n)) == files[n], "%s differs on the server" % n
        assert not os.path.exists(os.path.join(j.remote, "u2.txt")), os.listdir(j.remote)
        where, lines = transfer_log(j)
        logged = [LOG_LINE.match(x).group(6, 8, 9) for x in lines]
        assert logged == [("%8d" % len(files[n]), "+", "127.0.0.1:%s/%s" % (j.path, n))
                          for n in ("u1.txt", "u3.txt")], lines
    finally:
        j.remove()


def text_across(boundary, end):
    """Text of numbered lines whose CR LF pair straddles the byte offset
    boundary (where the client's blocks may split it); LF line ends, one
    lone CR."""
    lines = b"".join(b"line %d of the text\n" % i for i in range(boundary // 10))
    tail = b"".join(b"after %d\n" % i for i in range((end - boundary) // 8))
    return lines[:boundary - 1] + b"\r\n" + b"a lone\rCR\n" + tail


def journey_ascii(srv, pasv):
    # Bigger than the client's blocks (1 MiB received, 512 KiB read for
    # sending), so line ends meet block boundaries.
    lf_text = text_across(512 * 1024, 1200 * 1000)
    wire_in = re.sub(rb"(?<!\r)\n", b"\r\n", text_across(1024 * 1024, 1500 * 1000))
    j = Journey(srv, pasv, "ascii", {"crlf.txt": wire_in}, {"lf.txt": lf_text})
    try:
        with j.session() as t:
            j.login(t)
            t.send_bytes(CTRL_T)
            t.wait_for("[ASC]")
            download_with_yes(t, "crlf.txt")
            screen = finish(t)
            assert "ASCII" in screen.split("\n")[2], screen
            assert figure(screen, 16) == len(wire_in), "bytes moved on the wire:\n" + screen
            back_on_remote(t, j)
            assert read(os.path.join(j.local, "crlf.txt")) == wire_in.replace(b"\r\n", b"\n"), "text differs"

            t.send("Tab")
            t.wait_for(j.local)
            cursor_to(t, "lf.txt")
            t.send_bytes(SHIFT_F5)
            t.wait_for(ASK_TO)
            t.send("Enter")
            screen = finish(t)
            wire_out = re.sub(rb"(?<!\r)\n", b"\r\n", lf_text)
            assert figure(screen, 16) == len(wire_out), "bytes moved on the wire:\n" + screen
            t.wait_for(j.local)
            quit_qarv(t)
        # vsftpd stores what the wire carried; pyftpdlib turns CR LF into LF.
        stored = read(os.path.join(j.remote, "lf.txt"))
        expected = wire_out if srv["kind"] == "vsftpd" else wire_out.replace(b"\r\n", b"\n")
        assert stored == expected, "stored text differs (%d bytes, %d expected)" % (len(stored), len(expected))
    finally:
        j.remove()


def journey_status(srv, pasv):
    j = Journey(srv, pasv, "status", {"big.bin": srv["large"]})
    try:
        with j.session() as t:
            j.login(t)
            with Hold(srv, os.path.join(j.local, "big.bin")) as h:
                download_with_yes(t, "big.bin")
                h.wait()
                screen = t.wait_for(STATUS_SCREEN)
                for text in ("Filer att överföra", "Överföringssätt BINÄRT", "Total statistik på överföringar",
                             "Aktuell fil är   big.bin", "Överföringshastighet",
                             "Tryck Q för att avbryta överföring, S för att hoppa över aktuell fil"):
                    assert text in screen, "%r not on the status screen:\n%s" % (text, screen)
                assert figure(screen, 15) == os.path.getsize(srv["large"]), screen
                t.send("Space")
                screen = t.wait_for(CONTROL_WINDOW)
                assert "RETR big.bin" in screen, screen
                t.send("Space")
                t.wait_for(STATUS_SCREEN)
                t.send("S")
                wait_client_wrote(srv["port"])
            back_on_remote(t, j)
            quit_qarv(t)
    finally:
        j.remove()


VIEWER = """#!/bin/sh
printf '%s' "$1" > "$(dirname "$0")/viewed-name"
cp "$1" "$(dirname "$0")/viewed-copy"
"""


def journey_view_ext(srv, pasv):
    text = b"viewed line one\r\nviewed line two\r\n"
    binary_data = b"keep\r\nas\r\nis\n"
    j = Journey(srv, pasv, "view", {"see.txt": text, "then.bin": binary_data}, {"see.txt": b"my own"},
                viewer=VIEWER)
    try:
        with j.session() as t:
            j.login(t)
            cursor_to(t, "see.txt")
            t.send_bytes(ALT_F3)
            end = time.time() + 20
            while time.time() < end and not os.path.exists(os.path.join(j.top, "viewed-copy")):
                time.sleep(0.05)
            back_on_remote(t, j)
            assert "[BIN]" in t.screen().split("\n")[0], t.screen()
            # The view fetched text; the next download is binary again.
            download_with_yes(t, "then.bin")
            finish(t)
            back_on_remote(t, j)
            quit_qarv(t)
        assert read(os.path.join(j.top, "viewed-copy")) == text.replace(b"\r\n", b"\n")
        shown = read(os.path.join(j.top, "viewed-name")).decode()
        assert not os.path.exists(shown), "temporary file %s left behind" % shown
        assert os.listdir(j.tmp) == [], os.listdir(j.tmp)
        assert sorted(os.listdir(j.local)) == ["see.txt", "then.bin"], os.listdir(j.local)
        assert read(os.path.join(j.local, "see.txt")) == b"my own", "the local namesake was touched"
        assert read(os.path.join(j.local, "then.bin")) == binary_data, "not fetched in binary after the view"
    finally:
        j.remove()


JOURNEYS = [
    ("download", journey_download),
    ("resume", journey_resume),
    ("equal-size", journey_equal_size),
    ("batch-stop", journey_batch_stop),
    ("batch-figures", journey_batch_figures),
    ("upload", journey_upload),
    ("ascii", journey_ascii),
    ("status", journey_status),
    ("view-ext", journey_view_ext),
]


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


def main():
    runs, status = server_runs(part_of_run())
    if status is not None:
        return status
    only = os.environ.get("QARV_TRANSFERS_ONLY", "").split(",") if os.environ.get("QARV_TRANSFERS_ONLY") else None
    failed = 0
    for kind in dict.fromkeys(k for k, _ in runs):
        with large_server(kind, "qarv-e2e-transfers-ftp-") as srv:
            for pasv in [p for k, p in runs if k == kind]:
                for name, run in JOURNEYS:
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


if __name__ == "__main__":
    sys.exit(main())
