#!/usr/bin/python3
"""An idle session in tmux against a pyftpdlib that ends a session after 2 s
without a command: with keepalive-seconds = 1 the NOOPs keep it (the panel
and its cursor stay as they were, the exchanges are in the control window,
and Ctrl-R reads the folder again with no question); with 0 the server ends
it, and the next command (a view) asks whether to log in again, logs in
anonymously with no password question, and views the file the cursor was
on.
"""
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import (ASK_PASSWORD, ESC, F3, Tmux, control_lines, cursor_to, quit_qarv, run_cases,  # noqa: E402
                     server_kinds, settled, small_install)
import servers  # noqa: E402

CTRL_R = b"\x12"
LOST = "Förbindelsen med 127.0.0.1 är bruten"
FILES = ("alpha.txt", "beta.txt", "gamma.txt")


def idle_session(seconds, case):
    """qarv logged in anonymously to a pyftpdlib with a 2 s idle time-out,
    keepalive-seconds set to seconds; case(t) runs with the listing shown."""
    top = tempfile.mkdtemp(prefix="qarv-e2e-keepalive-")
    try:
        os.makedirs(os.path.join(top, "local"))
        qarv = small_install(top, "yes", {"keepalive-seconds": str(seconds)})
        with servers.running("pyftpdlib", root=os.path.join(top, "srv"), idle_timeout=2) as srv:
            for name in FILES:
                with open(os.path.join(srv["pub"], name), "w") as f:
                    f.write("the text of %s\n" % name)
            with Tmux([qarv, "127.0.0.1:%d" % srv["port"]], cwd=top) as t:
                t.wait_for(FILES[-1], timeout=15)
                case(t)
                quit_qarv(t)
    finally:
        shutil.rmtree(top, ignore_errors=True)


def kept_alive(t):
    cursor_to(t, "beta.txt")
    before = settled(t)
    time.sleep(4.5)
    after = settled(t)
    assert after == before, "the panel changed while idle:\n%s" % t.screen()
    window = control_lines(t)
    assert window.count("NOOP") >= 2, window
    assert "421" not in window, window
    t.send_bytes(CTRL_R)
    time.sleep(1.0)
    screen = t.wait_for("beta.txt")
    assert LOST not in screen, screen


def reconnected(t):
    cursor_to(t, "beta.txt")
    time.sleep(3.5)
    t.send_bytes(F3)
    t.wait_for(LOST, timeout=15)
    t.send("Enter")
    # The view runs on the file the cursor was on before the session ended.
    t.wait_for("the text of beta.txt", timeout=15)
    assert ASK_PASSWORD not in t.screen(), t.screen()
    t.send_bytes(ESC)
    t.wait_for(FILES[-1])
    t.wait_for(" 127.0.0.1:/")
    window = control_lines(t)
    assert "RETR beta.txt" in window, window


def main():
    kinds, status = server_kinds(("pyftpdlib",))
    if status is not None:
        return status
    return run_cases([
        ("keep-alive every second keeps an idle session", lambda: idle_session(1, kept_alive)),
        ("without keep-alive the next command logs in again", lambda: idle_session(0, reconnected)),
    ])


if __name__ == "__main__":
    sys.exit(main())
