"""Whole folders in a real terminal against real FTP servers, each journey
once with PORT and once with PASV data connections:

  download   a tree of three levels with about a thousand small files, an
             empty folder, names with blanks and UTF-8 letters, a link
             loop and a link to a file: F5 on its folder brings it whole
             (the loop is never followed, the link's file arrives as a
             file); both sides compared as sorted path, size and sha256
  upload     the same tree from the local panel with Shift-F5
  resume     Q while a large file of the tree moves stops the batch
             before the files after it; F5 again, each file already there
             answered with its question's first choice, completes the tree
  delete     F8 on the folder asks once with the numbers of files and
             folders, then removes the tree, on the server and locally;
             what the links lead to stays
  compare    F9 marks in both panels exactly the files the other side
             lacks, those whose size differs and those that are newer, and
             the folders the other side lacks
  ascii      after Ctrl-T every file of a tree comes as text: the
             server's CR LF turned into LF
  full-disk  (pyftpdlib, root) a tree that does not fit on a small local
             disk: the batch ends with a comment, the partial file kept

An argument such as vsftpd-passive runs one server kind and
data-connection mode; QARV_TREES_ONLY=name,name runs only the journeys
named."""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import (ASK_FROM, ASK_TO, CLIENT_OFFSET, CONTROL_WINDOW, CTRL_T, F5, F8, F9, PAUSE, RIGHT,  # noqa: E402
                     SHIFT_F5, Hold, Journey, back_on_remote, cursor_to, finish, large_server,
                     quit_qarv, run_large_server_journeys, sha256, wait_client_wrote)
import servers  # noqa: E402

CTRL_R = b"\x12"
ASK_DELETE_TREE = "Radera %d filer och %d kataloger ?"
LOOP_SKIPPED = "loop är en länk till en katalog och följs inte"
SCAN_BOX = "Läser katalogträdet"


# ---- trees ----

def make_tree(root):
    """The test tree under root/tree: three levels, 1,011 files, an empty
    folder, blanks and UTF-8 letters in names, a link loop and a link to a
    file.  Returns the number of regular files."""
    top = os.path.join(root, "tree")
    os.makedirs(top)
    count = 0

    def put(path, i):
        nonlocal count
        with open(path, "wb") as f:
            f.write(("%s %d\n" % (os.path.basename(path), i)).encode() * (1 + i % 7))
        count += 1

    for i in range(10):
        put(os.path.join(top, "f%03d.txt" % i), i)
    put(os.path.join(top, "snö och is.txt"), 3)
    for d in range(4):
        level1 = os.path.join(top, "mapp %d ü" % d)
        os.makedirs(level1)
        for i in range(50):
            put(os.path.join(level1, "fil %02d.dat" % i), i + d)
        for s in range(4):
            level2 = os.path.join(level1, "under%d" % s)
            os.makedirs(level2)
            for i in range(50):
                put(os.path.join(level2, "å%02d.bin" % i), i * s)
    os.makedirs(os.path.join(top, "tom"))
    os.symlink("..", os.path.join(top, "mapp 0 ü", "loop"))
    os.symlink("f000.txt", os.path.join(top, "alias.txt"))
    return count + 1  # the link to a file arrives as one


def tree_digest(root, follow_file_links=True):
    """Sorted (path, size, sha256) of every file below root, and the folders
    (size -1): a link to a file as its file, a link to a folder left out."""
    out = []
    for here, dirs, files in os.walk(root):
        rel = os.path.relpath(here, root)
        for d in list(dirs):
            full = os.path.join(here, d)
            if os.path.islink(full):
                dirs.remove(d)
                continue
            out.append((os.path.normpath(os.path.join(rel, d)), -1, ""))
        for f in files:
            full = os.path.join(here, f)
            if os.path.islink(full) and (not follow_file_links or not os.path.isfile(full)):
                continue
            out.append((os.path.normpath(os.path.join(rel, f)), os.path.getsize(full), sha256(full)))
    return sorted(out)


def own_tree(srv, top):
    """vsftpd's named user must be able to read, write and remove there."""
    if srv["kind"] != "vsftpd":
        return
    uid, gid = servers._uid(servers.TEST_USER), servers._gid(servers.TEST_USER)
    for here, dirs, files in os.walk(top):
        os.chown(here, uid, gid)
        for name in dirs + files:
            os.lchown(os.path.join(here, name), uid, gid)


def start_tree(t, key, ask):
    """The key that transfers the folder under the cursor, and Yes."""
    t.send_bytes(key)
    t.wait_for(ask)
    t.send("Enter")


def answer_until_done(t, timeout=180.0, outcome="Överföring klar"):
    """Answers every existing-file question with its first choice until the
    pause after the batch comes; returns the names asked about."""
    pause = PAUSE if outcome == "Överföring klar" else outcome + "; tryck på en tangent"
    asked = []
    end = time.time() + timeout
    while time.time() < end:
        s = t.screen()
        if pause in s:
            t.send("Enter")
            t.wait_gone(pause)
            return asked
        if "finns redan" in s:
            line = [x for x in s.split("\n") if "Filen '" in x][0]
            asked.append(line.split("Filen '", 1)[1].split("'", 1)[0])
            t.send("Enter")
            t.wait_gone(line.strip())
            continue
        time.sleep(0.05)
    raise AssertionError("the batch did not end:\n" + t.screen())


def past_failure_line(t, j, text, timeout=30.0):
    """The panel's bottom line names the skipped link until the next key."""
    end = time.time() + timeout
    while time.time() < end:
        if t.capture()[24].startswith(" " + text):
            t.send_bytes(RIGHT)
            return
        time.sleep(0.05)
    raise AssertionError("no %r on the bottom line:\n%s" % (text, t.screen()))


# ---- the journeys ----

def journey_download(srv, pasv):
    j = Journey(srv, pasv, "tree-down")
    try:
        files = make_tree(j.remote)
        own_tree(srv, j.remote)
        with j.session() as t:
            j.login(t)
            cursor_to(t, "tree")
            start_tree(t, F5, ASK_FROM)
            finish(t, timeout=180)
            past_failure_line(t, j, LOOP_SKIPPED)
            back_on_remote(t, j)
            quit_qarv(t)
        got = tree_digest(os.path.join(j.local, "tree"))
        want = tree_digest(os.path.join(j.remote, "tree"))
        assert got == want, "the trees differ: %s" % sorted(set(got) ^ set(want))[:10]
        assert len([x for x in got if x[1] >= 0]) == files
        assert os.path.isdir(os.path.join(j.local, "tree", "tom"))
        assert not os.path.lexists(os.path.join(j.local, "tree", "mapp 0 ü", "loop"))
    finally:
        j.remove()


def journey_upload(srv, pasv):
    j = Journey(srv, pasv, "tree-up")
    try:
        files = make_tree(j.local)
        own_tree(srv, j.remote)
        with j.session() as t:
            j.login(t)
            t.send("Tab")
            t.wait_for(j.local)
            cursor_to(t, "tree")
            start_tree(t, SHIFT_F5, ASK_TO)
            finish(t, timeout=180)
            quit_qarv(t)
        got = tree_digest(os.path.join(j.remote, "tree"))
        want = tree_digest(os.path.join(j.local, "tree"))
        assert got == want, "the trees differ: %s" % sorted(set(got) ^ set(want))[:10]
        assert len([x for x in got if x[1] >= 0]) == files
        assert not os.path.lexists(os.path.join(j.remote, "tree", "mapp 0 ü", "loop"))
    finally:
        j.remove()


def journey_resume(srv, pasv):
    j = Journey(srv, pasv, "tree-resume")
    try:
        top = os.path.join(j.remote, "tq")
        os.makedirs(os.path.join(top, "sub"))
        for name in ("a.txt", "b.txt"):
            with open(os.path.join(top, name), "wb") as f:
                f.write(name.encode() * 100)
        os.link(srv["large"], os.path.join(top, "sub", "big.bin"))
        # A folder's files come before its subfolders: z.txt after big.bin.
        os.makedirs(os.path.join(top, "sub", "later"))
        with open(os.path.join(top, "sub", "later", "z.txt"), "wb") as f:
            f.write(b"last\n" * 10)
        own_tree(srv, top)
        got_big = os.path.join(j.local, "tq", "sub", "big.bin")
        with j.session() as t:
            j.login(t)
            cursor_to(t, "tq")
            with Hold(srv, got_big) as h:
                start_tree(t, F5, ASK_FROM)
                h.wait()
                t.send("Q")
                wait_client_wrote(srv["port"])
            finish(t, timeout=60, outcome="Överföring avbruten")
            back_on_remote(t, j)
            assert 0 < os.path.getsize(got_big) < os.path.getsize(srv["large"])
            assert not os.path.exists(os.path.join(j.local, "tq", "sub", "later", "z.txt")), "the batch went on"
            start_tree(t, F5, ASK_FROM)
            asked = answer_until_done(t)
            back_on_remote(t, j)
            quit_qarv(t)
        assert "big.bin" in asked and "a.txt" in asked and "z.txt" not in asked, asked
        assert tree_digest(os.path.join(j.local, "tq")) == tree_digest(top)
    finally:
        j.remove()


def journey_delete(srv, pasv):
    j = Journey(srv, pasv, "tree-delete")
    try:
        for side in (j.remote, j.local):
            make_tree(side)
            # A link out of the tree: removed, and what it leads to stays.
            os.makedirs(os.path.join(side, "outside"))
            with open(os.path.join(side, "outside", "keep"), "wb") as f:
                f.write(b"keep\n")
            os.symlink("../outside", os.path.join(side, "tree", "ut"))
        own_tree(srv, j.remote)
        # Every file and link, and every folder with the chosen one.
        files, folders = 1011 + 3, 1 + 4 + 16 + 1
        with j.session() as t:
            j.login(t)
            cursor_to(t, "tree")
            t.send_bytes(F8)
            t.wait_for(ASK_DELETE_TREE % (files, folders), timeout=60)
            t.send("Enter")
            end = time.time() + 120
            while os.path.exists(os.path.join(j.remote, "tree")) and time.time() < end:
                time.sleep(0.1)
            back_on_remote(t, j)
            t.send("Tab")
            t.wait_for(j.local)
            cursor_to(t, "tree")
            t.send_bytes(F8)
            t.wait_for(ASK_DELETE_TREE % (files, folders), timeout=60)
            t.send("Enter")
            end = time.time() + 60
            while os.path.exists(os.path.join(j.local, "tree")) and time.time() < end:
                time.sleep(0.1)
            quit_qarv(t)
        assert not os.path.exists(os.path.join(j.remote, "tree"))
        assert not os.path.exists(os.path.join(j.local, "tree"))
        for side in (j.remote, j.local):
            assert os.path.exists(os.path.join(side, "outside", "keep")), "a link was followed in " + side
    finally:
        j.remove()


def marked_names(t):
    """The names of the panel rows drawn in the marked colour (bright
    yellow letters, 0E or 3E): the colour state runs on from one line of
    the capture to the next, as tmux writes only what changes."""
    lines = t._tmux("capture-pane", "-p", "-e", "-t", "0").stdout.split("\n")
    fg, names = "39", []
    for row, line in enumerate(lines[:23]):
        text, first_fg, i = [], None, 0
        while i < len(line):
            if line[i] == "\x1b":
                end = line.find("m", i)
                for p in (line[i + 2:end] or "0").split(";"):
                    if p in ("0", "39") or (p.isdigit() and (30 <= int(p) <= 37 or 90 <= int(p) <= 97)):
                        fg = "39" if p == "0" else p
                i = end + 1 if end >= 0 else len(line)
                continue
            if first_fg is None:
                first_fg = fg
            text.append(line[i])
            i += 1
        plain = "".join(text)
        if row >= 2 and "│" in plain and first_fg == "93":
            names.append(plain.rsplit("│", 1)[1].strip())
    return names


def journey_compare(srv, pasv):
    now = time.time()
    remote = {"same.txt": b"same\n", "only_remote.txt": b"r\n", "longer.txt": b"longer on the server\n",
              "newer.txt": b"new\n"}
    local = {"only_local.txt": b"l\n", "longer.txt": b"short\n", "newer.txt": b"old\n"}
    j = Journey(srv, pasv, "tree-compare", remote, local)
    try:
        os.makedirs(os.path.join(j.remote, "dir_remote"))
        os.makedirs(os.path.join(j.local, "dir_local"))
        own_tree(srv, j.remote)
        for name in remote:
            os.utime(os.path.join(j.remote, name), (now - 86400, now - 86400))
        for name in local:
            os.utime(os.path.join(j.local, name), (now - 20 * 86400, now - 20 * 86400))
        with j.session() as t:
            j.login(t)
            # same.txt fetched first, so that both sides hold it with one date.
            cursor_to(t, "same.txt")
            start_tree(t, F5, ASK_FROM)
            finish(t)
            back_on_remote(t, j)
            if srv["kind"] == "vsftpd":
                # The copy has the server's own time (MDTM), but vsftpd's
                # listing gives its UTC minute, which the client reads as
                # its local time: the copy gets that reading, and the
                # local panel is read again.
                when = int(os.stat(os.path.join(j.remote, "same.txt")).st_mtime)
                when = when - when % 60 - CLIENT_OFFSET
                os.utime(os.path.join(j.local, "same.txt"), (when, when))
                t.send("Tab")
                t.wait_for(j.local)
                t.send_bytes(CTRL_R)
                t.send("Tab")
                back_on_remote(t, j)
            t.send_bytes(F9)
            t.wait_for("Jämförelsen markerade 4 poster hos värddatorn och 3 lokalt")
            remote_marked = sorted(marked_names(t))
            t.send("Tab")
            t.wait_for(j.local)
            local_marked = sorted(marked_names(t))
            quit_qarv(t)
        assert remote_marked == ["dir_remote", "longer.txt", "newer.txt", "only_remote.txt"], remote_marked
        assert local_marked == ["dir_local", "longer.txt", "only_local.txt"], local_marked
    finally:
        j.remove()


def journey_ascii(srv, pasv):
    j = Journey(srv, pasv, "tree-ascii")
    try:
        top = os.path.join(j.remote, "txt")
        os.makedirs(os.path.join(top, "sub"))
        texts = {"a.txt": b"one\r\ntwo\r\n", os.path.join("sub", "b.txt"): b"three\r\nfour\r\n"}
        for rel, data in texts.items():
            with open(os.path.join(top, rel), "wb") as f:
                f.write(data)
        own_tree(srv, top)
        with j.session() as t:
            j.login(t)
            t.send_bytes(CTRL_T)
            t.wait_for("[ASC]")
            cursor_to(t, "txt")
            start_tree(t, F5, ASK_FROM)
            finish(t)
            back_on_remote(t, j)
            quit_qarv(t)
        for rel, data in texts.items():
            with open(os.path.join(j.local, "txt", rel), "rb") as f:
                got = f.read()
            assert got == data.replace(b"\r\n", b"\n"), "%s: %r" % (rel, got)
    finally:
        j.remove()


def journey_full_disk(srv, pasv):
    if os.geteuid() != 0 or srv["kind"] != "pyftpdlib" or pasv != "yes":
        return
    j = Journey(srv, pasv, "tree-full")
    mounted = False
    try:
        top = os.path.join(j.remote, "fill")
        os.makedirs(os.path.join(top, "second"))
        with open(os.path.join(top, "a.bin"), "wb") as f:
            f.write(os.urandom(3 << 20))
        with open(os.path.join(top, "second", "b.bin"), "wb") as f:
            f.write(b"b" * 1000)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", j.local], check=True, timeout=30)
        mounted = True
        with j.session() as t:
            j.login(t)
            cursor_to(t, "fill")
            start_tree(t, F5, ASK_FROM)
            finish(t, timeout=60, outcome="Överföring avbruten")
            t.send("Space")
            screen = t.wait_for(CONTROL_WINDOW)
            assert "Disken är full; överföringen avbryts" in screen, screen
            t.send("Space")
            t.wait_gone(CONTROL_WINDOW)
            quit_qarv(t)
        part = os.path.getsize(os.path.join(j.local, "fill", "a.bin"))
        assert 0 < part < 3 << 20, part
        assert not os.path.exists(os.path.join(j.local, "fill", "second", "b.bin")), "the batch went on"
    finally:
        if mounted:
            subprocess.run(["umount", "-l", j.local], check=False, timeout=30)
        j.remove()


JOURNEYS = [
    ("download", journey_download),
    ("upload", journey_upload),
    ("resume", journey_resume),
    ("delete", journey_delete),
    ("compare", journey_compare),
    ("ascii", journey_ascii),
    ("full-disk", journey_full_disk),
]


def main():
    return run_large_server_journeys(JOURNEYS, "QARV_TREES_ONLY", "qarv-e2e-trees-ftp-")


if __name__ == "__main__":
    sys.exit(main())
