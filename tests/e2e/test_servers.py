#!/usr/bin/python3
"""The real-server fixtures: each kind starts on 127.0.0.1, serves its
anonymous area read-only and lets the named user write, in passive and
active mode, and is gone after stop."""

import ftplib
import io
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "servers"))
import servers  # noqa: E402


def check(kind):
    problems = []
    srv = servers.start(kind)
    try:
        with open(os.path.join(srv["pub"], "hello.txt"), "w") as f:
            f.write("hello\n")
        for passive in (True, False):
            ftp = ftplib.FTP()
            ftp.connect("127.0.0.1", srv["port"], timeout=10)
            ftp.set_pasv(passive)
            ftp.login("anonymous", "test@example.org")
            if "hello.txt" not in ftp.nlst():
                problems.append("%s: anonymous listing lacks hello.txt" % kind)
            try:
                ftp.storbinary("STOR nope.txt", io.BytesIO(b"x"))
                problems.append("%s: anonymous upload accepted" % kind)
            except ftplib.error_perm:
                pass
            ftp.quit()

            ftp = ftplib.FTP()
            ftp.connect("127.0.0.1", srv["port"], timeout=10)
            ftp.set_pasv(passive)
            ftp.login(srv["user"], srv["password"])
            name = "up-%s.txt" % ("pasv" if passive else "port")
            ftp.storbinary("STOR " + name, io.BytesIO(b"data\n"))
            ftp.quit()
            path = os.path.join(srv["rw"], name)
            if not os.path.exists(path) or open(path, "rb").read() != b"data\n":
                problems.append("%s: named upload %s missing" % (kind, name))
        if not (srv["pasv_min"] <= srv["pasv_max"]):
            problems.append("%s: bad passive range" % kind)
    finally:
        servers.stop(srv["pid"])
    deadline = time.monotonic() + 5
    while servers._alive(srv["pid"]) and time.monotonic() < deadline:
        time.sleep(0.05)
    if servers._alive(srv["pid"]):
        problems.append("%s: still running after stop" % kind)
    shutil.rmtree(srv["root"], ignore_errors=True)
    return problems


def main():
    if os.geteuid() != 0 or not os.path.exists(servers.VSFTPD):
        print("skipped: needs root and vsftpd")
        return 77
    problems = []
    for kind in ("vsftpd", "pyftpdlib"):
        try:
            problems += check(kind)
        except Exception as e:  # report every kind, not just the first
            problems.append("%s: %r" % (kind, e))
    for p in problems:
        print("FAIL", p)
    print("ok" if not problems else "%d problem(s)" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
