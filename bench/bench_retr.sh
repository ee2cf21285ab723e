#!/bin/sh
# RETR of a 1 GiB file from vsftpd on 127.0.0.1: qarv's Receiver and file
# sink (bench_retr) against curl on the same file in the same run, passive
# and active mode, best of three each.  Prints the times and the ratio
# curl time / qarv time (1.0 or more: qarv is as fast as curl).
# Usage: bench/bench_retr.sh [build dir] [vsftpd|pyftpdlib]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
kind=${2:-vsftpd}
[ -x "$build/bench_retr" ] || { echo "build $build first (bench_retr)" >&2; exit 1; }
exec /usr/bin/python3 - "$build" "$kind" <<'PY'
import os, subprocess, sys, tempfile, time
build, kind = os.path.abspath(sys.argv[1]), sys.argv[2]
sys.path.insert(0, os.path.join(os.getcwd(), "tests", "servers"))
import servers

SIZE = 1 << 30
srv = servers.start(kind)
out = tempfile.mkdtemp(prefix="qarv-bench-retr-")
try:
    with open(os.path.join(srv["pub"], "big.bin"), "wb") as f:
        block = os.urandom(1 << 20)
        for _ in range(SIZE >> 20):
            f.write(block)
    local = os.path.join(out, "big.bin")
    def best(cmd):
        times = []
        for _ in range(3):
            if os.path.exists(local):
                os.unlink(local)  # dropping a 1 GiB file is not part of a run
            t = time.monotonic()
            subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
            times.append(time.monotonic() - t)
        return min(times)
    url = "ftp://127.0.0.1:%d/big.bin" % srv["port"]
    for mode in ("passive", "active"):
        curl = ["curl", "-s", "-o", local, url] + (["-P", "127.0.0.1"] if mode == "active" else [])
        qarv = [os.path.join(build, "bench_retr"), str(srv["port"]), "big.bin", local, mode]
        tc, tq = best(curl), best(qarv)
        assert os.path.getsize(local) == SIZE
        print("%-7s curl %.3f s  qarv %.3f s  ratio %.2f x curl" % (mode, tc, tq, tc / tq))
finally:
    servers.stop(srv["pid"])
    subprocess.run(["rm", "-rf", out, srv["root"]])
PY
