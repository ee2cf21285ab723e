#!/usr/bin/python3
"""Real FTP servers (vsftpd, pyftpdlib) on 127.0.0.1 (or ::1) for the tests.

Each server gets a free port, a folder of its own and a fixed passive port
range, and offers two areas:

  DIR/pub   the anonymous area (read-only; login "anonymous", any password)
  DIR/rw    the home of a named user with write access

Command line (prints one JSON line on success, exit status 1 on failure):

  servers.py start vsftpd|pyftpdlib [--root DIR] [--ipv6] [--tls CERT KEY [--refuse-prot]]
                    [--idle-timeout SECONDS]
  servers.py stop PID

The JSON line holds: kind, host, port, pid, root, pub, rw, dirs {root, pub,
rw}, user, password, pasv_min, pasv_max, log, tls (the certificate, or
null).  Without --root a fresh temporary folder is made (it is left in
place after stop; remove it when done).  With --ipv6 the server listens on
::1 alone (host "::1") instead of 127.0.0.1.

With --tls the server offers FTP over TLS (AUTH TLS) with that certificate
and key (PEM; make_cert.sh beside this file makes test ones).  vsftpd runs
with ssl_enable=YES and its defaults otherwise: named logins and their data
connections must use TLS (force_local_logins_ssl, force_local_data_ssl)
and data connections must resume the control connection's TLS session
(require_ssl_reuse); anonymous logins cannot use TLS there.  pyftpdlib
runs its TLS_FTPHandler with TLS required on the control and the data
connections; with --refuse-prot it answers PROT P with 536 (a server that
cannot protect its data connections).

With --idle-timeout (pyftpdlib only) the server ends a control connection
that has sent no command for that many seconds, with 421, as servers do.

From Python: start(kind, root=None, ipv6=False, tls=None, idle_timeout=None) returns the same
dict (tls: {"cert": PATH, "key": PATH, "refuse_prot": bool}), stop(pid)
ends the server, and `with running(kind) as srv:` does both;
ipv6_loopback() tells whether ::1 can be listened on here.
"""

import json
import os
import random
import signal
import socket
import subprocess
import sys
import tempfile
import time

PYTHON = "/usr/bin/python3"
VSFTPD = "/usr/sbin/vsftpd"

# The named test user.  A fixed name and password keep servers started at the
# same time by different tests from resetting each other's credentials.
TEST_USER = "qarvftp"
TEST_PASSWORD = "qarv-test-pw"

PASV_SPAN = 40          # ports in each server's passive range
START_TIMEOUT = 10.0    # seconds to wait for the greeting
STOP_TIMEOUT = 5.0      # seconds to wait for the process to go


IPV4_HOST = "127.0.0.1"
IPV6_HOST = "::1"


def _family(host):
    return socket.AF_INET6 if ":" in host else socket.AF_INET


def ipv6_loopback():
    """True when a socket can listen on ::1 here."""
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            s.bind((IPV6_HOST, 0))
        return True
    except OSError:
        return False


def _split_low_ports():
    """Where the ports below the kernel's ephemeral range are divided: the
    passive ranges lie below, the servers' own ports above.  Neither is
    ever taken by a connection's own port, which the kernel picks from the
    ephemeral range: a port probed free there may be in use a moment
    later."""
    eph_lo, _ = _ephemeral_range()
    if eph_lo <= 12000:
        return None
    return 10000 + (eph_lo - 10000) * 2 // 3, eph_lo


def _free_port(host=IPV4_HOST):
    """A port on host that nobody listens on right now, outside the
    ephemeral range where that can be had."""
    split = _split_low_ports()
    if split:
        lo, hi = split
        candidates = list(range(lo, hi))
        random.shuffle(candidates)
        for port in candidates[:500]:
            if _port_free(port, host):
                return port
    with socket.socket(_family(host), socket.SOCK_STREAM) as s:
        s.bind((host, 0))
        return s.getsockname()[1]


def _port_free(port, host=IPV4_HOST):
    with socket.socket(_family(host), socket.SOCK_STREAM) as s:
        try:
            s.bind((host, port))
            return True
        except OSError:
            return False


def _ephemeral_range():
    """The kernel's range of ports for outgoing connections."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            lo, hi = (int(x) for x in f.read().split())
        return lo, hi
    except (OSError, ValueError):
        return 32768, 60999


def _passive_range(host=IPV4_HOST):
    """A block of PASV_SPAN ports from 10000 up that are all free now, outside
    the ephemeral range: there, the connections of tests running side by
    side (and their TIME_WAIT states) leave few long free blocks."""
    eph_lo, eph_hi = _ephemeral_range()
    split = _split_low_ports()
    top = split[0] if split else eph_lo
    starts = [lo for lo in range(10000, 65536 - PASV_SPAN, PASV_SPAN)
              if lo + PASV_SPAN <= top or lo > eph_hi]
    if not starts:
        starts = list(range(10000, 65536 - PASV_SPAN, PASV_SPAN))
    random.shuffle(starts)
    for lo in starts[:200]:
        if all(_port_free(p, host) for p in range(lo, lo + PASV_SPAN)):
            return lo, lo + PASV_SPAN - 1
    raise RuntimeError("no free passive port range")


def _make_dirs(root):
    """Creates root/{pub,rw,empty} with the owners and modes the servers need."""
    if root is None:
        root = tempfile.mkdtemp(prefix="qarv-ftp-")
    root = os.path.abspath(root)
    os.makedirs(root, exist_ok=True)
    os.chmod(root, 0o755)       # the ftp users must be able to pass through
    dirs = {"root": root}
    for name in ("pub", "rw", "empty"):
        path = os.path.join(root, name)
        os.makedirs(path, exist_ok=True)
        os.chmod(path, 0o755)
        dirs[name] = path
    return dirs


# The named user's home.  vsftpd changes into the home before it applies
# local_root, so the home must exist for as long as any server runs; each
# server's own folder is deleted when its test ends, so the home is a fixed
# folder that every start re-creates and re-asserts.
TEST_HOME = "/var/lib/qarvftp"


def _ensure_system_user():
    """Creates the named test user (or repairs what an earlier run left) and
    (re)sets its home and password.

    A lock file serialises this between servers started at the same time,
    since useradd, usermod and chpasswd all lock the account files."""
    import fcntl
    import pwd
    os.makedirs(TEST_HOME, exist_ok=True)
    os.chmod(TEST_HOME, 0o755)
    with open(os.path.join(tempfile.gettempdir(), "qarv-ftp-user.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            entry = pwd.getpwnam(TEST_USER)
        except KeyError:
            entry = None
        if entry is None:
            r = subprocess.run(["useradd", "--system", "-M", "-d", TEST_HOME,
                                "-s", "/bin/sh", TEST_USER],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if r.returncode != 0:
                raise RuntimeError("useradd failed: " + r.stderr.decode(errors="replace"))
        elif entry.pw_dir != TEST_HOME or entry.pw_shell != "/bin/sh":
            r = subprocess.run(["usermod", "-d", TEST_HOME, "-s", "/bin/sh", TEST_USER],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if r.returncode != 0:
                raise RuntimeError("usermod failed: " + r.stderr.decode(errors="replace"))
        for attempt in range(5):
            r = subprocess.run(["chpasswd"],
                               input=("%s:%s\n" % (TEST_USER, TEST_PASSWORD)).encode(),
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if r.returncode == 0:
                return
            time.sleep(0.2)
        raise RuntimeError("chpasswd failed: " + r.stderr.decode(errors="replace"))


def _vsftpd_tls(tls):
    """vsftpd's lines for FTP over TLS; its defaults stand otherwise (TLS
    forced for named logins and their data, session reuse required)."""
    if not tls:
        return ["ssl_enable=NO"]
    # Debian's default cipher list is one that OpenSSL 3 no longer offers
    # below TLS 1.3; HIGH keeps TLS 1.2 clients working too.
    return ["ssl_enable=YES", "rsa_cert_file=%s" % tls["cert"],
            "rsa_private_key_file=%s" % tls["key"], "ssl_ciphers=HIGH"]


def _vsftpd_conf(dirs, port, lo, hi, host=IPV4_HOST, tls=None):
    if host == IPV6_HOST:
        listen = ["listen=NO", "listen_ipv6=YES", "listen_address6=::1"]
    else:
        listen = ["listen=YES", "listen_ipv6=NO", "listen_address=127.0.0.1"]
    return "\n".join(listen + [
        "listen_port=%d" % port, "background=NO",
        "anonymous_enable=YES", "anon_root=%s" % dirs["pub"],
        "no_anon_password=YES", "anon_upload_enable=NO",
        "anon_mkdir_write_enable=NO",
        "local_enable=YES", "write_enable=YES", "local_umask=022",
        "local_root=%s" % dirs["rw"], "chroot_local_user=NO",
        "pasv_enable=YES", "pasv_min_port=%d" % lo, "pasv_max_port=%d" % hi,
        "port_enable=YES", "connect_from_port_20=NO",
        "xferlog_enable=NO", "dirmessage_enable=NO", "use_localtime=YES",
        "secure_chroot_dir=%s" % dirs["empty"], "pam_service_name=vsftpd",
        "seccomp_sandbox=NO"] + _vsftpd_tls(tls) + [""])


def _spawn(argv, log_path, env=None):
    """Starts argv detached from our terminal and pipes; returns its Popen."""
    log = open(log_path, "ab")
    try:
        return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log,
                                stderr=log, start_new_session=True, env=env)
    finally:
        log.close()


def _wait_greeting(port, proc, host=IPV4_HOST):
    """Waits (bounded) until the server on host and port sends its 220 greeting."""
    deadline = time.monotonic() + START_TIMEOUT
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            return False
        try:
            with socket.create_connection((host, port), timeout=1.0) as s:
                s.settimeout(2.0)
                data = s.recv(512)
                if data.startswith(b"220"):
                    try:
                        s.sendall(b"QUIT\r\n")
                        s.recv(512)
                    except OSError:
                        pass
                    return True
        except OSError:
            pass
        time.sleep(0.05)
    return False


def _listening_inodes(port):
    """The inodes of the sockets listening on port (IPv4 and IPv6)."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    local, state, inode = fields[1], fields[3], fields[9]
                    if state == "0A" and int(local.rsplit(":", 1)[1], 16) == port:
                        inodes.add(inode)
        except (OSError, StopIteration, IndexError, ValueError):
            pass
    return inodes


def _listens(pid, port):
    """True when process pid itself holds a socket listening on port: a
    greeting on the port may come from another test's server that took the
    same free port a moment earlier, while ours failed to bind it."""
    inodes = _listening_inodes(port)
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                link = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if link.startswith("socket:[") and link[8:-1] in inodes:
                return True
    except OSError:
        pass
    return False


def _alive(pid):
    """True while pid exists and is not a zombie."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return fields[0] != "Z"
    except (OSError, IndexError):
        return False


def _stat(pid):
    """The fields of /proc/pid/stat after the command name, or None."""
    try:
        with open("/proc/%s/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None


def _identity(pid):
    """The start time of pid (field 22 of its stat), which tells it apart
    from a later process that got the same pid; None when it is gone."""
    fields = _stat(pid)
    return fields[19] if fields and len(fields) > 19 else None


def _children(pid):
    """(pid, identity) of the processes whose parent is pid (vsftpd's
    per-connection processes)."""
    kids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        fields = _stat(entry)
        try:
            if fields and int(fields[1]) == pid:
                kids.append((int(entry), fields[19]))
        except (IndexError, ValueError):
            continue
    return kids


def _signal(pid, identity, sig):
    """Sends sig to pid only while it is still the process seen before: a
    pid freed and taken by another test's process is left alone (pids wrap
    quickly while many tests run side by side)."""
    if identity is None or _identity(pid) != identity:
        return
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        pass


def _same_alive(pid, identity):
    return identity is not None and _identity(pid) == identity and _alive(pid)


def _reap(pid):
    try:
        os.waitpid(pid, os.WNOHANG)
    except ChildProcessError:
        pass
    except OSError:
        pass


def stop(pid):
    """Ends the server process pid (and its own children); bounded wait."""
    pid = int(pid)
    procs = [(pid, _identity(pid))] + _children(pid)
    for p, ident in procs:
        _signal(p, ident, signal.SIGTERM)
    deadline = time.monotonic() + STOP_TIMEOUT
    while time.monotonic() < deadline:
        _reap(pid)
        if not any(_same_alive(p, ident) for p, ident in procs):
            return True
        time.sleep(0.05)
    for p, ident in procs:
        _signal(p, ident, signal.SIGKILL)
    deadline = time.monotonic() + STOP_TIMEOUT
    while time.monotonic() < deadline and _alive(pid):
        _reap(pid)
        time.sleep(0.05)
    return not _alive(pid)


def start(kind, root=None, ipv6=False, tls=None, idle_timeout=None):
    """Starts a server of kind 'vsftpd' or 'pyftpdlib' (on ::1 with ipv6,
    offering TLS with tls, ending idle sessions after idle_timeout seconds);
    returns its description."""
    if kind not in ("vsftpd", "pyftpdlib"):
        raise ValueError("unknown server kind: %r" % kind)
    if idle_timeout is not None and kind != "pyftpdlib":
        raise ValueError("an idle time-out is offered by pyftpdlib only")
    host = IPV6_HOST if ipv6 else IPV4_HOST
    dirs = _make_dirs(root)
    log_path = os.path.join(dirs["root"], kind + ".log")
    last_error = "server did not start"
    for _ in range(3):      # a port taken between the probe and the start: retry
        port = _free_port(host)
        lo, hi = _passive_range(host)
        if kind == "vsftpd":
            _ensure_system_user()
            os.chown(dirs["rw"], _uid(TEST_USER), _gid(TEST_USER))
            conf = os.path.join(dirs["root"], "vsftpd.conf")
            with open(conf, "w") as f:
                f.write(_vsftpd_conf(dirs, port, lo, hi, host, tls))
            proc = _spawn([VSFTPD, conf], log_path)
        else:
            env = dict(os.environ)
            env["QARV_FTP_PASSWORD"] = TEST_PASSWORD
            if tls:
                env["QARV_FTP_TLS_CERT"] = tls["cert"]
                env["QARV_FTP_TLS_KEY"] = tls["key"]
                if tls.get("refuse_prot"):
                    env["QARV_FTP_REFUSE_PROT"] = "1"
            if idle_timeout is not None:
                env["QARV_FTP_IDLE_TIMEOUT"] = str(float(idle_timeout))
            argv = [PYTHON, os.path.abspath(__file__), "serve-pyftpdlib",
                    str(port), dirs["pub"], dirs["rw"], str(lo), str(hi), TEST_USER]
            if ipv6:
                argv.append(host)
            proc = _spawn(argv, log_path, env)
        if _wait_greeting(port, proc, host) and _listens(proc.pid, port):
            return {"kind": kind, "host": host, "port": port, "pid": proc.pid,
                    "root": dirs["root"], "pub": dirs["pub"], "rw": dirs["rw"],
                    "dirs": {"root": dirs["root"], "pub": dirs["pub"], "rw": dirs["rw"]},
                    "user": TEST_USER, "password": TEST_PASSWORD,
                    "pasv_min": lo, "pasv_max": hi, "log": log_path,
                    "tls": tls["cert"] if tls else None}
        if proc.poll() is None:
            stop(proc.pid)
        try:
            with open(log_path, "rb") as f:
                tail = f.read()[-600:].decode(errors="replace")
        except OSError:
            tail = ""
        last_error = "%s did not answer on port %d (log: %s): %s" % (kind, port, log_path, tail)
    raise RuntimeError(last_error)


def _uid(name):
    import pwd
    return pwd.getpwnam(name).pw_uid


def _gid(name):
    import pwd
    return pwd.getpwnam(name).pw_gid


class running:
    """Context manager: `with running("vsftpd") as srv:` ... stopped at the end."""

    def __init__(self, kind, root=None, ipv6=False, tls=None, idle_timeout=None):
        self.kind, self.root, self.ipv6, self.tls, self.srv = kind, root, ipv6, tls, None
        self.idle_timeout = idle_timeout

    def __enter__(self):
        self.srv = start(self.kind, self.root, self.ipv6, self.tls, self.idle_timeout)
        return self.srv

    def __exit__(self, *exc):
        if self.srv:
            stop(self.srv["pid"])
        return False


def _serve_pyftpdlib(port, pub, rw, lo, hi, user, host=IPV4_HOST):
    """Runs pyftpdlib in this process until it is signalled."""
    import logging
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    logging.basicConfig(level=logging.WARNING)
    logging.getLogger("pyftpdlib").setLevel(logging.WARNING)
    auth = DummyAuthorizer()
    auth.add_anonymous(pub, perm="elr")
    auth.add_user(user, os.environ.get("QARV_FTP_PASSWORD", TEST_PASSWORD), rw,
                  perm="elradfmw")
    handler = FTPHandler
    cert = os.environ.get("QARV_FTP_TLS_CERT")
    if cert:
        from pyftpdlib.handlers import TLS_FTPHandler

        class Handler(TLS_FTPHandler):
            def ftp_PROT(self, line):
                if os.environ.get("QARV_FTP_REFUSE_PROT"):
                    self.respond("536 PROT not supported by this test server.")
                    return
                TLS_FTPHandler.ftp_PROT(self, line)

        handler = Handler
        handler.certfile = cert
        handler.keyfile = os.environ.get("QARV_FTP_TLS_KEY")
        handler.tls_control_required = True
        handler.tls_data_required = not os.environ.get("QARV_FTP_REFUSE_PROT")
    if os.environ.get("QARV_FTP_IDLE_TIMEOUT"):
        handler.timeout = float(os.environ["QARV_FTP_IDLE_TIMEOUT"])
    handler.authorizer = auth
    handler.passive_ports = range(int(lo), int(hi) + 1)
    handler.banner = "pyftpdlib ready."
    server = FTPServer((host, int(port)), handler)
    server.serve_forever()


def main(argv):
    if len(argv) >= 2 and argv[1] == "serve-pyftpdlib" and len(argv) in (8, 9):
        _serve_pyftpdlib(*argv[2:])
        return 0
    if len(argv) >= 3 and argv[1] == "start":
        root = None
        rest = argv[3:]
        ipv6 = "--ipv6" in rest
        if ipv6:
            rest.remove("--ipv6")
        tls = None
        idle_timeout = None
        if "--idle-timeout" in rest:
            at = rest.index("--idle-timeout")
            try:
                idle_timeout = float(rest[at + 1])
            except (IndexError, ValueError):
                print("servers.py: --idle-timeout needs SECONDS", file=sys.stderr)
                return 2
            del rest[at:at + 2]
        if "--tls" in rest:
            at = rest.index("--tls")
            if len(rest) < at + 3:
                print("servers.py: --tls needs CERT and KEY", file=sys.stderr)
                return 2
            tls = {"cert": os.path.abspath(rest[at + 1]), "key": os.path.abspath(rest[at + 2]),
                   "refuse_prot": "--refuse-prot" in rest}
            del rest[at:at + 3]
            if "--refuse-prot" in rest:
                rest.remove("--refuse-prot")
        if len(rest) == 2 and rest[0] == "--root":
            root = rest[1]
        elif rest:
            print("usage: servers.py start vsftpd|pyftpdlib [--root DIR] [--ipv6] [--tls CERT KEY [--refuse-prot]]"
                  " [--idle-timeout SECONDS]",
                  file=sys.stderr)
            return 2
        try:
            srv = start(argv[2], root, ipv6, tls, idle_timeout)
        except (RuntimeError, ValueError, OSError, subprocess.CalledProcessError) as e:
            print("servers.py: %s" % e, file=sys.stderr)
            return 1
        print(json.dumps(srv), flush=True)
        return 0
    if len(argv) == 3 and argv[1] == "stop":
        return 0 if stop(int(argv[2])) else 1
    print("usage: servers.py start vsftpd|pyftpdlib [--root DIR] [--ipv6] [--tls CERT KEY [--refuse-prot]]"
          " | stop PID",
          file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
