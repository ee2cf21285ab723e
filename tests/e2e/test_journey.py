#!/usr/bin/python3
"""A user's whole day with qarv in a real terminal, one session per server
(pyftpdlib, vsftpd) and data connection kind (PORT, PASV):

  install      cmake --install into a prefix on PATH, the sample settings
               text copied into ~/.config/qarv and edited, compiled once;
               then a key is rebound in qarv.ini (F8 unbound, delete on
               F9) and qarv.bin left older than it
  bookmark     started without arguments: the bookmark list, the
               anonymous bookmark logs in
  browse       sort by size, reversed and by name; into a directory and
               back up with the cursor on it; Insert marks two files
  download     the two marked files; a large file interrupted with S,
               then continued ("Fortsätt", REST): the same bytes
  viewers      F3 shows a remote text in the internal viewer; Alt-F3
               hands a private copy to the text-viewer script
  help         F1 names the rebound key; Esc gives the panel back unchanged
  anonymous    Ctrl-L with host, port and directory
  named        Ctrl-N with the user id and a password that stays hidden
  changes      Shift-F5 uploads two marked files, Ctrl-R shows them in
               the remote panel; F7 makes a directory; F8 does nothing
               any more, F9 deletes the file under the cursor and then
               two marked files
  quit         F10: status 0, the terminal cooked, off the alternate
               screen with the cursor shown
  records      qarv.bin compiled again at the start; a transfer log line
               per whole transfer; the password in no debug log

"During the transfer" is made certain as harness.Hold does it:
pyftpdlib is stopped the moment the first bytes arrived, vsftpd is held to
a slow rate from the start.  An argument such as vsftpd-passive runs only
that server kind and data-connection mode."""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import (ALT_F3, ANON_PASSWORD, ASK_DELETE, ASK_FROM, ASK_HOST, ASK_PASSWORD, ASK_TO,  # noqa: E402
                     BUILD_DIR, CONTROL_WINDOW, CTRL_F3, CTRL_F6, CTRL_F8, CTRL_PGUP, CTRL_T, ESC, F1, F3, F5, F7,
                     F8, F9, HELP_TITLE, INSERT, SHIFT_F5, STATUS_SCREEN, VIEWER, Hold, Tmux, ask_login,
                     cursor_to, data_connections, download, finish, help_text, is_prefix, make_large,
                     part_of_run, quit_qarv, require, server_runs, settled, sha256, slow_down, state,
                     wait_client_wrote, wait_order)
import servers  # noqa: E402

# The large file: pyftpdlib is stopped while it sends, so only the watcher's
# reaction time must stay well below the file's transfer time; vsftpd must
# still be sending when the client gives up waiting after S.
LARGE = {"pyftpdlib": 200 * 1000 * 1000, "vsftpd": 32 * 1000 * 1000}
REBIND = "nothing = f8\ndelete = f9\n"
# A transfer log line: time stamp, size, speed, direction, host:path/name.
LOG_LINE = re.compile(r"^\d\d/\d\d/\d{2,3} \d\d:\d\d +(\d+) \( *\d+ B/s\) ([-+]) (.*)$")
DELETE_HELP = "radera markerade filer, annars filen under markören"

NOTES = b"".join(b"anteckning %d\n" % i for i in range(30))
ANON_FILES = {"a.txt": b"a" * 100, "b.txt": b"b" * 3000, "notes.txt": NOTES}
DOCS_FILES = {"readme.txt": b"read me\n"}
NAMED_FILES = {"keep.txt": b"keep\n", "old1.txt": b"1\n", "old2.txt": b"22\n", "old3.txt": b"333\n"}
LOCAL_FILES = {"up1.txt": b"upload one\n" * 50, "up2.txt": b"upload two\n" * 70}


def write_files(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def settings_text(sample, values):
    """The sample settings text with the given keys set, as a user edits it."""
    with open(sample, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().split("\n")
    out = []
    for line in lines:
        key = line.split("=", 1)[0].strip()
        if "=" in line and not line.startswith(";") and key in values:
            line = "%s = %s" % (key, values[key])
        out.append(line)
    return "\n".join(out)


def prepare(top, srv, large, pasv):
    """The servers' areas, the local folder, and the install as the README
    has it: the programs under a prefix on PATH, the sample copied into
    ~/.config/qarv and edited there.  Yesterday's qarv.bin predates today's
    rebinding in qarv.ini.  Returns (environment, local folder, qarv.bin,
    its old time)."""
    write_files(srv["pub"], ANON_FILES)
    os.link(large, os.path.join(srv["pub"], "big.bin"))
    write_files(os.path.join(srv["pub"], "docs"), DOCS_FILES)
    write_files(srv["rw"], NAMED_FILES)
    local = os.path.join(top, "local")
    write_files(local, LOCAL_FILES)
    viewer = os.path.join(top, "viewer.sh")
    with open(viewer, "w") as f:
        f.write(VIEWER)
    os.chmod(viewer, 0o755)

    prefix = os.path.join(top, "prefix")
    subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], check=True,
                   stdout=subprocess.DEVNULL, timeout=60)
    config = os.path.join(top, "home", ".config", "qarv")
    os.makedirs(config)
    ini, compiled = os.path.join(config, "qarv.ini"), os.path.join(config, "qarv.bin")
    text = settings_text(os.path.join(prefix, "share", "doc", "qarv", "qarv.ini"), {
        "anonymous-password": ANON_PASSWORD,
        "default-download-path": local,
        "default-port": str(srv["port"]),
        "use-PASV-mode": pasv,
        "text-viewer": viewer,
        "debug": "yes",
    })
    with open(ini, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write(text)
    with open(os.path.join(config, "qarv.mrk"), "w") as f:
        f.write("* 127.0.0.1 : /\n")
    env = {"HOME": os.path.join(top, "home"), "XDG_CONFIG_HOME": os.path.join(top, "home", ".config"),
           "PATH": os.path.join(prefix, "bin") + ":/usr/bin:/bin", "TMPDIR": os.path.join(top, "tmp")}
    os.makedirs(env["TMPDIR"])
    subprocess.run([os.path.join(prefix, "bin", "qarv-opt"), ini, compiled], check=True,
                   stdout=subprocess.DEVNULL, timeout=30)
    # Today's edit: the two lines at the top of the sample's [keys].
    assert "\n[keys]\n" in text, "the sample has no [keys] section"
    with open(ini, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write(text.replace("\n[keys]\n", "\n[keys]\n" + REBIND, 1))
    old = os.stat(ini).st_mtime - 10
    os.utime(compiled, (old, old))
    return env, local, compiled, old


def panel_path(t, path, timeout=15):
    """Waits until the information line names path on the server."""
    end = time.time() + timeout
    while time.time() < end:
        s = t.screen()
        if STATUS_SCREEN not in s and s.split("\n")[24].strip() == "127.0.0.1:" + path:
            return s
        time.sleep(0.05)
    raise AssertionError("remote panel not at %s:\n%s" % (path, t.screen()))


def from_bookmark(t):
    t.wait_for("Aktuella bokmärken")
    t.wait_for("* 127.0.0.1 : /")
    t.send("Enter")
    t.wait_for("Välj startkatalog")
    t.send("Enter")
    t.wait_for("notes.txt", timeout=15)
    panel_path(t, "/")


def browse(t):
    """Sorts, a directory and back, two marks."""
    files = ["a.txt", "b.txt", "big.bin", "notes.txt"]
    by_size = ["big.bin", "b.txt", "notes.txt", "a.txt"]
    t.send_bytes(CTRL_F6)
    wait_order(t, ["docs"] + files, ["docs"] + by_size)
    t.send_bytes(CTRL_F8)
    wait_order(t, ["docs"] + files, ["docs"] + by_size[::-1])
    # The direction stays reversed for the next sort key.
    t.send_bytes(CTRL_F3)
    wait_order(t, ["docs"] + files, ["docs"] + files[::-1])
    t.send_bytes(CTRL_F8)
    wait_order(t, ["docs"] + files, ["docs"] + files)

    # Up again the cursor stands on docs: Enter goes in once more.
    cursor_to(t, "docs")
    t.send("Enter")
    t.wait_for("readme.txt")
    panel_path(t, "/docs")
    t.send_bytes(CTRL_PGUP)
    panel_path(t, "/")
    t.send("Enter")
    panel_path(t, "/docs")
    t.send_bytes(CTRL_PGUP)
    t.wait_for("notes.txt")
    panel_path(t, "/")

    cursor_to(t, "a.txt")
    t.send_bytes(INSERT + INSERT)
    t.wait_for("Markerade    2 fil(er),     3 KBytes")


def downloads(t, srv, local, large, pasv):
    # The marked files, then nothing is marked any more.
    t.send_bytes(F5)
    t.wait_for(ASK_FROM)
    t.send("Enter")
    finish(t)
    panel_path(t, "/")
    t.wait_for("Markerade    0 fil(er)")
    for name in ("a.txt", "b.txt"):
        with open(os.path.join(local, name), "rb") as f:
            assert f.read() == ANON_FILES[name], "%s differs" % name

    # The large one: S during the transfer keeps the start of the file.
    got, size = os.path.join(local, "big.bin"), os.path.getsize(large)
    with Hold(srv, got) as h:
        download(t, "big.bin")
        h.wait()
        t.send("S")  # at once: vsftpd is only slowed (see harness.Hold)
        wait_client_wrote(srv["port"])
    panel_path(t, "/", timeout=30)
    part = os.path.getsize(got)
    assert 0 < part < size, "partial file of %d bytes out of %d" % (part, size)
    assert is_prefix(got, large), "the partial file is not the file's start"

    # F5 again: continued from where it stopped.
    download(t, "big.bin")
    screen = t.wait_for("Fortsätt")
    assert "(Befintlig fil: %d bytes, värddatorns fil: %d bytes)" % (part, size) in screen, screen
    t.send("Enter")
    finish(t)
    panel_path(t, "/", timeout=60)
    t.send("Space")
    log = t.wait_for(CONTROL_WINDOW)
    assert "REST %d" % part in log, log
    used = data_connections(t)
    assert used == {pasv}, "use-PASV-mode in use: %s\n%s" % (sorted(used), log)
    t.send("Space")
    panel_path(t, "/")
    assert os.path.getsize(got) == size, "%d bytes after resuming, %d expected" % (os.path.getsize(got), size)
    assert sha256(got) == sha256(large), "content differs after resuming"


def viewers(t, top):
    cursor_to(t, "notes.txt")
    t.send_bytes(F3)
    screen = t.wait_for("anteckning 0")
    lines = screen.split("\n")
    assert lines[0].startswith("notes.txt"), screen
    assert [line.rstrip() for line in lines[1:4]] == ["anteckning %d" % i for i in range(3)], screen
    t.send_bytes(ESC)
    panel_path(t, "/")

    # The external viewer leaves the full screen and comes back to the
    # panel exactly as it was.
    copy = os.path.join(top, "viewed-copy")
    before = settled(t)
    t.send_bytes(ALT_F3)
    end = time.time() + 20
    while time.time() < end and not os.path.exists(copy):
        time.sleep(0.05)
    panel_path(t, "/")
    while state(t) != before and time.time() < end:
        time.sleep(0.05)
    assert state(t) == before, "the panel not given back after the text-viewer:\n" + t.screen()
    assert t._tmux("display", "-p", "-t", "0", "#{alternate_on}").stdout.strip() == "1"
    with open(copy, "rb") as f:
        assert f.read() == NOTES, "the text-viewer got other text"
    with open(os.path.join(top, "viewed-name")) as f:
        shown = f.read()
    assert not os.path.exists(shown), "the viewed copy %s was left behind" % shown


def help_names_rebound_key(t):
    """The remote panel's help lists delete under F9 alone; Esc restores
    the panel exactly."""
    before = settled(t)
    t.send_bytes(F1)
    t.wait_for(HELP_TITLE)
    t.wait_for("Detta är värdens katalog")
    text = help_text(t)
    delete = [line for line in text if line.endswith(DELETE_HELP)]
    assert delete == [" F9           - " + DELETE_HELP], "\n".join(text)
    assert not any(line.startswith(" F8 ") for line in text), "\n".join(text)
    t.send_bytes(ESC)
    end = time.time() + 10
    while state(t) != before and time.time() < end:
        time.sleep(0.05)
    assert state(t) == before, "the panel not given back by Esc:\n" + t.screen()


def anonymous(t, srv):
    t.send("C-l")
    t.wait_for("Logga av  127.0.0.1 ?")
    t.send("Enter")
    t.wait_for(ASK_HOST)
    t.send_text("127.0.0.1:%d/docs" % srv["port"])
    t.send("Enter")
    t.wait_for("readme.txt", timeout=15)
    panel_path(t, "/docs")


def named(t, srv, home):
    t.send("C-n")
    t.wait_for("Logga av  127.0.0.1 ?")
    t.send("Enter")
    ask_login(t, "127.0.0.1:%d" % srv["port"], srv["user"])
    t.wait_for(ASK_PASSWORD)
    t.send_text(srv["password"])
    screen = t.wait_for("*" * len(srv["password"]))
    assert srv["password"] not in screen, screen
    t.send("Enter")
    t.wait_for("old1.txt", timeout=15)
    panel_path(t, home)
    assert srv["password"] not in t.screen()
    # A new session sorts in listing order again; by name from here on.
    t.send_bytes(CTRL_F3)
    wait_order(t, sorted(NAMED_FILES), sorted(NAMED_FILES))


def changes(t, srv, local, home):
    rw = srv["rw"]
    # The local panel holds what was downloaded.
    t.send("Tab")
    t.wait_for(local)
    t.wait_for(" big.bin")
    wait_order(t, ["a.txt", "b.txt", "big.bin", "up1.txt"], ["a.txt", "b.txt", "big.bin", "up1.txt"])
    cursor_to(t, "up1.txt")
    t.send_bytes(INSERT + INSERT)
    t.wait_for("Markerade    2 fil(er)")
    t.send_bytes(SHIFT_F5)
    t.wait_for(ASK_TO)
    t.send("Enter")
    finish(t)
    t.wait_for(local)
    for name, data in LOCAL_FILES.items():
        with open(os.path.join(rw, name), "rb") as f:
            assert f.read() == data, "%s differs on the server" % name
    # The remote panel shows them once read again.
    t.send("Tab")
    panel_path(t, home)
    t.send("C-r")
    t.wait_for("up2.txt")

    t.send_bytes(F7)
    t.wait_for("Ange namnet")
    t.send_text("newdir")
    t.send("Enter")
    t.wait_for(" newdir")
    assert os.path.isdir(os.path.join(rw, "newdir")), os.listdir(rw)

    # F8 is unbound now: it opens no question, so the Ctrl-T behind it
    # reaches the panel and flips the transfer type.
    cursor_to(t, "old1.txt")
    t.send_bytes(F8 + CTRL_T)
    t.wait_for("[ASC]")
    assert ASK_DELETE not in t.screen(), t.screen()
    t.send_bytes(CTRL_T)
    t.wait_for("[BIN]")
    assert os.path.exists(os.path.join(rw, "old1.txt"))

    t.send_bytes(F9)
    t.wait_for(ASK_DELETE)
    t.send("Enter")
    t.wait_gone(" old1.txt")
    cursor_to(t, "old2.txt")
    t.send_bytes(INSERT + INSERT)
    t.wait_for("Markerade    2 fil(er)")
    t.send_bytes(F9)
    t.wait_for(ASK_DELETE)
    t.send("Enter")
    t.wait_gone(" old3.txt")
    t.wait_gone(" old2.txt")
    assert sorted(os.listdir(rw)) == ["keep.txt", "newdir", "up1.txt", "up2.txt"], os.listdir(rw)


def records(top, srv, home, large, compiled, old):
    """What the day left behind: qarv.bin compiled again at the start; one
    transfer log line per whole transfer beside qarv.ini (none for the
    interrupted download; the external view fetches its file like a
    download; the root's path and the separator make two slashes); no
    password in the debug log."""
    assert os.stat(compiled).st_mtime > old, "qarv.bin not compiled again"
    with open(os.path.join(os.path.dirname(compiled), "qarv.fls"), encoding="latin-1") as f:
        lines = f.read().split("\n")[:-1]
    logged = [m.groups() if m else line for line, m in ((x, LOG_LINE.match(x)) for x in lines)]
    fetched = (("a.txt", 100), ("b.txt", 3000), ("big.bin", os.path.getsize(large)), ("notes.txt", len(NOTES)))
    expected = [(str(n), "-", "127.0.0.1://" + name) for name, n in fetched]
    expected += [(str(len(data)), "+", "127.0.0.1:%s/%s" % (home, n)) for n, data in sorted(LOCAL_FILES.items())]
    assert logged == expected, "transfer log %s" % logged
    logs = glob.glob(os.path.join(top, "qarv.dbg.*"))
    assert logs, "no debug log in %s" % top
    for log in logs:
        with open(log, "rb") as f:
            assert srv["password"].encode() not in f.read(), "the password is in " + log


def day(kind, pasv, large):
    top = tempfile.mkdtemp(prefix="qarv-e2e-journey-")
    os.chmod(top, 0o755)  # vsftpd's named user must reach its home below
    try:
        with servers.running(kind, root=os.path.join(top, "ftp")) as srv:
            if kind == "vsftpd":
                slow_down(srv, anonymous=True)  # the anonymous and the named sessions
            env, local, compiled, old = prepare(top, srv, large, pasv)
            home = srv["rw"] if kind == "vsftpd" else "/"
            with Tmux(cmd=["qarv"], cwd=top, env=env) as t:
                from_bookmark(t)
                browse(t)
                downloads(t, srv, local, large, pasv)
                viewers(t, top)
                help_names_rebound_key(t)
                anonymous(t, srv)
                named(t, srv, home)
                changes(t, srv, local, home)
                quit_qarv(t)
                shown = t._tmux("display", "-p", "-t", "0", "#{alternate_on} #{cursor_flag}").stdout.split()
                assert shown == ["0", "1"], "after the end (alternate screen, cursor shown) is %s" % shown
            records(top, srv, home, large, compiled, old)
    finally:
        shutil.rmtree(top, ignore_errors=True)


def main():
    require("cmake")
    runs, status = server_runs(part_of_run())
    if status is not None:
        return status
    failed = 0
    shared = tempfile.mkdtemp(prefix="qarv-e2e-journey-large-")
    os.chmod(shared, 0o755)
    try:
        for kind in dict.fromkeys(k for k, _ in runs):
            large = os.path.join(shared, kind + ".bin")
            make_large(large, LARGE[kind])
            os.chmod(large, 0o644)
            for pasv in [p for k, p in runs if k == kind]:
                label = "daily journey, %s, use-PASV-mode = %s" % (kind, pasv)
                start = time.time()
                try:
                    day(kind, pasv, large)
                    print("ok   %s (%.1f s)" % (label, time.time() - start), flush=True)
                except Exception as e:  # report every case, then fail
                    failed += 1
                    print("FAIL %s: %s" % (label, e), flush=True)
    finally:
        shutil.rmtree(shared, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
