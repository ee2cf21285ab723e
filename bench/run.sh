#!/bin/sh
# Runs every benchmark against a release build and prints the results.
# Peer comparisons (curl on the same file in the same run) are ratios; the
# other figures are reported against their goals.  Not a test: nothing here
# fails on a time.
#   bench/run.sh [build dir]      (default: build-bench, configured Release)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-bench}
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" >/dev/null

echo "== settings compiler: 60 KB settings text"
"$build/bench_compile"
echo "== renderer: one-row change and full repaint on 80 x 25"
"$build/bench_render"
echo "== remote panel: bytes per Down key, 1,000 entries"
"$build/bench_panel"
echo "== listing parser and sort: 5,000 UNIX lines"
"$build/bench_parse"
echo "== start-up time and idle memory"
bench/bench_startup.sh "$build"
echo "== RETR of 1 GiB from vsftpd on loopback, against curl"
bench/bench_retr.sh "$build" vsftpd
echo "== download and upload of 1 GiB on /dev/shm: qarv against curl, lftp and the plain-socket limit"
bench/bench_transfer.sh "$build"
echo "== SFTP download and upload of 1 GiB on /dev/shm: qarv against OpenSSH sftp, curl and lftp"
bench/bench_sftp.sh "$build"
echo "== a folder of 5,000 files of 1 KiB on /dev/shm: qarv against curl's URL glob, lftp mget / mput and mirror"
bench/bench_many.sh "$build"
echo "== a tree of 5,000 files of 1 KiB in 50 folders on /dev/shm: qarv against lftp mirror"
bench/bench_tree.sh "$build"
echo "== many small files at a distance (20 ms before each reply and data connection): qarv against lftp mirror and curl"
bench/bench_delay.sh "$build"
