#!/bin/sh
# Installs what the tests need (Debian packages, as root), builds the
# project twice (normal, and with AddressSanitizer + UBSan) with warnings as
# errors, and runs every test.
set -eu
cd "$(dirname "$0")/.."

need=""
for p in cmake ninja-build g++ googletest libgtest-dev tmux python3 python3-pyftpdlib python3-pyte vsftpd curl man-db clang libclang-rt-14-dev llvm libssl-dev python3-openssl openssl; do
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

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DQARV_WERROR=ON -DQARV_TESTS=ON
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-asan -G Ninja -DQARV_WERROR=ON -DQARV_SANITIZE=ON -DQARV_TESTS=ON
cmake --build build-asan -j "$jobs"
(cd build-asan && ctest --output-on-failure -j "$jobs")
tools/fuzz.sh "${QARV_FUZZ_SECONDS:-25}"
