#!/usr/bin/python3
"""FTP over TLS in a real terminal.  With ftp-tls = required and the test
certificate in tls-ca-file, qarv logs in with a user id to vsftpd
(ssl_enable=YES, its defaults otherwise: TLS forced for named logins and
their data, session reuse required) and to pyftpdlib's TLS handler, lists
the home folder, downloads one file and uploads another, with active and
with passive data connections; the control window says that the connection
and the data are protected, and the debug log that every data connection
carried TLS (resuming the control connection's session on vsftpd).

The failures each end with their "[-]" comment, no USER or PASS sent in
clear, and the program still answering: a certificate for another name, a
self-signed certificate without tls-ca-file, a server that refuses PROT P,
a server that breaks the handshake, and a listing's data connection in
clear after PROT P was accepted (the last two from the scripted fake
server).  The certificates are made in the test's folder (make_cert.sh).
An argument runs one part: "faults" (the failures), or a server kind and
data-connection mode such as vsftpd-passive (that journey)."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import (SOURCE_DIR, Tmux, download, end_fakeftp, finish, log_in, page_up_to,  # noqa: E402
                     part_of_run, quit_qarv, server_kinds, server_runs, small_install, start_fakeftp, upload)
import servers  # noqa: E402

MAKE_CERT = os.path.join(SOURCE_DIR, "tests", "servers", "make_cert.sh")

PROTECTED = "Förbindelsen är skyddad med TLS (TLSv1."
DATA_PROTECTED = "Dataförbindelserna skyddas med TLS"
DOWN_NAME, UP_NAME = "secret-down.bin", "secret-up.bin"


def make_certs(top):
    certs = os.path.join(top, "certs")
    os.makedirs(certs)
    for name, san in (("good", "IP:127.0.0.1,DNS:localhost"), ("wrong", "DNS:wrong.example")):
        subprocess.run([MAKE_CERT, certs, name, san], check=True)
    return {n: {"cert": os.path.join(certs, n + ".pem"), "key": os.path.join(certs, n + ".key")}
            for n in ("good", "wrong")}


def install(top, pasv, ca_file):
    """qarv beside its own qarv.ini (TLS required, the test CA trusted) and
    qarv-opt in top/app; returns its path."""
    return small_install(top, pasv, {"ftp-tls": "required", "tls-ca-file": '"%s"' % ca_file})


def debug_log(top):
    logs = glob.glob(os.path.join(top, "qarv.dbg.*"))
    assert len(logs) == 1, logs
    with open(logs[0], encoding="latin-1", newline="") as f:
        return f.read()


def assert_no_clear_credentials(log, password):
    """Nothing secret in the log, and USER / PASS only after AUTH TLS."""
    assert password not in log, "the password is in the debug log"
    handshake = log.find("sending line [AUTH TLS")
    for verb in ("USER", "PASS"):
        at = log.find("sending line [%s " % verb)
        assert at < 0 or 0 <= handshake < at, "%s sent before AUTH TLS" % verb


def journey(kind, pasv, top, certs):
    """Login, listing, download and upload over TLS."""
    os.makedirs(os.path.join(top, "local"))
    down = os.urandom(300000) + b"end of the download\n"
    up = os.urandom(200000) + b"end of the upload\n"
    with open(os.path.join(top, "local", UP_NAME), "wb") as f:
        f.write(up)
    with servers.running(kind, root=os.path.join(top, "srv"), tls=certs["good"]) as srv:
        path = os.path.join(srv["rw"], DOWN_NAME)
        with open(path, "wb") as f:
            f.write(down)
        os.chmod(path, 0o644)
        qarv = install(top, pasv, certs["good"]["cert"])
        with Tmux([qarv, "127.0.0.1:%d" % srv["port"], srv["user"]], cwd=top) as t:
            log_in(t, srv["password"], DOWN_NAME, timeout=20)
            # The control window says so; both lines lie a page or more up
            # by now.
            t.send("Space")
            page_up_to(t, DATA_PROTECTED)
            page_up_to(t, PROTECTED)
            t.send("Space")
            t.wait_for(DOWN_NAME)
            download(t, DOWN_NAME)
            finish(t, timeout=30)
            t.send("Tab")
            t.wait_for(UP_NAME)
            upload(t, UP_NAME)
            finish(t, timeout=30)
            quit_qarv(t)
        with open(os.path.join(top, "local", DOWN_NAME), "rb") as f:
            assert f.read() == down, "the downloaded file differs"
        with open(os.path.join(srv["rw"], UP_NAME), "rb") as f:
            assert f.read() == up, "the uploaded file differs"
    log = debug_log(top)
    assert_no_clear_credentials(log, srv["password"])
    # The listing, the download and the upload: three protected data
    # connections, none in clear.
    protected = log.count(": data connection protected (")
    assert protected >= 3, "%d protected data connections in the debug log" % protected
    if kind == "vsftpd":
        assert log.count("), session resumed") >= 3, "vsftpd's data connections did not resume the session"
    opened = "[PASV\r\n]" if pasv == "yes" else "[PORT "
    assert opened in log, "no %s in the debug log" % opened


def refused(top, cmd, comment, password, server_log=None):
    """qarv (cmd) ends the login with comment on the control window, sends
    no credential in clear and still answers F10."""
    with Tmux(cmd, cwd=top) as t:
        log_in(t, password, comment, timeout=20)
        quit_qarv(t)
    log = debug_log(top)
    assert_no_clear_credentials(log, password)
    return log


def bad_certificate(top, certs, server_cert, trust, comment):
    kind = "vsftpd"
    with servers.running(kind, root=os.path.join(top, "srv"), tls=certs[server_cert]) as srv:
        qarv = install(top, "yes", certs[trust]["cert"] if trust else "")
        log = refused(top, [qarv, "127.0.0.1:%d" % srv["port"], srv["user"]], comment, srv["password"])
    for verb in ("USER", "PASS"):
        assert "sending line [%s " % verb not in log, "%s sent after a failed verification" % verb


def prot_refused(top, certs):
    tls = dict(certs["good"], refuse_prot=True)
    with servers.running("pyftpdlib", root=os.path.join(top, "srv"), tls=tls) as srv:
        qarv = install(top, "yes", certs["good"]["cert"])
        refused(top, [qarv, "127.0.0.1:%d" % srv["port"], srv["user"]],
                "Värddatorn vägrar PROT P: dataförbindelserna kan inte skyddas; loggar ut", srv["password"])


def fake_server(top, script):
    """fakeftp.py playing script; returns (process, port)."""
    return start_fakeftp(script, os.path.join(top, "script"), os.path.join(top, "transcript"))


def scripted(top, certs, script, comment):
    proc, port = fake_server(top, "send 220 scripted\n" + script)
    try:
        qarv = install(top, "yes", certs["good"]["cert"])
        refused(top, [qarv, "127.0.0.1:%d" % port, "someone"], comment, "not-to-be-seen")
    finally:
        end_fakeftp(proc)
    with open(os.path.join(top, "transcript"), encoding="latin-1") as f:
        return f.read()


def broken_handshake(top, certs):
    t = scripted(top, certs, "expect AUTH TLS\nsend 234 go ahead\nsendraw \\x16\\x03\\x03\\x00\\x02junk\nsleep 200\ndrop\n",
                 "Ingen skyddad förbindelse: ")
    assert "C USER" not in t and "C PASS" not in t, t


def clear_data_after_prot(top, certs):
    cert, key = certs["good"]["cert"], certs["good"]["key"]
    script = ("expect AUTH TLS\nsend 234 go ahead\nstarttls %s %s\n" % (cert, key) +
              "expect USER someone\nsend 331 pw\nexpect-prefix PASS\nsend 230 in\n"
              "expect PBSZ 0\nsend 200 ok\nexpect PROT P\nsend 200 protected\n"
              "expect FEAT\nsend 502 not here\nexpect SYST\nsend 215 UNIX Type: L8\nexpect TYPE I\nsend 200 ok\nexpect NOOP\nsend 200 ok\n"
              "expect PWD\nsend 257 \"/\"\nexpect PASV\npasv\nexpect-prefix NLST\nsend 150 listing\n"
              "data -rw-r--r-- 1 0 0 5 Jan 01 2020 in-clear.txt\\r\\n\nsend 226 done\n")
    t = scripted(top, certs, script, "Dataförbindelsen kunde inte skyddas med TLS: värddatorn svarar inte med TLS")
    assert "C NLST" in t, t


def main():
    part = part_of_run(["faults"])
    if part == "faults":
        runs, (kinds, status) = [], server_kinds()
    else:
        runs, status = server_runs(part)
        kinds = {k for k, _ in runs}
    if status is not None:
        return status
    if shutil.which("openssl") is None:
        print("openssl is required" if os.environ.get("CI") == "true" else "skipped: openssl not installed")
        return 1 if os.environ.get("CI") == "true" else 77
    cases = [("%s over TLS, use-PASV-mode = %s" % (k, p), lambda top, c, k=k, p=p: journey(k, p, top, c))
             for k, p in runs]
    if part in (None, "faults"):
        if "vsftpd" in kinds:
            cases += [
                ("a certificate for another name", lambda top, c: bad_certificate(
                    top, c, "wrong", "wrong", 'Ingen skyddad förbindelse: värddatorns certifikat gäller inte "127.0.0.1"')),
                ("self-signed without tls-ca-file", lambda top, c: bad_certificate(
                    top, c, "good", None, "certifikat är självsignerat")),
            ]
        if "pyftpdlib" in kinds:
            cases.append(("a server that refuses PROT P", prot_refused))
        cases += [("a server that breaks the handshake", broken_handshake),
                  ("a listing in clear after PROT P", clear_data_after_prot)]
    failed = 0
    for label, case in cases:
        top = tempfile.mkdtemp(prefix="qarv-e2e-tls-")
        os.chmod(top, 0o755)  # vsftpd's user must pass through to its home
        try:
            case(top, make_certs(top))
            print("ok   %s" % label, flush=True)
        except Exception as e:  # report every case, then fail
            failed += 1
            print("FAIL %s: %s" % (label, e), flush=True)
        finally:
            shutil.rmtree(top, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
