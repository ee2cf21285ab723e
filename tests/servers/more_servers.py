#!/usr/bin/python3
"""More real FTP servers for the tests: proftpd and pure-ftpd, beside the
vsftpd and pyftpdlib of servers.py, with the same areas and the same API.

Debian's FTP server packages conflict with each other (installing one
removes vsftpd, which the other tests need), so these two are never
installed: their packages are fetched with `apt-get download` and unpacked
with `dpkg-deb -x` into a cache folder (QARV_SERVERS_CACHE, by default
qarv-servers-cache in the temporary folder), with the libraries they need
that Debian's base system lacks, and run from there (LD_LIBRARY_PATH).
Nothing of the machine's own configuration is changed.

Each server gets a free port on 127.0.0.1, a folder of its own, a fixed
passive port range and a configuration of its own, and offers:

  DIR/pub   the anonymous area (read-only; login "anonymous", any password)
  DIR/rw    the home of the named user (servers.TEST_USER) with write access

proftpd runs standalone with its own configuration file; its named user
comes from a password file of its own (AuthUserFile), the anonymous user
maps to the system's "ftp" user with DIR/pub as its root.  pure-ftpd takes
the anonymous area from the home of the system's "ftp" user and refuses
to start without one, so it runs in a private mount namespace (unshare -m)
in which /etc/passwd is a copy whose "ftp" user has DIR/pub as its home;
its named user comes from a PureDB file of its own.

Command line (prints one JSON line on success, exit status 1 on failure):

  more_servers.py start proftpd|pure-ftpd [--root DIR]
  more_servers.py stop PID

From Python: start(kind, root=None), stop(pid) and `with running(kind) as
srv:`, returning the same dict as servers.start.
"""

import fcntl
import json
import os
import pwd
import grp
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import servers  # noqa: E402  (the shared helpers: ports, folders, the test user, stop)

KINDS = ("proftpd", "pure-ftpd")

# The packages each server is unpacked from: the server's own and the
# libraries it links that a base system does not have.
PACKAGES = {
    "proftpd": ["proftpd-core", "libhiredis0.14", "libmemcached11", "libmemcachedutil2",
                "libhashkit2", "libpcre2-posix3"],
    "pure-ftpd": ["pure-ftpd"],
}
BINARIES = {
    "proftpd": "usr/sbin/proftpd",
    "pure-ftpd": "usr/sbin/pure-ftpd",
}
FETCH_TIMEOUT = 300     # seconds for apt-get download of one server's packages


def cache_dir():
    return os.environ.get("QARV_SERVERS_CACHE") or os.path.join(tempfile.gettempdir(),
                                                                "qarv-servers-cache")


def _unpacked_root():
    return os.path.join(cache_dir(), "root")


def _library_path():
    return os.path.join(_unpacked_root(), "usr", "lib", "x86_64-linux-gnu")


def fetch(kind):
    """Makes sure the server's packages are unpacked in the cache; returns
    the path of its binary.  Serialised by a lock file, since tests start
    servers at the same time."""
    binary = os.path.join(_unpacked_root(), BINARIES[kind])
    os.makedirs(cache_dir(), exist_ok=True)
    with open(os.path.join(cache_dir(), "fetch.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(binary):
            return binary
        debs = os.path.join(cache_dir(), "debs")
        os.makedirs(debs, exist_ok=True)
        os.chmod(debs, 0o777)   # apt's download user writes here
        r = subprocess.run(["apt-get", "download", "-q"] + PACKAGES[kind], cwd=debs,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=FETCH_TIMEOUT)
        if r.returncode != 0 and os.geteuid() == 0:
            # A fresh machine may have no package lists yet.
            subprocess.run(["apt-get", "update", "-qq"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=FETCH_TIMEOUT)
            r = subprocess.run(["apt-get", "download", "-q"] + PACKAGES[kind], cwd=debs,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=FETCH_TIMEOUT)
        if r.returncode != 0:
            raise RuntimeError("apt-get download %s failed: %s"
                               % (" ".join(PACKAGES[kind]), r.stdout.decode(errors="replace")[-500:]))
        for name in sorted(os.listdir(debs)):
            if name.endswith(".deb") and any(name.startswith(p + "_") for p in PACKAGES[kind]):
                subprocess.run(["dpkg-deb", "-x", os.path.join(debs, name), _unpacked_root()],
                               check=True, stdout=subprocess.DEVNULL)
        if not os.path.exists(binary):
            raise RuntimeError("%s not found after unpacking" % binary)
        return binary


def _hash(password):
    """A SHA-512 crypt hash of the password, as both servers read it."""
    r = subprocess.run(["openssl", "passwd", "-6", "-stdin"], input=password.encode(),
                       stdout=subprocess.PIPE, check=True)
    return r.stdout.decode().strip()


def _ftp_ids():
    """The uid and gid of the system's anonymous FTP user ("ftp"; nobody
    where there is none)."""
    for name in ("ftp", "nobody"):
        try:
            e = pwd.getpwnam(name)
            return name, e.pw_uid, e.pw_gid
        except KeyError:
            continue
    raise RuntimeError("neither an ftp nor a nobody user")


def _nogroup():
    for name in ("nogroup", "nobody"):
        try:
            grp.getgrnam(name)
            return name
        except KeyError:
            continue
    return "root"


def _proftpd_conf(dirs, port, lo, hi, anon_user):
    root = dirs["root"]
    return "\n".join([
        "ServerType standalone",
        'ServerName "qarv test proftpd"',
        "DefaultServer on",
        "DefaultAddress 127.0.0.1",
        "SocketBindTight on",
        "UseIPv6 off",
        "Port %d" % port,
        "PassivePorts %d %d" % (lo, hi),
        "User nobody",
        "Group %s" % _nogroup(),
        "PidFile %s/proftpd.pid" % root,
        "ScoreboardFile %s/proftpd.scoreboard" % root,
        "SystemLog %s/proftpd.syslog" % root,
        "TransferLog NONE",
        "WtmpLog off",
        "ControlsEngine off",
        "DelayEngine off",
        "UseReverseDNS off",
        "AuthPAM off",
        "AuthOrder mod_auth_file.c mod_auth_unix.c",
        "AuthUserFile %s/proftpd.passwd" % root,
        "RequireValidShell off",
        "Umask 022",
        "AllowOverwrite on",
        "AllowRetrieveRestart on",
        "AllowStoreRestart on",
        "<Anonymous %s>" % dirs["pub"],
        "  User %s" % anon_user,
        "  Group %s" % _nogroup(),
        "  UserAlias anonymous %s" % anon_user,
        "  RequireValidShell off",
        "  <Limit WRITE>",
        "    DenyAll",
        "  </Limit>",
        "</Anonymous>",
        ""])


def _start_proftpd(binary, dirs, port, lo, hi, log_path):
    uid, gid = servers._uid(servers.TEST_USER), servers._gid(servers.TEST_USER)
    passwd = os.path.join(dirs["root"], "proftpd.passwd")
    with open(passwd, "w") as f:
        f.write("%s:%s:%d:%d::%s:/bin/sh\n"
                % (servers.TEST_USER, _hash(servers.TEST_PASSWORD), uid, gid, dirs["rw"]))
    os.chmod(passwd, 0o600)
    anon_user, _, _ = _ftp_ids()
    conf = os.path.join(dirs["root"], "proftpd.conf")
    with open(conf, "w") as f:
        f.write(_proftpd_conf(dirs, port, lo, hi, anon_user))
    env = dict(os.environ)
    env["LD_LIBRARY_PATH"] = _library_path()
    return servers._spawn([binary, "-n", "-c", conf], log_path, env)


def _private_passwd(dirs):
    """A copy of /etc/passwd whose "ftp" user has the anonymous area as its
    home (added when the system has none), for pure-ftpd's namespace."""
    lines = []
    found = False
    with open("/etc/passwd") as f:
        for line in f:
            fields = line.rstrip("\n").split(":")
            if len(fields) >= 7 and fields[0] == "ftp":
                fields[5] = dirs["pub"]
                found = True
                line = ":".join(fields) + "\n"
            lines.append(line)
    if not found:
        _, uid, gid = _ftp_ids()
        lines.append("ftp:x:%d:%d::%s:/usr/sbin/nologin\n" % (uid, gid, dirs["pub"]))
    path = os.path.join(dirs["root"], "etc-passwd")
    with open(path, "w") as f:
        f.writelines(lines)
    os.chmod(path, 0o644)
    return path


def _start_pure_ftpd(binary, dirs, port, lo, hi, log_path):
    uid, gid = servers._uid(servers.TEST_USER), servers._gid(servers.TEST_USER)
    # The named user: a PureDB made from a password file of pure-pw's form.
    text = os.path.join(dirs["root"], "pureftpd.passwd")
    pdb = os.path.join(dirs["root"], "pureftpd.pdb")
    with open(text, "w") as f:
        f.write("%s:%s:%d:%d::%s::::::::::::\n"
                % (servers.TEST_USER, _hash(servers.TEST_PASSWORD), uid, gid, dirs["rw"]))
    os.chmod(text, 0o600)
    pure_pw = os.path.join(_unpacked_root(), "usr", "bin", "pure-pw")
    subprocess.run([pure_pw, "mkdb", pdb, "-f", text], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    passwd = _private_passwd(dirs)
    # -S address,port  -p passive range  -l the user database  -H no name
    # lookups  -i no anonymous uploads.  The bind mount lives in the
    # server's own namespace only and goes with it.
    argv = ["unshare", "-m", "--propagation", "private", "--", "/bin/sh", "-c",
            'mount --bind "$1" /etc/passwd && shift && exec "$@"', "sh", passwd,
            binary, "-S", "127.0.0.1,%d" % port, "-p", "%d:%d" % (lo, hi),
            "-l", "puredb:%s" % pdb, "-H", "-i"]
    env = dict(os.environ)
    env["LD_LIBRARY_PATH"] = _library_path()
    return servers._spawn(argv, log_path, env)


def start(kind, root=None):
    """Starts a server of kind 'proftpd' or 'pure-ftpd' on 127.0.0.1;
    returns its description (the fields of servers.start)."""
    if kind not in KINDS:
        raise ValueError("unknown server kind: %r" % kind)
    binary = fetch(kind)
    host = servers.IPV4_HOST
    dirs = servers._make_dirs(root)
    servers._ensure_system_user()
    os.chown(dirs["rw"], servers._uid(servers.TEST_USER), servers._gid(servers.TEST_USER))
    log_path = os.path.join(dirs["root"], kind + ".log")
    last_error = "server did not start"
    for _ in range(3):      # a port taken between the probe and the start: retry
        port = servers._free_port(host)
        lo, hi = servers._passive_range(host)
        if kind == "proftpd":
            proc = _start_proftpd(binary, dirs, port, lo, hi, log_path)
        else:
            proc = _start_pure_ftpd(binary, dirs, port, lo, hi, log_path)
        if servers._wait_greeting(port, proc, host):
            return {"kind": kind, "host": host, "port": port, "pid": proc.pid,
                    "root": dirs["root"], "pub": dirs["pub"], "rw": dirs["rw"],
                    "dirs": {"root": dirs["root"], "pub": dirs["pub"], "rw": dirs["rw"]},
                    "user": servers.TEST_USER, "password": servers.TEST_PASSWORD,
                    "pasv_min": lo, "pasv_max": hi, "log": log_path, "tls": None}
        if proc.poll() is None:
            servers.stop(proc.pid)
        last_error = "%s did not answer on port %d (log: %s)" % (kind, port, log_path)
    raise RuntimeError(last_error)


def stop(pid):
    """Ends the server process pid and its per-connection children."""
    return servers.stop(pid)


class running:
    """Context manager: `with running("proftpd") as srv:` ... stopped at the end."""

    def __init__(self, kind, root=None):
        self.kind, self.root, self.srv = kind, root, None

    def __enter__(self):
        self.srv = start(self.kind, self.root)
        return self.srv

    def __exit__(self, *exc):
        if self.srv:
            stop(self.srv["pid"])
        return False


USAGE = "usage: more_servers.py start proftpd|pure-ftpd [--root DIR] | stop PID | fetch"


def main(argv):
    if len(argv) >= 3 and argv[1] == "start":
        rest = argv[3:]
        root = None
        if len(rest) == 2 and rest[0] == "--root":
            root = rest[1]
        elif rest:
            print(USAGE, file=sys.stderr)
            return 2
        try:
            srv = start(argv[2], root)
        except (RuntimeError, ValueError, OSError, subprocess.SubprocessError) as e:
            print("more_servers.py: %s" % e, file=sys.stderr)
            return 1
        print(json.dumps(srv), flush=True)
        return 0
    if len(argv) == 3 and argv[1] == "stop":
        return 0 if stop(int(argv[2])) else 1
    if len(argv) == 2 and argv[1] == "fetch":
        # The test command fetches the packages with its installs, so that
        # the tests themselves reach nothing but loopback.
        try:
            for kind in sorted(PACKAGES):
                fetch(kind)
        except (RuntimeError, OSError, subprocess.SubprocessError) as e:
            print("more_servers.py: %s" % e, file=sys.stderr)
            return 1
        return 0
    print(USAGE, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
