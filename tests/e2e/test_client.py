#!/usr/bin/python3
"""The client's own journeys in tmux against real FTP servers on 127.0.0.1:
logging in from the command line and from the general commands, the
control-connection window with its colours, the transfer type switch, a raw
command, logging off, the version box and quitting with the terminal put
back; and the start-up refusals (too many arguments, the placeholder
password, no settings text, no compiler, a read-only compiled file).

The login journeys run once against pyftpdlib and once against vsftpd.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from harness import (ANON_PASSWORD, ASK_QUIT, CONTROL_WINDOW, NO_BOOKMARKS, Tmux, ask_login, assert_cooked,  # noqa: E402
                     binary, install, log_in, quit_qarv, require)
import servers  # noqa: E402

# Distinct colours for the three kinds of control-window lines.
COLOURS = {"controlconn-command": "0E", "controlconn-comment": "0A", "controlconn-respline": "07",
           "controlconn-header": "70"}


def make_app(tmp, password=ANON_PASSWORD, download=None, debug=False, keys=()):
    """qarv with a short settings text of its own; returns its path.  The
    download path is tmp/local (made here) unless given."""
    if download is None:
        download = os.path.join(tmp, "local")
        os.makedirs(download, exist_ok=True)
    settings = {
        "default-download-path": '"%s"' % download,
        "debug": "yes" if debug else "no",
        "bookmarks-file": '"%s"' % os.path.join(tmp, "qarv.mrk"),
        "login-bell": "no",
        "auto-switch-to-control": "no",
        "anonymous-password": password,
        "use-PASV-mode": "yes",
    }
    settings.update(COLOURS)
    return install(os.path.join(tmp, "app"), settings, keys)


def capture_sgr(t):
    """The screen with its colour escapes, as a list of lines."""
    out = t._tmux("capture-pane", "-p", "-e", "-t", "0").stdout
    return out.split("\n")[: t.rows]


def sgr_of(lines, text):
    """The colour escape in force where text starts on the first line holding it."""
    for line in lines:
        plain = re.sub(r"\x1b\[[0-9;]*m", "", line)
        if text in plain:
            pos = line.find(text)
            if pos < 0:
                continue
            escapes = re.findall(r"\x1b\[([0-9;]*)m", line[:pos])
            return escapes[-1] if escapes else ""
    raise AssertionError("no line holds %r" % text)


def line_count(screen):
    m = re.search(r"Kontroll av förbindelse : (\d+) lines", screen)
    assert m, "no control window header:\n" + screen
    return int(m.group(1))


def wait_until(check, what, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        if check():
            return
        time.sleep(0.05)
    raise AssertionError("timed out: " + what)


def login_journey(kind):
    tmp = tempfile.mkdtemp(prefix="qarv-client-")
    with servers.running(kind, root=os.path.join(tmp, "srv")) as srv:
        for name, text in (("hello.txt", "hello\n"), ("with space.txt", "x\n")):
            with open(os.path.join(srv["pub"], name), "w") as f:
                f.write(text)
        os.makedirs(os.path.join(srv["pub"], "sub"), exist_ok=True)
        qarv = make_app(tmp)
        with Tmux([qarv, "127.0.0.1:%d" % srv["port"]], cwd=tmp) as t:
            # Logged in: the remote panel lists the server's directory.
            t.wait_for("hello.txt")
            t.wait_for("[BIN]")
            assert "with space.txt" in t.screen()

            # Space shows the control window; Home puts the login at the top.
            t.send("Space")
            t.wait_for(CONTROL_WINDOW)
            t.send("Home")
            t.wait_for("USER anonymous")
            lines = capture_sgr(t)
            command = sgr_of(lines, "USER anonymous")
            comment = sgr_of(lines, "initiering() klar")
            reply = sgr_of(lines, "220 ")
            assert len({command, comment, reply}) == 3, (command, comment, reply)
            screen = t.screen()
            assert "(-)" not in screen and "[-]" not in screen, screen
            assert "qarv-test@example.org" not in screen, screen
            if kind == "pyftpdlib":  # vsftpd takes anonymous without a password
                assert "PASS *" in screen, screen

            # A raw command from the window: it and its reply are added.
            t.send("End")
            before = line_count(t.screen())
            t.send("M-q")
            t.wait_for("Ange kommando att skickas ordagrannt")
            t.send_text("NOOP")
            t.send("Enter")
            wait_until(lambda: line_count(t.screen()) >= before + 2, "NOOP and its reply")
            rows = [r.strip() for r in t.capture()]
            i = max(k for k, r in enumerate(rows) if r == "NOOP")
            assert any(r.startswith("200") for r in rows[i + 1:]), "\n".join(rows)

            # Back to the panel; Ctrl-T flips the transfer type both ways.
            t.send("Space")
            t.wait_for("hello.txt")
            t.send("C-t")
            t.wait_for("[ASC]")
            t.send("C-t")
            t.wait_for("[BIN]")

            # The version box.
            t.send("C-v")
            t.wait_for("Version 0.70 compiled May 11 1996")
            t.send("Enter")
            t.wait_gone("Version 0.70 compiled")

            # Ctrl-K, Yes: logged off, the panel is black.
            t.send("C-k")
            t.wait_for("Logga av  127.0.0.1 ?")
            t.send("Enter")
            t.wait_for("Tryck Shift+F1")
            screen = t.capture()
            assert all(r.strip() == "" for r in screen[2:t.rows - 2]), "\n".join(screen)
            assert "Totalt    0 fil(er)" in screen[0], screen[0]

            # F10, Enter: the program ends with status 0, the terminal cooked.
            quit_qarv(t)
            t.wait_for("[[ended]]")
            assert "Kontroll av" not in t.screen()
    shutil.rmtree(tmp, ignore_errors=True)


def menu_login_journey(kind):
    """Started without a host: the control window; Ctrl-L logs in
    anonymously, the logoff question keeps or ends the session, Ctrl-N logs
    in with the named user; then a named login from the command line."""
    tmp = tempfile.mkdtemp(prefix="qarv-client-")
    os.chmod(tmp, 0o755)  # the named user's server process must reach its home
    with servers.running(kind, root=os.path.join(tmp, "srv")) as srv:
        with open(os.path.join(srv["pub"], "anon.txt"), "w") as f:
            f.write("a\n")
        with open(os.path.join(srv["rw"], "mine.txt"), "w") as f:
            f.write("m\n")
        os.chmod(os.path.join(srv["rw"], "mine.txt"), 0o644)
        host = "127.0.0.1:%d" % srv["port"]
        qarv = make_app(tmp)
        with Tmux([qarv], cwd=tmp) as t:
            t.wait_for("initiering() klar......")
            t.wait_for(CONTROL_WINDOW)
            t.wait_for(NO_BOOKMARKS)  # no bookmark file yet
            t.send("Enter")

            t.send("C-l")
            t.wait_for("Ange värddator[[:port]sökväg] att logga in hos")
            t.send_text(host)
            t.send("Enter")
            t.wait_for("anon.txt")

            # No to the logoff question keeps the session.
            t.send("C-l")
            t.wait_for("Logga av  127.0.0.1 ?")
            t.send("Escape")
            t.wait_gone("Logga av")
            t.wait_for("anon.txt")

            # Yes logs off before the host is asked for; Esc there stops.
            t.send("C-n")
            t.wait_for("Logga av  127.0.0.1 ?")
            t.send("Enter")
            t.wait_for("Ange värddator[[:port]sökväg] att logga in hos")
            t.send("Escape")
            t.wait_gone("Ange värddator")
            t.wait_gone("anon.txt")

            t.send("C-n")
            ask_login(t, host, srv["user"])
            log_in(t, srv["password"], "mine.txt", timeout=10)
            assert srv["password"] not in t.screen()

            quit_qarv(t)

        with Tmux([qarv, host, srv["user"]], cwd=tmp) as t:
            log_in(t, srv["password"], "mine.txt", timeout=10)
            t.send("Space")
            t.send("Home")
            t.wait_for("USER " + srv["user"])
            t.wait_for("PASS *")
            assert srv["password"] not in t.screen()
            quit_qarv(t)
    shutil.rmtree(tmp, ignore_errors=True)


def refusal(args, password, texts, prepare=None, prefix=(), env=None):
    """Runs qarv (after prepare(app directory), through the prefix command)
    and expects exit status 1, the texts on the screen, a cooked terminal."""
    tmp = tempfile.mkdtemp(prefix="qarv-client-")
    qarv = make_app(tmp, password)
    if prepare:
        prepare(os.path.dirname(qarv))
    with Tmux(list(prefix) + [qarv] + args, cwd=tmp, env=env) as t:
        status, stty = t.wait_exit()
        assert status == 1, status
        assert_cooked(stty)
        screen = t.screen()
        for text in texts:
            assert text in screen, "missing %r:\n%s" % (text, screen)
    shutil.rmtree(tmp, ignore_errors=True)


def refused_connection():
    """A host that refuses the connection: the control window shows why,
    and the program still ends normally.  The download path does not exist:
    that is ignored, and the local panel shows the start directory."""
    tmp = tempfile.mkdtemp(prefix="qarv-client-")
    qarv = make_app(tmp, download=os.path.join(tmp, "missing"), debug=True)
    with Tmux([qarv, "127.0.0.1:1"], cwd=tmp) as t:
        t.wait_for("Kunde inte få kontakt med 127.0.0.1 port 1: Connection refused")
        t.wait_for(CONTROL_WINDOW)
        t.send("Tab")
        t.wait_for(tmp)
        quit_qarv(t)
    logs = [n for n in os.listdir(tmp) if n.startswith("qarv.dbg.")]
    assert len(logs) == 1, logs
    with open(os.path.join(tmp, logs[0])) as f:
        lines = f.read().split("\n")
    assert lines[:2] == ["-------------------starting-----------------",
                         "argv[1]={127.0.0.1:1}, buf1={127.0.0.1}, buf2={}, port=1"], lines
    assert lines[-2:] == ["--------------------- normal end --------------------", ""], lines
    assert "going to sort local files; mode = 1, direction = 1" in lines, lines
    assert not [n for n in lines if "missing" in n], lines
    shutil.rmtree(tmp, ignore_errors=True)


def rebound_keys():
    """Bindings from qarv.ini reach the client through qarv-opt: F10 is
    unbound (it beeps and nothing opens), F9 asks to end, Ctrl-E switches
    panels beside Tab."""
    tmp = tempfile.mkdtemp(prefix="qarv-client-")
    qarv = make_app(tmp, keys=["exit = f9", "nothing = f10", "switch-local-remote = ctrl-e"])
    with Tmux([qarv], cwd=tmp) as t:
        t.wait_for(CONTROL_WINDOW)
        t.wait_for(NO_BOOKMARKS)  # no bookmark file yet
        t.send("Enter")
        t.send("F10")
        time.sleep(0.3)
        assert ASK_QUIT not in t.screen()
        t.send("C-e")
        t.wait_for(tmp)            # the local panel's information line
        t.send("F9")
        t.wait_for(ASK_QUIT)
        t.send("Enter")
        status, stty = t.wait_exit()
        assert status == 0, status
        assert_cooked(stty)
    shutil.rmtree(tmp, ignore_errors=True)


def three_arguments():
    refusal(["a", "b", "c"], "qarv-test@example.org",
            ["Användning : qarv [värddator[:[port]katalog]] [användarid]"])


def placeholder_password():
    # Refused even though no anonymous login is asked for.
    refusal(["127.0.0.1:1", "someone"], "your-e-mail-address",
            ["Du måste konfigurera qarv.ini före du startar QARV.",
             "Du bör åtminstone ange din e-mail adress."])


CANNOT_LOAD = ["Kunde inte läsa/konvertera qarv.ini.",
               "kontrollera sökvägen efter äldre versioner av QARV.EXE och QARV-OPT.EXE"]
# PATH without the build directory, so no other qarv.ini or qarv-opt is found.
PLAIN_PATH = {"PATH": "/usr/bin:/bin"}


def settings_missing():
    refusal(["127.0.0.1:1"], "qarv-test@example.org", ["Finner inte qarv.ini; avslutar"],
            prepare=lambda app: os.unlink(os.path.join(app, "qarv.ini")), env=PLAIN_PATH)


def compiler_missing():
    refusal(["127.0.0.1:1"], "qarv-test@example.org", CANNOT_LOAD,
            prepare=lambda app: os.unlink(os.path.join(app, "qarv-opt")), env=PLAIN_PATH)


def read_only_compiled_file():
    """A compiled file the user may not write is never used (run as nobody:
    root may write any file)."""
    def prepare(app):
        subprocess.run([os.path.join(app, "qarv-opt"), os.path.join(app, "qarv.ini"),
                        os.path.join(app, "qarv.bin")], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, check=True, timeout=30)
        os.chmod(os.path.join(app, "qarv.bin"), 0o444)
        for d in (os.path.dirname(app), app):
            os.chmod(d, 0o755)
    refusal(["127.0.0.1:1"], "qarv-test@example.org", CANNOT_LOAD, prepare=prepare,
            prefix=("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"), env=PLAIN_PATH)


def main():
    require("tmux")
    for name in ("qarv", "qarv-opt"):
        if not os.path.exists(binary(name)):
            print("skipped: %s not built" % binary(name))
            return 77
    kinds = ["pyftpdlib"]
    if os.path.exists(servers.VSFTPD) and os.geteuid() == 0:
        kinds.append("vsftpd")
    elif os.environ.get("CI") == "true":
        print("vsftpd (as root) is required in CI")
        return 1
    cases = [("login journey, " + k, lambda k=k: login_journey(k)) for k in kinds]
    cases += [("menu login journey, " + k, lambda k=k: menu_login_journey(k)) for k in kinds]
    cases += [("refused connection", refused_connection), ("rebound keys", rebound_keys),
              ("three arguments", three_arguments),
              ("placeholder password", placeholder_password),
              ("settings text missing", settings_missing), ("compiler missing", compiler_missing)]
    if os.geteuid() == 0 and shutil.which("setpriv"):
        cases.append(("read-only compiled file", read_only_compiled_file))
    failed = 0
    for name, fn in cases:
        try:
            fn()
            print("ok   " + name)
        except Exception as e:  # report every case, then fail
            failed += 1
            print("FAIL " + name + ": " + str(e))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
