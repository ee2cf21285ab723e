#!/bin/sh
# Builds the libFuzzer targets of tests/fuzz with clang (in build-fuzz) and
# runs each one for a bounded time from its committed seed corpus and with
# its dictionary, all of them at the same time, printing the executions per
# target.  The corpus a run grows stays in build-fuzz/corpus (the committed
# seeds are not touched); a crashing input is kept in build-fuzz/crashes and
# makes the exit status non-zero.
#
#   tools/fuzz.sh [seconds per target (default 25)] [target ...]
set -eu
cd "$(dirname "$0")/.."

seconds=${1:-25}
[ $# -gt 0 ] && shift
out=build-fuzz

cmake -S tests/fuzz -B "$out" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$out" -j "$(nproc 2>/dev/null || echo 2)"

if [ $# -gt 0 ]; then
    targets="$*"
else
    targets=$(cd tests/fuzz && ls fuzz_*.cpp | sed 's/^fuzz_//; s/\.cpp$//')
fi

# The targets' temporary folders go here and are removed afterwards.
tmp="$out/tmp"
rm -rf "$tmp"
mkdir -p "$tmp" "$out/crashes"
# The targets run side by side, each for the full time; each one's exit
# status lands in build-fuzz/fuzz_<target>.status.
for t in $targets; do
    corpus="$out/corpus/$t"
    log="$out/fuzz_$t.log"
    mkdir -p "$corpus"
    rm -f "$out/fuzz_$t.status"
    # A crash ends the run at once; the time limit ends it otherwise.  The
    # client's own output (qarv-opt's messages) is dropped: -close_fd_mask=1.
    (
        status=0
        TMPDIR="$PWD/$tmp" "$out/fuzz_$t" "$corpus" "tests/fuzz/corpus/$t" \
            -dict="tests/fuzz/dict/$t.dict" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$out/crashes/$t-" >"$log" 2>&1 || status=$?
        echo "$status" >"$out/fuzz_$t.status"
    ) &
done
wait
failed=""
passed=0
printf '%-16s %12s %8s\n' target executions result
for t in $targets; do
    log="$out/fuzz_$t.log"
    if [ "$(cat "$out/fuzz_$t.status" 2>/dev/null)" = 0 ]; then
        result=ok
        passed=$((passed + 1))
    else
        result=CRASH
        failed="$failed $t"
    fi
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    printf '%-16s %12s %8s\n' "$t" "${execs:-?}" "$result"
done
rm -rf "$tmp"
crashed=$(echo $failed | wc -w)
echo "fuzz: $passed passed, $crashed failed"

if [ -n "$failed" ]; then
    for t in $failed; do
        echo "--- fuzz_$t ($out/fuzz_$t.log):" >&2
        grep -E 'ERROR|SUMMARY|check failed|Test unit written|#[0-9]+ 0x' "$out/fuzz_$t.log" | head -n 30 >&2 || true
    done
    echo "fuzzing found crashes in:$failed" >&2
    exit 1
fi
