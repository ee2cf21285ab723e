"""The dialog toolkit on a real UTF-8 terminal (tmux): a message box with
Swedish letters and frame lines reads correctly in the dialog colours, the
full screen runs on the alternate screen with the cursor hidden, and the
terminal is given back (cooked mode, main screen, visible cursor) after a
normal end, a fatal error, SIGTERM, SIGHUP and memory exhaustion, and to an
external viewer while it runs; in the sanitizer build also when
AddressSanitizer or UndefinedBehaviorSanitizer ends the program, with the
report left readable on the main screen.
"""
import os
import shutil
import re
import signal
import stat
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import BUILD_DIR, Tmux, assert_cooked, binary  # noqa: E402

QUESTION = "Överföra fil(er) FRÅN värddator? åäö ÅÄÖ é"
FRAME = "┌─┐│└┘├┤"
# ANSI colour indexes (0-15) of the default dialog colours: text 17 (light
# grey on blue), warning 47 (light grey on red), selected 7F (white on grey).
BOX = (7, 4)
WARN = (7, 1)
SELECTED = (15, 7)

SGR = re.compile(r"\x1b\[([0-9;]*)m")


def coloured_cells(t):
    """The screen as rows of (character, fg, bg), from capture-pane -e (its
    colour changes carry over from one line to the next)."""
    out = t._tmux("capture-pane", "-p", "-e", "-t", "0").stdout
    rows = []
    fg = bg = None
    for line in out.split("\n")[: t.rows]:
        cells = []
        pos = 0
        for m in SGR.finditer(line):
            cells += [(ch, fg, bg) for ch in line[pos:m.start()]]
            pos = m.end()
            codes = [int(c) if c else 0 for c in m.group(1).split(";")]
            i = 0
            while i < len(codes):
                c = codes[i]
                if c == 0:
                    fg = bg = None
                elif 30 <= c <= 37:
                    fg = c - 30
                elif 90 <= c <= 97:
                    fg = c - 90 + 8
                elif 40 <= c <= 47:
                    bg = c - 40
                elif 100 <= c <= 107:
                    bg = c - 100 + 8
                elif c == 39:
                    fg = None
                elif c == 49:
                    bg = None
                elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                    if c == 38:
                        fg = codes[i + 2]
                    else:
                        bg = codes[i + 2]
                    i += 2
                i += 1
        cells += [(ch, fg, bg) for ch in line[pos:]]
        rows.append(cells)
    return rows


def colour_at(rows, text):
    """(fg, bg) of the first character of the first place text is shown."""
    for cells in rows:
        line = "".join(c[0] for c in cells)
        col = line.find(text)
        if col >= 0:
            return cells[col][1:]
    raise AssertionError("%r not on the screen" % text)


def wait_colour(t, text, colour, timeout=5.0):
    end = time.time() + timeout
    while time.time() < end:
        if colour_at(coloured_cells(t), text) == colour:
            return
        time.sleep(0.05)
    raise AssertionError("%r shown in %r, not %r" % (text, colour_at(coloured_cells(t), text), colour))


def terminal_state(t):
    """(alternate screen on, cursor visible) as tmux sees the pane."""
    out = t._tmux("display", "-p", "-t", "0", "#{alternate_on} #{cursor_flag}").stdout.split()
    return out[0] == "1", out[1] == "1"


def wait_state(t, want, what, timeout=5.0):
    end = time.time() + timeout
    while time.time() < end:
        if terminal_state(t) == want:
            return
        time.sleep(0.05)
    raise AssertionError("%s; (alternate screen, cursor visible) is %r" % (what, terminal_state(t)))


def check_box(t, selected="  Yes  "):
    screen = t.wait_for(QUESTION)
    for ch in FRAME:
        assert ch in screen, "frame character %r missing:\n%s" % (ch, screen)
    # Centred on the terminal's own size: one text line, as wide as the text.
    lines = screen.split("\n")
    top = (t.rows - 1 - 4) // 2
    left = (t.cols - len(QUESTION) - 2) // 2
    assert lines[top][left:left + 2] == "┌─" and lines[top + 1][left + 1:].startswith(QUESTION), \
        "box not at row %d, column %d:\n%s" % (top, left, screen)
    assert "  Yes  " in screen and "  No   " in screen, screen
    rows = coloured_cells(t)
    for text in ("┌", QUESTION, "├"):
        assert colour_at(rows, text) == BOX, "%r in %r, not the box colour" % (text, colour_at(rows, text))
    assert colour_at(rows, selected) == SELECTED, "selected button in %r" % (colour_at(rows, selected),)
    wait_state(t, (True, False), "full screen must be the alternate screen, cursor hidden")
    return screen


def check_given_back(t, status, stty, want_status):
    assert status == want_status, "exit status %d, wanted %d" % (status, want_status)
    assert_cooked(stty)
    wait_state(t, (False, True), "main screen and a visible cursor expected")


def read_pid(path, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        try:
            with open(path) as f:
                text = f.read().strip()
            if text:
                return int(text)
        except FileNotFoundError:
            pass
        time.sleep(0.05)
    raise AssertionError("driver wrote no pid file")


def test_normal_end(driver):
    with Tmux(cmd=[driver, "exit"]) as t:
        check_box(t)
        t.send("Tab")
        wait_colour(t, "  No   ", SELECTED)
        t.send("Enter")
        status, stty = t.wait_exit()
        check_given_back(t, status, stty, 0)
        t.wait_for("answer 0")


def test_fatal_error(driver):
    with Tmux(cmd=[driver, "fatal"]) as t:
        check_box(t)
        t.send("y")
        screen = t.wait_for("fel 50% %s%n")
        assert "   OK   " in screen, screen
        rows = coloured_cells(t)
        assert colour_at(rows, "fel 50%") == WARN, colour_at(rows, "fel 50%")
        assert colour_at(rows, "   OK   ") == SELECTED, colour_at(rows, "   OK   ")
        t.send("Enter")
        status, stty = t.wait_exit()
        check_given_back(t, status, stty, 1)


def test_ending_signals(driver):
    for sig in (signal.SIGTERM, signal.SIGHUP):
        with Tmux(cmd=[driver, "wait", "driver.pid"]) as t:
            pid = read_pid(os.path.join(t.cwd, "driver.pid"))
            check_box(t)
            os.kill(pid, sig)
            status, stty = t.wait_exit()
            check_given_back(t, status, stty, 128 + sig)


def test_memory_exhaustion(driver):
    # The sanitizer build must let the allocation fail instead of stopping.
    with Tmux(cmd=[driver, "nomem"], env={"ASAN_OPTIONS": "allocator_may_return_null=1"}) as t:
        check_box(t)
        t.send("y")
        status, stty = t.wait_exit()
        check_given_back(t, status, stty, 1)
        t.wait_for("DosAllocMem failed in Allocate")


def sanitizer_build():
    try:
        with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
            return "QARV_SANITIZE:BOOL=ON" in f.read().split("\n")
    except OSError:
        return False


def test_sanitizer_end(driver):
    if not sanitizer_build():
        print("skip test_sanitizer_end: not a sanitizer build")
        return
    for mode, report in (("overflow", "ERROR: AddressSanitizer: heap-buffer-overflow"),
                         ("undefined", "runtime error: signed integer overflow")):
        with Tmux(cmd=[driver, mode], env={"ASAN_OPTIONS": "detect_leaks=0"}) as t:
            check_box(t)
            t.send("y")
            status, stty = t.wait_exit()
            check_given_back(t, status, stty, 1)
            # The report was written after the restore: it is on the main
            # screen (and its scrollback, as it is long).
            shown = t._tmux("capture-pane", "-p", "-J", "-S", "-", "-t", "0").stdout
            assert report in shown, "%s: report not on the main screen:\n%s" % (mode, shown[-3000:])


def test_external_viewer(driver):
    cwd = tempfile.mkdtemp(prefix="qarv-e2e-")
    viewer = os.path.join(cwd, "viewer.sh")
    with open(viewer, "w") as f:
        f.write('#!/bin/sh\nstty -a > viewer.stty\necho "VIEWER $# [$1]"\nread line\n')
    os.chmod(viewer, stat.S_IRWXU)
    name = "a b; $(touch PWNED) \"dq\" 'sq' `touch PWNED`"
    # Also a terminal of another size than 25 x 80.
    with Tmux(cmd=[driver, "viewer", viewer, name], cwd=cwd, rows=30, cols=100) as t:
        check_box(t)
        t.send("y")
        t.wait_for("VIEWER 1 [%s]" % name)
        with open(os.path.join(cwd, "viewer.stty")) as f:
            assert_cooked(f.read())
        wait_state(t, (False, True), "the viewer must get the main screen and a visible cursor")
        assert not os.path.exists(os.path.join(cwd, "PWNED")), "the file name was interpreted"
        t.send("Enter")
        check_box(t)
        t.send("Enter")
        status, stty = t.wait_exit()
        check_given_back(t, status, stty, 0)
        t.wait_for("answer 1")
    shutil.rmtree(cwd, ignore_errors=True)


def main():
    driver = binary("toolkit_driver")
    if not os.path.exists(driver):
        print("toolkit_driver not built: " + driver)
        return 1
    failed = 0
    for test in (test_normal_end, test_fatal_error, test_ending_signals, test_memory_exhaustion,
                 test_sanitizer_end, test_external_viewer):
        try:
            test(driver)
            print("ok   " + test.__name__)
        except AssertionError as e:
            failed += 1
            print("FAIL %s: %s" % (test.__name__, e))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
