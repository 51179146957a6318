#!/usr/bin/env bash
# The speed limit and Pause, measured through the link emulator (RTT 40 ms, 200 Mbit/s shared,
# nginx over HTTPS with HTTP/2): the installer runs through its window and the limit is chosen in
# its box, as a user does. For each limit the rate the link carried to the installer is read per
# 10-second window from the emulator's log (taken every 100 ms). Then a run at full speed is paused
# and resumed: the pause latency (the last byte carried after the click), the resume latency (the
# first byte after the click), and its bytes on the wire beside an uninterrupted run's.
#   bash scripts/benchmark-limit.sh                 LIMITS="5 20 50" LIMITED_SECONDS=40
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
limits=${LIMITS:-5 20 50}
limited_seconds=${LIMITED_SECONDS:-40}
bash scripts/install-deps.sh >/dev/null
bash scripts/setup-test-ca.sh >/dev/null
[ "${SKIP_BUILD:-}" = 1 ] || bash scripts/build.sh >/dev/null
source Tests/window/window-driver.sh
app=$(realpath "$(find build/Tests/solVarineInstallerUnderTest_artefacts -name solVarineInstaller -type f | head -1)")
bench="$root/bench-limit"
work=/tmp/solvarine-window-test
port=18443 # the installer under test is built against https://localhost:18443
nginx_port=18444

export DISPLAY=:96
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & xpid=$!
sleep 1
openbox >/dev/null 2>&1 & wmpid=$!
epid=
cleanup() {
    kill $xpid $wmpid $epid 2>/dev/null
    [ -f "$bench/nginx/nginx.pid" ] && kill "$(cat "$bench/nginx/nginx.pid")" 2>/dev/null
    pkill -f "$app" 2>/dev/null
    true
}
trap cleanup EXIT

rm -rf "$bench" "$work"
mkdir -p "$bench/home/Downloads" "$work/root/Library/Application Support"
# About 300 MB: longer than the limited runs last at 50 Mbit/s, and 12 s at the line's rate.
build/Tests/generate_distribution --out "$bench/distribution" --url-prefix "https://localhost:$port/files/software" \
    --instruments 8 --big 1 --parts 2 --chunks-per-instrument 130 --file-bytes 200000 --chunk-bytes 262144 >/dev/null
bash scripts/serve-distribution.sh "$bench/distribution" "$nginx_port" "$bench/nginx" >/dev/null
export HOME="$bench/home" FAKE_SUDO_PASSWORD=bench
plugin="$work/root/Library/Audio/Plug-Ins/VST3/Klangor.vst3"

now() { date +%s.%N; }

# Starts a run into a target of its own through a fresh emulator logging to rate-NAME.log.
start_run() { # NAME
    kill $epid 2>/dev/null || true
    python3 scripts/link-emulator.py $port $nginx_port --rtt-ms 40 --mbit 200 --log-rate "$bench/rate-$1.log" \
        >/dev/null 2>&1 & epid=$!
    sleep 1
    mkdir -p "$bench/target-$1" "$plugin"
    (cd "$bench" && exec "$app") >/dev/null 2>&1 &
    wait_for_window "$APP_WINDOW" 20
    sleep 1
    choose_folder_with install "$bench/target-$1"
    type_password bench "$plugin"
    sleep 2 # the controls are there once the run goes
}

stop_run() {
    xdotool windowactivate --sync "$(window_id "$APP_WINDOW")" key alt+F4 2>/dev/null || true
    sleep 2; pkill -f "$app" 2>/dev/null || true; sleep 1
}

# The box's items, from the top: Full speed, 100, 50, 20, 10, 5, 2 Mbit/s. A click opens its
# list and Escape closes it with the box focused; each Down then takes the next item.
choose_limit() { # MBIT (0: full speed)
    local index=0 m
    for m in 0 100 50 20 10 5 2; do [ "$m" = "$1" ] && break; index=$((index + 1)); done
    local w; w=$(window_id "$APP_WINDOW")
    click_in_window "$w" 405 196; sleep 0.5
    xdotool key --window "$w" Escape; sleep 0.3
    for _ in $(seq $index); do xdotool key --window "$w" Down; sleep 0.2; done
}

click_pause() { click_in_window "$(window_id "$APP_WINDOW")" 230 196; }

wait_for_library() { # NAME
    for _ in $(seq 6000); do [ -e "$bench/target-$1/solVarine2 Premium" ] && return 0; sleep 0.1; done
    return 1
}

echo "| limit | 10-second windows | lowest | highest | mean | within ±10 % |"
echo "|---|---|---|---|---|---|"
for mbit in $limits; do
    start_run "limit-$mbit"
    choose_limit "$mbit"
    chosen=$(now)
    sleep "$limited_seconds"
    stop_run
    python3 - "$bench/rate-limit-$mbit.log" "$chosen" "$mbit" <<'PY'
import sys
log, chosen, mbit = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
rows = [tuple(map(float, line.split())) for line in open(log) if line.strip()]
start = chosen + 5.0  # the limit takes hold; transfers are running
rates = []
t = start
while True:
    a = [b for s, b in rows if s >= t]
    e = [b for s, b in rows if s >= t + 10.0]
    if not e:
        break
    rates.append((e[0] - a[0]) * 8 / 10.0 / 1e6)
    t += 10.0
inside = all(abs(r - mbit) <= 0.1 * mbit for r in rates)
print(f"| {mbit:.0f} Mbit/s | {len(rates)} | {min(rates):.2f} | {max(rates):.2f} | "
      f"{sum(rates) / len(rates):.2f} Mbit/s | {'yes' if inside else 'no'} |")
PY
done

# Pause and resume at full speed, beside an uninterrupted run.
start_run plain
wait_for_library plain || echo "the uninterrupted run did not finish"
stop_run
start_run paused
sleep 4
paused=$(now); click_pause
sleep 6
resumed=$(now); click_pause
wait_for_library paused || echo "the paused run did not finish"
stop_run
for name in plain paused; do
    build/Tests/generate_distribution --compare "$bench/target-$name/solVarine2 Premium" \
        "$bench/distribution/premium.manifest" | tail -1
done
python3 - "$bench/rate-plain.log" "$bench/rate-paused.log" "$paused" "$resumed" <<'PY'
import sys
plain, paused_log, paused, resumed = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
def rows(path):
    return [tuple(map(float, line.split())) for line in open(path) if line.strip()]
p, q = rows(plain), rows(paused_log)
moved = [(s, b) for (s, b), (_, before) in zip(q[1:], q) if b > before]
last_after_pause = max(s for s, _ in moved if paused <= s < resumed) if any(paused <= s < resumed for s, _ in moved) else paused
first_after_resume = min(s for s, _ in moved if s >= resumed)
print(f"pause latency: {last_after_pause - paused:.2f} s (the last byte carried after the click); "
      f"resume latency: {first_after_resume - resumed:.2f} s (the first byte after the click)")
print(f"bytes on the wire: uninterrupted {p[-1][1] / 1e6:.1f} MB, paused and resumed {q[-1][1] / 1e6:.1f} MB: "
      f"{(q[-1][1] / p[-1][1] - 1) * 100:+.2f} %")
PY
exit 0
