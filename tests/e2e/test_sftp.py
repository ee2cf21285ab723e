#!/usr/bin/python3
"""SFTP in a real terminal against Debian's sshd on loopback
(tests/servers/sshd.py: a configuration, host key and client key of its
own), each case with a HOME of its own for ~/.ssh:

  key          `qarv sftp://user@host:port/folder` logs in with the key of
               ~/.ssh; the listing's names, sizes and rights; Ctrl-T and
               Alt-Q say what SFTP lacks; a new folder (F7), an upload
               (Shift-F5), a delete (F8), a rename (F6), new rights
               (Alt-F6); F4 saves the session as a
               bookmark with its sftp:// host, and the bookmark list logs
               in with it again; F10 ends the session with SSH's goodbye
  password     no key: the password is asked hidden and logs in
  unknown-host the unknown host's question answered No (no login, nothing
               filed), then Yes at the Ctrl-L prompt (the key filed in
               ~/.ssh/known_hosts, mode 0600)
  changed-key  another key filed for the host: the warning names the
               known_hosts line, and there is no login
  resume       Q during a large download keeps the partial file; F5 again
               continues it ("Fortsätt") and the file is whole
  hostile      names with escape sequences show only as glyphs (the screen
               is not cleared, the pane title stays) and download under
               their own bytes; a name with backslashes lands in the local
               folder under its last part

A download on loopback ends in a blink, so the server's processes for the
session are stopped (SIGSTOP) the moment the first bytes have arrived and
let go on (SIGCONT) once the client has sent its stop.  Needs root (the
test user) and openssh-server; skipped without them.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "servers"))
from harness import (ASK_DELETE, ASK_QUIT, CONTROL_WINDOW, CTRL_T, F5, F7, F8, Tmux, control_lines,  # noqa: E402
                     cursor_to, download, finish, install, is_prefix, make_large, past_failure, quit_qarv, read,
                     run_cases,
                     sha256, tools_missing, upload, ANON_PASSWORD)
import servers  # noqa: E402
import sshd  # noqa: E402

ALT_Q = b"\x1bq"
F6 = b"\x1b[17~"
ALT_F6 = b"\x1b[17;3~"
FIELD_ROW = 20  # the entry field of a question on 25 rows
LARGE = 200 * 1000 * 1000
ASK_PASSWORD = "Lösenord för %s@127.0.0.1"
UNKNOWN = "är okänd"
CHANGED = "VARNING: värddatorns nyckel har ändrats!"


class Case:
    """One case's folders: top/{app,local,home/.ssh} and a remote folder of
    its own in the server's rw folder, owned by the test user.  key puts the
    client key into ~/.ssh, known files the server's host key."""

    def __init__(self, srv, name, key=True, known=True, remote_files=None):
        self.srv = srv
        self.top = tempfile.mkdtemp(prefix="qarv-e2e-sftp-")
        os.chmod(self.top, 0o755)
        self.local = os.path.join(self.top, "local")
        self.home = os.path.join(self.top, "home")
        self.ssh = os.path.join(self.home, ".ssh")
        os.makedirs(self.local)
        os.makedirs(self.ssh, mode=0o700)
        if key:
            shutil.copy(srv["key"], os.path.join(self.ssh, "id_ed25519"))
            os.chmod(os.path.join(self.ssh, "id_ed25519"), 0o600)
        self.known_hosts = os.path.join(self.ssh, "known_hosts")
        if known:
            with open(self.known_hosts, "w") as f:
                f.write(host_line(srv))
        self.remote = os.path.join(srv["rw"], name)
        os.makedirs(self.remote)
        for rel, data in (remote_files or {}).items():
            path = os.path.join(self.remote, rel)
            if isinstance(data, str):
                os.link(data, path)
            else:
                with open(path, "wb") as f:
                    f.write(data)
        uid, gid = servers._uid(srv["user"]), servers._gid(srv["user"])
        os.chown(self.remote, uid, gid)
        for rel in os.listdir(self.remote):
            os.chown(os.path.join(self.remote, rel), uid, gid)
        self.marks = os.path.join(self.top, "qarv.mrk")
        self.qarv = install(os.path.join(self.top, "app"), {
            "default-download-path": '"%s"' % self.local, "debug": "yes",
            "bookmarks-file": '"%s"' % self.marks, "login-bell": "no", "transfer-bell": "no",
            "transfer-pause": "yes", "log-transfers": "no", "default-sort": "1",
            "anonymous-password": ANON_PASSWORD})
        self.url = "sftp://%s@127.0.0.1:%d%s" % (srv["user"], srv["port"], self.remote)

    def session(self, *args):
        return Tmux(cmd=[self.qarv] + list(args), cwd=self.top, env={"HOME": self.home, "TMPDIR": self.top})

    def remove(self):
        shutil.rmtree(self.top, ignore_errors=True)
        shutil.rmtree(self.remote, ignore_errors=True)


def host_line(srv):
    with open(srv["host_key"]) as f:
        kind, blob = f.read().split()[:2]
    return "[127.0.0.1]:%d %s %s\n" % (srv["port"], kind, blob)


def panel_row(screen, name):
    for line in screen.split("\n")[2:-2]:
        if line.rstrip().endswith(" " + name):
            return line
    raise AssertionError("%s not in the panel:\n%s" % (name, screen))


def ask(t, key, prompt, on, opens_with, answer):
    """key on the entry named on: the question's field opens with
    opens_with, and answer replaces it."""
    cursor_to(t, on)
    t.send_bytes(key)
    t.wait_for(prompt)
    field = t.capture()[FIELD_ROW][6:]
    assert field.startswith(opens_with + "·"), "field %r:\n%s" % (field, t.screen())
    t.send_text(answer)
    t.send("Enter")
    t.wait_gone(prompt)


def disconnects(srv):
    """The goodbyes sshd has logged."""
    with open(srv["log"], errors="replace") as f:
        return f.read().count("Received disconnect from 127.0.0.1")


def wait_until(what, check, timeout=10.0):
    end = time.time() + timeout
    while not check():
        if time.time() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def case_key(srv):
    files = {"data.bin": b"x" * 12345, "run.sh": b"#!/bin/sh\n", "gone.txt": b"bye\n"}
    c = Case(srv, "key", remote_files=files)
    try:
        os.chmod(os.path.join(c.remote, "run.sh"), 0o750)
        with open(os.path.join(c.local, "up.txt"), "wb") as f:
            f.write(b"sent up\n" * 1000)
        with c.session(c.url) as t:
            screen = t.wait_for("data.bin", timeout=15)
            assert " 127.0.0.1:%s" % c.remote in screen, screen
            row = panel_row(screen, "data.bin")
            assert row.startswith("-rw-r--r--") and " 12,345 " in row, row
            assert panel_row(screen, "run.sh").startswith("-rwxr-x---"), screen
            log = control_lines(t)
            assert "Inloggad som %s med nyckeln id_ed25519" % srv["user"] in log, log
            assert "Nyckeln är känd (%s rad 1)" % c.known_hosts in log, log

            # What SFTP has not: a text mode, raw commands.
            t.send_bytes(CTRL_T)
            t.send("Space")
            t.wait_for(CONTROL_WINDOW)
            t.wait_for("SFTP har inget textläge; filerna överförs som de är")
            t.send_bytes(ALT_Q)
            t.wait_for("SFTP har inga kommandon att skicka ordagrant")
            t.send("Space")
            t.wait_gone(CONTROL_WINDOW)

            # A new folder, an upload, a delete.
            t.send_bytes(F7)
            t.wait_for("Ange namnet på den nya katalogen")
            t.send_text("made")
            t.send("Enter")
            t.wait_for(" made", timeout=15)
            assert os.path.isdir(os.path.join(c.remote, "made"))
            t.send("Tab")
            t.wait_for("up.txt")
            upload(t, "up.txt")
            finish(t)
            wait_until("the upload", lambda: os.path.exists(os.path.join(c.remote, "up.txt")))
            assert read(os.path.join(c.remote, "up.txt")) == b"sent up\n" * 1000
            t.send("Tab")
            t.wait_for(" up.txt", timeout=15)
            cursor_to(t, "gone.txt")
            t.send_bytes(F8)
            t.wait_for(ASK_DELETE)
            t.send("Enter")
            wait_until("the delete", lambda: not os.path.exists(os.path.join(c.remote, "gone.txt")))
            t.wait_gone(" gone.txt")

            # F6 renames, Alt-F6 sets the rights (the field opens with the
            # entry's own).
            ask(t, F6, "Nytt namn (ett namn med / flyttar till en annan katalog)", "data.bin", "data.bin",
                "renamed.bin")
            t.wait_for(" renamed.bin", timeout=15)
            assert read(os.path.join(c.remote, "renamed.bin")) == files["data.bin"]
            assert not os.path.exists(os.path.join(c.remote, "data.bin"))
            ask(t, ALT_F6, "Nya rättigheter, oktalt (t.ex. 644)", "run.sh", "750", "704")
            wait_until("the new rights", lambda: os.stat(os.path.join(c.remote, "run.sh")).st_mode & 0o7777 == 0o704)
            t.wait_for("-rwx---r-- ")

            # F4 saves the session with its sftp:// host; the list logs in
            # with it again, asking for no password (the key logs in).
            t.send("F4")
            saved = "%s sftp://127.0.0.1:%d : %s" % (srv["user"], srv["port"], c.remote)
            screen = t.wait_for("som bokmärke?")
            assert saved in screen, screen
            t.send("Enter")
            t.wait_gone("som bokmärke?")
            assert read(c.marks).decode() == saved + "\n", read(c.marks)
            before = disconnects(srv)
            t.send("C-b")
            t.wait_for("Logga av")
            t.send("Enter")
            t.wait_for("Aktuella bokmärken")
            t.wait_for(saved[:60])
            wait_until("sshd's record of the logoff's goodbye", lambda: disconnects(srv) > before)
            t.send("Enter")
            t.wait_for("Välj startkatalog")
            assert "lösenord" not in t.screen(), t.screen()
            t.send("Enter")
            t.wait_for(" up.txt", timeout=15)
            before = disconnects(srv)
            quit_qarv(t)
            wait_until("sshd's record of the goodbye", lambda: disconnects(srv) > before)
    finally:
        c.remove()


def case_password(srv):
    c = Case(srv, "password", key=False, remote_files={"mine.txt": b"mine\n"})
    try:
        url = "sftp://127.0.0.1:%d%s" % (srv["port"], c.remote)
        with c.session(url, srv["user"]) as t:
            t.wait_for(ASK_PASSWORD % srv["user"], timeout=15)
            t.send_text(srv["password"])
            screen = t.wait_for("*" * len(srv["password"]))
            assert srv["password"] not in screen, screen
            t.send("Enter")
            t.wait_for("mine.txt", timeout=15)
            log = control_lines(t)
            assert "Inloggad som %s med lösenord" % srv["user"] in log, log
            assert srv["password"] not in log, log
            quit_qarv(t)
    finally:
        c.remove()


def case_unknown_host(srv):
    c = Case(srv, "unknown", known=False, remote_files={"here.txt": b"here\n"})
    try:
        with c.session(c.url) as t:
            screen = t.wait_for(UNKNOWN, timeout=15)
            assert "[127.0.0.1]:%d" % srv["port"] in screen and "SHA256:" in screen, screen
            t.send("n")
            t.wait_gone(UNKNOWN)
            t.wait_for(CONTROL_WINDOW)
            t.wait_for("Värddatorns nyckel godtogs inte")
            assert not os.path.exists(c.known_hosts)

            # Ctrl-L with the same host (into the server's own folder):
            # Yes files the key.
            t.send("C-l")
            t.wait_for("Ange värddator")
            t.send("BSpace")
            t.send_text("sftp://%s@127.0.0.1:%d" % (srv["user"], srv["port"]))
            t.send("Enter")
            t.wait_for(UNKNOWN, timeout=15)
            t.send("y")
            t.wait_for(" 127.0.0.1:/", timeout=15)
            st = os.stat(c.known_hosts)
            assert st.st_mode & 0o777 == 0o600, oct(st.st_mode)
            assert read(c.known_hosts).decode() == host_line(srv), read(c.known_hosts)
            log = control_lines(t)
            assert "Nyckeln sparad i %s" % c.known_hosts in log, log
            assert "Inloggad som %s med nyckeln id_ed25519" % srv["user"] in log, log
            quit_qarv(t)
    finally:
        c.remove()


def case_changed_key(srv):
    c = Case(srv, "changed", remote_files={"secret.txt": b"no\n"})
    try:
        other = os.path.join(c.top, "other")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", other], check=True,
                       stdout=subprocess.DEVNULL)
        with open(other + ".pub") as f:
            blob = f.read().split()[1]
        with open(c.known_hosts, "w") as f:
            f.write("# earlier\n[127.0.0.1]:%d ssh-ed25519 %s\n" % (srv["port"], blob))
        with c.session(c.url) as t:
            screen = t.wait_for(CHANGED, timeout=15)
            assert "Den sparade nyckeln står på rad 2 i" in screen and " %s. " % c.known_hosts in screen, screen
            t.send("Enter")
            t.wait_gone(CHANGED)
            t.wait_for(CONTROL_WINDOW)
            screen = t.wait_for("Värddatorns ED25519-nyckel har ändrats; den sparade står i /")
            assert "secret.txt" not in screen, screen
    finally:
        c.remove()


def session_pids(srv):
    """The server's processes for its connections: every descendant of
    the sshd this run started."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [srv["pid"]]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def case_resume(srv):
    big = os.path.join(srv["root"], "large.bin")
    if not os.path.exists(big):
        make_large(big, LARGE)
        os.chmod(big, 0o644)
    c = Case(srv, "resume", remote_files={"big.bin": big})
    try:
        got = os.path.join(c.local, "big.bin")
        with c.session(c.url) as t:
            t.wait_for("big.bin", timeout=15)
            stopped = []
            arrived = threading.Event()
            done = threading.Event()

            def watch():
                while not done.is_set():
                    if os.path.exists(got) and os.path.getsize(got) > 0:
                        for pid in session_pids(srv):
                            os.kill(pid, signal.SIGSTOP)
                            stopped.append(pid)
                        arrived.set()
                        return
                    time.sleep(0.0005)

            watcher = threading.Thread(target=watch, daemon=True)
            watcher.start()
            try:
                download(t, "big.bin")
                assert arrived.wait(15), "no bytes arrived"
                t.send("Q")
                # The stop is seen within a look of the keys.
                time.sleep(1.0)
            finally:
                done.set()
                watcher.join()
                for pid in stopped:
                    os.kill(pid, signal.SIGCONT)
            past_failure(t, "Överföringen av big.bin avbröts")
            part = os.path.getsize(got)
            assert 0 < part < LARGE, "partial file of %d bytes" % part
            assert is_prefix(got, big), "the partial file is not the file's start"

            download(t, "big.bin")
            t.wait_for("Den är MINDRE än värddatorns fil")
            screen = t.wait_for("Fortsätt")
            assert "(Befintlig fil: %d bytes, värddatorns fil: %d bytes)" % (part, LARGE) in screen, screen
            t.send("Enter")
            finish(t)
            log = control_lines(t)
            assert "get %s/big.bin från byte %d" % (c.remote, part) in log, log
            quit_qarv(t)
        assert os.path.getsize(got) == LARGE, "size %d after resuming" % os.path.getsize(got)
        assert sha256(got) == sha256(big), "content differs after resuming"
    finally:
        c.remove()


# Names a server may list, the glyphs they must show as, and the name a
# download stores them under in the local folder.
HOSTILE = [
    (b"t-\x1b]0;pwned\x07-end", "t-\u2190]0;pwned\u2022-end", b"t-\x1b]0;pwned\x07-end"),
    (b"c-\x1b[2J\x1b[1;1H-end", "c-\u2190[2J\u2190[1;1H-end", b"c-\x1b[2J\x1b[1;1H-end"),
    (b"up\\..\\..\\b-end", "up\\..\\..\\b-end", b"b-end"),
]


def case_hostile_names(srv):
    c = Case(srv, "hostile", remote_files={os.fsdecode(raw): b"%d\n" % i for i, (raw, _, _) in enumerate(HOSTILE)})
    try:
        with c.session(c.url) as t:
            title = t._tmux("display-message", "-p", "-t", "0", "#{pane_title}").stdout
            for _, glyphs, _ in HOSTILE:
                t.wait_for(glyphs, timeout=15)
            for i, (raw, glyphs, stored) in enumerate(HOSTILE):
                download(t, glyphs)
                finish(t)
                assert read(os.path.join(c.local, os.fsdecode(stored))) == b"%d\n" % i, stored
            screen = t.screen()
            assert screen.split("\n")[0].startswith(" Totalt"), screen
            assert t._tmux("display-message", "-p", "-t", "0", "#{pane_title}").stdout == title
            quit_qarv(t)
        # Nothing outside the local folder.
        assert sorted(os.listdir(c.local)) == sorted(os.fsdecode(s) for _, _, s in HOSTILE), os.listdir(c.local)
        for where in (c.top, c.home, os.path.dirname(c.top)):
            assert "b-end" not in os.listdir(where), where
    finally:
        c.remove()


def main():
    status = tools_missing()
    if status is not None:
        return status
    if os.geteuid() != 0 or not os.path.exists(sshd.SSHD):
        if os.environ.get("CI") == "true":
            print("sshd (root and openssh-server) is required in CI")
            return 1
        print("skipped: needs root and openssh-server")
        return 77
    # A short folder, so that a URL with a folder in it fits the prompts.
    root = tempfile.mkdtemp(prefix="qs-")
    os.chmod(root, 0o755)
    srv = None
    try:
        srv = sshd.start(os.path.join(root, "server"))
        cases = [("key login, listing, lacks, entries, bookmark, quit", lambda: case_key(srv)),
                 ("password login", lambda: case_password(srv)),
                 ("unknown host declined, then filed", lambda: case_unknown_host(srv)),
                 ("changed host key refused", lambda: case_changed_key(srv)),
                 ("download stopped with Q and continued", lambda: case_resume(srv)),
                 ("names with control bytes and backslashes", lambda: case_hostile_names(srv))]
        only = os.environ.get("QARV_SFTP_ONLY")
        if only:
            cases = [c for c in cases if any(w in c[0] for w in only.split(","))]
        return run_cases(cases, timed=True)
    finally:
        if srv:
            servers.stop(srv["pid"])
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
