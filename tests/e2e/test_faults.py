"""The break key in a real terminal (tmux): the real qarv is started
against a server that accepts the connection and never greets.  Ctrl-C
ends the wait at once (the reply time limit is five minutes) and shows the
control-connection window with the reason, disconnected; nothing more is
sent to the server; F10 then ends qarv with the terminal cooked again."""
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import CONTROL_WINDOW, Tmux, panel_install, quit_qarv, start_fakeftp, tools_missing  # noqa: E402

CONTROL = " " + CONTROL_WINDOW
BROKEN = "Väntan avbruten med Ctrl-C; förbindelsen bryts"


def silent_server(top):
    """fakeftp.py accepting one connection and answering nothing; returns
    (process, port)."""
    return start_fakeftp("hold\n", os.path.join(top, "script"), os.path.join(top, "transcript"))


def never_greets(top):
    proc, port = silent_server(top)
    try:
        local = os.path.join(top, "local")
        os.makedirs(local)
        qarv = panel_install(top, local, "yes")
        with Tmux([qarv, "127.0.0.1:%d" % port], cwd=top) as t:
            t.wait_for("Kontakt med %d" % port)
            assert BROKEN not in t.screen(), t.screen()
            t.send("C-c")
            # Well within the five minutes the greeting may take.
            screen = t.wait_for(BROKEN, timeout=10)
            screen = t.wait_for(CONTROL)
            assert CONTROL_WINDOW in screen.split("\n")[0], screen
            quit_qarv(t)
        proc.wait(timeout=15)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    with open(os.path.join(top, "transcript"), encoding="latin-1") as f:
        transcript = f.read()
    # The client closed the connection and sent nothing on it.
    assert "E" in transcript.split("\n"), transcript
    assert "C " not in transcript, transcript


def main():
    status = tools_missing()
    if status is not None:
        return status
    top = tempfile.mkdtemp(prefix="qarv-e2e-faults-")
    try:
        never_greets(top)
        print("ok   never-greets")
    finally:
        shutil.rmtree(top, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
