#!/bin/sh
# Downloads and uploads of one 1 GiB file on a RAM disk (/dev/shm) against
# vsftpd and pyftpdlib on 127.0.0.1, passive and active, in one run:
#   qarv   bench_transfer: named login, listing, download_current /
#          upload_current (status screen, monitor, the engine's data path)
#   curl   curl -s -o / -T (active: --ftp-port -)
#   lftp   get / put with ftp:passive-mode on / off
#   limit  bench_limit: a passive RETR / STOR by hand, 1 MiB recv + write
# Each is timed the same way from outside (wall clock, and user + system
# CPU of the process from wait4); clients take turns, REPS rounds, best wall
# time and median CPU reported.  Prints the ratios qarv throughput / the
# faster of curl and lftp (goal >= 1.10), qarv time / limit time for
# downloads from vsftpd (goal <= 1.25) and CPU seconds per GiB.  Not a test:
# nothing here fails on a time.
#
# With TLS=1 everything runs over FTP over TLS (AUTH TLS, PROT P) against
# vsftpd with a test certificate (made with openssl req into the run's
# folder): qarv with ftp-tls = required and tls-ca-file, curl --ssl-reqd
# --cacert, lftp with ftp:ssl-force and ssl:ca-file.  The limit is then
# bench_tls_limit (the same passive RETR / STOR with OpenSSL, 1 MiB reads
# and writes), and limit-raw a download that takes the server's encrypted
# records off the socket without decrypting or writing them: the most any
# client can get from the server.  curl 7.88 cannot take an active data connection over TLS
# ("sa_addr inet_ntop() failed"), so the active rows of a TLS run compare
# with lftp alone.
#
# Usage: bench/bench_transfer.sh [build dir] [reps]
#   environment: SERVERS="vsftpd pyftpdlib" (TLS: "vsftpd")  SIZE_MB=1024
#   TLS=1  DIAG=1 (adds qarv without the status screen, the limit with
#   splice and other block sizes)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
reps=${2:-${REPS:-3}}
for prog in bench_transfer bench_limit bench_tls_limit; do
    [ -x "$build/$prog" ] || { echo "build $build first ($prog)" >&2; exit 1; }
done
for tool in curl lftp; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install -y curl lftp)" >&2; exit 1; }
done
[ -d /dev/shm ] || { echo "no /dev/shm" >&2; exit 1; }
exec /usr/bin/python3 - "$build" "$reps" <<'PY'
import os, shutil, statistics, subprocess, sys, tempfile, time
build, reps = os.path.abspath(sys.argv[1]), int(sys.argv[2])
sys.path.insert(0, os.path.join(os.getcwd(), "tests", "servers"))
import servers

SIZE = int(os.environ.get("SIZE_MB", "1024")) << 20
GIB = float(1 << 30)
TLS = os.environ.get("TLS", "") not in ("", "0")
KINDS = os.environ.get("SERVERS", "vsftpd" if TLS else "vsftpd pyftpdlib").split()
DIAG = os.environ.get("DIAG", "") not in ("", "0")
TRANSFER = os.path.join(build, "bench_transfer")
LIMIT = os.path.join(build, "bench_limit")
TLS_LIMIT = os.path.join(build, "bench_tls_limit")

top = tempfile.mkdtemp(dir="/dev/shm", prefix="qarv-bench-xfer-")
os.chmod(top, 0o755)          # the server's ftp user passes through it
started = []


def timed(argv):
    """Runs argv; returns (wall s, user+sys CPU s, stdout text)."""
    t = time.monotonic()
    p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    out = p.stdout.read()
    err = p.stderr.read()
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.monotonic() - t
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(argv), p.returncode,
                                                   err.decode(errors="replace").strip()))
    return wall, ru.ru_utime + ru.ru_stime, out.decode(errors="replace").strip()


def remove(path):
    if os.path.exists(path):
        os.unlink(path)


try:
    src = os.path.join(top, "src.bin")
    with open(src, "wb") as f:
        block = os.urandom(1 << 20)
        for _ in range(SIZE >> 20):
            f.write(block)
    down_dir = os.path.join(top, "down")
    up_dir = os.path.join(top, "up")
    os.makedirs(down_dir)
    os.makedirs(up_dir)
    os.link(src, os.path.join(up_dir, "up.bin"))
    local_down = os.path.join(down_dir, "big.bin")
    local_up = os.path.join(up_dir, "up.bin")

    tls = None
    if TLS:
        certs = os.path.join(top, "certs")
        os.makedirs(certs)
        subprocess.run([os.path.join(os.getcwd(), "tests", "servers", "make_cert.sh"), certs, "bench",
                        "IP:127.0.0.1"], check=True)
        tls = {"cert": os.path.join(certs, "bench.pem"), "key": os.path.join(certs, "bench.key")}
    srvs = {}
    for kind in KINDS:
        srv = servers.start(kind, root=os.path.join(top, kind), tls=tls)
        started.append(srv["pid"])
        os.link(src, os.path.join(srv["rw"], "big.bin"))
        srvs[kind] = srv

    def commands(srv, mode, direction):
        """The clients' command lines for one cell of the table."""
        port, user, pw = str(srv["port"]), srv["user"], srv["password"]
        url = "ftp://%s:%s@127.0.0.1:%s/" % (user, pw, port)
        active = mode == "active"
        ssl = ("set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:verify-certificate yes; "
               "set ssl:ca-file %s; " % tls["cert"]) if TLS else "set ftp:ssl-allow no; "
        lftp_set = ("set cmd:fail-exit yes; set net:max-retries 1; %s"
                    "set xfer:clobber on; set ftp:passive-mode %s; open -u %s,%s -p %s 127.0.0.1; "
                    % (ssl, "off" if active else "on", user, pw, port))
        qarv_tls = ["--tls", tls["cert"]] if TLS else []
        curl_tls = ["--ssl-reqd", "--cacert", tls["cert"]] if TLS else []
        c = {}
        if direction == "down":
            c["qarv"] = [TRANSFER, port, user, pw, mode, "down", "big.bin", down_dir] + qarv_tls
            if not (TLS and active):
                c["curl"] = (["curl", "-s", "-S", "-o", local_down, url + "big.bin"]
                             + (["--ftp-port", "-"] if active else []) + curl_tls)
            c["lftp"] = ["lftp", "--norc", "-c", lftp_set + "get big.bin -o " + local_down]
            if not active and not TLS:
                c["limit"] = [LIMIT, port, user, pw, "retr", "big.bin", local_down]
            if not active and TLS:
                c["limit"] = [TLS_LIMIT, port, user, pw, tls["cert"], "retr", "big.bin", local_down]
                c["limit-raw"] = c["limit"] + ["raw"]
            if DIAG:
                c["qarv-noscreen"] = c["qarv"] + ["--no-screen"]
                if "limit" in c and not TLS:
                    c["limit-splice"] = c["limit"] + ["splice"]
                    for b in ("16k", "128k", "4m"):
                        c["limit-" + b] = c["limit"] + ["rw", b]
        else:
            c["qarv"] = [TRANSFER, port, user, pw, mode, "up", "up.bin", up_dir] + qarv_tls
            if not (TLS and active):
                c["curl"] = (["curl", "-s", "-S", "-T", local_up, url + "up.bin"]
                             + (["--ftp-port", "-"] if active else []) + curl_tls)
            c["lftp"] = ["lftp", "--norc", "-c", lftp_set + "put " + local_up + " -o up.bin"]
            if not active and not TLS:
                c["limit"] = [LIMIT, port, user, pw, "stor", "up.bin", local_up]
            if not active and TLS:
                c["limit"] = [TLS_LIMIT, port, user, pw, tls["cert"], "stor", "up.bin", local_up]
            if DIAG:
                c["qarv-noscreen"] = c["qarv"] + ["--no-screen"]
                if "limit" in c and not TLS:
                    c["limit-sendfile"] = c["limit"] + ["splice"]
        return c

    def output_of(srv, direction):
        return local_down if direction == "down" else os.path.join(srv["rw"], "up.bin")

    cells = [(k, m, d) for k in KINDS for m in ("passive", "active") for d in ("down", "up")]
    results = {}        # (kind, mode, dir, client) -> [(wall, cpu)]
    inner = {}          # qarv's own figures: (kind, mode, dir) -> [(wall, cpu)]
    for rep in range(reps):
        for (kind, mode, direction) in cells:
            srv = srvs[kind]
            cmds = commands(srv, mode, direction)
            names = list(cmds)
            shift = rep % len(names)           # clients take turns going first
            for client in names[shift:] + names[:shift]:
                out_path = output_of(srv, direction)
                remove(out_path)
                wall, cpu, text = timed(cmds[client])
                # limit-raw writes nothing (it counts the records it drops).
                size = SIZE if client.endswith("-raw") else os.path.getsize(out_path)
                if size != SIZE:
                    raise RuntimeError("%s %s %s %s: %d bytes, not %d" % (client, kind, mode, direction, size, SIZE))
                if rep == 0 and client in ("qarv", "curl", "lftp"):
                    subprocess.run(["cmp", "-s", src, out_path], check=True)
                results.setdefault((kind, mode, direction, client), []).append((wall, cpu))
                if client == "qarv":
                    w, c, _ = text.split()
                    inner.setdefault((kind, mode, direction), []).append((float(w), float(c)))
                remove(out_path)
        print("round %d of %d done" % (rep + 1, reps), file=sys.stderr, flush=True)

    def best(key):
        return min(w for w, _ in results[key]) if key in results else None

    def median(key):
        return statistics.median(w for w, _ in results[key]) if key in results else None

    def fmt(v, form):
        return form % v if v is not None else "-"

    def cpu(key):
        return statistics.median(c for _, c in results[key])

    gib = SIZE / GIB
    print("%d MiB file on /dev/shm, 127.0.0.1%s, best wall of %d rounds (ratio of medians in parentheses,"
          " median CPU); MB/s = 10^6 bytes/s"
          % (SIZE >> 20, ", FTP over TLS (AUTH TLS, PROT P)" if TLS else "", reps))
    print()
    print("%-9s %-7s %-4s | %7s %7s %7s %7s | %6s %6s %6s | %-16s | %-11s"
          % ("server", "mode", "dir", "qarv s", "curl s", "lftp s", "limit s",
             "qarv", "curl", "lftp", "qarv/peer", "qarv/limit"))
    print("%-9s %-7s %-4s | %31s | %20s | %-16s | %-11s"
          % ("", "", "", "", "MB/s", "thrpt >=1.1 (med)", "time <=1.25"))
    print("-" * 116)
    misses = []
    for (kind, mode, direction) in cells:
        k = (kind, mode, direction)
        tq, tc, tl = best(k + ("qarv",)), best(k + ("curl",)), best(k + ("lftp",))
        lim_key = (kind, "passive", direction, "limit")
        tlim = best(lim_key)
        peer = min(t for t in (tc, tl) if t is not None) / tq
        med_peer = min(m for m in (median(k + ("curl",)), median(k + ("lftp",))) if m is not None) / median(k + ("qarv",))
        row = "%-9s %-7s %-4s | %7.3f %7s %7s %7s | %6.0f %6s %6s | %5.2f %-4s (%4.2f) | " % (
            kind, mode, direction, tq, fmt(tc, "%.3f"), fmt(tl, "%.3f"), fmt(tlim, "%.3f"),
            SIZE / tq / 1e6, fmt(tc and SIZE / tc / 1e6, "%.0f"), fmt(tl and SIZE / tl / 1e6, "%.0f"), peer,
            "ok" if peer >= 1.1 else "MISS", med_peer)
        if peer < 1.1:
            misses.append("%s %s %s: qarv %.2f x the faster peer" % (kind, mode, direction, peer))
        if tlim and direction == "down":
            r = tq / tlim
            goal = kind == "vsftpd"
            row += "%5.2f %s" % (r, ("ok" if r <= 1.25 else "MISS") if goal else "(info)")
            if goal and r > 1.25:
                misses.append("%s %s %s: qarv %.2f x the limit's time" % (kind, mode, direction, r))
        elif tlim:
            row += "%5.2f (info)" % (tq / tlim)
        print(row)
    print()
    print("The limit is a passive transfer; active rows are put against it too (same data path once connected).")
    print()
    clients = []
    for name in ["qarv", "curl", "lftp", "limit"] + [key[3] for key in results]:
        if name not in clients and any(key[3] == name for key in results):
            clients.append(name)
    print("CPU seconds per GiB (user + system, median)")
    print("%-9s %-7s %-4s | " % ("server", "mode", "dir") + " ".join("%13s" % c for c in clients))
    print("-" * (24 + 14 * len(clients)))
    for (kind, mode, direction) in cells:
        k = (kind, mode, direction)
        print("%-9s %-7s %-4s | " % k + " ".join(
            "%13s" % ("%.3f" % (cpu(k + (c,)) / gib) if k + (c,) in results else "-") for c in clients))
    print()
    if DIAG or len(clients) > 4:
        print("Best wall seconds of every variant")
        for (kind, mode, direction) in cells:
            k = (kind, mode, direction)
            print("%-9s %-7s %-4s | " % k + "  ".join(
                "%s %.3f" % (c, best(k + (c,))) for c in clients if k + (c,) in results))
        print()
    print("qarv's own figures (command only, no start-up or login): best wall s, median CPU s")
    for k in cells:
        if k in inner:
            print("%-9s %-7s %-4s | %.3f %.3f" % (k + (min(w for w, _ in inner[k]),
                                                    statistics.median(c for _, c in inner[k]))))
    print()
    print("goals met" if not misses else "goals missed:\n  " + "\n  ".join(misses))
finally:
    for pid in started:
        servers.stop(pid)
    shutil.rmtree(top, ignore_errors=True)
PY
