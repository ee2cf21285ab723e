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
from harness import (NO_BOOKMARKS, USAGE, Tmux, ask_login, binary, download, finish, log_in,  # noqa: E402
                     part_of_run, quit_qarv, server_runs, small_install, tools_missing)
import servers  # noqa: E402

NAME = "six.bin"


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
            qarv = small_install(top, pasv)
            host = "[::1]:%d" % srv["port"]
            # Passive journeys log in through the host prompt, active ones
            # from the command line.
            args = [] if pasv == "yes" else [host, srv["user"]]
            with Tmux([qarv] + args, cwd=top) as t:
                if not args:
                    t.wait_for(NO_BOOKMARKS)  # no bookmark file yet
                    t.send("Enter")
                    t.send("C-n")
                    ask_login(t, host, srv["user"])
                log_in(t, srv["password"], NAME)
                download(t, NAME)
                finish(t, timeout=30)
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
    status = tools_missing()
    if status is not None:
        return status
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
