#!/usr/bin/python3
"""The bookmark journeys in tmux against real FTP servers on 127.0.0.1:
started without arguments, qarv shows the bookmark list of the file beside
its qarv.ini (CR LF line ends, a comment line that is not listed); an
anonymous bookmark lands in its directory; the save-bookmark key adds the
current place once, and not at all when the file holds it already; the
bookmarks command logs off and shows the list again, where a named bookmark
asks for the password with hidden input.  The password reaches neither the
screen, the bookmark file nor the debug log.

The journey runs once against pyftpdlib and once against vsftpd.
"""
import glob
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from harness import ANON_PASSWORD, ASK_PASSWORD, CTRL_PGUP, DOWN, Tmux, install, quit_qarv, run_per_kind  # noqa: E402
import servers  # noqa: E402

MARKS = "; places to go\r\n* 127.0.0.1 : /sub\r\n%s 127.0.0.1 :\r\n"


def make_app(tmp, port):
    """qarv whose bookmarks-file is the default relative name, so the file
    lies beside qarv.ini; the local panel starts in another folder.
    Returns (qarv, bookmark file)."""
    app = os.path.join(tmp, "app")
    local = os.path.join(tmp, "local")
    os.makedirs(local)
    qarv = install(app, {"debug": "yes", "login-bell": "no", "default-download-path": '"%s"' % local,
                         "default-port": str(port), "anonymous-password": ANON_PASSWORD,
                         "use-PASV-mode": "yes"})
    return qarv, os.path.join(app, "qarv.mrk")


def read(path):
    with open(path, "rb") as f:
        return f.read().decode("latin-1")


def save_place(t):
    """F4 and Yes: the current place is offered as a bookmark."""
    t.send("F4")
    t.wait_for("som bokmärke?")
    t.send("Enter")
    t.wait_gone("som bokmärke?")


def journey(kind):
    tmp = tempfile.mkdtemp(prefix="qarv-e2e-bookmarks-")
    os.chmod(tmp, 0o755)  # the named user's server process must reach its home below
    try:
        with servers.running(kind, root=os.path.join(tmp, "srv")) as srv:
            os.makedirs(os.path.join(srv["pub"], "sub"))
            for path in (os.path.join(srv["pub"], "sub", "inside.txt"), os.path.join(srv["pub"], "top.txt"),
                         os.path.join(srv["rw"], "mine.txt")):
                with open(path, "w") as f:
                    f.write("x\n")
                os.chmod(path, 0o644)
            qarv, marks = make_app(tmp, srv["port"])
            initial = MARKS % srv["user"]
            with open(marks, "w", newline="") as f:
                f.write(initial)

            with Tmux([qarv], cwd=tmp) as t:
                # The list, without the comment line.
                t.wait_for("Aktuella bokmärken")
                screen = t.wait_for(srv["user"] + " 127.0.0.1 :")
                assert "* 127.0.0.1 : /sub" in screen, screen
                assert "places to go" not in screen, screen

                # The anonymous bookmark: the start directory is offered, and
                # the panel lands in it.
                t.send("Enter")
                t.wait_for("Välj startkatalog")
                t.wait_for("/sub")
                t.send("Enter")
                t.wait_for("inside.txt", timeout=15)
                t.wait_for(" 127.0.0.1:/sub")

                # The file holds this place already (CR LF): nothing added.
                save_place(t)
                assert read(marks) == initial, read(marks)

                # One level up: the new place is added once.
                t.send_bytes(CTRL_PGUP)
                t.wait_for("top.txt")
                save_place(t)
                save_place(t)
                assert read(marks) == initial + "* 127.0.0.1 : /\n", read(marks)

                # The bookmarks command: log off, then the list again; the
                # named bookmark asks for the password and hides it.
                t.send("C-b")
                t.wait_for("Logga av  127.0.0.1 ?")
                t.send("Enter")
                t.wait_for("Aktuella bokmärken")
                t.wait_for("* 127.0.0.1 : /")
                t.send_bytes(DOWN)
                t.send("Enter")
                t.wait_for(ASK_PASSWORD)
                t.send_text(srv["password"])
                screen = t.wait_for("*" * len(srv["password"]))
                assert srv["password"] not in screen, screen
                t.send("Enter")
                t.wait_for("Välj startkatalog")
                t.send("Enter")
                t.wait_for("mine.txt", timeout=15)
                assert srv["password"] not in t.screen()
                quit_qarv(t)

            assert srv["password"] not in read(marks)
            logs = glob.glob(os.path.join(tmp, "qarv.dbg.*"))
            assert len(logs) == 1, logs
            log = read(logs[0])
            assert "PASSWD = [*]" in log, log
            assert srv["password"] not in log, log
            assert not os.path.exists(os.path.join(tmp, "local", "qarv.mrk"))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    return run_per_kind("bookmark journey", journey)


if __name__ == "__main__":
    sys.exit(main())
