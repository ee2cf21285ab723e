"""qarv-opt on a terminal: after errors in the key bindings it waits for one
key before it writes the compiled file, then leaves the terminal cooked;
without errors it does not wait at all; escape sequences in a bad key name
are shown, not sent to the terminal."""
import os
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from harness import Tmux, assert_cooked, binary  # noqa: E402


def compiled_binding(path, code):
    with open(path, "rb") as f:
        data = f.read()
    assert len(data) == 3748, len(data)
    return struct.unpack_from("<i", data, 64 + 1620 + 4 * code)[0]


def main():
    work = tempfile.mkdtemp(prefix="qarv-opt-e2e-")
    try:
        run(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ok")


def run(work):
    ini = os.path.join(work, "qarv.ini")
    out = os.path.join(work, "qarv.bin")
    with open(ini, "w") as f:
        f.write("[keys]\nview-int = f99, f6\n")

    with Tmux(cmd=[binary("qarv-opt"), ini, out], cwd=work) as t:
        t.wait_for("Tryck på en tangent...")
        screen = t.screen()
        assert "felaktigt tangentnamn: [f99]" in screen, screen
        assert "1 fel upptäckta när tangentdefinitionerna bearbetades." in screen, screen
        assert not os.path.exists(out), "the file is written only after the key"
        t.send("x")
        status, stty = t.wait_exit()
        assert status == 0, status
        assert_cooked(stty)
        assert "qarv-opt : ok" in t.screen()
    assert compiled_binding(out, 320) == 50  # F6 bound to view-int

    with open(ini, "w") as f:
        f.write("[keys]\nview-int = f6\n")
    os.unlink(out)
    with Tmux(cmd=[binary("qarv-opt"), ini, out], cwd=work) as t:
        status, stty = t.wait_exit(timeout=5)
        assert status == 0, status
        assert_cooked(stty)
        assert "Tryck" not in t.screen()
    assert compiled_binding(out, 320) == 50

    # A window title and a screen clear inside key names: spelt out.
    with open(ini, "wb") as f:
        f.write(b"[keys]\nview-int = \x1b]2;pwned\x07, \x1b[2J\x1b[H, f6\n")
    with Tmux(cmd=[binary("qarv-opt"), ini, out], cwd=work) as t:
        title = t._tmux("display", "-p", "-t", "0", "#{pane_title}").stdout.strip()
        t.wait_for("Tryck på en tangent...")
        screen = t.screen()
        assert "felaktigt tangentnamn: [\\x1b]2;pwned\\x07]" in screen, screen
        assert "felaktigt tangentnamn: [\\x1b[2J\\x1b[H]" in screen, screen
        now = t._tmux("display", "-p", "-t", "0", "#{pane_title}").stdout.strip()
        assert now == title and "pwned" not in now, "window title changed to %r" % now
        t.send("x")
        status, stty = t.wait_exit()
        assert status == 0, status
        assert_cooked(stty)


if __name__ == "__main__":
    main()
