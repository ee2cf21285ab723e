#!/bin/sh
# Downloads and uploads of one 1 GiB file over SFTP on a RAM disk
# (/dev/shm) against Debian's sshd on 127.0.0.1 (tests/servers/sshd.py,
# internal-sftp), in one run:
#   qarv   bench_sftp: SftpVfs::get / put with the status screen's hooks
#   sftp   OpenSSH's sftp -b with a batch of one get or put
#   curl   curl sftp:// (-o / -T; libssh2)
#   lftp   lftp sftp:// get / put (over OpenSSH's ssh)
# Every client logs in with the same key, the host filed in a known_hosts
# of the run's own HOME.  Each is timed from outside (wall clock, and user +
# system CPU of the process and the children it waited for, from wait4);
# clients take turns, REPS rounds, best wall time and median CPU reported.
# Prints MB/s, CPU seconds per GiB, and the ratios qarv throughput / the
# fastest other client (goal >= 1.10) and qarv CPU / the thriftiest other
# client (goal <= 1.00).  Not a test: nothing here fails on a time.
#
# Usage: bench/bench_sftp.sh [build dir] [reps]   (as root: the test user)
#   environment: SIZE_MB=1024
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
reps=${2:-${REPS:-3}}
[ -x "$build/bench_sftp" ] || { echo "build $build first (bench_sftp)" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "run as root (the sshd test user is made as root)" >&2; exit 1; }
for tool in sftp ssh curl lftp /usr/sbin/sshd; do
    command -v "$tool" >/dev/null || {
        echo "$tool is missing (apt-get install -y openssh-client openssh-server curl lftp)" >&2
        exit 1
    }
done
[ -d /dev/shm ] || { echo "no /dev/shm" >&2; exit 1; }
exec /usr/bin/python3 - "$build" "$reps" <<'PY'
import os, shutil, statistics, subprocess, sys, tempfile, time
build, reps = os.path.abspath(sys.argv[1]), int(sys.argv[2])
sys.path.insert(0, os.path.join(os.getcwd(), "tests", "servers"))
import servers, sshd

SIZE = int(os.environ.get("SIZE_MB", "1024")) << 20
GIB = float(1 << 30)
top = tempfile.mkdtemp(dir="/dev/shm", prefix="qarv-bench-sftp-")
os.chmod(top, 0o755)
srv = None
try:
    srv = sshd.start(os.path.join(top, "server"))
    port, user, rw = srv["port"], srv["user"], srv["rw"]
    home = os.path.join(top, "home")
    os.makedirs(os.path.join(home, ".ssh"), mode=0o700)
    key = os.path.join(home, ".ssh", "id_ed25519")
    shutil.copy(srv["key"], key)
    shutil.copy(srv["key"] + ".pub", key + ".pub")
    os.chmod(key, 0o600)
    kh = os.path.join(home, ".ssh", "known_hosts")
    with open(srv["host_key"]) as f:
        kind, blob = f.read().split()[:2]
    with open(kh, "w") as f:
        f.write("[127.0.0.1]:%d %s %s\n" % (port, kind, blob))
    remote = os.path.join(rw, "big")
    with open("/dev/urandom", "rb") as src, open(remote, "wb") as dst:
        left = SIZE
        while left:
            chunk = src.read(min(left, 1 << 20))
            dst.write(chunk)
            left -= len(chunk)
    os.chown(remote, servers._uid(user), servers._gid(user))
    local = os.path.join(top, "local")
    shutil.copy(remote, local)
    env = dict(os.environ, HOME=home)
    env.pop("SSH_AUTH_SOCK", None)
    ssh_opts = ["-i", key, "-o", "UserKnownHostsFile=" + kh, "-o", "BatchMode=yes"]
    url = "sftp://127.0.0.1:%d" % port

    def batch(line):
        path = os.path.join(top, "batch")
        with open(path, "w") as f:
            f.write(line + "\n")
        return path

    def lftp(cmd):
        connect = "ssh -a -x " + " ".join(ssh_opts)
        return ["lftp", "-c", "set sftp:connect-program '%s'; open -u %s, %s; %s" % (connect, user, url, cmd)]

    def clients(direction, out):
        up = os.path.join(rw, "up")
        if direction == "get":
            return {
                "qarv": [os.path.join(build, "bench_sftp"), "get", str(port), user, rw, "big", out],
                "sftp": ["sftp", "-q", "-P", str(port)] + ssh_opts + ["-b", batch("get %s %s" % (remote, out)),
                                                                     user + "@127.0.0.1"],
                "curl": ["curl", "-s", "-S", "-k", "--key", key, "--pubkey", key + ".pub", "-u", user + ":",
                         url + remote, "-o", out],
                "lftp": lftp("get %s -o %s" % (remote, out)),
            }
        return {
            "qarv": [os.path.join(build, "bench_sftp"), "put", str(port), user, rw, "up", local],
            "sftp": ["sftp", "-q", "-P", str(port)] + ssh_opts + ["-b", batch("put %s %s" % (local, up)),
                                                                 user + "@127.0.0.1"],
            "curl": ["curl", "-s", "-S", "-k", "--key", key, "--pubkey", key + ".pub", "-u", user + ":",
                     "-T", local, url + up],
            "lftp": lftp("put %s -o %s" % (local, up)),
        }

    def timed(argv):
        t0 = time.monotonic()
        p = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, ru = os.wait4(p.pid, 0)
        wall = time.monotonic() - t0
        err = p.stderr.read().decode(errors="replace")
        p.stderr.close()
        if status != 0:
            raise RuntimeError("%s failed: %s" % (argv[0], err.strip()))
        return wall, ru.ru_utime + ru.ru_stime

    results = {}
    for direction in ("get", "put"):
        out = os.path.join(top, "got")
        runs = {}
        for r in range(reps):
            for name, argv in clients(direction, out).items():
                wall, cpu = timed(argv)
                check = out if direction == "get" else os.path.join(rw, "up")
                if os.path.getsize(check) != SIZE:
                    raise RuntimeError("%s %s moved %d bytes" % (name, direction, os.path.getsize(check)))
                runs.setdefault(name, []).append((wall, cpu))
                os.unlink(check)
        results[direction] = {n: (min(w for w, _ in v), statistics.median(c for _, c in v)) for n, v in runs.items()}

    print("SFTP on 127.0.0.1, %d MiB on /dev/shm, best of %d (CPU: median, client side)" % (SIZE >> 20, reps))
    print("%-5s %-5s %8s %8s %10s" % ("dir", "client", "MB/s", "seconds", "CPU s/GiB"))
    for direction, res in results.items():
        for name, (wall, cpu) in res.items():
            print("%-5s %-5s %8.0f %8.2f %10.2f" % (direction, name, SIZE / wall / 1e6, wall, cpu * GIB / SIZE))
        others = {n: v for n, v in res.items() if n != "qarv"}
        fastest = min(others, key=lambda n: others[n][0])
        thriftiest = min(others, key=lambda n: others[n][1])
        q = res["qarv"]
        print("%-5s qarv / fastest (%s): %.2f x throughput; qarv CPU / thriftiest (%s): %.2f" %
              (direction, fastest, others[fastest][0] / q[0], thriftiest, q[1] / others[thriftiest][1]))
finally:
    if srv:
        servers.stop(srv["pid"])
    shutil.rmtree(top, ignore_errors=True)
PY
