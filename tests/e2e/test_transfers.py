"""Downloads, uploads and views in a real terminal against real FTP servers,
each journey once with PORT and once with PASV data connections:

  download     bytes, the remote file's exact time (MDTM) on the local
               file, the transfer-log line beside qarv.ini
  resume       S during a large download keeps the partial file; F5 again
               continues it with REST and the result is whole, with figures
               that add up
  equal-size   a local file as large or larger: only overwrite and rename
               are offered; rename moves the old file away, overwrite cuts
               it, and the fresh copy arrives under the name
  batch-stop   three marked files, Q during the second: the third is not
               fetched and stays marked
  batch-figures
               the status screen left by a whole batch counts each byte once
  upload       three marked local files, one gone when the upload runs: the
               other two arrive intact
  upload-exists
               an upload over a file the server lists asks; a shorter one
               is continued, one as large is left alone with Esc
  changed-under
               a partial local copy whose end is not the server's file at
               that place: only overwrite and rename are offered
  ascii        text mode turns CR LF into LF on the way in and LF into
               CR LF on the way out (the status screen counts wire bytes)
  status       the status screen during a transfer; Space to the control
               window and back
  view-ext     the external viewer gets the file's text in a private
               temporary file that is gone afterwards

A transfer on loopback ends in a blink, so "during a transfer" is made
certain in a way each server takes: pyftpdlib is stopped (SIGSTOP) the
moment the first bytes have arrived and let go on (SIGCONT) once the client
has sent its interrupt; vsftpd loses its session when stopped, so it is
slowed down instead (a rate limit that it reads again on SIGHUP).  vsftpd
as set up here finishes a file whatever ABOR says, so its partial files
are what arrived until the client gave up waiting and closed the data
connection.  One server of each kind serves all journeys of a run; every
journey has its own install, local folder and remote folder (the pieces
are harness.py's Journey, Hold and large_server).

QARV_TRANSFERS_ONLY=name,name runs only the journeys named; an argument
such as vsftpd-passive runs only that server kind and data-connection
mode."""
import calendar
import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import (ALT_F3, ASK_FROM, ASK_TO, CLIENT_OFFSET, CONTROL_WINDOW, CTRL_T, F5,  # noqa: E402
                     RIGHT, SHIFT_F5, STATUS_SCREEN, VIEWER, Hold, Journey, back_on_remote, control_lines,
                     cursor_to, download, finish, is_prefix, large_server, mark_from, page_up_to,
                     past_failure, quit_qarv, read, run_large_server_journeys, sha256, transfer_log, upload,
                     wait_client_wrote)


# ---- the status screen ----

def figure(screen, row):
    """A figure of the status screen (column 1, 11 characters)."""
    text = screen.split("\n")[row][1:12]
    digits = text.replace(",", "").strip()
    assert digits.isdigit(), "no figure at row %d:\n%s" % (row, screen)
    return int(digits)


# ---- the journeys ----

LOG_LINE = re.compile(r"^(\d\d)/(\d\d)/(\d{2,3}) (\d\d):(\d\d) ([ \d]{8}) \(([ \d]{6,}) B/s\) ([-+]) (.*)$")


def listed_mtime(srv, path):
    """The time the client must give a file listed with path's modification
    time.  vsftpd's ls listing: its minute (the servers list in UTC) read as
    the client's local time.  pyftpdlib is listed with MLSD (its FEAT lists
    MLST), whose times say they are UTC: the time itself, to the minute."""
    when = int(os.stat(path).st_mtime)
    if srv["kind"] == "pyftpdlib":
        return when - when % 60
    return when - when % 60 - CLIENT_OFFSET


def journey_download(srv, pasv):
    files = {"one.bin": bytes(range(256)) * 40 + b"tail", "old.bin": b"from long ago\n",
             "with space.txt": b"a name with a blank\n", "empty.bin": b""}
    j = Journey(srv, pasv, "download", files, log_transfers="yes", log_transfers_name="qarv.fls")
    try:
        # Three days ago the listing shows hour and minute; in 1996 only
        # the day, which means midnight.
        recent = int(time.time()) - 3 * 86400 + 17
        os.utime(os.path.join(j.remote, "one.bin"), (recent, recent))
        long_ago = calendar.timegm((1996, 3, 5, 12, 34, 56, 0, 0, 0))
        os.utime(os.path.join(j.remote, "old.bin"), (long_ago, long_ago))
        with j.session() as t:
            j.login(t)
            for name in files:
                download(t, name)
                finish(t)
                back_on_remote(t, j)
            quit_qarv(t)
        for name, data in files.items():
            assert read(os.path.join(j.local, name)) == data, "%s differs" % name
        # Both servers list MDTM: the local copy gets the remote file's
        # time to the second, not the listing's minute (or, for 1996, day).
        expected = {"one.bin": recent, "old.bin": long_ago}
        for name, when in expected.items():
            got = int(os.stat(os.path.join(j.local, name)).st_mtime)
            assert got == when, "%s: mtime %s, remote %s" % (name, time.ctime(got), time.ctime(when))

        # A line each: the time stamp (client's local time, years since
        # 1900), the size in 8 columns, the speed in 6, "-", host:path/name.
        where, lines = transfer_log(j)
        assert len(lines) == len(files), "log %s: %s" % (where, lines)
        now = time.gmtime(time.time() + CLIENT_OFFSET)
        for line, (name, data) in zip(lines, files.items()):
            m = LOG_LINE.match(line)
            assert m, "log line %r" % line
            assert int(m.group(3)) == now.tm_year - 1900 and int(m.group(2)) == now.tm_mon, line
            assert m.group(6, 8, 9) == ("%8d" % len(data), "-", "127.0.0.1:%s/%s" % (j.path, name)), line
        # A relative name is taken beside qarv.ini, not in the download folder.
        beside_ini = os.path.join(j.top, "bin", "qarv.fls")
        assert where == beside_ini, "transfer log written to %s, not beside qarv.ini %s" % (where, beside_ini)
    finally:
        j.remove()


def interrupt(t, srv, growing, start, key):
    """start() begins a large transfer into growing; once it is under way
    the key goes to the status screen, and the server goes on once the
    client has sent its interrupt."""
    with Hold(srv, growing) as h:
        start()
        h.wait()
        # Bytes arriving means the monitor reads the keys: the key goes at
        # once, since vsftpd is only slowed, not stopped, and a loaded
        # machine may take seconds to show the status screen.
        t.send(key)
        wait_client_wrote(srv["port"])


def journey_resume(srv, pasv):
    large, size = srv["large"], os.path.getsize(srv["large"])
    j = Journey(srv, pasv, "resume", {"big.bin": large})
    try:
        got = os.path.join(j.local, "big.bin")
        with j.session() as t:
            j.login(t)
            interrupt(t, srv, got, lambda: download(t, "big.bin"), "S")
            back_on_remote(t, j)
            part = os.path.getsize(got)
            assert 0 < part < size, "partial file of %d bytes" % part
            assert is_prefix(got, large), "the partial file is not the file's start"
            assert int(os.stat(got).st_mtime) == listed_mtime(srv, os.path.join(j.remote, "big.bin")), \
                "the partial file has not the remote date"

            download(t, "big.bin")
            t.wait_for("Den är MINDRE än värddatorns fil")
            screen = t.wait_for("Fortsätt")
            assert "(Befintlig fil: %d bytes, värddatorns fil: %d bytes)" % (part, size) in screen, screen
            t.send("Enter")
            screen = finish(t)
            # The bytes on disk before are neither to transfer nor
            # transferred: total, transferred and left add up.
            figures = [figure(screen, row) for row in (8, 9, 10, 15, 16, 17)]
            assert figures == [size - part, size - part, 0] * 2, "figures %s:\n%s" % (figures, screen)
            back_on_remote(t, j)
            log = control_lines(t)
            assert "REST %d" % part in log, log
            quit_qarv(t)
        assert os.path.getsize(got) == size, "size %d after resuming" % os.path.getsize(got)
        assert sha256(got) == sha256(large), "content differs after resuming"
    finally:
        j.remove()


def journey_equal_size(srv, pasv):
    """A local file as large as the remote one, and one larger: only
    overwrite and rename are offered.  The first is renamed away, the
    second overwritten (cut to the remote size)."""
    remote = {"same.bin": b"R" * 1000, "wide.bin": b"W" * 1000}
    local = {"same.bin": b"L" * 1000, "wide.bin": b"l" * 1500}
    cases = [("same.bin", "Den har samma storlek som värddatorns fil", "rename"),
             ("wide.bin", "Den är STÖRRE än värddatorns fil", "overwrite")]
    j = Journey(srv, pasv, "equal", remote, local)
    try:
        with j.session() as t:
            j.login(t)
            for name, question, answer in cases:
                download(t, name)
                screen = t.wait_for(question)
                assert "Skriv över befintlig fil" in screen and "Byt namn på befintlig fil" in screen, screen
                assert "Fortsätt" not in screen and "Ersätt" not in screen, screen
                if answer == "rename":
                    t.send_bytes(RIGHT)
                    t.send("Enter")
                    t.wait_for("Var god byt namn på befintlig fil")
                    t.send_text(name + ".old")  # the first key replaces the proposed name
                t.send("Enter")
                finish(t)
                back_on_remote(t, j)
            quit_qarv(t)
        assert read(os.path.join(j.local, "same.bin.old")) == local["same.bin"]
        for name in remote:
            assert read(os.path.join(j.local, name)) == remote[name], "%s differs" % name
        assert sorted(os.listdir(j.local)) == ["same.bin", "same.bin.old", "wide.bin"], os.listdir(j.local)
    finally:
        j.remove()


def journey_batch_stop(srv, pasv):
    files = {"b1.txt": b"first\n" * 100, "b2.bin": srv["large"], "b3.txt": b"third\n" * 500}
    j = Journey(srv, pasv, "batch", files, log_transfers="yes")
    try:
        with j.session() as t:
            j.login(t)
            mark_from(t, "b1.txt", 3)
            t.send_bytes(F5)
            t.wait_for(ASK_FROM)
            interrupt(t, srv, os.path.join(j.local, "b2.bin"), lambda: t.send("Enter"), "Q")
            finish(t, outcome="Överföring avbruten")
            back_on_remote(t, j)
            # Only the third (3,000 bytes) is still marked.
            t.wait_for("Markerade    1 fil(er),     2 KBytes")
            quit_qarv(t)
        assert read(os.path.join(j.local, "b1.txt")) == files["b1.txt"]
        assert os.path.getsize(os.path.join(j.local, "b2.bin")) < os.path.getsize(srv["large"])
        assert not os.path.exists(os.path.join(j.local, "b3.txt")), "the third file was fetched"
        # The stopped file has no log line.
        where, lines = transfer_log(j)
        assert [LOG_LINE.match(x).group(9) for x in lines] == ["127.0.0.1:%s/b1.txt" % j.path], lines
    finally:
        j.remove()


def journey_batch_figures(srv, pasv):
    """The status screen left up by the pause after a whole batch: every
    byte of the batch moved, none left."""
    files = {"f1.txt": b"1" * 1000, "f2.txt": b"2" * 2000, "f3.txt": b"3" * 4000}
    j = Journey(srv, pasv, "figures", files)
    try:
        with j.session() as t:
            j.login(t)
            mark_from(t, "f1.txt", 3)
            t.send_bytes(F5)
            t.wait_for(ASK_FROM)
            t.send("Enter")
            screen = finish(t)
            back_on_remote(t, j)
            quit_qarv(t)
        total = sum(len(d) for d in files.values())
        figures = {name: figure(screen, row) for name, row in
                   (("files", 2), ("files done", 3), ("bytes", 8), ("bytes moved", 9), ("bytes left", 10))}
        assert figures == {"files": 3, "files done": 3, "bytes": total, "bytes moved": total, "bytes left": 0}, \
            "final batch figures %s:\n%s" % (figures, screen)
    finally:
        j.remove()


def journey_upload(srv, pasv):
    files = {"u1.txt": b"one\n" * 500, "u2.txt": b"two\n" * 500, "u3.txt": b"three\n" * 500}
    j = Journey(srv, pasv, "upload", local_files=files, log_transfers="yes")
    try:
        with j.session() as t:
            j.login(t)
            t.send("Tab")
            t.wait_for(j.local)
            mark_from(t, "u1.txt", 3)
            # Gone between marking and uploading: it cannot be opened, even
            # by root.
            os.remove(os.path.join(j.local, "u2.txt"))
            t.send_bytes(SHIFT_F5)
            t.wait_for(ASK_TO)
            t.send("Enter")
            finish(t, outcome="1 filer misslyckades")
            past_failure(t, "Kan inte öppna u2.txt: No such file or directory")
            t.wait_for(j.local)
            t.wait_for("Markerade    0 fil(er)")
            quit_qarv(t)
        for n in ("u1.txt", "u3.txt"):
            assert read(os.path.join(j.remote, n)) == files[n], "%s differs on the server" % n
        assert not os.path.exists(os.path.join(j.remote, "u2.txt")), os.listdir(j.remote)
        where, lines = transfer_log(j)
        logged = [LOG_LINE.match(x).group(6, 8, 9) for x in lines]
        assert logged == [("%8d" % len(files[n]), "+", "127.0.0.1:%s/%s" % (j.path, n))
                          for n in ("u1.txt", "u3.txt")], lines
    finally:
        j.remove()


def journey_upload_exists(srv, pasv):
    """An upload over a file the server lists asks first, naming both files
    and their sizes.  A shorter one on the server is continued from its
    own size (REST, then STOR or APPE); one as large is left alone with
    Esc: a second Shift-F5 replaces nothing silently."""
    data = bytes(range(256)) * 40
    j = Journey(srv, pasv, "upexists", {"up.bin": data[:4000]}, {"up.bin": data})
    try:
        with j.session() as t:
            j.login(t)
            t.send("Tab")
            t.wait_for(j.local)
            upload(t, "up.bin")
            t.wait_for("Filen 'up.bin' finns redan på värddatorn!")
            screen = t.wait_for("Fortsätt")
            assert "Den är MINDRE än den lokala filen" in screen, screen
            assert "(Värddatorns fil: 4000 bytes, lokal fil: %d bytes)" % len(data) in screen, screen
            t.send("Enter")
            finish(t)
            t.wait_for(j.local)
            t.send("Space")
            t.wait_for(CONTROL_WINDOW)
            page_up_to(t, "REST 4000")
            t.send("Space")
            t.wait_gone(CONTROL_WINDOW)
            assert read(os.path.join(j.remote, "up.bin")) == data, "not continued into the whole file"

            if j.local not in t.screen():
                t.send("Tab")
                t.wait_for(j.local)
            upload(t, "up.bin")
            screen = t.wait_for("Den har samma storlek som den lokala filen")
            assert "Skriv över filen på värddatorn" in screen and "Fortsätt" not in screen, screen
            t.send("Escape")
            finish(t, outcome="1 filer misslyckades")
            t.wait_for(j.local)
            quit_qarv(t)
        assert read(os.path.join(j.remote, "up.bin")) == data
    finally:
        j.remove()


def journey_changed_under(srv, pasv):
    """The server's file changed under a partial local copy: its bytes
    where the local copy ends are not the local ones, so the question says
    that the files differ and offers only overwrite and rename; overwrite
    fetches the new file whole."""
    new = bytes((i * 7) % 251 for i in range(200000))
    old_part = bytes((i * 11) % 253 for i in range(100000))
    j = Journey(srv, pasv, "changed", {"doc.bin": new}, {"doc.bin": old_part})
    try:
        with j.session() as t:
            j.login(t)
            download(t, "doc.bin")
            screen = t.wait_for("filerna skiljer sig åt")
            assert "Skriv över befintlig fil" in screen and "Byt namn på befintlig fil" in screen, screen
            assert "Fortsätt" not in screen and "MINDRE" not in screen, screen
            assert "(Befintlig fil: 100000 bytes, värddatorns fil: 200000 bytes)" in screen, screen
            t.send("Enter")
            finish(t)
            back_on_remote(t, j)
            quit_qarv(t)
        assert read(os.path.join(j.local, "doc.bin")) == new, "not fetched anew"
    finally:
        j.remove()


def text_across(boundary, end):
    """Text of numbered lines whose CR LF pair straddles the byte offset
    boundary (where the client's blocks may split it); LF line ends, one
    lone CR."""
    lines = b"".join(b"line %d of the text\n" % i for i in range(boundary // 10))
    tail = b"".join(b"after %d\n" % i for i in range((end - boundary) // 8))
    return lines[:boundary - 1] + b"\r\n" + b"a lone\rCR\n" + tail


def journey_ascii(srv, pasv):
    # Bigger than the client's blocks (1 MiB received, 512 KiB read for
    # sending), so line ends meet block boundaries.
    lf_text = text_across(512 * 1024, 1200 * 1000)
    wire_in = re.sub(rb"(?<!\r)\n", b"\r\n", text_across(1024 * 1024, 1500 * 1000))
    j = Journey(srv, pasv, "ascii", {"crlf.txt": wire_in}, {"lf.txt": lf_text})
    try:
        with j.session() as t:
            j.login(t)
            t.send_bytes(CTRL_T)
            t.wait_for("[ASC]")
            download(t, "crlf.txt")
            screen = finish(t)
            assert "ASCII" in screen.split("\n")[2], screen
            assert figure(screen, 16) == len(wire_in), "bytes moved on the wire:\n" + screen
            back_on_remote(t, j)
            assert read(os.path.join(j.local, "crlf.txt")) == wire_in.replace(b"\r\n", b"\n"), "text differs"

            t.send("Tab")
            t.wait_for(j.local)
            upload(t, "lf.txt")
            screen = finish(t)
            wire_out = re.sub(rb"(?<!\r)\n", b"\r\n", lf_text)
            assert figure(screen, 16) == len(wire_out), "bytes moved on the wire:\n" + screen
            t.wait_for(j.local)
            quit_qarv(t)
        # vsftpd stores what the wire carried; pyftpdlib turns CR LF into LF.
        stored = read(os.path.join(j.remote, "lf.txt"))
        expected = wire_out if srv["kind"] == "vsftpd" else wire_out.replace(b"\r\n", b"\n")
        assert stored == expected, "stored text differs (%d bytes, %d expected)" % (len(stored), len(expected))
    finally:
        j.remove()


def journey_status(srv, pasv):
    j = Journey(srv, pasv, "status", {"big.bin": srv["large"]})
    try:
        with j.session() as t:
            j.login(t)
            with Hold(srv, os.path.join(j.local, "big.bin")) as h:
                download(t, "big.bin")
                h.wait()
                screen = t.wait_for(STATUS_SCREEN)
                for text in ("Filer att överföra", "Överföringssätt BINÄRT", "Total statistik på överföringar",
                             "Aktuell fil är   big.bin", "Överföringshastighet",
                             "Tryck Q för att avbryta överföring, S för att hoppa över aktuell fil"):
                    assert text in screen, "%r not on the status screen:\n%s" % (text, screen)
                assert figure(screen, 15) == os.path.getsize(srv["large"]), screen
                t.send("Space")
                screen = t.wait_for(CONTROL_WINDOW)
                assert "RETR big.bin" in screen, screen
                t.send("Space")
                t.wait_for(STATUS_SCREEN)
                t.send("S")
                wait_client_wrote(srv["port"])
            back_on_remote(t, j)
            quit_qarv(t)
    finally:
        j.remove()


def journey_view_ext(srv, pasv):
    text = b"viewed line one\r\nviewed line two\r\n"
    binary_data = b"keep\r\nas\r\nis\n"
    j = Journey(srv, pasv, "view", {"see.txt": text, "then.bin": binary_data}, {"see.txt": b"my own"},
                viewer=VIEWER)
    try:
        with j.session() as t:
            j.login(t)
            cursor_to(t, "see.txt")
            t.send_bytes(ALT_F3)
            end = time.time() + 20
            while time.time() < end and not os.path.exists(os.path.join(j.top, "viewed-copy")):
                time.sleep(0.05)
            back_on_remote(t, j)
            assert "[BIN]" in t.screen().split("\n")[0], t.screen()
            # The view fetched text; the next download is binary again.
            download(t, "then.bin")
            finish(t)
            back_on_remote(t, j)
            quit_qarv(t)
        assert read(os.path.join(j.top, "viewed-copy")) == text.replace(b"\r\n", b"\n")
        shown = read(os.path.join(j.top, "viewed-name")).decode()
        assert not os.path.exists(shown), "temporary file %s left behind" % shown
        assert os.listdir(j.tmp) == [], os.listdir(j.tmp)
        assert sorted(os.listdir(j.local)) == ["see.txt", "then.bin"], os.listdir(j.local)
        assert read(os.path.join(j.local, "see.txt")) == b"my own", "the local namesake was touched"
        assert read(os.path.join(j.local, "then.bin")) == binary_data, "not fetched in binary after the view"
    finally:
        j.remove()


JOURNEYS = [
    ("download", journey_download),
    ("resume", journey_resume),
    ("equal-size", journey_equal_size),
    ("batch-stop", journey_batch_stop),
    ("batch-figures", journey_batch_figures),
    ("upload", journey_upload),
    ("upload-exists", journey_upload_exists),
    ("changed-under", journey_changed_under),
    ("ascii", journey_ascii),
    ("status", journey_status),
    ("view-ext", journey_view_ext),
]


def main():
    return run_large_server_journeys(JOURNEYS, "QARV_TRANSFERS_ONLY", "qarv-e2e-transfers-ftp-")


if __name__ == "__main__":
    sys.exit(main())
