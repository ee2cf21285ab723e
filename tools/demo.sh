#!/bin/sh
# Runs qarv against a local demo FTP server: builds the project into build/,
# installs the Debian packages it needs when they are missing (as root: the
# build tools, OpenSSL's and libssh's headers, python3-pyftpdlib), serves a
# small demo tree anonymously on 127.0.0.1 at a free port, writes ready
# settings beside a copy of the programs, starts qarv logged in to the
# server, and stops the server when qarv ends.  Exit status: qarv's.
# QARV_BUILD_DIR names another build directory (default build).
set -eu
cd "$(dirname "$0")/.."
PY=/usr/bin/python3

say() { printf 'demo: %s\n' "$*" >&2; }

# Debian packages of what is missing: the build tools and the demo server
# (the demo builds the programs only, not the tests).  As root they are
# installed; otherwise the user is told which ones to install.
need=""
command -v cmake >/dev/null 2>&1 || need="$need cmake"
command -v ninja >/dev/null 2>&1 || need="$need ninja-build"
command -v g++ >/dev/null 2>&1 || need="$need g++"
dpkg -s libssl-dev >/dev/null 2>&1 || need="$need libssl-dev"
dpkg -s libssh-dev >/dev/null 2>&1 || need="$need libssh-dev"
"$PY" -c 'import pyftpdlib' >/dev/null 2>&1 || need="$need python3-pyftpdlib"
if [ -n "$need" ]; then
    if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null 2>&1; then
        say "the demo needs these Debian packages; install them as root:"
        say "    apt-get install$need"
        exit 1
    fi
    say "installing$need"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need
fi

build=${QARV_BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)
# The tests need GoogleTest; without it the programs are built alone.
cmake -S . -B "$build" -G Ninja >/dev/null 2>&1 ||
    cmake -S . -B "$build" -G Ninja -DQARV_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target qarv qarv-opt tastor

demo=$(mktemp -d "${TMPDIR:-/tmp}/qarv-demo.XXXXXX")
server_pid=""

cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=""
    fi
    if [ -d "$demo/download" ] && [ -n "$(ls -A "$demo/download" 2>/dev/null)" ]; then
        rm -rf "$demo/ftp" "$demo/bin"
        say "your downloads are in $demo/download"
    else
        rm -rf "$demo"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The demo tree the server offers.
mkdir -p "$demo/ftp/docs" "$demo/ftp/src" "$demo/download" "$demo/bin"
printf 'Welcome to the qarv demo server.\n\nTab switches between the remote and the local panel,\nSpace shows the control connection, F5 downloads, F10 quits.\n' \
    > "$demo/ftp/README.txt"
printf 'Nothing new under the sun.\n' > "$demo/ftp/CHANGES"
seq 1 500 | sed 's/^/line /' > "$demo/ftp/numbers.txt"
printf 'A name with a space.\n' > "$demo/ftp/with space.txt"
printf 'Smörgåsbord: räksmörgås, ägg och ost.\n' > "$demo/ftp/räksmörgås.txt"
printf 'Getting started.\n' > "$demo/ftp/docs/guide.txt"
printf 'Frequently asked questions.\n' > "$demo/ftp/docs/faq.txt"
printf 'int main() { return 0; }\n' > "$demo/ftp/src/main.c"
head -c 52428800 /dev/zero > "$demo/ftp/big-50MB.bin"

# The server binds a free port itself and reports it in a file, so no
# other program can take the port in between.
"$PY" - "$demo/ftp" "$demo/port" >"$demo/ftp.log" 2>&1 <<'EOF' &
import logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(level=logging.WARNING)
auth = DummyAuthorizer()
auth.add_anonymous(sys.argv[1], perm="elr")
FTPHandler.authorizer = auth
FTPHandler.banner = "qarv demo server ready."
server = FTPServer(("127.0.0.1", 0), FTPHandler)
tmp = sys.argv[2] + ".tmp"
with open(tmp, "w") as f:
    f.write(str(server.socket.getsockname()[1]))
os.rename(tmp, sys.argv[2])
server.serve_forever()
EOF
server_pid=$!

tries=0
while [ ! -s "$demo/port" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$server_pid" 2>/dev/null; then
        say "the demo FTP server did not start:"
        cat "$demo/ftp.log" >&2
        exit 1
    fi
    sleep 0.1
done
port=$(cat "$demo/port")

# qarv looks for qarv.ini beside its own executable, so the programs are
# copied next to the demo settings.
cp "$build/qarv" "$build/qarv-opt" "$demo/bin/"
cat > "$demo/bin/qarv.ini" <<EOF
; Settings of the qarv demo run.
[options]
default-download-path = "$demo/download"
bookmarks-file = "$demo/qarv.mrk"
text-viewer = \${PAGER:-less}
login-bell = no

[network]
anonymous-name = anonymous
anonymous-password = demo@example.org
use-PASV-mode = yes
EOF

say "FTP server on 127.0.0.1:$port serving $demo/ftp"
status=0
(cd "$demo" && "$demo/bin/qarv" "127.0.0.1:$port") || status=$?
exit "$status"
