#!/bin/sh
# Installs what the tests need (Debian packages, as root), then runs four
# passes side by side, each with warnings as errors and a log of its own:
#
#   normal  build/       every test
#   asan    build-asan/  AddressSanitizer + UBSan, every test
#   tsan    build-tsan/  ThreadSanitizer, the unit tests (not the e2e scripts)
#   fuzz    build-fuzz/  every libFuzzer target for 25 s (tools/fuzz.sh)
#
# Each pass's result is printed as it ends, with the whole log of a failed
# pass; the exit status is non-zero when any pass failed.  QARV_JOBS sets
# the parallel jobs of each build and each ctest (default: the cores).
set -eu
cd "$(dirname "$0")/.."

need=""
for p in cmake ninja-build g++ googletest libgtest-dev tmux python3 python3-pyftpdlib python3-pyte vsftpd curl man-db clang libclang-rt-14-dev llvm libssl-dev python3-openssl openssl libtsan2 libssh-dev openssh-server; do
    dpkg -s "$p" >/dev/null 2>&1 || need="$need $p"
done
if [ -n "$need" ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "missing Debian packages:$need (run this as root to install them)" >&2
        exit 1
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need
fi

# proftpd and pure-ftpd conflict with vsftpd as installed packages: their
# packages are fetched and unpacked into a cache instead, here with the
# installs, so that the tests reach nothing but loopback.
/usr/bin/python3 tests/servers/more_servers.py fetch

jobs=${QARV_JOBS:-$(nproc 2>/dev/null || echo 2)}
# Four builds share the cores at first; the e2e tests mostly wait on the
# servers and the terminal, so both full passes run all their tests at once.
build_jobs=$(( (jobs + 1) / 2 ))
logs=build-logs
mkdir -p "$logs"

# pass DIR [cmake options] -- [ctest options]: configure, build, test.
pass() {
    dir=$1
    shift
    opts=""
    while [ "$1" != "--" ]; do
        opts="$opts $1"
        shift
    done
    shift
    cmake -S . -B "$dir" -G Ninja -DQARV_WERROR=ON -DQARV_TESTS=ON $opts &&
        cmake --build "$dir" -j "$build_jobs" &&
        (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@")
}

# run NAME command...: the command's output into the pass's log, and the
# seconds since the start when it ended beside it.
run() {
    name=$1
    shift
    status=0
    "$@" >"$logs/$name.log" 2>&1 || status=$?
    echo $(( $(date +%s) - started )) >"$logs/$name.seconds"
    return $status
}

# With fewer than 8 cores the passes run one after another: side by side
# they would starve the timing margins of the e2e tests.
side_by_side=yes
[ "$jobs" -lt 8 ] && side_by_side=no && build_jobs=$jobs
# settle NAME: on a small machine, waits for the pass before the next
# starts and keeps its status for the summary below.
settle() {
    [ "$side_by_side" = yes ] && return 0
    eval "pid=\$$1"
    st=0
    wait "$pid" || st=$?
    eval "status_$1=$st"
}

started=$(date +%s)
run normal pass build -- &
normal=$!
settle normal
run asan pass build-asan -DQARV_SANITIZE=ON -- &
asan=$!
settle asan
# A race report ends the test program at once and fails it.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run tsan pass build-tsan -DQARV_TSAN=ON -- -E e2e &
tsan=$!
settle tsan
run fuzz tools/fuzz.sh "${QARV_FUZZ_SECONDS:-25}" &
fuzz=$!

failed=""
for name in normal asan tsan fuzz; do
    eval "pid=\$$name"
    eval "st=\${status_$name:-}"
    if [ -z "$st" ]; then
        st=0
        wait "$pid" || st=$?
    fi
    if [ "$st" = 0 ]; then
        result=passed
    else
        result=FAILED
        failed="$failed $name"
        echo "==== $name pass log ($logs/$name.log):"
        cat "$logs/$name.log"
    fi
    summary=$(grep -E 'tests passed|fuzz: ' "$logs/$name.log" | tail -n 1 || true)
    echo "==== $name pass $result at $(cat "$logs/$name.seconds") s${summary:+: $summary}"
done
if [ -n "$failed" ]; then
    echo "failed passes:$failed" >&2
    exit 1
fi
echo "all passes passed in $(( $(date +%s) - started )) s"
