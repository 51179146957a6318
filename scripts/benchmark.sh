#!/usr/bin/env bash
# Installs a generated distribution from nginx on loopback with the real program (under Xvfb,
# driven through its window) and prints wall time, bytes per second and peak memory, beside the
# same files fetched with curl and unpacked with unzip as the ceiling; then the same total size
# with twice the chunk files, for the time per chunk.
#   TOTAL_MB=1024 CHUNKS=2000 bash scripts/benchmark.sh      (DOUBLE=no skips the doubled run)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
total_mb=${TOTAL_MB:-200}
chunks=${CHUNKS:-400}
bash scripts/install-deps.sh >/dev/null
bash scripts/setup-test-ca.sh >/dev/null
bash scripts/build.sh >/dev/null
source Tests/window/window-driver.sh
app=$(find build/Tests/solVarineInstallerUnderTest_artefacts -name solVarineInstaller -type f | head -1)
bench="$root/bench"
work=/tmp/solvarine-window-test
port=18443

export DISPLAY=:96
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & xpid=$!
sleep 1
openbox >/dev/null 2>&1 & wmpid=$!
trap 'kill $xpid $wmpid 2>/dev/null; [ -f "$bench/nginx/nginx.pid" ] && kill "$(cat "$bench/nginx/nginx.pid")" 2>/dev/null; true' EXIT

run_once() { # CHUNK_COUNT
    local n=$1 instruments=8 per_instrument chunk_bytes file_bytes
    per_instrument=$(( (n + instruments) / (instruments + 1) ))
    chunk_bytes=$(( total_mb * 1024 * 1024 / 2 / n ))
    file_bytes=$(( total_mb * 1024 * 1024 / 2 / (instruments * 7 + 20) ))
    rm -rf "$bench" "$work"
    mkdir -p "$bench/target" "$bench/home/Downloads" "$work/root/Library/Application Support"
    plugin="$work/root/Library/Audio/Plug-Ins/VST3/Klangor.vst3"
    mkdir -p "$plugin"
    build/Tests/generate_distribution --out "$bench/distribution" --url-prefix "https://localhost:$port/files/software" \
        --instruments $instruments --big 1 --parts 2 --chunks-per-instrument $per_instrument \
        --file-bytes $file_bytes --chunk-bytes $chunk_bytes >/dev/null
    local bytes files
    bytes=$(du -sb "$bench/distribution/files" | cut -f1)
    files=$(find "$bench/distribution/files" -name '*.dat' | wc -l)
    bash scripts/serve-distribution.sh "$bench/distribution" "$port" "$bench/nginx" >/dev/null

    export HOME="$bench/home" FAKE_SUDO_PASSWORD=bench
    local start end
    start=$(date +%s.%N)
    (cd "$bench" && exec /usr/bin/time -f "%M" -o "$bench/peak-kb" "$root/$app") >/dev/null 2>&1 &
    wait_for_window "$APP_WINDOW" 20
    sleep 1
    choose_folder_with install "$bench/target"
    type_password bench "$plugin"
    wait_for_path "$bench/target/solVarine2 Premium" 36000
    end=$(date +%s.%N)
    xdotool windowactivate --sync "$(window_id "$APP_WINDOW")" key alt+F4 2>/dev/null || true
    sleep 2; pkill -f "$app" 2>/dev/null || true; sleep 1
    build/Tests/generate_distribution --compare "$bench/target/solVarine2 Premium" "$bench/distribution/premium.manifest" | tail -1

    # The ceiling: the same files with curl (one connection per file, as the installer does) and unzip.
    local ceiling_dir="$bench/ceiling" cstart cend ustart uend
    mkdir -p "$ceiling_dir"
    (cd "$bench/distribution" && find files -type f ! -name Version) > "$bench/files.txt"
    cstart=$(date +%s.%N)
    while read -r f; do curl -s -o "$ceiling_dir/$(echo "$f" | tr / _)" "https://localhost:$port/$f"; done < "$bench/files.txt"
    cend=$(date +%s.%N)
    ustart=$(date +%s.%N)
    for z in "$ceiling_dir"/*.zip; do unzip -qo "$z" -d "$ceiling_dir/unpacked" >/dev/null 2>&1 || true; done
    uend=$(date +%s.%N)
    kill "$(cat "$bench/nginx/nginx.pid")"

    python3 - "$bytes" "$files" "$start" "$end" "$(cat "$bench/peak-kb" 2>/dev/null || echo 0)" "$cstart" "$cend" "$ustart" "$uend" <<'PY'
import sys
b, n, s, e, kb, cs, ce, us, ue = sys.argv[1:]
b, n = int(b), int(n)
wall, curl, unz = float(e) - float(s), float(ce) - float(cs), float(ue) - float(us)
print(f"{b/1e6:.0f} MB, {n} chunk files: installer {wall:.1f} s ({b/wall/1e6:.2f} MB/s), peak memory {int(kb)/1024:.0f} MiB; "
      f"curl+unzip {curl+unz:.1f} s (curl {curl:.1f} s, unzip {unz:.1f} s); installer/ceiling {wall/(curl+unz):.1f}x; "
      f"{wall/n*1000:.0f} ms per chunk file")
PY
}

run_once "$chunks"
if [ "${DOUBLE:-yes}" = yes ]; then
    run_once $(( chunks * 2 ))
fi
