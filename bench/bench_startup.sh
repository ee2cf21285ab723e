#!/bin/sh
# Start-up time and idle memory of qarv, with an already compiled settings
# file, on a pseudo terminal of 25 x 80:
#   - from exec to the first full screen (the control-connection window
#     when started without a host),
#   - from exec to the remote panel listing after an anonymous login to a
#     local pyftpdlib server on 127.0.0.1,
#   - the resident memory of the idle client after the login.
# Prints the median of several runs.  Usage: bench/bench_startup.sh [build dir]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
[ -x "$build/qarv" ] && [ -x "$build/qarv-opt" ] || { echo "build $build first" >&2; exit 1; }
exec /usr/bin/python3 - "$build" <<'EOF'
import fcntl, os, pty, select, shutil, signal, statistics, struct, sys, tempfile, termios, time

build = os.path.abspath(sys.argv[1])
sys.path.insert(0, os.path.join(os.getcwd(), "tests", "servers"))
import servers

RUNS = 15
tmp = tempfile.mkdtemp(prefix="qarv-bench-")
app = os.path.join(tmp, "app")
os.makedirs(app)
shutil.copy2(os.path.join(build, "qarv"), os.path.join(app, "qarv"))
os.symlink(os.path.join(build, "qarv-opt"), os.path.join(app, "qarv-opt"))
with open(os.path.join(app, "qarv.ini"), "w") as f:
    f.write("[options]\nlogin-bell = no\n[network]\nanonymous-password = bench@example.org\n"
            "use-PASV-mode = yes\n")


def run(args, marker, measure_rss=False, timeout=10.0):
    """Starts qarv on a pty; returns (ms until marker appeared, RSS kB or None)."""
    t0 = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(tmp)
        os.environ["TERM"] = "xterm-256color"
        os.environ["LANG"] = "C.UTF-8"
        os.execv(os.path.join(app, "qarv"), [os.path.join(app, "qarv")] + args)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    seen = b""
    elapsed = None
    end = t0 + timeout
    while time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            try:
                seen += os.read(fd, 65536)
            except OSError:
                break
            if marker in seen:
                elapsed = (time.monotonic() - t0) * 1000.0
                break
    rss = None
    if elapsed is not None and measure_rss:
        settle = time.monotonic() + 0.5
        while time.monotonic() < settle:   # keep the pty drained while idle
            r, _, _ = select.select([fd], [], [], 0.05)
            if r:
                try:
                    os.read(fd, 65536)
                except OSError:
                    break
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
    os.kill(pid, signal.SIGTERM)
    os.waitpid(pid, 0)
    os.close(fd)
    if elapsed is None:
        raise RuntimeError("qarv did not show %r within %.0f s" % (marker, timeout))
    return elapsed, rss


try:
    run([], "Kontroll av f".encode())          # compiles qarv.bin once
    first = [run([], "Kontroll av f".encode())[0] for _ in range(RUNS)]
    with servers.running("pyftpdlib", root=os.path.join(tmp, "srv")) as srv:
        with open(os.path.join(srv["pub"], "hello.txt"), "w") as f:
            f.write("hello\n")
        host = "127.0.0.1:%d" % srv["port"]
        login, rss = [], []
        for _ in range(RUNS):
            ms, kb = run([host], b"hello.txt", measure_rss=True)
            login.append(ms)
            rss.append(kb)
    print("qarv start-up to the first full screen: %.1f ms median (goal under 30 ms)" % statistics.median(first))
    print("qarv start-up to the listing after a local login: %.1f ms median" % statistics.median(login))
    print("qarv idle resident memory after login: %.2f MB median (goal under 8 MB)" % (statistics.median(rss) / 1024.0))
finally:
    shutil.rmtree(tmp, ignore_errors=True)
EOF
