#!/usr/bin/python3
"""The end of an upload in tmux against pyftpdlib: three marked files go
up, the pause says "Överföring klar" and the remote panel shows them at
once (no Ctrl-R); a file the server refuses with 550 (a folder of that name
is there) ends with "0 Filer överförd" on the status screen and "1 filer
misslyckades" in the pause and the control window, never "Överföring klar".
"""
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "servers"))
from harness import (ASK_TO, SHIFT_F5, Journey, control_lines, finish, mark_from,  # noqa: E402
                     past_failure, quit_qarv, rows_of, server_kinds, upload)
import servers  # noqa: E402
import tempfile  # noqa: E402

NAMES = ("n1.txt", "n2.txt", "n3.txt")


def last_outcome(window):
    """The last closing line of a transfer command in the control window."""
    lines = [x.strip() for x in window.split("\n") if "medelhastighet" in x]
    assert lines, window
    return lines[-1]


def main():
    _, status = server_kinds(("pyftpdlib",))
    if status is not None:
        return status
    root = tempfile.mkdtemp(prefix="qarv-e2e-upload-outcome-")
    try:
        with servers.running("pyftpdlib", root=os.path.join(root, "ftp")) as srv:
            files = {n: (n * 300).encode() for n in NAMES}
            files["blocked"] = b"refused\n"
            j = Journey(srv, "yes", "outcome", local_files=files)
            try:
                os.makedirs(os.path.join(j.remote, "blocked"))
                with j.session() as t:
                    j.login(t)
                    t.wait_for("blocked")
                    assert not rows_of(t.screen(), list(NAMES)), t.screen()
                    t.send("Tab")
                    t.wait_for(j.local)
                    mark_from(t, "n1.txt", 3)
                    t.send_bytes(SHIFT_F5)
                    t.wait_for(ASK_TO)
                    t.send("Enter")
                    screen = finish(t)
                    assert "          3 Filer överförd" in screen, screen
                    t.wait_for(j.local)
                    # The remote panel shows the new files without a re-read key.
                    t.send("Tab")
                    t.wait_for(" 127.0.0.1:" + j.path)
                    for n in NAMES:
                        t.wait_for(n)
                    assert last_outcome(control_lines(t)).startswith("Överföring klar;"), t.screen()

                    t.send("Tab")
                    t.wait_for(j.local)
                    upload(t, "blocked")
                    screen = finish(t, outcome="1 filer misslyckades")
                    assert "          0 Filer överförd" in screen, screen
                    assert "Överföring klar" not in screen, screen
                    past_failure(t, "Värddatorn tar inte emot blocked")
                    t.wait_for(j.local)
                    window = control_lines(t)
                    assert last_outcome(window).startswith("1 filer misslyckades;"), window
                    assert "Värddatorn tar inte emot blocked" in window, window
                    quit_qarv(t)
                for n in NAMES:
                    with open(os.path.join(j.remote, n), "rb") as f:
                        assert f.read() == files[n], n
            finally:
                j.remove()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("ok   upload outcome and the remote panel read again")
    return 0


if __name__ == "__main__":
    sys.exit(main())
