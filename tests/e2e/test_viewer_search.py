#!/usr/bin/python3
"""The internal viewer's search and its q key, in tmux against pyftpdlib:
F3 on a remote text, "/" asks for a text and shows the next line holding
it at the top (in any letter case), n the next again, a text no later line
holds gives a message and the view stays; q closes the viewer.
"""
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "servers"))
from harness import Tmux, quit_qarv, server_kinds, small_install  # noqa: E402
import servers  # noqa: E402

TEXT = "".join("rad %d%s\n" % (i, {40: " Målet här", 70: " MÅLET igen"}.get(i, "")) for i in range(100))


def top_line(t):
    return t.capture()[1].rstrip()


def main():
    _, status = server_kinds(("pyftpdlib",))
    if status is not None:
        return status
    top = tempfile.mkdtemp(prefix="qarv-e2e-viewer-search-")
    try:
        os.makedirs(os.path.join(top, "local"))
        qarv = small_install(top, "yes")
        with servers.running("pyftpdlib", root=os.path.join(top, "srv")) as srv:
            with open(os.path.join(srv["pub"], "notes.txt"), "w", encoding="utf-8") as f:
                f.write(TEXT)
            with Tmux([qarv, "127.0.0.1:%d" % srv["port"]], cwd=top) as t:
                t.wait_for("notes.txt", timeout=15)
                t.send("Down")
                t.send("F3")
                t.wait_for("rad 0")
                t.send_text("/")
                t.wait_for("Sök efter text")
                t.send_text("målet")
                t.send("Enter")
                t.wait_for("rad 40 Målet här")
                assert top_line(t) == "rad 40 Målet här", t.screen()
                t.send_text("n")
                t.wait_for("rad 70 MÅLET igen")
                assert top_line(t) == "rad 70 MÅLET igen", t.screen()
                t.send_text("n")
                t.wait_for("Texten 'målet' finns inte längre fram i filen.")
                t.send("Enter")
                t.wait_gone("finns inte längre fram")
                assert top_line(t) == "rad 70 MÅLET igen", t.screen()
                t.send_text("q")
                t.wait_gone("rad 70")
                t.wait_for(" 127.0.0.1:/")
                quit_qarv(t)
        print("ok   viewer search and q")
    finally:
        shutil.rmtree(top, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
