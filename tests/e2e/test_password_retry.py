#!/usr/bin/python3
"""A wrong password is not the end, in tmux against real FTP servers: after
the server's 530 to PASS qarv asks for the password again (hidden), and the
right one logs in without host and user typed anew.  The host prompts of
the login commands start with the last host used, and Up and Down step
through the hosts of this run.  Runs against pyftpdlib and, where it can
run, vsftpd.
"""
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "servers"))
from harness import Tmux, quit_qarv, run_per_kind, small_install  # noqa: E402
import servers  # noqa: E402

UP = b"\x1b[A"
DOWN = b"\x1b[B"
ESC = b"\x1b"
HOST_PROMPT = "Ange värddator[[:port]sökväg] att logga in hos"


def prompt_text(t):
    """The text of the host prompt's entry field (the row below the prompt)."""
    lines = t.capture()
    for i, line in enumerate(lines):
        if HOST_PROMPT in line:
            return lines[i + 1].strip(" \u2502\u00b7")
    raise AssertionError("no host prompt:\n" + t.screen())


def wait_prompt_text(t, want):
    t.wait_for(HOST_PROMPT)
    for _ in range(100):
        if prompt_text(t) == want:
            return
        t.wait_for(HOST_PROMPT, timeout=0.1)
    raise AssertionError("the host prompt holds %r, not %r:\n%s" % (prompt_text(t), want, t.screen()))


def journey(kind):
    top = tempfile.mkdtemp(prefix="qarv-e2e-password-")
    os.chmod(top, 0o755)  # the named user's server process must reach its home below
    try:
        os.makedirs(os.path.join(top, "local"))
        qarv = small_install(top, "yes")
        with servers.running(kind, root=os.path.join(top, "srv")) as srv:
            port = srv["port"]
            with open(os.path.join(srv["rw"], "mine.txt"), "w") as f:
                f.write("x\n")
            with open(os.path.join(srv["pub"], "top.txt"), "w") as f:
                f.write("x\n")
            os.chmod(os.path.join(srv["pub"], "top.txt"), 0o644)
            first = "127.0.0.1:%d" % port
            with Tmux([qarv, first, srv["user"]], cwd=top) as t:
                t.wait_for("Ange ditt lösenord")
                t.send_text("wrong-" + srv["password"])
                t.send("Enter")
                screen = t.wait_for("Fel lösenord? Ange det igen", timeout=15)
                assert "530" in screen, screen
                t.send_text(srv["password"])
                screen = t.wait_for("*" * len(srv["password"]))
                assert srv["password"] not in screen, screen
                t.send("Enter")
                t.wait_for("mine.txt", timeout=15)

                # Ctrl-L proposes the last host; another one is then the last.
                t.send("C-l")
                t.wait_for("Logga av")
                t.send("Enter")
                wait_prompt_text(t, first)
                t.send("BSpace")
                second = "localhost:%d" % port
                t.send_text(second)
                t.send("Enter")
                t.wait_for("top.txt", timeout=15)

                # Ctrl-N: the last host first, Up the one before, Down back.
                t.send("C-n")
                t.wait_for("Logga av")
                t.send("Enter")
                wait_prompt_text(t, second)
                t.send_bytes(UP)
                wait_prompt_text(t, first)
                t.send_bytes(UP)
                wait_prompt_text(t, first)
                t.send_bytes(DOWN)
                wait_prompt_text(t, second)
                t.send_bytes(ESC)
                t.wait_gone(HOST_PROMPT)
                quit_qarv(t)
    finally:
        shutil.rmtree(top, ignore_errors=True)


def main():
    return run_per_kind("password typed again and the host prompts", journey)


if __name__ == "__main__":
    sys.exit(main())
