#!/usr/bin/env bash
# The table of links in docs/benchmarks.md: runs scripts/benchmark-link.sh once for each row (the installer
# through its window beside aria2c -j5, aria2c -j5 -x4 -s4 and one curl, in the same run), RTT
# 40 ms and 200 Mbit/s shared (the last row: many small files over a short, fast link), and prints
# one line a row. Takes some 30 minutes.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
run() { # LABEL, then the settings
    local label=$1; shift
    echo "== $label"
    env SKIP_BUILD=1 RTT_MS=40 MBIT=200 "$@" bash scripts/benchmark-link.sh 2>&1 | tail -2
}
run "clean, HTTP/2 offered" CHUNKS=1000
run "clean, HTTP/1.1 only" CHUNKS=1000 HTTP2=no
run "each connection held to 20 Mbit/s, HTTP/1.1" CHUNKS=1000 HTTP2=no CONN_MBIT=20
run "each connection held to 20 Mbit/s, HTTP/2 offered" CHUNKS=1000 CONN_MBIT=20
run "instrument packages of 40 MB, each connection 20 Mbit/s, HTTP/2 offered" \
    CHUNKS=200 INSTRUMENTS=18 FILE_KB=5000 CONN_MBIT=20
run "20,000 sound files of 32 KB, RTT 2 ms and 1 Gbit/s, HTTP/2 offered" \
    CHUNKS=20000 CHUNK_KB=32 RTT_MS=2 MBIT=1000
