#!/usr/bin/python3
"""IPv6 in a real terminal: qarv logs in with a user id to pyftpdlib and to
vsftpd listening on ::1 alone ("[::1]:port" on the command line, or at the
host prompt), lists the home folder and downloads a file, once with active
data connections (EPRT) and once with passive ones (EPSV); the debug log
shows which commands opened them.  An IPv6 address without its closing bracket, or with a port
past 65535, gets the usage text.

Skipped with a message (also in CI) only where ::1 cannot be listened on.
An argument runs one part: "arguments" (the refused ones), or a server kind
and data-connection mode such as vsftpd-passive (that journey)."""
import glob
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "servers"))
from harness import Tmux, binary, part_of_run, quit_qarv, require, server_runs, small_install  # noqa: E402
import servers  # noqa: E402

HOME = b"\x1b[H"
DOWN = b"\x1b[B"
F5 = b"\x1b[15~"
ASK_FROM = "Överföra fil(er) FRÅN värddator?"
PAUSE = "Överföring klar; tryck på en tangent"
USAGE = "Användning : qarv [värddator[:[port]katalog]] [användarid]"
NAME = "six.bin"


def install(top, pasv):
    """qarv beside its own qarv.ini and qarv-opt in top/app; returns its path."""
    return small_install(top, pasv)


def entry_row(screen, name):
    for i, line in enumerate(screen.split("\n")[2:23], start=2):
        if line.rstrip().endswith(" " + name):
            return i
    raise AssertionError("%s not in the panel:\n%s" % (name, screen))


def journey(kind, pasv):
    top = tempfile.mkdtemp(prefix="qarv-e2e-ipv6-")
    os.chmod(top, 0o755)  # vsftpd's user must pass through to its home
    os.makedirs(os.path.join(top, "local"))
    data = os.urandom(150000) + b"end of the file\n"
    try:
        with servers.running(kind, root=os.path.join(top, "srv"), ipv6=True) as srv:
            assert srv["host"] == "::1", srv
            path = os.path.join(srv["rw"], NAME)
            with open(path, "wb") as f:
                f.write(data)
            os.chmod(path, 0o644)
            qarv = install(top, pasv)
            host = "[::1]:%d" % srv["port"]
            # Passive journeys log in through the host prompt, active ones
            # from the command line.
            args = [] if pasv == "yes" else [host, srv["user"]]
            with Tmux([qarv] + args, cwd=top) as t:
                if not args:
                    t.wait_for("Hitta inga bokmärken")  # no bookmark file yet
                    t.send("Enter")
                    t.send("C-n")
                    t.wait_for("Ange värddator[[:port]sökväg] att logga in hos")
                    t.send_text(host)
                    t.send("Enter")
                    t.wait_for("Ange ditt användarid")
                    t.send_text(srv["user"])
                    t.send("Enter")
                t.wait_for("Ange ditt lösenord")
                t.send_text(srv["password"])
                t.send("Enter")
                screen = t.wait_for(NAME, timeout=15)
                t.send_bytes(HOME)
                t.send_bytes(DOWN * (entry_row(screen, NAME) - 2))
                t.send_bytes(F5)
                t.wait_for(ASK_FROM)
                t.send("Enter")
                t.wait_for(PAUSE, timeout=30)
                t.send("Enter")
                t.wait_gone(PAUSE)
                quit_qarv(t)
                with open(os.path.join(top, "local", NAME), "rb") as f:
                    assert f.read() == data, "the downloaded file differs"
                logs = glob.glob(os.path.join(top, "qarv.dbg.*"))
                assert len(logs) == 1, logs
                with open(logs[0], encoding="latin-1", newline="") as f:
                    log = f.read()
                assert srv["password"] not in log, "the password is in the debug log"
                opened = "[EPSV\r\n]" if pasv == "yes" else "[EPRT |2|::1|"
                assert opened in log, "no %s in the debug log" % opened
                for v4 in ("[PASV\r\n]", "[PORT "):
                    assert v4 not in log, "%s sent on IPv6" % v4
    finally:
        shutil.rmtree(top, ignore_errors=True)


def refused_argument(arg):
    """qarv refuses arg with the usage text and status 1 (before it reads any
    settings)."""
    with Tmux([binary("qarv"), arg]) as t:
        t.wait_for(USAGE)
        status, _ = t.wait_exit()
        assert status == 1, "exit status %d" % status


def main():
    part = part_of_run(["arguments"])
    require("tmux")
    if not os.path.exists(binary("qarv")) or not os.path.exists(binary("qarv-opt")):
        print("skipped: binaries not built")
        return 77
    if not servers.ipv6_loopback():
        print("skipped: this machine has no IPv6 loopback (::1 cannot be bound)")
        return 77
    failed = 0
    if part in (None, "arguments"):
        for arg in ("[::1", "[::1]:70000/pub", "2001:db8::1"):
            try:
                refused_argument(arg)
                print("ok   refused %s" % arg, flush=True)
            except Exception as e:
                failed += 1
                print("FAIL refused %s: %s" % (arg, e), flush=True)
    runs, status = server_runs(part)
    if status == 77 and part is None:
        runs, status = [], None  # no server here; the refused arguments ran
    if status is not None:
        return status
    for kind, pasv in runs:
        label = "%s on ::1, use-PASV-mode = %s" % (kind, pasv)
        try:
            journey(kind, pasv)
            print("ok   %s" % label, flush=True)
        except Exception as e:  # report every case, then fail
            failed += 1
            print("FAIL %s: %s" % (label, e), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
