"""Signals that stop or end qarv in a real terminal.

Under a job-control shell (bash in the tmux pane) a SIGTSTP must leave the
alternate screen and cooked mode to the shell; `fg` (SIGCONT) must take the
terminal back in raw mode and repaint the whole screen, so keys work again.
Started without job control, a stop nobody could continue is dropped and
qarv goes on.  SIGQUIT ends qarv with the terminal put back.

SIGHUP and SIGTERM in the middle of a download against a real server end
qarv with the terminal put back and leave the file's first part, byte for
byte; the next start offers to continue it ("Fortsätt"), and the file
continued with REST is the server's own.

An argument runs one part: "terminal" (the stops and SIGQUIT), or a server
kind and data-connection mode such as vsftpd-passive (SIGHUP during a
passive download, SIGTERM during an active one).
"""
import os
import resource
import shutil
import signal
import sys
import termios
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import (ANON_PASSWORD, ASK_QUIT, CONTROL_WINDOW as WINDOW, NO_BOOKMARKS, STATUS_SCREEN,  # noqa: E402
                     Hold, Journey, Tmux, assert_cooked, back_on_remote, control_lines, download, finish,
                     install, is_prefix, large_server, part_of_run, quit_qarv, require, server_runs, sha256)

PROMPT = "[sh]"


def make_app(tmp):
    """qarv with a settings text of just a quiet login."""
    return install(os.path.join(tmp, "app"), {"login-bell": "no", "anonymous-password": ANON_PASSWORD})


def pane(t, what):
    return t._tmux("display", "-p", "-t", "0", "#{%s}" % what).stdout.strip()


def wait_pane(t, what, value, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        if pane(t, what) == value:
            return
        time.sleep(0.05)
    raise AssertionError("%s is %r, not %r; screen:\n%s" % (what, pane(t, what), value, t.screen()))


def wait_prompt(t, timeout=10.0):
    """Waits until the shell's prompt is the last line shown."""
    end = time.time() + timeout
    while time.time() < end:
        lines = [l.rstrip() for l in t.capture() if l.strip()]
        if lines and lines[-1] == PROMPT:
            return
        time.sleep(0.05)
    raise AssertionError("no prompt; screen:\n" + t.screen())


def tty_flags(t):
    """The pane terminal's local mode flags, read from outside."""
    fd = os.open(pane(t, "pane_tty"), os.O_RDWR | os.O_NOCTTY)
    try:
        return termios.tcgetattr(fd)[3]
    finally:
        os.close(fd)


def read_pid(path, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        if os.path.exists(path):
            with open(path) as f:
                text = f.read().strip()
            if text:
                return int(text)
        time.sleep(0.05)
    raise AssertionError("no pid in " + path)


def wait_file(path, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            time.sleep(0.1)
            with open(path) as f:
                return f.read()
        time.sleep(0.05)
    raise AssertionError("nothing in " + path)


def dismiss_no_bookmarks(t):
    """Started without a host, qarv first says that there is no bookmark file."""
    t.wait_for(NO_BOOKMARKS)
    t.send("Enter")
    t.wait_gone(NO_BOOKMARKS)


def stop_and_continue(tmp, qarv):
    env = {"PS1": PROMPT + " ", "HISTFILE": "/dev/null"}
    with Tmux(cmd=["bash", "--norc", "--noprofile", "-i"], cwd=tmp, env=env) as t:
        t.wait_for(PROMPT)
        pid_file = os.path.join(tmp, "qarv.pid")
        t.send_text("sh -c 'echo $$ > %s; exec %s'" % (pid_file, qarv))
        t.send("Enter")
        pid = read_pid(pid_file)
        t.wait_for(WINDOW)
        dismiss_no_bookmarks(t)
        wait_pane(t, "alternate_on", "1")

        os.kill(pid, signal.SIGTSTP)
        wait_pane(t, "alternate_on", "0")
        t.wait_for("Stopped")
        assert WINDOW not in t.screen(), "qarv's screen still shown while stopped"
        stty_file = os.path.join(tmp, "stopped.stty")
        t.send_text("stty -a > %s" % stty_file)
        t.send("Enter")
        assert_cooked(wait_file(stty_file))

        t.send_text("fg")
        t.send("Enter")
        wait_pane(t, "alternate_on", "1")
        t.wait_for(WINDOW)
        screen = t.screen()
        assert "Stopped" not in screen and PROMPT not in screen, "not repainted:\n" + screen
        flags = tty_flags(t)
        assert not flags & (termios.ICANON | termios.ECHO | termios.ISIG), "terminal not raw after fg"

        # Keys reach qarv again: F10 asks, Enter ends it.
        t.send("F10")
        t.wait_for(ASK_QUIT)
        t.send("Enter")
        wait_pane(t, "alternate_on", "0")
        wait_prompt(t)


def stop_without_job_control(qarv):
    # The pane's shell has no job control, so the kernel drops the stop.
    with Tmux(cmd=[qarv]) as t:
        t.wait_for(WINDOW)
        dismiss_no_bookmarks(t)
        pid = int(pane(t, "pane_pid"))
        children = open("/proc/%d/task/%d/children" % (pid, pid)).read().split()
        assert len(children) == 1, children
        os.kill(int(children[0]), signal.SIGTSTP)
        time.sleep(0.3)
        wait_pane(t, "alternate_on", "1")
        t.wait_for(WINDOW)
        quit_qarv(t)


def quit_signal(qarv):
    with Tmux(cmd=[qarv]) as t:
        t.wait_for(WINDOW)
        wait_pane(t, "alternate_on", "1")
        pid = int(pane(t, "pane_pid"))
        children = open("/proc/%d/task/%d/children" % (pid, pid)).read().split()
        assert len(children) == 1, children
        os.kill(int(children[0]), signal.SIGQUIT)
        status, stty = t.wait_exit()
        assert status == 128 + signal.SIGQUIT, "exit status %d" % status
        assert_cooked(stty)
        wait_pane(t, "alternate_on", "0")


def qarv_pid(t):
    """The program the pane runs (its shell's one child)."""
    pid = int(pane(t, "pane_pid"))
    children = open("/proc/%d/task/%d/children" % (pid, pid)).read().split()
    assert len(children) == 1, children
    return int(children[0])


def forget_exit(t):
    """A second session in the same folder must not find the first one's
    exit status."""
    for path in (t.status_file, t.status_file + ".stty"):
        if os.path.exists(path):
            os.remove(path)


def signal_mid_download(srv, pasv, sig):
    large, size = srv["large"], os.path.getsize(srv["large"])
    j = Journey(srv, pasv, "signal-%d" % sig, {"big.bin": large})
    try:
        got = os.path.join(j.local, "big.bin")
        with j.session() as t:
            j.login(t)
            pid = qarv_pid(t)
            with Hold(srv, got) as h:
                download(t, "big.bin")
                h.wait()
                t.wait_for(STATUS_SCREEN)
                os.kill(pid, sig)
                status, stty = t.wait_exit()
            assert status == 128 + sig, "exit status %d" % status
            assert_cooked(stty)
            wait_pane(t, "alternate_on", "0")
            wait_pane(t, "cursor_flag", "1")
        part = os.path.getsize(got)
        assert 0 < part < size, "partial file of %d bytes" % part
        assert is_prefix(got, large), "the partial file is not the file's start"

        with j.session() as t:
            forget_exit(t)
            j.login(t)
            download(t, "big.bin")
            t.wait_for("Den är MINDRE än värddatorns fil")
            screen = t.wait_for("Fortsätt")
            assert "(Befintlig fil: %d bytes, värddatorns fil: %d bytes)" % (part, size) in screen, screen
            t.send("Enter")
            finish(t)
            back_on_remote(t, j)
            log = control_lines(t)
            assert "REST %d" % part in log, log
            quit_qarv(t)
        assert os.path.getsize(got) == size, "size %d after resuming" % os.path.getsize(got)
        assert sha256(got) == sha256(large), "content differs after resuming"
    finally:
        j.remove()


# The signal each data-connection mode's download gets.
SIGNAL_OF = {"yes": signal.SIGHUP, "no": signal.SIGTERM}


def downloads(part):
    """The signal journeys of part against each real server there is; 0, 1
    on a failure, 77 when no server can run here."""
    runs, status = server_runs(part)
    if status is not None:
        return status
    failed = 0
    for kind in dict.fromkeys(k for k, _ in runs):
        with large_server(kind, "qarv-e2e-signals-ftp-") as srv:
            for pasv in [p for k, p in runs if k == kind]:
                sig = SIGNAL_OF[pasv]
                label = "%s during a download, %s, use-PASV-mode = %s" % (sig.name, kind, pasv)
                try:
                    signal_mid_download(srv, pasv, sig)
                    print("ok   " + label, flush=True)
                except Exception as e:  # report every case, then fail
                    failed += 1
                    print("FAIL %s: %s" % (label, e), flush=True)
    return 1 if failed else 0


def main():
    part = part_of_run(["terminal"])
    require("tmux")
    require("bash")
    # SIGQUIT dumps core by default; none is wanted from a test.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    if part in (None, "terminal"):
        tmp = tempfile.mkdtemp(prefix="qarv-signals-")
        try:
            qarv = make_app(tmp)
            stop_and_continue(tmp, qarv)
            stop_without_job_control(qarv)
            quit_signal(qarv)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
        print("ok   stop, continue and quit")
    if part == "terminal":
        return 0
    status = downloads(part)
    if status == 77 and part is None:
        print("skipped: the signals during a download (no server)")
        return 0
    return status


if __name__ == "__main__":
    sys.exit(main())
