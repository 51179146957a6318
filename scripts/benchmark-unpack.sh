#!/usr/bin/env bash
# Unpacks a generated package set of several gigabytes with the worker's code and with unzip,
# on the same files, and prints both times and their ratio. HUGE=yes also unpacks a package
# holding one file of 4.5 GB (over 4 GiB, ZIP64) both ways and checks the two results are the same bytes.
#   TOTAL_MB=2048 PACKAGES=40 [HUGE=yes] bash scripts/benchmark-unpack.sh
set -euo pipefail
cd "$(dirname "$0")/.."
total_mb=${TOTAL_MB:-2048}
packages=${PACKAGES:-40}
bash scripts/install-deps.sh >/dev/null
[ "${SKIP_BUILD:-}" = 1 ] || bash scripts/build.sh >/dev/null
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
# The same with each file's hash taken for the library's manifest, as a run does.
hashed=$(build/Tests/unpack_benchmark "$dir/archives" "$dir/worker" --hash | sed 's/.* in \([0-9.]*\) s/\1/')
rm -rf "$dir/worker"; sync
start=$(date +%s.%N)
mkdir -p "$dir/unzip"
for z in "$dir/archives"/*.zip; do unzip -qo "$z" -d "$dir/unzip/$(basename "$z" .zip)"; done
end=$(date +%s.%N)
python3 - "$bytes" "$packages" "$worker" "$start" "$end" "$hashed" <<'PY'
import sys
b, n, w, s, e, h = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6])
u = e - s
print(f"{b/1e9:.2f} GB in {n} packages: worker {w:.1f} s ({b/w/1e6:.0f} MB/s), with hashes {h:.1f} s ({h/w:.3f}x), unzip {u:.1f} s ({b/u/1e6:.0f} MB/s); worker/unzip {w/u:.2f}x, with hashes {h/u:.2f}x")
PY
rm -rf "$dir"

if [ "${HUGE:-no}" = yes ]; then
    mkdir -p "$dir/huge/archives"
    python3 - "$dir/huge/archives/huge.zip" <<'PY'
import os, sys, zipfile
block = os.urandom(1 << 20)
with zipfile.ZipFile(sys.argv[1], "w") as z:
    with z.open("Volumes/c/huge/sampler/huge.bin", "w", force_zip64=True) as f:
        for i in range(4300):  # 4300 MiB: over 4 GiB
            f.write(i.to_bytes(8, "little") + block[8:])
PY
    bytes=$(stat -c %s "$dir/huge/archives/huge.zip")
    worker=$(build/Tests/unpack_benchmark "$dir/huge/archives" "$dir/huge/worker" | tail -1 | sed 's/.* in \([0-9.]*\) s/\1/')
    start=$(date +%s.%N)
    unzip -qo "$dir/huge/archives/huge.zip" -d "$dir/huge/unzip"
    end=$(date +%s.%N)
    same=different
    cmp -s "$dir/huge/worker/huge/Volumes/c/huge/sampler/huge.bin" "$dir/huge/unzip/Volumes/c/huge/sampler/huge.bin" && same=identical
    python3 - "$bytes" "$worker" "$start" "$end" "$same" <<'PY'
import sys
b, w, s, e, same = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
u = e - s
print(f"one file of {b/1e9:.2f} GB (ZIP64): worker {w:.1f} s, unzip {u:.1f} s; worker/unzip {w/u:.2f}x; results {same}")
PY
    rm -rf "$dir"
fi
