"""The internal viewer in a real terminal of 30 rows by 100 columns against
a real FTP server (pyftpdlib):

  remote       F3 on a remote UTF-8 text: its letters, the position for
               the screen's size, End shows the end banner, Esc goes back
  crlf         a local CR LF text shows without carriage-return glyphs
  hostile      escape sequences, a NUL and bytes that are not UTF-8 show
               as glyphs: the terminal's title and screen stay untouched
  large        a 600,000-byte file asks first; No leaves the panel
  fifo         a FIFO gives a message at once instead of hanging
"""
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import ESC, Tmux, cursor_to, panel_install, quit_qarv, server_kinds  # noqa: E402
import servers  # noqa: E402

ROWS, COLS = 30, 100

REMOTE_TEXT = "".join("fjärran rad %d\r\n" % i for i in range(60)).encode()
LOCAL_FILES = {
    "crlf.txt": b"first line\r\nsecond line\r\n",
    "hostile.txt": b"\x1b]0;owned\x07\x1b[2J\x1b[31mred\x1bc|nul\x00byte|caf\xe9\n",
    "big.bin": b"b" * 600000,
}


def view(t, name, expect):
    cursor_to(t, name)
    t.send("F3")
    return t.wait_for(expect)


def leave(t, panel_text):
    t.send_bytes(ESC)
    t.wait_for(panel_text)


def journey(qarv, srv, local):
    with Tmux(cmd=[qarv, "127.0.0.1:%d" % srv["port"]], cwd=local, rows=ROWS, cols=COLS) as t:
        t.wait_for("remote.txt", timeout=15)

        # Remote: fetched in memory, UTF-8 shown as its letters; 62 lines
        # (the text, a blank line and the end banner), a page of 28.
        screen = view(t, "remote.txt", "fjärran rad 0")
        lines = screen.split("\n")
        assert lines[0].startswith("remote.txt"), screen
        assert "\u2502 28/62 +0" in lines[0][COLS - 50:], screen
        assert lines[29].rstrip() == "fjärran rad 28", screen
        t.send("End")
        screen = t.wait_for("FILSLUT")
        assert "\u2502 62/62 +0" in screen.split("\n")[0], screen
        leave(t, " 127.0.0.1:/")

        t.send("Tab")
        t.wait_for(local)

        screen = view(t, "crlf.txt", "first line")
        lines = screen.split("\n")
        assert lines[1].rstrip() == "first line" and lines[2].rstrip() == "second line", screen
        assert "\u266a" not in screen, "carriage return shown:\n" + screen
        leave(t, local)

        screen = view(t, "hostile.txt", "owned")
        row = screen.split("\n")[1]
        assert row.startswith("\u2190]0;owned\u2022\u2190[2J\u2190[31mred\u2190c|nul byte|caf\u00da"), screen
        title = t._tmux("display-message", "-p", "-t", "0", "#{pane_title}").stdout
        assert "owned" not in title, "the text set the terminal's title: %r" % title
        leave(t, local)

        view(t, "big.bin", "är stor -- 600000 bytes.")
        t.send_text("n")
        t.wait_gone("är stor")
        t.wait_for(local)

        view(t, "pipe", "'pipe' är ingen vanlig fil och kan inte visas.")
        t.send("Enter")
        t.wait_gone("ingen vanlig fil")
        t.wait_for(local)
        quit_qarv(t)


def main():
    _, status = server_kinds(("pyftpdlib",))
    if status is not None:
        return status
    top = tempfile.mkdtemp(prefix="qarv-e2e-viewer-")
    try:
        local = os.path.join(top, "local")
        os.makedirs(local)
        for name, data in LOCAL_FILES.items():
            with open(os.path.join(local, name), "wb") as f:
                f.write(data)
        os.mkfifo(os.path.join(local, "pipe"))
        qarv = panel_install(top, local, "yes")
        with servers.running("pyftpdlib", root=os.path.join(top, "ftp")) as srv:
            with open(os.path.join(srv["pub"], "remote.txt"), "wb") as f:
                f.write(REMOTE_TEXT)
            start = time.time()
            journey(qarv, srv, local)
            print("ok   viewer (%.1f s)" % (time.time() - start))
    finally:
        shutil.rmtree(top, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
