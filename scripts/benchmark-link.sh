#!/usr/bin/env bash
# Installs a generated distribution through the real window, from nginx over HTTPS, behind the
# project's link emulator (a fixed round trip and one shared bandwidth limit), and fetches the
# same URLs with `aria2c -j5`, with `aria2c -j5 -x4 -s4` (which splits big files) and with one
# sequential curl process through the same link.
# Prints seconds and CPU-seconds (user + system), the installer's ratio to each, the time per
# file above the line rate and the installer's peak memory; the packages aria2c -j5 fetched are
# then unpacked with unzip, for the peer of the whole run (aria2c -j5 + unzip).
#   RTT_MS=40 MBIT=200 CHUNKS=1000 CHUNK_KB=256 bash scripts/benchmark-link.sh
#   CONN_MBIT=20 ...       each connection also held to this rate (packet loss, shaping servers)
#   HTTP2=no ...           nginx serves HTTP/1.1 only
#   FILE_KB=5800 INSTRUMENTS=18 ...  packages of some 40 MB (each holds seven files of FILE_KB)
#   LINK=no ...            the same at loopback speed, without the emulator
#   APP=path/to/binary ... another build of the installer under test (for a before/after)
#   SKIP_BUILD=1 ...       use the build as it is
#   QUICK=1 ...            beside aria2c -j5 only (no split aria2c, no curl): for trying a change
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rtt=${RTT_MS:-40}
mbit=${MBIT:-200}
chunks=${CHUNKS:-1000}
chunk_kb=${CHUNK_KB:-256}
link=${LINK:-yes}
conn_mbit=${CONN_MBIT:-0}
file_kb=${FILE_KB:-20}
instruments=${INSTRUMENTS:-8}
export HTTP2=${HTTP2:-yes}
bash scripts/install-deps.sh >/dev/null
command -v aria2c >/dev/null || apt-get install -y -q aria2 >/dev/null
bash scripts/setup-test-ca.sh >/dev/null
[ "${SKIP_BUILD:-}" = 1 ] || bash scripts/build.sh >/dev/null
source Tests/window/window-driver.sh
app=$(realpath "${APP:-$(find build/Tests/solVarineInstallerUnderTest_artefacts -name solVarineInstaller -type f | head -1)}")
ca=${SOLVARINE_TEST_CA_DIR:-/var/tmp/solvarine-test-ca}
bench="$root/bench"
work=/tmp/solvarine-window-test
port=18443                      # the installer under test is built against https://localhost:18443
nginx_port=$port
[ "$link" = yes ] && nginx_port=18444

export DISPLAY=:97
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & xpid=$!
sleep 1
openbox >/dev/null 2>&1 & wmpid=$!
epid=
cleanup() {
    kill $xpid $wmpid $epid 2>/dev/null
    [ -f "$bench/nginx/nginx.pid" ] && kill "$(cat "$bench/nginx/nginx.pid")" 2>/dev/null
    true
}
trap cleanup EXIT

per_instrument=$(( (chunks + instruments) / (instruments + 1) ))
rm -rf "$bench" "$work"
mkdir -p "$bench/target" "$bench/home/Downloads" "$work/root/Library/Application Support"
plugin="$work/root/Library/Audio/Plug-Ins/VST3/Klangor.vst3"
mkdir -p "$plugin"
build/Tests/generate_distribution --out "$bench/distribution" --url-prefix "https://localhost:$port/files/software" \
    --instruments $instruments --big 1 --parts 2 --chunks-per-instrument $per_instrument \
    --file-bytes $(( file_kb * 1000 )) --chunk-bytes $(( chunk_kb * 1024 )) >/dev/null
bash scripts/serve-distribution.sh "$bench/distribution" "$nginx_port" "$bench/nginx" >/dev/null
if [ "$link" = yes ]; then
    python3 scripts/link-emulator.py $port $nginx_port --rtt-ms "$rtt" --mbit "$mbit" --conn-mbit "$conn_mbit" >/dev/null 2>&1 & epid=$!
    sleep 1
fi

# 1. The installer, from the chosen folder to the final report.
export HOME="$bench/home" FAKE_SUDO_PASSWORD=bench
(cd "$bench" && exec /usr/bin/time -f "%M %U %S" -o "$bench/peak-kb" "$app") >/dev/null 2>&1 & timed=$!
wait_for_window "$APP_WINDOW" 20
sleep 1
choose_folder_with install "$bench/target"
start=$(date +%s.%N)
type_password bench "$plugin"
for _ in $(seq 720000); do [ -e "$bench/target/solVarine2 Premium" ] && break; sleep 0.05; done
end=$(date +%s.%N)
xdotool windowactivate --sync "$(window_id "$APP_WINDOW")" key alt+F4 2>/dev/null || true
# Closing a run of 100,000 files takes a while: time writes its figures once the program ended.
for _ in $(seq 600); do kill -0 $timed 2>/dev/null || break; sleep 0.1; done
pkill -f "^$app" 2>/dev/null || true; wait $timed 2>/dev/null || true
check=$(build/Tests/generate_distribution --compare "$bench/target/solVarine2 Premium" "$bench/distribution/premium.manifest" | tail -1)

# The installer's connections to the server, and the protocol they spoke.
protocols=$(awk '{ print $8 }' "$bench/nginx/access.log" | sort | uniq -c | tr -s ' ' | tr '\n' ' ')
connections=$(awk '{ print $NF }' "$bench/nginx/access.log" | sort -u | wc -l)

# 2. Every URL the run fetched (once each), with aria2c -j5 and with one curl process.
awk '$9 ~ /^20[06]$/ && $6 == "\"GET" { print $7 }' "$bench/nginx/access.log" | sort -u \
    | sed "s|^|https://localhost:$port|" > "$bench/urls.txt"
files=$(wc -l < "$bench/urls.txt")
bytes=$(sed "s|^https://localhost:$port/|$bench/distribution/|" "$bench/urls.txt" | tr '\n' '\0' \
    | xargs -0 stat -c %s | awk '{ s += $1 } END { printf "%d\n", s }')
rm -rf "$bench/aria" "$bench/curl"; mkdir -p "$bench/aria" "$bench/curl"
cpu() { /usr/bin/time -f "%U %S" -a -o "$1" "${@:2}"; } # FILE COMMAND...: adds its CPU-seconds to FILE
rm -f "$bench/aria-cpu" "$bench/unzip-cpu"
astart=$(date +%s.%N)
cpu "$bench/aria-cpu" aria2c -q -j5 --ca-certificate="$ca/ca.crt" --allow-overwrite=true --auto-file-renaming=false \
    -d "$bench/aria" -i "$bench/urls.txt" >/dev/null 2>&1 || true
aend=$(date +%s.%N)
# unzip each package aria2c fetched, one after another, into a folder of its own.
ustart=$(date +%s.%N)
n=0
for zip in "$bench"/aria/*.zip; do
    [ -e "$zip" ] || continue
    n=$((n + 1))
    cpu "$bench/unzip-cpu" unzip -q -o "$zip" -d "$bench/unzipped/$n" >/dev/null 2>&1 || true
done
uend=$(date +%s.%N)
rm -rf "$bench/unzipped"
rm -rf "$bench/aria"; mkdir -p "$bench/aria"
sstart=$(date +%s.%N)
[ "${QUICK:-}" = 1 ] || aria2c -q -j5 -x4 -s4 --ca-certificate="$ca/ca.crt" --allow-overwrite=true --auto-file-renaming=false \
    -d "$bench/aria" -i "$bench/urls.txt" >/dev/null 2>&1 || true
send=$(date +%s.%N)
awk -v d="$bench/curl" '{ n = $0; gsub(/[^A-Za-z0-9._-]/, "_", n); printf "url = \"%s\"\noutput = \"%s/%s\"\n", $0, d, n }' \
    "$bench/urls.txt" > "$bench/curl.cfg"
cstart=$(date +%s.%N)
[ "${QUICK:-}" = 1 ] || curl -s --cacert "$ca/ca.crt" -K "$bench/curl.cfg"
cend=$(date +%s.%N)

python3 - "$link" "$rtt" "$mbit" "$files" "$bytes" "$start" "$end" "$astart" "$aend" "$cstart" "$cend" \
    "$(tail -1 "$bench/peak-kb" 2>/dev/null || echo 0 0 0)" "$check" "$sstart" "$send" "$conn_mbit" \
    "$ustart" "$uend" "$bench/aria-cpu" "$bench/unzip-cpu" <<'PY'
import os, sys
link, rtt, mbit, n, b, s, e, a0, a1, c0, c1, usage, check, s0, s1, conn, u0, u1, acpu, ucpu = sys.argv[1:]
n, b = int(n), int(b)
kb, inst_cpu = int(usage.split()[0]), sum(float(x) for x in usage.split()[1:3])
def cpu(path):  # the CPU-seconds /usr/bin/time added to a file, one "user system" line a command
    try:
        return sum(float(x) for line in open(path) for x in line.split()[:2] if x[0].isdigit())
    except OSError:
        return 0.0
aria_cpu, unzip_cpu = cpu(acpu), cpu(ucpu)
inst, aria, curl = float(e) - float(s), float(a1) - float(a0), float(c1) - float(c0)
unz = float(u1) - float(u0)
split = float(s1) - float(s0)
split, curl = max(split, 1e-9), max(curl, 1e-9)  # QUICK=1: not run
line = b / (float(mbit) * 1e6 / 8) if link == "yes" else 0.0
where = f"link {rtt} ms / {mbit} Mbit/s" if link == "yes" else "loopback"
if float(conn) > 0:
    where += f", each connection {conn} Mbit/s"
print(f"{where}: {n} files, {b/1e6:.0f} MB; installer {inst:.1f} s ({inst_cpu:.1f} CPU-s), "
      f"aria2c -j5 {aria:.1f} s ({aria_cpu:.1f} CPU-s), "
      f"aria2c -j5 + unzip {aria + unz:.1f} s ({aria_cpu + unzip_cpu:.1f} CPU-s): "
      f"{inst/(aria + unz):.2f}x time, {inst_cpu/max(aria_cpu + unzip_cpu, 1e-9):.2f}x CPU; "
      + ("" if os.environ.get("QUICK") == "1" else
         f"aria2c -j5 -x4 -s4 {split:.1f} s, curl {curl:.1f} s; "
         f"installer/aria2c {inst/aria:.2f}x, installer/aria2c-split {inst/split:.2f}x, installer/curl {inst/curl:.2f}x; ")
      + f"{(inst - line) / n * 1000:.1f} ms per file above the line rate ({line:.1f} s); "
      f"peak memory {int(kb)/1024:.0f} MiB; tree: {check}")
PY
echo "installer: $connections connections; requests by protocol: $protocols"
