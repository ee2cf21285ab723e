"""Terminal size changes in a real terminal (tmux resize-window) against a
real FTP server (pyftpdlib), logged in anonymously from the command line:

  panel      grown to 30 x 100 and shrunk to 12 x 60 the remote panel is
             laid out for the size (status line, frame lines, information
             line on the last row, the cursor's entry still shown); back
             at 25 x 80 after growing the screen is exactly what it was;
             tiny sizes do not end the client
  dialog     the quit question stays centred on the new size and, back at
             25 x 80, is what it was; answering No shows the panel again
  help       the help window's frame follows the size; Esc leaves the panel
             as it was
Then F10 ends qarv with status 0.

  transfer   against a scripted server that sends a download slowly: the
             transfer status screen, drawn by the transfer monitor while
             the main thread waits for the data, follows sizes set during
             the transfer, and the panel afterwards has the last size"""
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import (ASK_QUIT, DOWN, ESC, Tmux, end_fakeftp, panel_install, past_failure, quit_qarv,  # noqa: E402
                     server_kinds, start_fakeftp)
import servers  # noqa: E402

HLINE = "\u2500"
NAMES = ["fil%02d.txt" % i for i in range(40)]
INFO = " 127.0.0.1:/"


def resize(t, rows, cols):
    t._tmux("resize-window", "-t", "0", "-x", str(cols), "-y", str(rows))
    t.rows, t.cols = rows, cols


def wait_screen(t, check, what, timeout=10.0):
    """Waits (bounded) until check(lines) holds; returns the lines."""
    end = time.time() + timeout
    while time.time() < end:
        lines = t.capture()
        if len(lines) == t.rows and check(lines):
            return lines
        time.sleep(0.05)
    raise AssertionError("timed out waiting for %s at %d x %d; screen:\n%s" % (what, t.rows, t.cols, t.screen()))


def wait_same(t, want, what):
    """Waits until the screen is exactly want again."""
    try:
        return wait_screen(t, lambda lines: lines == want, what)
    except AssertionError:
        raise AssertionError("%s:\nwanted:\n%s\ngot:\n%s" % (what, "\n".join(want), t.screen()))


def panel_laid_out(lines, rows, cols):
    """The remote panel's rows for rows x cols: frame lines on rows 1 and
    rows - 2 across the width, the information line last, and every panel
    row either blank or an entry of the listing."""
    if lines[1] != HLINE * cols or lines[rows - 2] != HLINE * cols:
        return False
    if not lines[rows - 1].startswith(INFO) or not lines[0].startswith(" Totalt"[:cols]):
        return False
    for line in lines[2:rows - 2]:
        if line.strip() and not line.startswith("-rw-r--r--"[:cols]):
            return False
    return True


def box_column(lines, text):
    for line in lines:
        if text in line:
            return line.index(text)
    return -1


def journey(qarv, srv, local):
    with Tmux(cmd=[qarv, "127.0.0.1:%d" % srv["port"]], cwd=local, rows=25, cols=80) as t:
        t.wait_for("fil20.txt", timeout=15)
        # The cursor well down the list, so that a smaller screen must move
        # the page to keep it shown.
        t.send_bytes(DOWN * 18)
        time.sleep(0.3)
        start = wait_screen(t, lambda lines: panel_laid_out(lines, 25, 80), "the panel at 25 x 80")
        cursor_name = [n for n in NAMES if any(line.rstrip().endswith(n) for line in start[20:21])]
        assert cursor_name, "\n".join(start)

        # Panel: grown and back it is what it was.
        resize(t, 30, 100)
        wait_screen(t, lambda lines: panel_laid_out(lines, 30, 100), "the panel at 30 x 100")
        resize(t, 25, 80)
        wait_same(t, start, "the panel back at 25 x 80")
        # Shrunk, the page moves to keep the cursor's entry; tiny sizes leave
        # it the only entry shown, and that page stays when the size returns.
        resize(t, 12, 60)
        small = wait_screen(t, lambda lines: panel_laid_out(lines, 12, 60), "the panel at 12 x 60")
        assert small[9].rstrip().endswith(cursor_name[0]), "the cursor's entry is gone:\n" + t.screen()
        for rows, cols in ((3, 10), (2, 5), (6, 20)):
            resize(t, rows, cols)
            time.sleep(0.3)
        resize(t, 25, 80)
        start = wait_screen(t, lambda lines: panel_laid_out(lines, 25, 80) and lines[2].rstrip().endswith(cursor_name[0]),
                            "the panel back at 25 x 80 with the cursor's entry on top")

        # Dialog.
        t.send("F10")
        question = t.wait_for(ASK_QUIT).split("\n")
        col = box_column(question, ASK_QUIT)
        resize(t, 30, 100)
        grown = wait_screen(t, lambda lines: box_column(lines, ASK_QUIT) == col + 10
                            and lines[29].startswith(INFO), "the question centred on 30 x 100")
        assert grown[28] == HLINE * 100, "\n".join(grown)
        resize(t, 25, 80)
        wait_same(t, question, "the question back at 25 x 80")
        t.send_bytes(ESC)
        wait_same(t, start, "the panel after the question")

        # Help.
        t.send("F1")
        help_screen = t.wait_for("Hjälp - Esc").split("\n")
        resize(t, 20, 60)
        # The frame from column 3 to column W - 3, rows 1 to H - 2.
        wait_screen(t, lambda lines: lines[1][3] == "\u250c" and lines[1][57] == "\u2510"
                    and lines[18][3] == "\u2514" and lines[18][57] == "\u2518", "the help frame on 20 x 60")
        resize(t, 25, 80)
        wait_same(t, help_screen, "the help back at 25 x 80")
        t.send_bytes(ESC)
        wait_same(t, start, "the panel after the help")

        quit_qarv(t)


SLOW_SCRIPT = (
    "send 220 scripted\n"
    "expect USER anonymous\nsend 331 password please\nexpect-prefix PASS\nsend 230 in\n"
    "expect FEAT\nsend 502 not here\nexpect SYST\nsend 215 UNIX Type: L8\nexpect TYPE I\nsend 200 ok\nexpect NOOP\nsend 200 ok\n"
    "expect PWD\nsend 257 \"/\"\nexpect PASV\npasv\nexpect-prefix NLST\nsend 150 listing\n"
    "data -rw-r--r-- 1 0 0 1000000 Jan 01 2020 slow.bin\\r\\n\nsend 226 done\n"
    "expect PASV\npasv\nexpect RETR slow.bin\nsend 150 here it comes\n"
    "data-trickle 6000\nsend 226 done\nexpect QUIT\nsend 221 bye\n")


def transfer(top):
    """The status screen follows sizes set while the monitor draws it."""
    local = os.path.join(top, "slow-local")
    os.makedirs(local)
    proc, port = start_fakeftp(SLOW_SCRIPT, os.path.join(top, "slow-script"), os.path.join(top, "slow-transcript"))
    try:
        qarv = panel_install(os.path.join(top, "slow"), local, "yes")
        with Tmux(cmd=[qarv, "127.0.0.1:%d" % port], cwd=local, rows=25, cols=80) as t:
            t.wait_for("slow.bin", timeout=15)
            t.send("F5")
            t.wait_for("FRÅN värddator")
            t.send("Enter")
            t.wait_for("Tryck Q för att avbryta")
            resize(t, 30, 100)
            # The template is 80 wide: its lines end at column 80.
            wait_screen(t, lambda lines: lines[0] == HLINE * 80 and lines[24] == HLINE * 80
                        and lines[22].startswith(" Tryck Q"), "the status screen on 30 x 100")
            resize(t, 20, 60)
            wait_screen(t, lambda lines: lines[0] == HLINE * 60 and "Tryck Q" not in "\n".join(lines)
                        and lines[6].startswith(" Total statistik"), "the status screen cut to 20 x 60")
            # The transfer ends; the panel is laid out for the size now.  The
            # listing's size is not what came, which the bottom line says.
            past_failure(t, "Den lokala filen slow.bin blev", row=19, timeout=20)
            wait_screen(t, lambda lines: lines[19].startswith(" 127.0.0.1:/") and lines[18] == HLINE * 60,
                        "the panel on 20 x 60 after the transfer", timeout=20)
            t.send("F10")
            t.wait_for(ASK_QUIT)
            t.send("Enter")
            status, _ = t.wait_exit()
            assert status == 0, "exit status %d" % status
    finally:
        end_fakeftp(proc)


def main():
    _, status = server_kinds(("pyftpdlib",))
    if status is not None:
        return status
    top = tempfile.mkdtemp(prefix="qarv-e2e-resize-")
    try:
        local = os.path.join(top, "local")
        os.makedirs(local)
        qarv = panel_install(top, local, "yes", default_sort="1")
        with servers.running("pyftpdlib", root=os.path.join(top, "ftp")) as srv:
            for name in NAMES:
                with open(os.path.join(srv["pub"], name), "wb") as f:
                    f.write(b"x" * 100)
            begun = time.time()
            journey(qarv, srv, local)
            print("ok   resize (%.1f s)" % (time.time() - begun))
        begun = time.time()
        transfer(top)
        print("ok   resize during a transfer (%.1f s)" % (time.time() - begun))
    finally:
        shutil.rmtree(top, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
