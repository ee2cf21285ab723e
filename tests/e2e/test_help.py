#!/usr/bin/python3
"""The help screens in a real terminal against pyftpdlib: F1 on the
bookmark list, the remote panel, the control-connection window, the
internal viewer and the local panel shows that screen's help in a framed
window, and Esc gives back the screen exactly as it was (characters,
colours, cursor).  Then download is bound to F6 as well in qarv.ini: qarv
recompiles qarv.bin at the next start and the remote panel's help lists F6
under the download line.
"""
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import (CONTROL_WINDOW, ESC, F1, HELP_TITLE, Tmux, cursor_to, help_text, panel_install,  # noqa: E402
                     quit_qarv, server_kinds, settled, state)
import servers  # noqa: E402

DITTO = '------ " ------'
DOWNLOAD = " F5           - hämta markerade filer, annars filen under markören"

# Per screen: its heading (the help's second line) and lines that must be
# among the first page of text.
HELPS = {
    "bookmarks": (" Tangentkommandon i Bokmärkesfönstret :",
                  [" Enter        - logga in på det markerade bokmärket",
                   " Delete       - radera det markerade bokmärket"]),
    "remote": (" Detta är värdens katalog. Om du inte har kontakt, är fönstret svart.",
               [" F3           - visa filen i den inbyggda filvisaren",
                DOWNLOAD,
                " Insert       - markera/avmarkera markerad fil. Gäller ej kataloger"]),
    "control": (" Tangenter tillgängliga i förbindelsekontrollens fönster :",
                [" Esc          - till slutet av fönstret (samma som End)",
                 " Alt-Q        - skicka ett kommando ordagrant till värddatorn"]),
    "viewer": (" Tangenter i den inbyggda filvisaren :",
               [" Ctrl-Vä/Hö      - bläddra 10 tecken i sidled",
                " Esc             - lämna filvisaren"]),
    "local": (" Detta är den lokala katalogen.",
              [" Shift-F5     - skicka markerade filer, annars filen under markören",
               " F2           - välj enhet"]),
}


def check_help(t, screen):
    """F1 shows the screen's help; Esc leaves the screen as it was.  Returns
    the help's text rows."""
    heading, expected = HELPS[screen]
    before = settled(t)
    t.send_bytes(F1)
    t.wait_for(HELP_TITLE)
    t.wait_for(heading.strip())
    text = help_text(t)
    assert text[0] == "" and text[1] == heading.rstrip(), "%s help:\n%s" % (screen, "\n".join(text))
    missing = [e for e in expected if e not in text]
    assert not missing, "%s help lacks %s:\n%s" % (screen, missing, "\n".join(text))
    t.send_bytes(ESC)
    end = time.time() + 10
    while state(t) != before and time.time() < end:
        time.sleep(0.05)
    after = state(t)
    assert after == before, "%s not given back by Esc:\nbefore %r\n%s\nafter %r\n%s" % (
        screen, before[1], before[0], after[1], after[0])
    return text


def every_screen(qarv, run, local):
    """Started without arguments: the bookmark list, then its bookmark into
    the remote panel, the control window, the viewer and the local panel."""
    with Tmux(cmd=[qarv], cwd=run) as t:
        t.wait_for("Aktuella bokmärken")
        t.wait_for("* 127.0.0.1 : /")
        check_help(t, "bookmarks")

        t.send("Enter")
        t.wait_for("Välj startkatalog")
        t.send("Enter")
        t.wait_for("remote.txt", timeout=15)
        t.wait_for(" 127.0.0.1:/")
        # Not rebound yet: download has F5 only.
        text = check_help(t, "remote")
        i = text.index(DOWNLOAD)
        assert DITTO not in text[i + 1], "\n".join(text)

        t.send("Space")
        t.wait_for(CONTROL_WINDOW)
        check_help(t, "control")
        t.send("Space")
        t.wait_for("remote.txt")

        cursor_to(t, "remote.txt")
        t.send("F3")
        t.wait_for("hjälptext rad 0")
        check_help(t, "viewer")
        t.send_bytes(ESC)
        t.wait_for(" 127.0.0.1:/")

        t.send("Tab")
        t.wait_for(local)
        check_help(t, "local")
        quit_qarv(t)


def rebound(qarv, run, srv):
    """download = f6 in [keys], qarv.bin older than the settings text: the
    next start recompiles, and the help lists F6 as a second download key."""
    bindir = os.path.dirname(qarv)
    ini, compiled = os.path.join(bindir, "qarv.ini"), os.path.join(bindir, "qarv.bin")
    with open(ini, "a") as f:
        f.write("\ndownload = f6\n")  # [keys] is the sample's last section
    # The compiled file made older than the edit, whatever the clock's grain.
    old = os.stat(ini).st_mtime - 10
    os.utime(compiled, (old, old))
    with Tmux(cmd=[qarv, "127.0.0.1:%d" % srv["port"]], cwd=run) as t:
        t.wait_for("remote.txt", timeout=15)
        text = check_help(t, "remote")
        i = text.index(DOWNLOAD)
        assert text[i + 1] == " F6           - " + DITTO, "\n".join(text)
        quit_qarv(t)
    assert os.stat(compiled).st_mtime > old, "qarv.bin not recompiled"


def main():
    _, status = server_kinds(("pyftpdlib",))
    if status is not None:
        return status
    top = tempfile.mkdtemp(prefix="qarv-e2e-help-")
    start = time.time()
    try:
        local, run = os.path.join(top, "local"), os.path.join(top, "run")
        os.makedirs(local)
        os.makedirs(run)
        qarv = panel_install(top, local, "yes")
        with servers.running("pyftpdlib", root=os.path.join(top, "ftp")) as srv:
            ini = os.path.join(os.path.dirname(qarv), "qarv.ini")
            with open(ini) as f:
                text = f.read()
            with open(ini, "w") as f:
                f.write(text.replace("\ndefault-port = 21\n", "\ndefault-port = %d\n" % srv["port"]))
            with open(os.path.join(top, "qarv.mrk"), "w") as f:
                f.write("* 127.0.0.1 : /\n")
            with open(os.path.join(srv["pub"], "remote.txt"), "w") as f:
                f.write("".join("hjälptext rad %d\n" % i for i in range(40)))
            every_screen(qarv, run, local)
            rebound(qarv, run, srv)
        print("ok   help screens (%.1f s)" % (time.time() - start))
    finally:
        shutil.rmtree(top, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
