#!/usr/bin/python3
"""Debian's OpenSSH server on 127.0.0.1 for the SFTP tests.

Each server gets a free port and a folder of its own that holds all it
uses: its configuration, its host key, its pid file, its log, the
authorized keys of the test user and a key pair for the client. The
machine's own ssh configuration (/etc/ssh) is neither read nor changed:
sshd runs with -f on the folder's configuration file.

  DIR/sshd_config          the configuration (Subsystem sftp internal-sftp)
  DIR/host_ed25519[.pub]   the host key
  DIR/client/id_ed25519    the client's key (no passphrase) and .pub
  DIR/rw                   a folder the test user owns

The test user is the named user of the FTP servers (servers.py), with its
password; it logs in with the client's key or with that password.

Command line (prints one JSON line on success, exit status 1 on failure):

  sshd.py start sshd [--root DIR] [--kbdint]
  sshd.py stop PID

--kbdint offers keyboard-interactive through PAM (and no plain password
method). The JSON line holds: kind, host, port, pid, root, rw, user,
password, key, host_key, log.
"""

import json
import os
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import servers  # noqa: E402

SSHD = "/usr/sbin/sshd"
SSH_KEYGEN = "/usr/bin/ssh-keygen"
START_TIMEOUT = 10.0
# sshd wants its privilege separation folder; a package install makes it at
# boot only.
PRIVSEP_DIR = "/run/sshd"


def _keygen(path, comment):
    subprocess.run([SSH_KEYGEN, "-q", "-t", "ed25519", "-N", "", "-C", comment, "-f", path],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


def _config(root, port, kbdint):
    lines = [
        "Port %d" % port,
        "ListenAddress 127.0.0.1",
        "HostKey %s" % os.path.join(root, "host_ed25519"),
        "PidFile %s" % os.path.join(root, "sshd.pid"),
        "AuthorizedKeysFile %s" % os.path.join(root, "authorized_keys"),
        "StrictModes no",
        "PermitRootLogin no",
        "AllowUsers %s" % servers.TEST_USER,
        "PubkeyAuthentication yes",
        "Subsystem sftp internal-sftp",
        "PrintMotd no",
        "X11Forwarding no",
        "AllowTcpForwarding no",
        "AllowAgentForwarding no",
        "PermitTTY no",
        "MaxStartups 50",
        "LogLevel VERBOSE",
    ]
    if kbdint:
        lines += ["UsePAM yes", "KbdInteractiveAuthentication yes", "PasswordAuthentication no"]
    else:
        lines += ["UsePAM no", "KbdInteractiveAuthentication no", "PasswordAuthentication yes"]
    return "\n".join(lines) + "\n"


def _wait_banner(port, proc):
    deadline = time.monotonic() + START_TIMEOUT
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            return False
        try:
            with socket.create_connection((servers.IPV4_HOST, port), timeout=1.0) as s:
                s.settimeout(2.0)
                if s.recv(256).startswith(b"SSH-2.0-"):
                    return True
        except OSError:
            pass
        time.sleep(0.05)
    return False


def start(root=None, kbdint=False):
    """Starts sshd; returns its description."""
    servers._ensure_system_user()
    if root is None:
        root = tempfile.mkdtemp(prefix="qarv-sshd-")
    root = os.path.abspath(root)
    os.makedirs(root, exist_ok=True)
    os.chmod(root, 0o755)
    os.makedirs(PRIVSEP_DIR, mode=0o755, exist_ok=True)
    host_key = os.path.join(root, "host_ed25519")
    if not os.path.exists(host_key):
        _keygen(host_key, "qarv-test-host")
    client = os.path.join(root, "client")
    os.makedirs(client, exist_ok=True)
    key = os.path.join(client, "id_ed25519")
    if not os.path.exists(key):
        _keygen(key, "qarv-test-client")
    with open(key + ".pub") as f, open(os.path.join(root, "authorized_keys"), "w") as out:
        out.write(f.read())
    rw = os.path.join(root, "rw")
    os.makedirs(rw, exist_ok=True)
    os.chown(rw, servers._uid(servers.TEST_USER), servers._gid(servers.TEST_USER))
    os.chmod(rw, 0o755)
    log = os.path.join(root, "sshd.log")
    last = "sshd did not start"
    for _ in range(3):
        port = servers._free_port()
        conf = os.path.join(root, "sshd_config")
        with open(conf, "w") as f:
            f.write(_config(root, port, kbdint))
        proc = servers._spawn([SSHD, "-D", "-e", "-f", conf], log)
        if _wait_banner(port, proc):
            return {"kind": "sshd", "host": servers.IPV4_HOST, "port": port, "pid": proc.pid,
                    "root": root, "rw": rw, "user": servers.TEST_USER,
                    "password": servers.TEST_PASSWORD, "key": key,
                    "host_key": host_key + ".pub", "log": log}
        if proc.poll() is None:
            servers.stop(proc.pid)
        try:
            with open(log, "rb") as f:
                last = "sshd did not answer on port %d: %s" % (port, f.read()[-600:].decode(errors="replace"))
        except OSError:
            pass
    raise RuntimeError(last)


def main(argv):
    if len(argv) >= 3 and argv[1] == "start" and argv[2] == "sshd":
        rest = argv[3:]
        kbdint = "--kbdint" in rest
        if kbdint:
            rest.remove("--kbdint")
        root = None
        if len(rest) == 2 and rest[0] == "--root":
            root = rest[1]
        elif rest:
            print("usage: sshd.py start sshd [--root DIR] [--kbdint]", file=sys.stderr)
            return 2
        try:
            srv = start(root, kbdint)
        except (RuntimeError, OSError, subprocess.CalledProcessError) as e:
            print("sshd.py: %s" % e, file=sys.stderr)
            return 1
        print(json.dumps(srv), flush=True)
        return 0
    if len(argv) == 3 and argv[1] == "stop":
        return 0 if servers.stop(int(argv[2])) else 1
    print("usage: sshd.py start sshd [--root DIR] [--kbdint] | stop PID", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
