#!/usr/bin/python3
"""A bookmark with a port, round trip in tmux against real FTP servers on a
port that is not the default: logged in with `qarv 127.0.0.1:PORT`, F4
saves `* 127.0.0.1:PORT : /`; the bookmark list logs in to it on that port,
and a bookmark typed into the list's form with `127.0.0.1:PORT` as its host
logs in there too (no "Finner inte").  Runs against pyftpdlib and, where it
can run, vsftpd.
"""
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "servers"))
from harness import Tmux, page_up_to, quit_qarv, run_per_kind, small_install  # noqa: E402
import servers  # noqa: E402


def read(path):
    with open(path, "rb") as f:
        return f.read().decode("latin-1")


def journey(kind):
    top = tempfile.mkdtemp(prefix="qarv-e2e-bookmark-port-")
    os.chmod(top, 0o755)
    try:
        os.makedirs(os.path.join(top, "local"))
        qarv = small_install(top, "yes")
        marks = os.path.join(top, "qarv.mrk")
        with servers.running(kind, root=os.path.join(top, "srv")) as srv:
            port = srv["port"]
            assert port != 21
            os.makedirs(os.path.join(srv["pub"], "sub"))
            for path in (os.path.join(srv["pub"], "top.txt"), os.path.join(srv["pub"], "sub", "inside.txt")):
                with open(path, "w") as f:
                    f.write("x\n")
                os.chmod(path, 0o644)
            saved = "* 127.0.0.1:%d : /\n" % port
            with Tmux([qarv, "127.0.0.1:%d" % port], cwd=top) as t:
                t.wait_for("top.txt", timeout=15)
                # F4: the question and the file hold the port.
                t.send("F4")
                screen = t.wait_for("som bokmärke?")
                assert "127.0.0.1:%d : /" % port in screen, screen
                t.send("Enter")
                t.wait_gone("som bokmärke?")
                assert read(marks) == saved, read(marks)

                # The list logs off, then the saved bookmark logs in on its port.
                t.send("C-b")
                t.wait_for("Logga av")
                t.send("Enter")
                screen = t.wait_for("Aktuella bokmärken")
                t.wait_for(saved.strip())
                t.send("Enter")
                t.wait_for("Välj startkatalog")
                t.send("Enter")
                t.wait_for("top.txt", timeout=15)

                # A bookmark typed into the form with host:port.
                t.send("C-b")
                t.wait_for("Logga av")
                t.send("Enter")
                t.wait_for("Aktuella bokmärken")
                t.send("IC")
                t.wait_for("Ange ditt loginid")
                t.send("Tab")
                t.send_text("127.0.0.1:%d" % port)
                t.send("Tab")
                t.send_text("/sub")
                t.send("Enter")
                t.wait_for("* 127.0.0.1:%d : /sub" % port)
                t.send("Enter")
                t.wait_for("Spara den nya listan?")
                t.send("Enter")
                t.wait_for("Välj startkatalog")
                t.send("Enter")
                screen = t.wait_for("inside.txt", timeout=15)
                t.send("Space")
                screen = page_up_to(t, "Kontakt med %d" % port)
                assert "Finner inte" not in screen, screen
                t.send("Space")
                quit_qarv(t)
            assert read(marks) == "* 127.0.0.1:%d : /sub\n" % port + saved, read(marks)
    finally:
        shutil.rmtree(top, ignore_errors=True)


def main():
    return run_per_kind("bookmark with a port", journey)


if __name__ == "__main__":
    sys.exit(main())
