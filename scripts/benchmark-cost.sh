#!/usr/bin/env bash
# What a run costs the machine: the rows of scripts/benchmark-link.sh that show it, each beside
# aria2c -j5 + unzip in the same run (wall time, CPU-seconds, peak memory).
#   bash scripts/benchmark-cost.sh                 the build as it is
#   APP=path/to/binary bash scripts/benchmark-cost.sh   another build (a "before" column)
#   ROWS="1 3" ...                                 some rows only
set -euo pipefail
cd "$(dirname "$0")/.."
[ -n "${APP:-}" ] || bash scripts/build.sh >/dev/null
run() { # NAME, then the variables of its row
    local name=$1
    shift
    echo "== $name"
    env "$@" QUICK=1 SKIP_BUILD=1 bash scripts/benchmark-link.sh 2>&1 | tail -2 || true
}
for row in ${ROWS:-1 2 3 4}; do
    case $row in
    1) run "1,036 files, RTT 40 ms, each connection held to 20 Mbit/s, HTTP/1.1" RTT_MS=40 CONN_MBIT=20 HTTP2=no ;;
    2) run "1,036 files, RTT 40 ms, each connection held to 20 Mbit/s, HTTP/2" RTT_MS=40 CONN_MBIT=20 HTTP2=yes ;;
    3) run "20,035 files of 32 KB on loopback, HTTP/2" LINK=no CHUNKS=20000 CHUNK_KB=32 ;;
    4) run "100,035 files of 32 KB on loopback, HTTP/2" LINK=no CHUNKS=100000 CHUNK_KB=32 ;;
    esac
done
