#!/usr/bin/env bash
# The update's checks of a library beside the tools a user would reach for, on the same tree in
# the same run, each started with the page cache dropped where this machine allows it (as after
# plugging the drive in), else warm for both:
#   the quick check of a library of FILES files (sizes and times from the disk, no content) beside
#   `find -printf '%s'` over the same tree; the full check of FULL_MB of sound files (every byte
#   read and hashed) beside `xxhsum -H3` (the same hash, XXH3) over the same files. Wall and CPU
#   seconds of each, best of ROUNDS rounds taken in turn.
#   [FILES=50000] [FULL_MB=4096] [ROUNDS=3] [SKIP_BUILD=1] bash scripts/benchmark-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
files=${FILES:-50000}
full_mb=${FULL_MB:-4096}
rounds=${ROUNDS:-3}
bash scripts/install-deps.sh >/dev/null
[ "${SKIP_BUILD:-}" = 1 ] || bash scripts/build.sh >/dev/null
dir="$(pwd)/bench-check"
rm -rf "$dir"
mkdir -p "$dir"

# A library's shape: instruments with accented names in sections, deep folders, small files.
python3 - "$dir/quick" "$files" "$dir/full" "$full_mb" <<'PY'
import os, sys
root, n, full, mb = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
block = os.urandom(1 << 20)
for i in range(n):
    inst = i // 200
    folder = os.path.join(root, "data", "groups", f"section {inst % 17}", f"instrument {inst} éolien",
                          "sounds" if i % 4 else "sampler/Légato lent")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"chunk_{i} Größe_48kHz"), "wb") as f:
        f.write(block[(i * 977) % 4096:][: 2048 + (i % 7) * 512])
count = 64
os.makedirs(full, exist_ok=True)
for i in range(count):
    with open(os.path.join(full, f"chunk_{i}_96kHz_24bit-0"), "wb") as f:
        for k in range(mb // count):
            f.write(block[k % 512:] + block[: k % 512])
PY
build/Tests/check_benchmark write "$dir/quick" "$dir/quick.manifest" >/dev/null
build/Tests/check_benchmark write "$dir/full" "$dir/full.manifest" >/dev/null

cold=warm
if (echo 3 > /proc/sys/vm/drop_caches) 2>/dev/null; then cold=cold; fi
drop() { sync; [ "$cold" = warm ] || echo 3 > /proc/sys/vm/drop_caches; }
timed() { drop; /usr/bin/time -f "%e %U %S" -o "$dir/time" "$@" >/dev/null; awk '{printf "%s %.2f\n", $1, $2 + $3}' "$dir/time"; }
best() { sort -n | head -1; }

q_find=() q_ours=() f_xxh=() f_ours=()
for _ in $(seq "$rounds"); do
    q_find+=("$(timed find "$dir/quick" -type f -printf '%s\n')")
    q_ours+=("$(timed build/Tests/check_benchmark quick "$dir/quick" "$dir/quick.manifest")")
    f_xxh+=("$(cd "$dir/full" && timed sh -c 'xxhsum -H3 * >/dev/null')")
    f_ours+=("$(timed build/Tests/check_benchmark full "$dir/full" "$dir/full.manifest")")
done
bytes=$(du -sb "$dir/full" | cut -f1)
python3 - "$files" "$bytes" "$cold" "$(printf '%s\n' "${q_find[@]}" | best)" "$(printf '%s\n' "${q_ours[@]}" | best)" \
    "$(printf '%s\n' "${f_xxh[@]}" | best)" "$(printf '%s\n' "${f_ours[@]}" | best)" <<'PY'
import sys
n, b, cold = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
qf, qo, fx, fo = [tuple(map(float, a.split())) for a in sys.argv[4:8]]
print(f"quick check, {n} files ({cold} cache): {qo[0]:.2f} s ({qo[1]:.2f} s CPU) beside find {qf[0]:.2f} s ({qf[1]:.2f} s CPU): {qo[0]/qf[0]:.2f}x")
print(f"full check, {b/1e9:.2f} GB ({cold} cache): {fo[0]:.2f} s, {b/fo[0]/1e6:.0f} MB/s ({fo[1]:.2f} s CPU) beside xxhsum -H3 {fx[0]:.2f} s, {b/fx[0]/1e6:.0f} MB/s ({fx[1]:.2f} s CPU): {fo[0]/fx[0]:.2f}x")
PY
rm -rf "$dir"
