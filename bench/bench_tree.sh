#!/bin/sh
# A tree download of 5,000 small files (1 KiB) in 50 folders (the top
# folder, 7 below it and 6 below each of those, 100 files in each) on a RAM
# disk (/dev/shm) from vsftpd and pyftpdlib on 127.0.0.1, in one run:
#   qarv         bench_tree: named login, listing, the cursor on the folder,
#                download_tree (the scan, then every folder made and walked,
#                the status screen, transfer watch, file times, the transfer
#                log line per file), the local listing re-read
#   lftp-mirror  lftp -c "mirror"
# Both timed the same way from outside (wall clock, and user + system CPU
# of the process from wait4); the clients take turns, REPS rounds, best
# wall time and median CPU reported.  Every run is checked: every file with
# its bytes, and nothing else.  Prints files/s, CPU seconds and the ratio
# qarv / lftp.  Not a test: nothing here fails on a time.
#
# Usage: bench/bench_tree.sh [build dir] [reps]
#   environment: SERVERS="vsftpd pyftpdlib"  MODES="passive"  RUN_TIMEOUT=300
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
reps=${2:-${REPS:-3}}
[ -x "$build/bench_tree" ] || { echo "build $build first (bench_tree)" >&2; exit 1; }
command -v lftp >/dev/null || { echo "lftp is missing (apt-get install -y lftp)" >&2; exit 1; }
[ -d /dev/shm ] || { echo "no /dev/shm" >&2; exit 1; }
exec /usr/bin/python3 - "$build" "$reps" <<'PY'
import os, shutil, statistics, subprocess, sys, tempfile, threading, time
build, reps = os.path.abspath(sys.argv[1]), int(sys.argv[2])
sys.path.insert(0, os.path.join(os.getcwd(), "tests", "servers"))
import servers

KINDS = os.environ.get("SERVERS", "vsftpd pyftpdlib").split()
MODES = os.environ.get("MODES", "passive").split()
RUN_TIMEOUT = float(os.environ.get("RUN_TIMEOUT", "300"))
TREE = os.path.join(build, "bench_tree")
# 50 folders: "tree", 7 below it, 6 below each of those.
FOLDERS = ["tree"] + ["tree/d%d" % i for i in range(7)] + ["tree/d%d/e%d" % (i, k) for i in range(7) for k in range(6)]
FILES_PER = 100
FILE_SIZE = 1024
FILES = len(FOLDERS) * FILES_PER

top = tempfile.mkdtemp(dir="/dev/shm", prefix="qarv-bench-tree-")
os.chmod(top, 0o755)
started = []


def timed(argv):
    t = time.monotonic()
    p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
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
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(argv)[:200], code, err[0].decode(errors="replace")[-400:]))
    return wall, ru.ru_utime + ru.ru_stime, out.decode(errors="replace").strip()


def check_copy(where):
    """Every file of the tree in where with its bytes, nothing else."""
    seen = 0
    for here, dirs, files in os.walk(where):
        rel = os.path.relpath(here, where)
        for name in files:
            key = os.path.normpath(os.path.join("tree", rel, name))
            with open(os.path.join(here, name), "rb") as f:
                if f.read() != contents.get(key):
                    raise RuntimeError("%s differs or is not in the source" % key)
            seen += 1
    if seen != FILES:
        raise RuntimeError("%d files, not %d" % (seen, FILES))


try:
    src = os.path.join(top, "src")
    contents = {}
    for folder in FOLDERS:
        os.makedirs(os.path.join(src, folder))
        for i in range(FILES_PER):
            rel = os.path.join(folder, "f%03d.bin" % i)
            contents[rel] = os.urandom(FILE_SIZE)
            with open(os.path.join(src, rel), "wb") as f:
                f.write(contents[rel])
    down = os.path.join(top, "down")
    log_file = os.path.join(top, "qarv.fls")
    srvs = {}
    for kind in KINDS:
        srv = servers.start(kind, root=os.path.join(top, kind))
        started.append(srv["pid"])
        shutil.copytree(os.path.join(src, "tree"), os.path.join(srv["rw"], "tree"), copy_function=os.link)
        srvs[kind] = srv
    results = {}
    inner = {}
    failures = []
    clients = ["qarv", "lftp-mirror"]
    for rep in range(reps):
        for kind in KINDS:
            srv = srvs[kind]
            for mode in MODES:
                order = clients[rep % 2:] + clients[:rep % 2]
                for client in order:
                    shutil.rmtree(down, ignore_errors=True)
                    os.makedirs(down)
                    if os.path.exists(log_file):
                        os.unlink(log_file)
                    home = srv["rw"] if kind == "vsftpd" else "/"
                    if client == "qarv":
                        argv = [TREE, str(srv["port"]), srv["user"], srv["password"], mode, home, "tree", down, log_file]
                        target = os.path.join(down, "tree")
                    else:
                        lftp_set = ("set cmd:fail-exit yes; set net:max-retries 1; set ftp:ssl-allow no; "
                                    "set ftp:passive-mode %s; open -u %s,%s -p %s 127.0.0.1; "
                                    % ("on" if mode == "passive" else "off", srv["user"], srv["password"], srv["port"]))
                        argv = ["lftp", "--norc", "-c", lftp_set + "mirror tree %s" % os.path.join(down, "tree")]
                        target = os.path.join(down, "tree")
                    what = "%s %s %s" % (client, kind, mode)
                    try:
                        wall, cpu, text = timed(argv)
                        check_copy(target)
                    except RuntimeError as e:
                        failures.append("round %d, %s: %s" % (rep + 1, what, e))
                        print(failures[-1], file=sys.stderr, flush=True)
                        continue
                    if client == "qarv":
                        w, c, done = text.split()
                        if int(done) != FILES:
                            raise RuntimeError("%s: the batch counted %s files" % (what, done))
                        with open(log_file) as f:
                            lines = sum(1 for _ in f)
                        if lines != FILES:
                            raise RuntimeError("%s: %d transfer log lines, not %d" % (what, lines, FILES))
                        inner.setdefault((kind, mode), []).append((float(w), float(c)))
                    results.setdefault((kind, mode, client), []).append((wall, cpu))
        print("round %d of %d done" % (rep + 1, reps), file=sys.stderr, flush=True)

    print("a tree of %d files of %d bytes in %d folders on /dev/shm, 127.0.0.1; whole processes (start, login,"
          " listing, the tree, quit); best wall of %d rounds, median CPU (user + system)"
          % (FILES, FILE_SIZE, len(FOLDERS), reps))
    print()
    print("%-9s %-7s | %9s %9s | %7s %7s | %-10s" % ("server", "mode", "qarv", "mirror", "qarv", "mirror",
                                                       "qarv/lftp"))
    print("%-9s %-7s | %19s | %15s | %-10s" % ("", "", "files/s", "CPU s", "files/s"))
    print("-" * 72)
    for kind in KINDS:
        for mode in MODES:
            rate, cpus = {}, {}
            for c in clients:
                r = results.get((kind, mode, c))
                if r:
                    rate[c] = FILES / min(w for w, _ in r)
                    cpus[c] = statistics.median(x for _, x in r)
            row = "%-9s %-7s | " % (kind, mode)
            row += " ".join("%9.0f" % rate[c] if c in rate else "%9s" % "failed" for c in clients)
            row += " | " + " ".join("%7.2f" % cpus[c] if c in cpus else "%7s" % "-" for c in clients)
            if len(rate) == 2:
                row += " | %6.2f" % (rate["qarv"] / rate["lftp-mirror"])
            print(row)
    print()
    print("qarv's own figures (the scan, the tree and the re-read; no start-up or login): best wall s, median CPU s")
    for k in sorted(inner):
        w = min(x for x, _ in inner[k])
        c = statistics.median(y for _, y in inner[k])
        print("%-9s %-7s | %.3f s %.3f s | %5.0f us wall per file" % (k + (w, c, w / FILES * 1e6)))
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
