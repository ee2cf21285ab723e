"""The two file panels in a real terminal against real FTP servers: an
anonymous login from the command line, into a remote directory and back up
with the cursor on the directory left, the sort keys and marking with Insert
counted in the status line, in both panels; Tab between them; then a named
login that makes a directory and deletes files.

Every journey runs against pyftpdlib and vsftpd, each once with PORT and
once with PASV data connections."""
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import (CONTROL_WINDOW, CTRL_F3, CTRL_F6, CTRL_F8, CTRL_PGUP, DOWN, F7, F8, INSERT,  # noqa: E402
                     Tmux, data_connections, log_in, order_of, panel_install, quit_qarv, rows_of, run_cases,
                     server_kinds, wait_order)
import servers  # noqa: E402

LOCAL_FILES = {"file1": 1000, "file2": 1500, "file3": 3000}
LOCAL_DIRS = ["alpha", "beta"]
# The anonymous area: two directories, and two files.  In both areas the
# files' name order is their order of size, smallest first.
REMOTE_FILES = {"a-small.txt": 10, "b-large.bin": 4100}
REMOTE_DIRS = ["adir", "dir1"]

# What differs between the servers.  named_home: the path the named user
# starts in (vsftpd shows the real folder of its home).  flags: whether the
# server answers NLST -lLa with a listing, which has "..".  command: the
# listing command; pyftpdlib's FEAT lists MLST, so it is asked with MLSD,
# whose listing leaves ".." out.
SERVERS = {
    "pyftpdlib": {"named_home": lambda srv: "/", "flags": False, "command": "MLSD"},
    "vsftpd": {"named_home": lambda srv: srv["rw"], "flags": True, "command": "NLST -lLa"},
}
MODES = ("no", "yes")  # use-PASV-mode
FALLBACK = "Värddatorn godtar inte NLST -lLa; LIST används i stället"


def sort_keys(t, dirs, files):
    """By name the directories come first; by size they stay first by name
    and the files go largest first; reversed both turn round; by name again
    at the end.  dirs and files are given in name order."""
    names = dirs + files
    t.send_bytes(CTRL_F3)
    wait_order(t, names, names)
    t.send_bytes(CTRL_F6)
    wait_order(t, names, dirs + files[::-1])
    t.send_bytes(CTRL_F8)
    wait_order(t, names, dirs[::-1] + files)
    t.send_bytes(CTRL_F8)
    wait_order(t, names, dirs + files[::-1])
    t.send_bytes(CTRL_F3)
    wait_order(t, names, names)


def panels(qarv, top, local, srv, pasv, flags, command):
    """The anonymous journey through both panels."""
    for name, size in REMOTE_FILES.items():
        with open(os.path.join(srv["pub"], name), "wb") as f:
            f.write(b"r" * size)
    for d in REMOTE_DIRS:
        os.makedirs(os.path.join(srv["pub"], d))
    with open(os.path.join(srv["pub"], "dir1", "inner.txt"), "w") as f:
        f.write("inner\n")
    cwd = os.path.join(top, "anonymous")
    os.makedirs(cwd)
    with Tmux(cmd=[qarv, "127.0.0.1:%d" % srv["port"]], cwd=cwd) as t:
        t.wait_for("a-small.txt", timeout=15)
        t.wait_for(" 127.0.0.1:/")
        screen = t.screen()
        assert "Totalt    2 fil(er),     4 KBytes" in screen, screen

        # The listing came over the data connection of the configured kind,
        # asked for with MLSD or with flags, neither refused.
        t.send("Space")
        t.wait_for(CONTROL_WINDOW)
        t.wait_for(command)
        screen = t.screen()
        used = data_connections(t)
        assert used == {pasv}, "use-PASV-mode in use: %s\n%s" % (sorted(used), screen)
        assert FALLBACK not in screen, screen
        t.send("Space")
        t.wait_for("a-small.txt")

        # The remote panel sorted by name; down onto dir1, into it and back
        # up: the cursor is on dir1 again, so Enter goes into dir1 once more.
        sort_keys(t, REMOTE_DIRS, sorted(REMOTE_FILES))
        t.send_bytes(DOWN)
        t.send("Enter")
        t.wait_for(" 127.0.0.1:/dir1")
        t.wait_for("inner.txt")
        assert (".." in rows_of(t.screen(), [".."])) == flags, t.screen()
        t.send_bytes(CTRL_PGUP)
        t.wait_for("a-small.txt")
        t.send("Enter")
        t.wait_for(" 127.0.0.1:/dir1")
        t.send_bytes(CTRL_PGUP)
        t.wait_for("a-small.txt")

        # Down from dir1 onto the small file: Insert marks it and moves on
        # to the large one, marked too.
        t.send_bytes(DOWN + INSERT)
        t.wait_for("Markerade    1 fil(er),     0 KBytes")
        t.send_bytes(INSERT)
        t.wait_for("Markerade    2 fil(er),     4 KBytes")

        # Tab: the local panel, its path natively in the information line.
        t.send("Tab")
        t.wait_for(local)
        screen = t.screen()
        assert screen.split("\n")[24].strip() == local, screen
        assert "Totalt    3 fil(er),     5 KBytes" in screen, screen
        names = [".."] + LOCAL_DIRS + sorted(LOCAL_FILES)
        assert order_of(screen, names) == names, screen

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

        sort_keys(t, [".."] + LOCAL_DIRS, sorted(LOCAL_FILES))

        # Insert marks files (not directories) and moves down; the status
        # line counts them.  Cursor at the top after the sort.
        t.send_bytes(INSERT * 5)
        t.wait_for("Markerade    2 fil(er),     2 KBytes")
        t.send_bytes(INSERT)
        t.wait_for("Markerade    3 fil(er),     5 KBytes")
        t.send_bytes(INSERT)  # the last entry again: unmarked, cursor stays
        t.wait_for("Markerade    2 fil(er),     2 KBytes")

        # Tab back: the remote panel with its own marks in the status line.
        t.send("Tab")
        t.wait_for(" 127.0.0.1:/")
        t.wait_for("Markerade    2 fil(er),     4 KBytes")
        quit_qarv(t)


def remote_changes(qarv, top, srv, home, flags):
    """Named login with write access: a new directory, then deleting the
    file under the cursor and two marked files; directories stay."""
    rw = srv["rw"]
    for name in ("del1", "del2", "del3", "keep"):
        with open(os.path.join(rw, name), "w") as f:
            f.write(name)
    # Above the files after the new directory is made; the parent only
    # where the server lists it, and not in the root.
    dirs = ([".."] if flags and home != "/" else []) + ["newdir"]
    to_files = DOWN * len(dirs)
    cwd = os.path.join(top, "named")
    os.makedirs(cwd)
    with Tmux(cmd=[qarv, "127.0.0.1:%d" % srv["port"], srv["user"]], cwd=cwd) as t:
        log_in(t, srv["password"], "keep")
        t.wait_for(" 127.0.0.1:" + home)
        t.send_bytes(CTRL_F3)

        t.send_bytes(F7)
        t.wait_for("Ange namnet")
        t.send_text("newdir")
        t.send("Enter")
        t.wait_for(" newdir")
        assert os.path.isdir(os.path.join(rw, "newdir"))
        wait_order(t, dirs + ["del1"], dirs + ["del1"])

        # Re-read, the cursor is at the top, on a directory: delete asks,
        # then leaves it alone.  On ".." it asks as for files; on the new
        # directory it asks for the whole folder, naming what it holds,
        # and No keeps it.
        t.send_bytes(F8)
        if dirs[0] == "..":
            t.wait_for("Radera fil(er)")
            t.send("Enter")
            t.wait_gone("Radera fil(er)")
        else:
            t.wait_for("Radera 0 filer och 1 kataloger ?")
            t.send("Escape")
            t.wait_gone("Radera 0 filer och 1 kataloger ?")
        t.send_bytes(to_files + F8)
        t.wait_for("Radera fil(er)")
        t.send("Enter")
        t.wait_gone(" del1")
        assert sorted(os.listdir(rw)) == ["del2", "del3", "keep", "newdir"], os.listdir(rw)

        # After the re-read the cursor is at the top again.
        t.send_bytes(to_files + INSERT + INSERT)
        t.wait_for("Markerade    2 fil(er)")
        t.send_bytes(F8)
        t.wait_for("Radera fil(er)")
        t.send("Enter")
        t.wait_gone(" del3")
        t.wait_for("Markerade    0 fil(er)")
        assert sorted(os.listdir(rw)) == ["keep", "newdir"], os.listdir(rw)
        quit_qarv(t)


def journeys(kind, pasv):
    top = tempfile.mkdtemp(prefix="qarv-e2e-panels-")
    os.chmod(top, 0o755)  # vsftpd's named user must reach its home below
    try:
        local = os.path.join(top, "local")
        for d in LOCAL_DIRS:
            os.makedirs(os.path.join(local, d))
        with open(os.path.join(local, "alpha", "inside.txt"), "w") as f:
            f.write("x")
        for name, size in LOCAL_FILES.items():
            with open(os.path.join(local, name), "wb") as f:
                f.write(b"y" * size)
        qarv = panel_install(top, local, pasv)
        with servers.running(kind, root=os.path.join(top, "ftp")) as srv:
            flags = SERVERS[kind]["flags"]
            panels(qarv, top, local, srv, pasv, flags, SERVERS[kind]["command"])
            remote_changes(qarv, top, srv, SERVERS[kind]["named_home"](srv), flags)
    finally:
        shutil.rmtree(top, ignore_errors=True)


def main():
    kinds, status = server_kinds()
    if status is not None:
        return status
    return run_cases([("%s, use-PASV-mode = %s" % (kind, pasv), lambda kind=kind, pasv=pasv: journeys(kind, pasv))
                      for kind in kinds for pasv in MODES], timed=True)


if __name__ == "__main__":
    sys.exit(main())
