#!/usr/bin/env bash
# The real program against nginx over HTTPS, driven only through its window: an installation
# (with the web server down for a while mid-run), an update after the server announces a newer
# version, and runs closed in the middle and continued. Screenshots stay in the build's test
# folder.
# Usage: window-driven-test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
src=$(realpath "$2")
source "$src/Tests/window/window-driver.sh"

app="$build/Tests/solVarineInstallerUnderTest_artefacts/RelWithDebInfo/solVarineInstaller"
[ -x "$app" ] || app=$(find "$build/Tests/solVarineInstallerUnderTest_artefacts" -name solVarineInstaller -type f | head -1)
generator="$build/Tests/generate_distribution"
work=/tmp/solvarine-window-test
shots="$build/Tests/window-driven-screenshots"
port=18443
rm -rf "$work" "$shots"
mkdir -p "$work/root/Library/Application Support" "$work/home/Downloads" "$work/target" "$shots"

cleanup() {
    [ -f "$work/state/nginx.pid" ] && kill "$(cat "$work/state/nginx.pid")" 2>/dev/null || true
    [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "${x_pid:-}" ] && kill "$x_pid" 2>/dev/null || true
    [ -n "${link_pid:-}" ] && kill "$link_pid" 2>/dev/null || true
}
trap cleanup EXIT

display=:$(( 60 + RANDOM % 30 ))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & x_pid=$!
export DISPLAY=$display
sleep 1
openbox >/dev/null 2>&1 & wm_pid=$!
sleep 1

export HOME="$work/home" FAKE_SUDO_PASSWORD="window test" FAKE_SUDO_LOG="$work/sudo.log"
plugin="$work/root/Library/Audio/Plug-Ins/VST3/Klangor.vst3"
mkdir -p "$plugin"

"$generator" --out "$work/dist" --url-prefix "https://localhost:$port/files/software" --chunks-per-instrument 16 --file-bytes 200000 --chunk-bytes 1000000 >/dev/null
bash "$src/scripts/serve-distribution.sh" "$work/dist" "$port" "$work/state" >/dev/null

start_app() {
    (cd "$work" && exec "$app") >"$work/app.log" 2>&1 &
    app_pid=$!
    wait_for_window "$APP_WINDOW" 20
    sleep 2 # the start-up check (the Version file) ends just after the window shows
}

check_tree() { # LIBRARY MANIFEST
    "$generator" --compare "$1" "$2"
}

# 1. Installation, with the web server gone for a while during the main package.
start_app
screenshot "$shots/1-start.png"
choose_folder_with install "$work/target"
type_password "window test" "$plugin"
nginx_pid=$(cat "$work/state/nginx.pid")
kill "$nginx_pid"
sleep 3
screenshot "$shots/2-no-internet.png"
bash "$src/scripts/serve-distribution.sh" "$work/dist" "$port" "$work/state" >/dev/null
sleep 2
screenshot "$shots/3-mid-run.png"
wait_for_path "$work/target/solVarine2 Premium" 240
sleep 1
screenshot "$shots/4-installed.png"
check_tree "$work/target/solVarine2 Premium" "$work/dist/premium.manifest"
grep -q "window test" "$work/sudo.log" && { echo "the password reached an argument list"; exit 1; }
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=

# From here on a slow link stands in front of the server, so that a run can be closed in the
# middle of its sound files; a continued run goes straight to the server.
port_free() { # PORT: waits until nothing listens on it any more
    local i
    for i in $(seq 100); do ss -ltn | grep -q "127.0.0.1:$1 " || return 0; sleep 0.1; done
    echo "port $1 still taken" >&2; return 1
}
slow_link() {
    kill "$(cat "$work/state/nginx.pid")"; port_free "$port"
    bash "$src/scripts/serve-distribution.sh" "$work/dist" $(( port + 1 )) "$work/state" >/dev/null
    python3 "$src/scripts/link-emulator.py" "$port" $(( port + 1 )) --rtt-ms 20 --mbit 6 >/dev/null 2>&1 & link_pid=$!
    sleep 1
}
direct_link() {
    kill "$link_pid" "$(cat "$work/state/nginx.pid")"; link_pid=; port_free "$port"
    bash "$src/scripts/serve-distribution.sh" "$work/dist" "$port" "$work/state" >/dev/null
}

# Ends the program once the run has placed a few sound files, by closing its window or as a
# crash does (SIGKILL), and keeps what was in place, what was cut and nginx's log of the run.
close_in_sound_phase() { # PRELIMINARY_FOLDER NAME close|crash
    local log="$1/InstallationLogFile.txt" i
    for i in $(seq 600); do
        [ -f "$log" ] && [ "$(grep -c "big download finished" "$log")" -ge 2 ] && break
        sleep 0.1
    done
    [ "$(grep -c "big download finished" "$log")" -ge 2 ] || { echo "$2: the sound files did not start"; exit 1; }
    # A cut file can be continued only once the record knows its identity.
    python3 "$src/Tests/window/continued-run-check.py" wait-cut "$1" || exit 1
    screenshot "$shots/$2-before-close.png"
    if [ "$3" = crash ]; then
        kill -9 "$app_pid"
    else
        xdotool windowactivate --sync "$(window_id "$APP_WINDOW")" key alt+F4
    fi
    for i in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$app_pid" 2>/dev/null; then
        screenshot "$shots/$2-not-closed.png"
        echo "the program did not end after its window was closed"
        exit 1
    fi
    app_pid=
    [ -d "$1" ] || { echo "$2: the preliminary folder went"; exit 1; }
    python3 "$src/Tests/window/continued-run-check.py" snapshot "$work/dist" "$1" "$work/$2.state"
    cp "$work/state/access.log" "$work/$2-interrupted.log"
    : > "$work/state/access.log"
}

answer_continue_question() { # KIND NAME
    wait_for_window "^An interrupted $1 was found in '.*'. Continue it\?$" 10
    sleep 0.5
    screenshot "$shots/$2-question.png"
    xdotool windowactivate --sync "$(window_id "^An interrupted $1 was found")" key Return
}

# 2. Update after the server announces 2.05 with every third entry changed, killed in the
#    middle of its sound files (its program items long gone), then continued by choosing the
#    preliminary folder with Update.
"$generator" --out "$work/dist" --url-prefix "https://localhost:$port/files/software" --version 2.05 --changed-every 3 \
    --chunks-per-instrument 16 --file-bytes 200000 --chunk-bytes 1000000 >/dev/null
slow_link
: > "$work/state/access.log"
start_app
choose_folder_with update "$work/target/solVarine2 Premium"
close_in_sound_phase "$work/target/incomplete solVarine do not use" update crash
[ ! -e "$work/target/solVarine2 Premium" ] || { echo "the library was not taken over"; exit 1; }
direct_link
start_app
choose_folder_with update "$work/target/incomplete solVarine do not use"
answer_continue_question update 5-update
wait_for_path "$work/target/solVarine2 Premium" 240
sleep 1
screenshot "$shots/5-updated.png"
check_tree "$work/target/solVarine2 Premium" "$work/dist/premium.manifest"
python3 "$src/Tests/window/continued-run-check.py" check "$work/dist" "$work/update.state" "$work/state/access.log"
if cat "$work/update-interrupted.log" "$work/state/access.log" | grep -E "instrument_2.zip|horn_in_f_c1.dat"; then
    echo "an unchanged entry was fetched again"; exit 1
fi
grep -q "horn_in_f.zip" "$work/update-interrupted.log" || { echo "a changed instrument was not fetched"; exit 1; }
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=

# 3. An installation closed in the middle of its sound files: the program ends, the preliminary
#    folder stays, and the next Install into the same folder continues it.
mkdir -p "$work/target2"
mkdir -p "$plugin"
slow_link
start_app
choose_folder_with install "$work/target2"
type_password "window test" "$plugin"
sleep 2
screenshot "$shots/6-progress.png"
# Pause through the window: within a second and a half nothing more is asked for, and Resume
# goes on (the run is then closed and continued below, as before). The controls are there once
# the catalogue is in, when the run's log opens.
wait_for_path "$work/target2/incomplete solVarine do not use/InstallationLogFile.txt" 120
sleep 1
click_in_window "$(window_id "$APP_WINDOW")" 230 196
sleep 1.5
screenshot "$shots/6-paused.png"
requests_paused=$(wc -l < "$work/state/access.log")
sleep 3
[ "$(wc -l < "$work/state/access.log")" = "$requests_paused" ] || { echo "requests while paused"; exit 1; }
click_in_window "$(window_id "$APP_WINDOW")" 230 196
close_in_sound_phase "$work/target2/incomplete solVarine do not use" install close
direct_link
mkdir -p "$plugin"
start_app
choose_folder_with install "$work/target2"
answer_continue_question installation 7-install
type_password "window test" "$plugin"
wait_for_path "$work/target2/solVarine2 Premium" 240
sleep 1
screenshot "$shots/8-continued-installed.png"
check_tree "$work/target2/solVarine2 Premium" "$work/dist/premium.manifest"
python3 "$src/Tests/window/continued-run-check.py" check "$work/dist" "$work/install.state" "$work/state/access.log"
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=

# 4. An installation through an outage of two minutes answered with 503, from its catalogue
#    on: the program backs off (one probe at a time, growing waits), and the run ends with the
#    exact tree.
mkdir -p "$work/target4" "$plugin"
start_app
kill "$(cat "$work/state/nginx.pid")"; port_free "$port"
: > "$work/state/access.log"
OUTAGE=1 bash "$src/scripts/serve-distribution.sh" "$work/dist" "$port" "$work/state" >/dev/null
choose_folder_with install "$work/target4"
type_password "window test" "$plugin"
sleep 115
screenshot "$shots/9-outage.png"
kill "$(cat "$work/state/nginx.pid")"; port_free "$port"
outage_requests=$(grep -c '" 503 ' "$work/state/access.log" || true)
bash "$src/scripts/serve-distribution.sh" "$work/dist" "$port" "$work/state" >/dev/null
wait_for_path "$work/target4/solVarine2 Premium" 300
check_tree "$work/target4/solVarine2 Premium" "$work/dist/premium.manifest"
echo "requests during the outage of 120 s: $outage_requests"
# The 18 lists start side by side and fail once each; then one probe at a time.
[ "$outage_requests" -le 40 ] || { echo "the program hammered the failing server"; exit 1; }
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=

# 5. The main package and a sound file the server never has, and a package damaged on the
#    server: the status lines never call the main package downloaded, the installation ends with
#    a box naming what is missing as a musician knows it, the library unfinished and its record
#    kept. Put right, Install on the same folder continues it to the exact tree.
make_dist5() {
    "$generator" --out "$work/dist5" --url-prefix "https://localhost:$port/files/software" \
        --chunks-per-instrument 4 --file-bytes 20000 --chunk-bytes 50000 >/dev/null
}
make_dist5
rm "$(find "$work/dist5" -name instrument_1_c2.dat)" "$(find "$work/dist5" -name solVarine2Arm64.zip)"
python3 - "$(find "$work/dist5" -name instrument_2.zip)" <<'PY'
import sys
p = sys.argv[1]
d = bytearray(open(p, 'rb').read())
d[len(d) // 3] ^= 0x5a
open(p, 'wb').write(bytes(d))
PY
kill "$(cat "$work/state/nginx.pid")"; port_free "$port"
bash "$src/scripts/serve-distribution.sh" "$work/dist5" "$port" "$work/state" >/dev/null
mkdir -p "$work/target5" "$plugin"
start_app
choose_folder_with install "$work/target5"
type_password "window test" "$plugin"
log5="$work/target5/incomplete solVarine do not use/InstallationLogFile.txt"
for i in $(seq 600); do grep -q "left out: solVarine2Arm64.zip" "$log5" 2>/dev/null && break; sleep 0.1; done
grep -q "left out: solVarine2Arm64.zip" "$log5" || { echo "the main package was not left out"; exit 1; }
sleep 0.5
screenshot "$shots/10-main-package-missing.png" # "1. solvarine2.zip missing", "2. solVarine not uncompressed"
wait_for_window "^solVarine is not complete$" 240
sleep 0.5
screenshot "$shots/10-not-complete.png"
[ ! -e "$work/target5/solVarine2 Premium" ] || { echo "an incomplete library was finished"; exit 1; }
[ -f "$work/target5/incomplete solVarine do not use/InstallationRecord.txt" ] || { echo "the record went"; exit 1; }
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=
make_dist5
mkdir -p "$plugin"
start_app
choose_folder_with install "$work/target5"
answer_continue_question installation 11-install
type_password "window test" "$plugin"
wait_for_path "$work/target5/solVarine2 Premium" 240
screenshot "$shots/12-completed.png"
check_tree "$work/target5/solVarine2 Premium" "$work/dist5/premium.manifest"
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=

# 6. Install meets a library that an earlier update left without a sound file (listed beside
#    it): the question "Update?" runs the update, which fetches that file although the library
#    is at the server's version, and the list goes.
mv "$work/target5/solVarine2 Premium" "$work/target5/solVarine2"
victim=$(find "$work/target5/solVarine2/data/groups" -path "*/sounds/*" -type f | sort | head -1)
rm "$victim"
basename "$victim" > "$work/target5/solVarine2 missing files.txt"
start_app
choose_folder_with install "$work/target5"
wait_for_window "^Directory solVarine2 already exists$" 10
sleep 0.5
screenshot "$shots/13-update-question.png"
xdotool windowactivate --sync "$(window_id "^Directory solVarine2 already exists$")" key Return
wait_for_path "$work/target5/solVarine2 Premium" 120
sleep 1
screenshot "$shots/14-updated-missing-file.png"
check_tree "$work/target5/solVarine2 Premium" "$work/dist5/premium.manifest"
[ ! -e "$work/target5/solVarine2 missing files.txt" ] || { echo "the missing-files list stayed"; exit 1; }
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=

# 7. Repair: two sound files and one instrument's folder deleted from the library; Update checks
#    the library against the manifest beside it and fetches exactly those entries (the
#    instrument with its sound files; nginx's log), and the tree is exact again.
lib="$work/target5/solVarine2 Premium"
[ -f "$lib manifest.txt" ] || { echo "no manifest beside the library"; exit 1; }
inst="$lib/data/groups/strings/section 2/instrument 2 éolien"
expected=$({ printf '%s\n' horn_in_f_c0.dat horn_in_f_c1.dat instrument_2.zip
    ls "$inst/sounds" | sed -E 's/^chunk_instrument 2 éolien_([0-9]+)_.*/instrument_2_c\1.dat/'; } | sort)
rm "$lib/data/groups/brass/horns/horn in f/sounds/chunk_horn in f_0_48kHz" \
    "$lib/data/groups/brass/horns/horn in f/sounds/chunk_horn in f_Dorrance-Pelt Ivo_103_96kHz_24bit-0"
rm -r "$inst"
: > "$work/state/access.log"
start_app
choose_folder_with update "$lib"
for i in $(seq 240); do
    [ -d "$lib" ] && [ ! -e "$work/target5/incomplete solVarine do not use" ] &&
        grep -q "instrument_2.zip" "$work/state/access.log" && break
    sleep 0.5
done
sleep 1
screenshot "$shots/15-repaired.png"
check_tree "$lib" "$work/dist5/premium.manifest"
requested=$(grep -oE '/(instruments|sounds)/[^ ?"]+' "$work/state/access.log" | sed 's|.*/||' | sort -u)
if [ "$requested" != "$expected" ]; then
    echo "the repair fetched:"; echo "$requested"; echo "where only these were damaged:"; echo "$expected"; exit 1
fi
echo "window-driven install, update and close, continued, outage, missing files, Install's update, repair: passed"
