"""A failure where the user looks, in a real terminal against pyftpdlib:
the anonymous user may not make a folder, so F7 ends with the server's 550
reply on the remote panel's bottom line, in the warning colour, until the
next key brings the path back; the control window still holds the reply.
In the local panel a folder typed at Alt-C that is not there says so on
its bottom line the same way."""
import os
import re
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import (CONTROL_WINDOW, F7, RIGHT, Tmux, panel_install, quit_qarv, server_kinds)  # noqa: E402
import servers  # noqa: E402

ALT_C = b"\x1bc"
REFUSED = " 550 Not enough privileges."
MISSING = " Kan inte byta lokal katalog till nowhere: No such file or directory"
# dialog-box-text-warn 47: light grey on red, as the warning boxes.
WARN_SGR = {"37", "41"}


def sgr_before(t, row, text):
    """The colour parameters in force where text starts on row: tmux writes
    a colour only where it changes, so every escape from the top counts."""
    lines = t._tmux("capture-pane", "-p", "-e", "-t", "0").stdout.split("\n")
    plain = re.sub(r"\x1b\[[0-9;]*m", "", lines[row])
    assert plain.startswith(text), "row %d is %r" % (row, plain)
    upto = "".join(lines[:row]) + lines[row][:lines[row].find(text[1:])]
    params = {}
    for esc in re.findall(r"\x1b\[([0-9;]*)m", upto):
        for p in esc.split(";"):
            if p in ("", "0"):
                params = {}
            elif p.isdigit() and (30 <= int(p) <= 37 or 90 <= int(p) <= 97):
                params["fg"] = p
            elif p.isdigit() and (40 <= int(p) <= 47 or 100 <= int(p) <= 107):
                params["bg"] = p
    return set(params.values())


def wait_row(t, row, text, timeout=10.0):
    """Waits until row reads text (trailing blanks aside)."""
    end = time.time() + timeout
    while t.capture()[row].rstrip() != text:
        if time.time() > end:
            raise AssertionError("row %d is not %r:\n%s" % (row, text, t.screen()))
        time.sleep(0.05)


def main():
    _, status = server_kinds(("pyftpdlib",))
    if status is not None:
        return status
    top = tempfile.mkdtemp(prefix="qarv-e2e-failure-line-")
    try:
        local = os.path.join(top, "local")
        os.makedirs(local)
        qarv = panel_install(top, local, "yes")
        with servers.running("pyftpdlib", root=os.path.join(top, "ftp")) as srv:
            with open(os.path.join(srv["pub"], "a.txt"), "w") as f:
                f.write("a\n")
            with Tmux(cmd=[qarv, "127.0.0.1:%d" % srv["port"]], cwd=local) as t:
                t.wait_for("a.txt", timeout=15)
                wait_row(t, 24, " 127.0.0.1:/")
                path_sgr = sgr_before(t, 24, " 127.0.0.1:/")

                t.send_bytes(F7)
                t.wait_for("Ange namnet på den nya katalogen")
                t.send_text("new")
                t.send("Enter")
                wait_row(t, 24, REFUSED)
                assert WARN_SGR <= sgr_before(t, 24, REFUSED), t.screen()
                assert not os.path.exists(os.path.join(srv["pub"], "new"))
                # Another key: the path is back, in the frame's colour.
                t.send_bytes(RIGHT)
                wait_row(t, 24, " 127.0.0.1:/")
                assert sgr_before(t, 24, " 127.0.0.1:/") == path_sgr, t.screen()
                t.send("Space")
                t.wait_for(CONTROL_WINDOW)
                t.wait_for(REFUSED.strip())
                t.send("Space")
                t.wait_gone(CONTROL_WINDOW)

                t.send("Tab")
                wait_row(t, 24, local)
                t.send_bytes(ALT_C)
                t.wait_for("Byt lokal katalog till")
                t.send_text("nowhere")
                t.send("Enter")
                wait_row(t, 24, MISSING)
                assert WARN_SGR <= sgr_before(t, 24, MISSING), t.screen()
                t.send_bytes(RIGHT)
                wait_row(t, 24, local)
                quit_qarv(t)
    finally:
        shutil.rmtree(top, ignore_errors=True)
    print("ok   a refused command on the panel's bottom line, remote and local")
    return 0


if __name__ == "__main__":
    sys.exit(main())
