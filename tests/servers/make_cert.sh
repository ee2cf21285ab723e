#!/bin/sh
# Makes a self-signed test certificate and its key for the TLS tests:
#   make_cert.sh DIR NAME SAN      ->  DIR/NAME.pem, DIR/NAME.key
# SAN is the subjectAltName list, e.g. "IP:127.0.0.1,DNS:localhost".  The
# key is P-256 (quick to make), the certificate valid for 30 days.
set -eu
[ $# -eq 3 ] || { echo "usage: make_cert.sh DIR NAME SAN" >&2; exit 2; }
dir=$1 name=$2 san=$3
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$dir/$name.key" -out "$dir/$name.pem" -days 30 \
    -subj "/CN=$name" -addext "subjectAltName=$san" 2>"$dir/$name.err" ||
    { cat "$dir/$name.err" >&2; exit 1; }
rm -f "$dir/$name.err"
chmod 644 "$dir/$name.pem"
chmod 600 "$dir/$name.key"
