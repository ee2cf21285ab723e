"""The two file panels in a real terminal against pyftpdlib: an anonymous
login from the command line, Tab to the local panel, into a directory and
back up with the cursor on the directory left, the sort keys, and marking
with Insert counted in the status line."""
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "servers"))
from harness import Tmux, assert_cooked, binary  # noqa: E402
import servers  # noqa: E402

# Modified function keys as xterm sends them.
CTRL_F3 = b"\x1b[1;5R"
CTRL_F6 = b"\x1b[17;5~"
CTRL_F8 = b"\x1b[19;5~"
CTRL_PGUP = b"\x1b[5;5~"
INSERT = b"\x1b[2~"
DOWN = b"\x1b[B"
F7 = b"\x1b[18~"
F8 = b"\x1b[19~"
F10 = b"\x1b[21~"

LOCAL_FILES = {"file1": 1000, "file2": 1500, "file3": 3000}
LOCAL_DIRS = ["alpha", "beta"]


def make_install(top, local):
    """qarv and qarv-opt with a settings text of their own in top/bin."""
    bindir = os.path.join(top, "bin")
    os.makedirs(bindir)
    for name in ("qarv", "qarv-opt"):
        shutil.copy2(binary(name), os.path.join(bindir, name))
    src = os.path.join(os.environ.get("QARV_SOURCE_DIR", os.path.join(HERE, "..", "..")), "qarv.ini")
    with open(src, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().split("\n")
    values = {
        "anonymous-password": "qarv-test@example.org",
        "default-download-path": local,
        "transfer-pause": "no",
        "transfer-bell": "no",
        "login-bell": "no",
        "log-transfers": "no",
        "bookmarks-file": os.path.join(top, "qarv.mrk"),
    }
    out = []
    for line in lines:
        key = line.split("=", 1)[0].strip()
        if "=" in line and key in values:
            line = "%s = %s" % (key, values[key])
        out.append(line)
    with open(os.path.join(bindir, "qarv.ini"), "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("\n".join(out))
    return os.path.join(bindir, "qarv")


def rows_of(screen, names):
    """Screen row of each name (the first row whose text ends with it)."""
    lines = screen.split("\n")
    found = {}
    for name in names:
        for i, line in enumerate(lines[2:-2], start=2):
            if line.rstrip().endswith(" " + name):
                found[name] = i
                break
    return found


def order_of(screen, names):
    rows = rows_of(screen, names)
    missing = [n for n in names if n not in rows]
    assert not missing, "not on screen: %s\n%s" % (missing, screen)
    return sorted(names, key=lambda n: rows[n])


def quit_qarv(t):
    t.send_bytes(F10)
    t.wait_for("Avsluta QARV")
    t.send("Enter")
    t.wait_for("[[ended]]", timeout=10)
    status, stty = t.wait_exit()
    assert status == 0, "exit status %d" % status
    assert_cooked(stty)


def remote_changes(qarv, top, srv):
    """Named login with write access: a new directory, then deleting the
    file under the cursor and two marked files; directories stay."""
    rw = srv["rw"]
    for name in ("del1", "del2", "del3", "keep"):
        with open(os.path.join(rw, name), "w") as f:
            f.write(name)
    with Tmux(cmd=[qarv, "127.0.0.1:%d" % srv["port"], srv["user"]], cwd=top) as t:
        t.wait_for("Ange ditt l")
        t.send_text(srv["password"])
        t.send("Enter")
        t.wait_for("keep", timeout=15)
        t.send_bytes(CTRL_F3)

        t.send_bytes(F7)
        t.wait_for("Ange namnet")
        t.send_text("newdir")
        t.send("Enter")
        t.wait_for(" newdir")
        assert os.path.isdir(os.path.join(rw, "newdir"))

        # The cursor is on newdir: delete asks, then leaves it alone.
        t.send_bytes(F8)
        t.wait_for("Radera fil(er)")
        t.send("Enter")
        t.wait_gone("Radera fil(er)")
        t.send_bytes(DOWN + F8)
        t.wait_for("Radera fil(er)")
        t.send("Enter")
        t.wait_gone(" del1")
        assert sorted(os.listdir(rw)) == ["del2", "del3", "keep", "newdir"], os.listdir(rw)

        # After the re-read the cursor is back on newdir.
        t.send_bytes(DOWN + INSERT + INSERT)
        t.wait_for("Markerade    2 fil(er)")
        t.send_bytes(F8)
        t.wait_for("Radera fil(er)")
        t.send("Enter")
        t.wait_gone(" del3")
        t.wait_for("Markerade    0 fil(er)")
        assert sorted(os.listdir(rw)) == ["keep", "newdir"], os.listdir(rw)
        quit_qarv(t)


def main():
    for tool in ("tmux",):
        if shutil.which(tool) is None:
            print("skipped: %s not installed" % tool)
            sys.exit(77)
    if not os.path.exists(binary("qarv")) or not os.path.exists(binary("qarv-opt")):
        print("skipped: binaries not built")
        sys.exit(77)

    top = tempfile.mkdtemp(prefix="qarv-e2e-panels-")
    local = os.path.join(top, "local")
    os.makedirs(local)
    for d in LOCAL_DIRS:
        os.makedirs(os.path.join(local, d))
    with open(os.path.join(local, "alpha", "inside.txt"), "w") as f:
        f.write("x")
    for name, size in LOCAL_FILES.items():
        with open(os.path.join(local, name), "wb") as f:
            f.write(b"y" * size)
    qarv = make_install(top, local)

    srv = servers.start("pyftpdlib", root=os.path.join(top, "ftp"))
    try:
        with open(os.path.join(srv["pub"], "remote.txt"), "w") as f:
            f.write("remote\n")
        os.makedirs(os.path.join(srv["pub"], "dir1"))
        with open(os.path.join(srv["pub"], "dir1", "inner.txt"), "w") as f:
            f.write("inner\n")
        with Tmux(cmd=[qarv, "127.0.0.1:%d" % srv["port"]], cwd=top) as t:
            t.wait_for("remote.txt", timeout=15)
            t.wait_for(" 127.0.0.1:/")

            # The remote panel: sorted by name the directory comes first;
            # into it and back up, then mark the file.
            t.send_bytes(CTRL_F3)
            t.send("Enter")
            t.wait_for(" 127.0.0.1:/dir1")
            t.wait_for("inner.txt")
            t.send_bytes(CTRL_PGUP)
            t.wait_for("remote.txt")
            t.send_bytes(DOWN + INSERT)
            t.wait_for("Markerade    1 fil(er)")

            # Tab: the local panel, its path natively in the information line.
            t.send("Tab")
            t.wait_for(local)
            screen = t.screen()
            assert screen.split("\n")[24].strip() == local, screen
            assert "Totalt    3 fil(er),     5 KBytes" in screen, screen
            assert order_of(screen, ["..", "alpha", "beta", "file1", "file2", "file3"]) == \
                ["..", "alpha", "beta", "file1", "file2", "file3"], screen

            # Down onto alpha, Enter into it, Ctrl-PgUp back: the cursor is on
            # alpha again, so Enter goes into alpha once more.
            t.send_bytes(DOWN)
            t.send("Enter")
            t.wait_for(local + "/alpha")
            t.wait_for("inside.txt")
            t.send_bytes(CTRL_PGUP)
            t.wait_gone("inside.txt")
            t.send("Enter")
            t.wait_for("inside.txt")
            t.send_bytes(CTRL_PGUP)
            t.wait_gone("inside.txt")

            # Sort by size, reverse, back to name.
            names = ["..", "alpha", "beta", "file1", "file2", "file3"]
            t.send_bytes(CTRL_F6)
            t.wait_for("file1")
            assert order_of(t.screen(), names) == ["..", "alpha", "beta", "file3", "file2", "file1"], t.screen()
            t.send_bytes(CTRL_F8)
            expected = ["beta", "alpha", "..", "file1", "file2", "file3"]
            for _ in range(100):
                if order_of(t.screen(), names) == expected:
                    break
                t.wait_for("file1", timeout=0.1)
            assert order_of(t.screen(), names) == expected, t.screen()
            t.send_bytes(CTRL_F8)
            t.send_bytes(CTRL_F3)
            for _ in range(100):
                if order_of(t.screen(), names) == names:
                    break
                t.wait_for("file1", timeout=0.1)
            assert order_of(t.screen(), names) == names, t.screen()

            # Insert marks files (not directories) and moves down; the status
            # line counts them.  Cursor at the top after the sort.
            t.send_bytes(INSERT * 5)
            t.wait_for("Markerade    2 fil(er),     2 KBytes")
            t.send_bytes(INSERT)
            t.wait_for("Markerade    3 fil(er),     5 KBytes")
            t.send_bytes(INSERT)  # the last entry again: unmarked, cursor stays
            t.wait_for("Markerade    2 fil(er),     2 KBytes")

            # Tab back: the remote panel with its own status line.
            t.send("Tab")
            t.wait_for("remote.txt")
            t.wait_for(" 127.0.0.1:/")
            quit_qarv(t)
        remote_changes(qarv, top, srv)
    finally:
        servers.stop(srv["pid"])
        shutil.rmtree(top, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
