#!/usr/bin/python3
"""Typed names reach the disk in the right encoding, in tmux under a UTF-8
locale: F7 "åäö" on pyftpdlib, which lists UTF8 in FEAT, makes a folder
named in UTF-8 on the server's disk, shown by its glyphs, and so does a
raw MKD typed at Alt-Q; F7 "åäö" in the local panel makes a UTF-8-named
local folder."""
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import CONTROL_WINDOW, F7, Tmux, log_in, panel_install, quit_qarv, server_kinds  # noqa: E402
import servers  # noqa: E402

NAME = "åäö"
UTF8 = NAME.encode("utf-8")
ALT_Q = b"\x1bq"


def main():
    _, status = server_kinds(("pyftpdlib",))
    if status is not None:
        return status
    top = tempfile.mkdtemp(prefix="qarv-e2e-typed-names-")
    try:
        local = os.path.join(top, "local")
        os.makedirs(local)
        qarv = panel_install(top, local, "yes")
        with servers.running("pyftpdlib", root=os.path.join(top, "ftp")) as srv:
            rw = srv["rw"].encode()
            # Names of ASCII alone: only FEAT tells that the server's are UTF-8.
            with open(os.path.join(rw, b"a.txt"), "w") as f:
                f.write("x\n")
            with Tmux(cmd=[qarv, "127.0.0.1:%d" % srv["port"], srv["user"]], cwd=local,
                      env={"LC_ALL": "C.UTF-8"}) as t:
                log_in(t, srv["password"], "a.txt")

                t.send_bytes(F7)
                t.wait_for("Ange namnet på den nya katalogen")
                t.send_text(NAME)
                t.send("Enter")
                t.wait_for(" " + NAME)
                assert UTF8 in os.listdir(rw), os.listdir(rw)
                assert os.path.isdir(os.path.join(rw, UTF8))

                # A raw command typed in the control window: the whole line.
                t.send("Space")
                t.wait_for(CONTROL_WINDOW)
                t.send_bytes(ALT_Q)
                t.wait_for("Ange kommando att skickas ordagrannt")
                t.send_text("MKD rå " + NAME)
                t.send("Enter")
                t.wait_for('"/rå %s"' % NAME)
                assert os.path.isdir(os.path.join(rw, "rå ".encode("utf-8") + UTF8)), os.listdir(rw)
                t.send("Space")
                t.wait_gone(CONTROL_WINDOW)

                t.send("Tab")
                t.wait_for(local)
                t.send_bytes(F7)
                t.wait_for("Ange namnet på den nya katalogen")
                t.send_text(NAME)
                t.send("Enter")
                t.wait_for(" " + NAME)
                assert os.listdir(local.encode()) == [UTF8], os.listdir(local.encode())
                assert os.path.isdir(os.path.join(local.encode(), UTF8))
                quit_qarv(t)
    finally:
        shutil.rmtree(top, ignore_errors=True)
    print("ok   F7 names a new folder in UTF-8 on the server's disk and on the local one")
    return 0


if __name__ == "__main__":
    sys.exit(main())
