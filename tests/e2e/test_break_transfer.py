#!/usr/bin/python3
"""Ctrl-C during a download in tmux against pyftpdlib: the transfer stops
as with Q (ABOR, the partial file kept, the remote panel back) and the
session goes on: the control window says the transfer was stopped, not
that the connection was broken, and a second download then succeeds.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "servers"))
from harness import (Hold, Journey, back_on_remote, control_lines, download, finish, is_prefix,  # noqa: E402
                     large_server, quit_qarv, read, server_kinds, wait_client_wrote)

BROKEN = "förbindelsen bryts"


def main():
    _, status = server_kinds(("pyftpdlib",))
    if status is not None:
        return status
    with large_server("pyftpdlib", "qarv-e2e-break-ftp-") as srv:
        small = b"small file\n" * 100
        j = Journey(srv, "yes", "break", {"big.bin": srv["large"], "small.txt": small})
        try:
            got = os.path.join(j.local, "big.bin")
            with j.session() as t:
                j.login(t)
                with Hold(srv, got) as h:
                    download(t, "big.bin")
                    h.wait()
                    t.send("C-c")
                    wait_client_wrote(srv["port"])
                back_on_remote(t, j)
                window = control_lines(t)
                assert BROKEN not in window, window
                assert "Överföring avbruten; medelhastighet" in window, window
                download(t, "small.txt")
                finish(t)
                back_on_remote(t, j)
                quit_qarv(t)
            part = os.path.getsize(got)
            assert 0 < part < os.path.getsize(srv["large"]), "partial file of %d bytes" % part
            assert is_prefix(got, srv["large"]), "the partial file is not the file's start"
            assert read(os.path.join(j.local, "small.txt")) == small
        finally:
            j.remove()
    print("ok   Ctrl-C stops a download and keeps the session")
    return 0


if __name__ == "__main__":
    sys.exit(main())
