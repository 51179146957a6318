#!/usr/bin/env bash
# The program's main job on a fresh Debian 12 machine: installs what is needed, builds, generates
# a demo distribution (about 40 MB, every kind of item), serves it with nginx over HTTPS on
# localhost with a certificate the machine trusts, and starts the installer against it.
# On a display you drive it yourself (the demo's administrator password is "demo"); without one
# it runs under Xvfb, clicks through an installation and saves screenshots in demo/.
# Stopping the script (or closing the window) stops the web server it started.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh
bash scripts/setup-test-ca.sh
bash scripts/build.sh

demo="$root/demo"
work=/tmp/solvarine-window-test # where the demo build keeps its system locations
port=18443
rm -rf "$demo" "$work"
mkdir -p "$demo/target" "$demo/home/Downloads" "$work/root/Library/Application Support"
plugin="$work/root/Library/Audio/Plug-Ins/VST3/Klangor.vst3" # an outdated plug-in for the clean-up
mkdir -p "$plugin"
app=$(find build/Tests/solVarineInstallerUnderTest_artefacts -name solVarineInstaller -type f | head -1)

build/Tests/generate_distribution --out "$demo/distribution" --url-prefix "https://localhost:$port/files/software" \
    --instruments 6 --big 2 --parts 3 --chunks-per-instrument 6 --file-bytes 300000 --chunk-bytes 400000
bash scripts/serve-distribution.sh "$demo/distribution" "$port" "$demo/nginx"
pids=()
cleanup() {
    kill "$(cat "$demo/nginx/nginx.pid")" 2>/dev/null || true
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT
export FAKE_SUDO_PASSWORD=demo HOME="$demo/home"

if [ -n "${DISPLAY:-}" ]; then
    echo "Install into $demo/target (password: demo); close the window to stop."
    (cd "$demo" && "$root/$app")
    exit 0
fi

source "$root/Tests/window/window-driver.sh"
export DISPLAY=:97
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
sleep 1
openbox >/dev/null 2>&1 & pids+=($!)
sleep 1
(cd "$demo" && exec "$root/$app") >"$demo/app.log" 2>&1 & pids+=($!)
wait_for_window "$APP_WINDOW" 20
sleep 1
screenshot "$demo/screenshot-start.png"
choose_folder_with install "$demo/target"
type_password demo "$plugin"
sleep 2
screenshot "$demo/screenshot-running.png"
wait_for_path "$demo/target/solVarine2 Premium" 600
sleep 1
screenshot "$demo/screenshot-finished.png"
build/Tests/generate_distribution --compare "$demo/target/solVarine2 Premium" "$demo/distribution/premium.manifest"
echo "Installed into $demo/target/solVarine2 Premium; screenshots in $demo/"
