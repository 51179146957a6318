#!/usr/bin/env bash
# Unpacks a generated package set of several gigabytes with the worker's code and with unzip,
# on the same files, and prints both times and their ratio.
#   TOTAL_MB=2048 PACKAGES=40 bash scripts/benchmark-unpack.sh
set -euo pipefail
cd "$(dirname "$0")/.."
total_mb=${TOTAL_MB:-2048}
packages=${PACKAGES:-40}
bash scripts/install-deps.sh >/dev/null
bash scripts/build.sh >/dev/null
dir="$(pwd)/bench-unpack"
rm -rf "$dir"
mkdir -p "$dir"
# Instrument packages of the generator: seven files each, every file the same size.
build/Tests/generate_distribution --out "$dir/distribution" --url-prefix https://localhost/files/software \
    --instruments "$packages" --big 0 --chunks-per-instrument 0 \
    --file-bytes $(( total_mb * 1024 * 1024 / packages / 7 )) >/dev/null
mkdir -p "$dir/archives"
find "$dir/distribution/files" -path '*/instruments/*.zip' -exec mv {} "$dir/archives/" \;
rm -rf "$dir/distribution"
bytes=$(du -sb "$dir/archives" | cut -f1)
sync
worker=$(build/Tests/unpack_benchmark "$dir/archives" "$dir/worker" | sed 's/.* in \([0-9.]*\) s/\1/')
rm -rf "$dir/worker"; sync
start=$(date +%s.%N)
mkdir -p "$dir/unzip"
for z in "$dir/archives"/*.zip; do unzip -qo "$z" -d "$dir/unzip/$(basename "$z" .zip)"; done
end=$(date +%s.%N)
python3 - "$bytes" "$packages" "$worker" "$start" "$end" <<'PY'
import sys
b, n, w, s, e = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
u = e - s
print(f"{b/1e9:.2f} GB in {n} packages: worker {w:.1f} s ({b/w/1e6:.0f} MB/s), unzip {u:.1f} s ({b/u/1e6:.0f} MB/s); worker/unzip {w/u:.2f}x")
PY
rm -rf "$dir"
