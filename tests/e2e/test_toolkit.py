"""The dialog toolkit on a real UTF-8 terminal (tmux): a message box with
Swedish letters and frame lines reads correctly, and the terminal is in
cooked mode again after a normal end, after a fatal error and after SIGTERM.
"""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Tmux, assert_cooked, binary  # noqa: E402

QUESTION = "Överföra fil(er) FRÅN värddator? åäö ÅÄÖ é"
FRAME = "┌─┐│└┘├┤"


def check_box(t):
    screen = t.wait_for(QUESTION)
    for ch in FRAME:
        assert ch in screen, "frame character %r missing:\n%s" % (ch, screen)
    assert "  Yes  " in screen and "  No   " in screen, screen
    return screen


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
        t.send("Enter")
        status, stty = t.wait_exit()
        assert status == 0, status
        assert_cooked(stty)
        t.wait_for("answer 0")


def test_fatal_error(driver):
    with Tmux(cmd=[driver, "fatal"]) as t:
        check_box(t)
        t.send("y")
        screen = t.wait_for("fel 50% %s%n")
        assert "   OK   " in screen, screen
        t.send("Enter")
        status, stty = t.wait_exit()
        assert status == 1, status
        assert_cooked(stty)


def test_sigterm(driver):
    with Tmux(cmd=[driver, "wait", "driver.pid"]) as t:
        pid = read_pid(os.path.join(t.cwd, "driver.pid"))
        check_box(t)
        os.kill(pid, signal.SIGTERM)
        status, stty = t.wait_exit()
        assert status == 128 + signal.SIGTERM, status
        assert_cooked(stty)


def main():
    driver = binary("toolkit_driver")
    if not os.path.exists(driver):
        print("toolkit_driver not built: " + driver)
        return 1
    failed = 0
    for test in (test_normal_end, test_fatal_error, test_sigterm):
        try:
            test(driver)
            print("ok   " + test.__name__)
        except AssertionError as e:
            failed += 1
            print("FAIL %s: %s" % (test.__name__, e))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
