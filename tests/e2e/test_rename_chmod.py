#!/usr/bin/python3
"""Renames, moves and permissions in a real terminal against pyftpdlib and
vsftpd (passive data connections), as the named user.  In the remote panel
F6 opens a field holding the entry's name: a new name renames it on the
server, "sub/" moves it into a subfolder and "../x.txt" from there moves it
back; a name the panel shows asks first, and No leaves both files as they
were.  Alt-F6 opens a field holding the mode of the listing's letters (644):
vsftpd sets the new mode with SITE CHMOD; the test set-up of pyftpdlib
refuses SITE CHMOD to its user, and the panel's bottom line says so with
the server's reply.  In the local panel the same keys rename a file and set
its mode, the field holding the file's own mode.
"""
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import (CTRL_PGUP, ENTER, Journey, cursor_to, own, past_failure, quit_qarv, rows_of,  # noqa: E402
                     run_per_kind)
import servers  # noqa: E402

F6 = b"\x1b[17~"
ALT_F6 = b"\x1b[17;3~"
ASK_NAME = "Nytt namn (ett namn med / flyttar till en annan katalog)"
ASK_MODE = "Nya rättigheter, oktalt (t.ex. 644)"
EXISTS = "'x.txt' finns redan."
FIELD_ROW = 20  # the entry field of a question on 25 rows


def wait_until(what, check, timeout=10.0):
    end = time.time() + timeout
    while not check():
        if time.time() > end:
            raise AssertionError("timed out: " + what)
        time.sleep(0.05)


def mode(path):
    return os.stat(path).st_mode & 0o7777


def ask(t, key, prompt, on, opens_with, answer):
    """key on the entry named on: the question's field opens with
    opens_with, and answer replaces it."""
    cursor_to(t, on)
    t.send_bytes(key)
    t.wait_for(prompt)
    field = t.capture()[FIELD_ROW][6:]
    assert field.startswith(opens_with + "·"), "field %r:\n%s" % (field, t.screen())
    t.send_text(answer)
    t.send_bytes(ENTER)
    t.wait_gone(prompt)


def journey(kind):
    root = tempfile.mkdtemp(prefix="qarv-e2e-rename-")
    os.chmod(root, 0o755)
    try:
        with servers.running(kind, root=os.path.join(root, "ftp")) as srv:
            j = Journey(srv, "yes", "rename", remote_files={"a.txt": b"alpha\n", "b.txt": b"bravo\n"},
                        local_files={"l.txt": b"local\n"})
            try:
                remote = j.remote
                os.makedirs(os.path.join(remote, "sub"))
                os.chmod(os.path.join(remote, "b.txt"), 0o644)
                own(srv, remote)
                os.chmod(os.path.join(j.local, "l.txt"), 0o640)
                with j.session() as t:
                    j.login(t)
                    t.wait_for("a.txt")

                    ask(t, F6, ASK_NAME, "a.txt", "a.txt", "x.txt")
                    t.wait_for("x.txt")
                    assert os.path.exists(os.path.join(remote, "x.txt"))
                    assert not os.path.exists(os.path.join(remote, "a.txt"))

                    # Into the subfolder, and from there back.
                    ask(t, F6, ASK_NAME, "x.txt", "x.txt", "sub/")
                    wait_until("x.txt in sub", lambda: os.path.exists(os.path.join(remote, "sub", "x.txt")))
                    wait_until("x.txt off the panel", lambda: "x.txt" not in rows_of(t.screen(), ["x.txt"]))
                    cursor_to(t, "sub")
                    t.send_bytes(ENTER)
                    t.wait_for(" 127.0.0.1:%s/sub" % j.path)
                    t.wait_for("x.txt")
                    ask(t, F6, ASK_NAME, "x.txt", "x.txt", "../x.txt")
                    wait_until("x.txt back", lambda: os.path.exists(os.path.join(remote, "x.txt")))
                    assert not os.path.exists(os.path.join(remote, "sub", "x.txt"))
                    t.send_bytes(CTRL_PGUP)
                    t.wait_for("x.txt")

                    # Onto a name the panel shows: No leaves both.
                    ask(t, F6, ASK_NAME, "b.txt", "b.txt", "x.txt")
                    t.wait_for(EXISTS)
                    t.send_text("n")
                    t.wait_gone(EXISTS)
                    with open(os.path.join(remote, "b.txt"), "rb") as f:
                        assert f.read() == b"bravo\n"
                    with open(os.path.join(remote, "x.txt"), "rb") as f:
                        assert f.read() == b"alpha\n"

                    ask(t, ALT_F6, ASK_MODE, "b.txt", "644", "600")
                    b = os.path.join(remote, "b.txt")
                    if kind == "vsftpd":
                        wait_until("b.txt 0600", lambda: mode(b) == 0o600)
                    else:
                        past_failure(t, "Rättigheterna för b.txt ändrades inte: 550 ")
                        assert mode(b) == 0o644, oct(mode(b))

                    t.send("Tab")
                    t.wait_for(j.local)
                    ask(t, F6, ASK_NAME, "l.txt", "l.txt", "m.txt")
                    wait_until("m.txt", lambda: os.path.exists(os.path.join(j.local, "m.txt")))
                    t.wait_for("m.txt")
                    ask(t, ALT_F6, ASK_MODE, "m.txt", "640", "600")
                    m = os.path.join(j.local, "m.txt")
                    wait_until("m.txt 0600", lambda: mode(m) == 0o600)
                    quit_qarv(t)
            finally:
                j.remove()
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(run_per_kind("rename, move and permissions in both panels", journey))
