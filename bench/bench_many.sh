#!/bin/sh
# Downloads and uploads of one folder of many small files (5,000 of 1 KiB)
# on a RAM disk (/dev/shm) against vsftpd and pyftpdlib on 127.0.0.1,
# passive and active, in one run:
#   qarv         bench_many: named login, listing, mark all, download_marked /
#                upload_marked (status screen, transfer watch, file times,
#                the transfer log line per file), the re-read after the batch
#   curl         a URL glob over one connection (--ftp-method nocwd) for
#                downloads, an upload glob (-T "f[0001-5000].bin") for uploads
#   lftp-mget    mget * / mput *
#   lftp-mirror  mirror / mirror -R
# Each is timed the same way from outside (wall clock, and user + system CPU
# of the process from wait4); clients take turns, REPS rounds, best wall time
# and median CPU reported.  Every run is checked: the number of files and
# their bytes (compared with the source), and qarv's transfer log lines.
# Prints files/s, CPU seconds and the ratios qarv / the best peer (files/s:
# goal >= 1.10; CPU: goal <= 1.00 of the thriftiest peer).  Not a test:
# nothing here fails on a time.  The machine is shared, so figures are noisy;
# more rounds make the best wall time steadier.
#
# Usage: bench/bench_many.sh [build dir] [reps]
#   environment: SERVERS="vsftpd pyftpdlib"  MODES="passive active"
#   DIRS="down up"  FILES=5000  FILE_SIZE=1024  RUN_TIMEOUT=120 (seconds per run)
#   DIAG=1 adds qarv without the status screen and redraw handler
#   TW_LIMIT=12000: before an active-mode run, wait (at most 65 s) until
#   fewer TCP connections than this are in TIME_WAIT.  Each run leaves
#   one per file; with tens of thousands the kernel's choice of a free port
#   for the listening data sockets (and the server's connects) slows every
#   client down, and data connections start to fail.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
reps=${2:-${REPS:-3}}
[ -x "$build/bench_many" ] || { echo "build $build first (bench_many)" >&2; exit 1; }
for tool in curl lftp; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install -y curl lftp)" >&2; exit 1; }
done
[ -d /dev/shm ] || { echo "no /dev/shm" >&2; exit 1; }
exec /usr/bin/python3 - "$build" "$reps" <<'PY'
import os, shutil, statistics, subprocess, sys, tempfile, threading, time
build, reps = os.path.abspath(sys.argv[1]), int(sys.argv[2])
sys.path.insert(0, os.path.join(os.getcwd(), "tests", "servers"))
import servers

FILES = int(os.environ.get("FILES", "5000"))
FILE_SIZE = int(os.environ.get("FILE_SIZE", "1024"))
KINDS = os.environ.get("SERVERS", "vsftpd pyftpdlib").split()
MODES = os.environ.get("MODES", "passive active").split()
DIRS = os.environ.get("DIRS", "down up").split()
RUN_TIMEOUT = float(os.environ.get("RUN_TIMEOUT", "120"))
TW_LIMIT = int(os.environ.get("TW_LIMIT", "12000"))
DIAG = os.environ.get("DIAG", "") not in ("", "0")
MANY = os.path.join(build, "bench_many")
WIDTH = max(4, len(str(FILES)))
NAMES = ["f%0*d.bin" % (WIDTH, i) for i in range(1, FILES + 1)]
GLOB = "f[%0*d-%d].bin" % (WIDTH, 1, FILES)

top = tempfile.mkdtemp(dir="/dev/shm", prefix="qarv-bench-many-")
os.chmod(top, 0o755)          # the server's ftp user passes through it
started = []


def timed(argv, cwd=None):
    """Runs argv (killed after RUN_TIMEOUT s); returns (wall s, user+sys CPU s, stdout text)."""
    t = time.monotonic()
    p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, cwd=cwd)
    timer = threading.Timer(RUN_TIMEOUT, p.kill)
    timer.start()
    err = []
    reader = threading.Thread(target=lambda: err.append(p.stderr.read()))
    reader.start()
    out = p.stdout.read()
    reader.join()
    _, status, ru = os.wait4(p.pid, 0)
    timer.cancel()
    wall = time.monotonic() - t
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        raise RuntimeError("%s failed (%d%s): %s" % (" ".join(argv)[:200], p.returncode,
                                                     ", timed out" if wall >= RUN_TIMEOUT else "",
                                                     err[0].decode(errors="replace").strip()[-400:]))
    return wall, ru.ru_utime + ru.ru_stime, out.decode(errors="replace").strip(), err[0].decode(errors="replace").strip()


def time_waits():
    """TCP connections in TIME_WAIT on this machine (IPv4 and IPv6)."""
    n = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                n += sum(1 for line in f if line.split()[3] == "06")
        except OSError:
            pass
    return n


def settle_ports():
    """Waits (bounded) for the TIME_WAIT connections to drop below TW_LIMIT;
    returns the count it found at the end."""
    deadline = time.monotonic() + 65
    n = time_waits()
    while n >= TW_LIMIT and time.monotonic() < deadline:
        time.sleep(1)
        n = time_waits()
    return n


def empty_dir(path):
    for name in os.listdir(path):
        os.unlink(os.path.join(path, name))


def check_copy(where, what):
    """Every source file is in where, with its bytes, and nothing else."""
    names = sorted(os.listdir(where))
    if names != NAMES:
        raise RuntimeError("%s: %d files, not %d" % (what, len(names), FILES))
    short = [n for n in NAMES if os.path.getsize(os.path.join(where, n)) != FILE_SIZE]
    if short:
        raise RuntimeError("%s: %d files of the wrong size (%s ...)" % (what, len(short), ", ".join(short[:3])))
    total = 0
    for name in NAMES:
        with open(os.path.join(where, name), "rb") as f:
            data = f.read()
        total += len(data)
        if data != contents[name]:
            raise RuntimeError("%s: %s differs from the source" % (what, name))
    if total != FILES * FILE_SIZE:
        raise RuntimeError("%s: %d bytes, not %d" % (what, total, FILES * FILE_SIZE))


try:
    src = os.path.join(top, "src")
    os.makedirs(src)
    contents = {}
    for name in NAMES:
        contents[name] = os.urandom(FILE_SIZE)
        with open(os.path.join(src, name), "wb") as f:
            f.write(contents[name])
    down_dir = os.path.join(top, "down")
    os.makedirs(down_dir)
    log_file = os.path.join(top, "qarv.fls")

    srvs = {}
    for kind in KINDS:
        srv = servers.start(kind, root=os.path.join(top, kind))
        started.append(srv["pid"])
        many = os.path.join(srv["rw"], "many")
        up = os.path.join(srv["rw"], "up")
        os.makedirs(many)
        os.makedirs(up)
        for name in NAMES:
            os.link(os.path.join(src, name), os.path.join(many, name))
        st = os.stat(srv["rw"])
        os.chown(up, st.st_uid, st.st_gid)     # vsftpd writes as its named user
        srv["up"] = up
        srvs[kind] = srv

    def commands(srv, mode, direction):
        """The clients' command lines (argv, working folder) for one cell of the table."""
        port, user, pw = str(srv["port"]), srv["user"], srv["password"]
        url = "ftp://%s:%s@127.0.0.1:%s/" % (user, pw, port)
        active = mode == "active"
        # lftp's own transfer log (a line per file, as qarv's) goes into the run's folder.
        lftp_set = ("set cmd:fail-exit yes; set net:max-retries 1; set ftp:ssl-allow no; "
                    "set xfer:log-file %s; set xfer:clobber on; set ftp:passive-mode %s; "
                    "open -u %s,%s -p %s 127.0.0.1; "
                    % (os.path.join(top, "lftp.log"), "off" if active else "on", user, pw, port))
        curl_mode = ["--ftp-port", "-"] if active else []
        c = {}
        if direction == "down":
            c["qarv"] = ([MANY, port, user, pw, mode, "down", "many", down_dir, log_file], None)
            c["curl"] = (["curl", "-s", "-S", "--ftp-method", "nocwd", url + "many/" + GLOB,
                          "-o", os.path.join(down_dir, "f#1.bin")] + curl_mode, None)
            c["lftp-mget"] = (["lftp", "--norc", "-c", lftp_set + "cd many; lcd %s; mget *" % down_dir], None)
            c["lftp-mirror"] = (["lftp", "--norc", "-c", lftp_set + "mirror many %s" % down_dir], None)
            if DIAG:
                c["qarv-noscreen"] = (c["qarv"][0] + ["--no-screen"], None)
        else:
            c["qarv"] = ([MANY, port, user, pw, mode, "up", "up", src, log_file], None)
            c["curl"] = (["curl", "-s", "-S", "-T", GLOB, url + "up/"] + curl_mode, src)
            c["lftp-mget"] = (["lftp", "--norc", "-c", lftp_set + "cd up; lcd %s; mput *" % src], None)
            c["lftp-mirror"] = (["lftp", "--norc", "-c", lftp_set + "mirror -R %s up" % src], None)
            if DIAG:
                c["qarv-noscreen"] = (c["qarv"][0] + ["--no-screen"], None)
        return c

    cells = [(k, m, d) for k in KINDS for m in MODES for d in DIRS]
    results = {}        # (kind, mode, dir, client) -> [(wall, cpu)]
    inner = {}          # qarv's own figures: (kind, mode, dir) -> [(wall, cpu)]
    failures = []
    tw_seen = [1 << 30, 0]  # fewest and most TIME_WAIT connections before an active run
    for rep in range(reps):
        for (kind, mode, direction) in cells:
            srv = srvs[kind]
            cmds = commands(srv, mode, direction)
            names = list(cmds)
            shift = rep % len(names)           # clients take turns going first
            target = down_dir if direction == "down" else srv["up"]
            for client in names[shift:] + names[:shift]:
                empty_dir(target)
                if os.path.exists(log_file):
                    os.unlink(log_file)
                argv, cwd = cmds[client]
                what = "%s %s %s %s" % (client, kind, mode, direction)
                if mode == "active":
                    tw = settle_ports()
                    tw_seen[0], tw_seen[1] = min(tw_seen[0], tw), max(tw_seen[1], tw)
                # A run that fails or hangs is reported and left out; the others go on.
                try:
                    wall, cpu, text, err = timed(argv, cwd)
                    try:
                        check_copy(target, what)
                    except RuntimeError as e:
                        # qarv's log has a line for each file it took as moved.
                        if client.startswith("qarv") and os.path.exists(log_file):
                            with open(log_file) as f:
                                raise RuntimeError("%s (%d transfer log lines)" % (e, sum(1 for _ in f)))
                        # The client said nothing in its exit status; what it printed may tell.
                        raise RuntimeError("%s%s" % (e, "; it printed: " + err[-300:] if err else ""))
                except RuntimeError as e:
                    failures.append("round %d, %s: %s" % (rep + 1, what, e))
                    print(failures[-1], file=sys.stderr, flush=True)
                    continue
                if client.startswith("qarv"):
                    w, c, done = text.split()
                    if int(done) != FILES:
                        raise RuntimeError("%s: the batch counted %s files" % (what, done))
                    with open(log_file) as f:
                        lines = sum(1 for _ in f)
                    if lines != FILES:
                        raise RuntimeError("%s: %d transfer log lines, not %d" % (what, lines, FILES))
                    inner.setdefault((kind, mode, direction, client), []).append((float(w), float(c)))
                results.setdefault((kind, mode, direction, client), []).append((wall, cpu))
            empty_dir(target)
        print("round %d of %d done" % (rep + 1, reps), file=sys.stderr, flush=True)

    def best(key):
        return min(w for w, _ in results[key]) if key in results else None

    def cpu(key):
        return statistics.median(c for _, c in results[key]) if key in results else None

    peers = ["curl", "lftp-mget", "lftp-mirror"]
    print("%d files of %d bytes in one folder on /dev/shm, 127.0.0.1; whole processes (start, login, listing,"
          " the batch, quit); best wall of %d rounds, median CPU (user + system)" % (FILES, FILE_SIZE, reps))
    print()
    print("%-9s %-7s %-4s | %7s %7s %7s %7s | %5s %5s %5s %5s | %-11s | %-11s"
          % ("server", "mode", "dir", "qarv", "curl", "mget", "mirror", "qarv", "curl", "mget", "mirror",
             "qarv/best", "qarv/least"))
    print("%-9s %-7s %-4s | %31s | %23s | %-11s | %-11s"
          % ("", "", "", "files/s", "CPU s", "files/s", "CPU s"))
    print("%-9s %-7s %-4s | %31s | %23s | %-11s | %-11s"
          % ("", "", "", "", "", "goal >=1.10", "goal <=1.00"))
    print("-" * 112)
    for (kind, mode, direction) in cells:
        k = (kind, mode, direction)
        rate = {c: FILES / best(k + (c,)) for c in ["qarv"] + peers if k + (c,) in results}
        cpus = {c: cpu(k + (c,)) for c in ["qarv"] + peers if k + (c,) in results}
        row = "%-9s %-7s %-4s | " % k
        row += " ".join("%7.0f" % rate[c] if c in rate else "%7s" % "failed" for c in ["qarv"] + peers)
        row += " | " + " ".join("%5.2f" % cpus[c] if c in cpus else "%5s" % "-" for c in ["qarv"] + peers)
        if "qarv" in rate and any(c in rate for c in peers):
            r_wall = rate["qarv"] / max(rate[c] for c in peers if c in rate)
            r_cpu = cpus["qarv"] / min(cpus[c] for c in peers if c in cpus)
            row += " | %5.2f %-5s | %5.2f %-5s" % (r_wall, "ok" if r_wall >= 1.1 else "MISS",
                                                  r_cpu, "ok" if r_cpu <= 1.0 else "MISS")
        print(row)
    print()
    print("qarv's own figures (the batch and the re-read after it; no start-up or login): best wall s,"
          " median CPU s, per file")
    for k in sorted(inner):
        w = min(x for x, _ in inner[k])
        c = statistics.median(y for _, y in inner[k])
        print("%-9s %-7s %-4s %-13s | %.3f s %.3f s | %5.0f us wall %5.0f us CPU per file"
              % (k + (w, c, w / FILES * 1e6, c / FILES * 1e6)))
    if tw_seen[1]:
        print()
        print("TCP connections in TIME_WAIT before the active-mode runs: %d to %d (limit %d)"
              % (tw_seen[0], tw_seen[1], TW_LIMIT))
    if failures:
        print()
        print("runs that failed (left out above):")
        for f in failures:
            print("  " + f)
finally:
    for pid in started:
        servers.stop(pid)
    shutil.rmtree(top, ignore_errors=True)
PY
