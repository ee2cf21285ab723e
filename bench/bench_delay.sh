#!/bin/sh
# Many small files at a distance: bench/delay_server.py (pyftpdlib that waits
# DELAY_MS before each reply and each data connection, a model of a round
# trip of twice that) on 127.0.0.1, downloads and uploads, passive, in one
# run:
#   flat   one folder of FILES files of 1 KiB
#          qarv   bench_many (the marked batch; one file at a time, the only
#                 way qarv moves files today: parallel 4 is shown as not yet)
#          curl   the URL glob over one connection / the upload glob
#          lftp   mirror and mirror --parallel=4 (-R for uploads)
#   tree   TREE_FILES files of 1 KiB in TREE_DIRS folders
#          lftp   mirror and mirror --parallel=4 (-R for uploads)
#          qarv has no tree transfer yet: not measured
# Wall time and user + system CPU of each whole process (wait4), best wall
# of REPS rounds (the delays dominate, so one round is the default), and
# from the server's log per file: the commands, the round trips the client
# waited for (a command sent while no reply was still on its way) and the
# data connections.  Every run is checked (files, bytes).  Not a test.
#
# Usage: bench/bench_delay.sh [build dir] [reps]
#   environment: FILES=5000 TREE_FILES=1000 TREE_DIRS=20 DELAY_MS=20
#   DIRS="down up" RUN_TIMEOUT=1200 (seconds per run)
# At 20 ms a client spends some 60 ms per file one at a time, so the flat
# folder of 5,000 takes about five minutes per client and direction; FILES
# smaller gives the same per-file figures sooner.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
reps=${2:-${REPS:-1}}
[ -x "$build/bench_many" ] || { echo "build $build first (bench_many)" >&2; exit 1; }
for tool in curl lftp; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install -y curl lftp)" >&2; exit 1; }
done
/usr/bin/python3 -c "import pyftpdlib" 2>/dev/null || { echo "pyftpdlib is missing (apt-get install -y python3-pyftpdlib)" >&2; exit 1; }
[ -d /dev/shm ] || { echo "no /dev/shm" >&2; exit 1; }
exec /usr/bin/python3 - "$build" "$reps" <<'PY'
import os, shutil, signal, statistics, subprocess, sys, tempfile, threading, time
build, reps = os.path.abspath(sys.argv[1]), int(sys.argv[2])

FILES = int(os.environ.get("FILES", "5000"))
TREE_FILES = int(os.environ.get("TREE_FILES", "1000"))
TREE_DIRS = int(os.environ.get("TREE_DIRS", "20"))
DELAY_MS = float(os.environ.get("DELAY_MS", "20"))
DIRS = os.environ.get("DIRS", "down up").split()
RUN_TIMEOUT = float(os.environ.get("RUN_TIMEOUT", "1200"))
FILE_SIZE = 1024
MANY = os.path.join(build, "bench_many")
SERVER = os.path.join(os.getcwd(), "bench", "delay_server.py")
USER, PASSWORD = "bench", "bench-pw"
WIDTH = max(4, len(str(FILES)))
NAMES = ["f%0*d.bin" % (WIDTH, i) for i in range(1, FILES + 1)]
GLOB = "f[%0*d-%d].bin" % (WIDTH, 1, FILES)
TREE = ["d%02d/f%04d.bin" % (i % TREE_DIRS + 1, i + 1) for i in range(TREE_FILES)]

top = tempfile.mkdtemp(dir="/dev/shm", prefix="qarv-bench-delay-")
server = None


def timed(argv, cwd=None):
    """Runs argv (killed after RUN_TIMEOUT s); returns (wall s, user+sys CPU s)."""
    t = time.monotonic()
    p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, cwd=cwd)
    timer = threading.Timer(RUN_TIMEOUT, p.kill)
    timer.start()
    err = p.stderr.read()
    _, status, ru = os.wait4(p.pid, 0)
    timer.cancel()
    wall = time.monotonic() - t
    rc = os.waitstatus_to_exitcode(status)
    if rc != 0:
        raise RuntimeError("%s failed (%d%s): %s" % (" ".join(argv)[:200], rc,
                                                     ", timed out" if wall >= RUN_TIMEOUT else "",
                                                     err.decode(errors="replace").strip()[-400:]))
    return wall, ru.ru_utime + ru.ru_stime, err.decode(errors="replace").strip()


def write_files(root, names):
    contents = {}
    for name in names:
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        contents[name] = os.urandom(FILE_SIZE)
        with open(path, "wb") as f:
            f.write(contents[name])
    return contents


def files_below(root):
    found = []
    for dirpath, _, files in os.walk(root):
        for name in files:
            found.append(os.path.relpath(os.path.join(dirpath, name), root))
    return sorted(found)


def check_copy(where, contents, what):
    names = files_below(where)
    if names != sorted(contents):
        raise RuntimeError("%s: %d files, not %d" % (what, len(names), len(contents)))
    for name in names:
        with open(os.path.join(where, name), "rb") as f:
            if f.read() != contents[name]:
                raise RuntimeError("%s: %s differs from the source" % (what, name))


def empty(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)


def exchanges(log):
    """Commands, round trips waited for, data connections, sessions in the server's log."""
    cmds = waits = data = 0
    sessions = set()
    with open(log) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 2:
                continue
            sessions.add(parts[0])
            if parts[1] == "C":
                cmds += 1
                waits += len(parts) > 3 and parts[3] == "1"
            elif parts[1] == "D":
                data += 1
    return cmds, waits, data, len(sessions)


try:
    root = os.path.join(top, "root")
    flat = write_files(os.path.join(root, "many"), NAMES)
    tree = write_files(os.path.join(root, "tree"), TREE)
    src_flat = os.path.join(root, "many")
    src_tree = os.path.join(root, "tree")
    down = os.path.join(top, "down")
    log = os.path.join(top, "server.log")
    qlog = os.path.join(top, "qarv.fls")
    p = subprocess.Popen(["/usr/bin/python3", SERVER, root, USER, PASSWORD, log, "--delay-ms", str(DELAY_MS)],
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=open(os.path.join(top, "server.err"), "wb"),
                         start_new_session=True)
    server = p
    first = p.stdout.readline().decode().split()
    if len(first) != 2 or first[0] != "PORT":
        raise RuntimeError("the delay server did not start")
    port = first[1]
    url = "ftp://%s:%s@127.0.0.1:%s/" % (USER, PASSWORD, port)
    lftp_open = ("set cmd:fail-exit yes; set net:max-retries 1; set ftp:ssl-allow no; set xfer:clobber on; "
                 "set xfer:log-file %s; set ftp:passive-mode on; open -u %s,%s -p %s 127.0.0.1; "
                 % (os.path.join(top, "lftp.log"), USER, PASSWORD, port))

    # (set, direction, client, parallel) -> (argv, cwd, where the files land, source contents)
    runs = {}
    for d in DIRS:
        if d == "down":
            runs[("flat", d, "qarv", 1)] = ([MANY, port, USER, PASSWORD, "passive", "down", "many", down, qlog],
                                            None, down, flat)
            runs[("flat", d, "curl", 1)] = (["curl", "-s", "-S", "--ftp-method", "nocwd", url + "many/" + GLOB,
                                             "-o", os.path.join(down, "f#1.bin")], None, down, flat)
            for par in (1, 4):
                opt = " --parallel=%d" % par if par > 1 else ""
                runs[("flat", d, "lftp", par)] = (["lftp", "--norc", "-c", lftp_open + "mirror%s many %s" % (opt, down)],
                                                  None, down, flat)
                runs[("tree", d, "lftp", par)] = (["lftp", "--norc", "-c", lftp_open + "mirror%s tree %s" % (opt, down)],
                                                  None, down, tree)
        else:
            up = os.path.join(root, "up")
            runs[("flat", d, "qarv", 1)] = ([MANY, port, USER, PASSWORD, "passive", "up", "up", src_flat, qlog],
                                            None, up, flat)
            runs[("flat", d, "curl", 1)] = (["curl", "-s", "-S", "-T", GLOB, url + "up/"], src_flat, up, flat)
            for par in (1, 4):
                opt = " --parallel=%d" % par if par > 1 else ""
                runs[("flat", d, "lftp", par)] = (["lftp", "--norc", "-c", lftp_open + "mirror -R%s %s up" % (opt, src_flat)],
                                                  None, up, flat)
                runs[("tree", d, "lftp", par)] = (["lftp", "--norc", "-c", lftp_open + "mirror -R%s %s up" % (opt, src_tree)],
                                                  None, up, tree)

    results = {}    # key -> [(wall, cpu)]
    counts = {}     # key -> (cmds, waits, data, sessions) of the last run
    failures = []
    for rep in range(reps):
        keys = list(runs)
        shift = rep % len(keys)
        for key in keys[shift:] + keys[:shift]:
            argv, cwd, target, contents = runs[key]
            empty(target)
            open(log, "w").close()
            if os.path.exists(qlog):
                os.unlink(qlog)
            what = " ".join(map(str, key))
            # A run that fails or hangs is reported and left out; the others go on.
            try:
                wall, cpu, err = timed(argv, cwd)
                try:
                    check_copy(target, contents, what)
                except RuntimeError as e:
                    # The client said nothing in its exit status; what it printed may tell.
                    raise RuntimeError("%s%s" % (e, "; it printed: " + err[-300:] if err else ""))
            except RuntimeError as e:
                failures.append("round %d, %s: %s" % (rep + 1, what, e))
                print(failures[-1], file=sys.stderr, flush=True)
                continue
            results.setdefault(key, []).append((wall, cpu))
            counts[key] = exchanges(log)
            print("  %-4s %-4s %-4s parallel %d: %.1f s" % (key + (wall,)), file=sys.stderr, flush=True)
            empty(target)
        print("round %d of %d done" % (rep + 1, reps), file=sys.stderr, flush=True)

    print("At a distance: pyftpdlib with %.0f ms before each reply and data connection (a %.0f ms round trip),"
          " passive; flat = %d files of 1 KiB in one folder, tree = %d files in %d folders; whole processes,"
          " best wall of %d round(s), median CPU" % (DELAY_MS, 2 * DELAY_MS, FILES, TREE_FILES, TREE_DIRS, reps))
    print("per file: commands, round trips waited for (commands sent with no reply on its way), data connections"
          " (the whole session: login, listing and quit included)")
    print()
    print("%-4s %-4s %-6s %3s | %8s %8s %7s | %6s %6s %6s | %s"
          % ("set", "dir", "client", "par", "files/s", "wall s", "CPU s", "cmds", "rtrips", "data", "qarv / best peer (files/s)"))
    print("-" * 100)
    for s in ("flat", "tree"):
        for d in DIRS:
            for par in (1, 4):
                peers = [k for k in results if k[0] == s and k[1] == d and k[3] == par and k[2] != "qarv"]
                best_peer = max((len(runs[k][3]) / min(w for w, _ in results[k]) for k in peers), default=None)
                for client in ("qarv", "curl", "lftp"):
                    k = (s, d, client, par)
                    if k not in results:
                        if client == "qarv" and s == "flat" and par > 1:
                            print("%-4s %-4s %-6s %3d | %s" % (s, d, client, par, "not yet (no parallel transfers)"))
                        elif client == "qarv" and s == "tree" and par == 1:
                            print("%-4s %-4s %-6s %3s | %s" % (s, d, client, "-", "not measured (no tree transfer yet)"))
                        elif k in runs:
                            print("%-4s %-4s %-6s %3d | %s" % (s, d, client, par, "failed"))
                        continue
                    n = len(runs[k][3])
                    w = min(x for x, _ in results[k])
                    c = statistics.median(y for _, y in results[k])
                    cmds, waits, data, sessions = counts[k]
                    ratio = ""
                    if client == "qarv" and best_peer:
                        ratio = "%.2f %s" % (n / w / best_peer, "ok" if n / w / best_peer >= 1.1 else "MISS")
                    print("%-4s %-4s %-6s %3d | %8.1f %8.2f %7.2f | %6.2f %6.2f %6.2f | %s"
                          % (s, d, client, par, n / w, w, c, cmds / n, waits / n, data / n, ratio))
    print()
    print("Sessions per run: " + ", ".join("%s %s %s p%d: %d" % (k + (counts[k][3],)) for k in sorted(counts)))
    if failures:
        print()
        print("runs that failed (left out above):")
        for f in failures:
            print("  " + f)
finally:
    if server is not None:
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(timeout=5)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
    shutil.rmtree(top, ignore_errors=True)
PY
