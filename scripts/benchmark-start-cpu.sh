#!/usr/bin/env bash
# The processor time of a run's start: the Version probe and the eighteen lists fetched side by
# side over HTTPS from nginx on localhost (Tests/tools/StartCpuBenchmark.cpp, the program's own
# fetch), beside curl fetching the same URLs in one process (one connection, one certificate store).
#   bash scripts/benchmark-start-cpu.sh   (ROUNDS=5)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >/dev/null
bash scripts/setup-test-ca.sh >/dev/null
[ "${SKIP_BUILD:-}" = 1 ] || bash scripts/build.sh >/dev/null
bench="$PWD/bench-start"
port=18445
rm -rf "$bench"
build/Tests/generate_distribution --out "$bench/distribution" --url-prefix "https://localhost:$port/files/software" \
    --instruments 6 --big 2 --parts 3 --chunks-per-instrument 6 >/dev/null
bash scripts/serve-distribution.sh "$bench/distribution" "$port" "$bench/nginx" >/dev/null
trap 'kill "$(cat "$bench/nginx/nginx.pid")" 2>/dev/null || true' EXIT
urls=("https://localhost:$port/files/software/Version")
while IFS= read -r list; do
    urls+=("https://localhost:$port/${list#"$bench/distribution/"}")
done < <(find "$bench/distribution/files/software" -name 'all_*.txt' | sort | head -18)
ca=${SOLVARINE_TEST_CA_DIR:-/var/tmp/solvarine-test-ca}
for _ in $(seq "${ROUNDS:-5}"); do
    build/Tests/start_cpu_benchmark "${urls[@]}"
    /usr/bin/time -f "curl, one process: %e s, %U+%S CPU-s" curl -s --cacert "$ca/ca.crt" "${urls[@]}" -o /dev/null 2>&1 >/dev/null |
        tail -1
done
