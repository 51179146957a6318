#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and runs every test under a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/setup-test-ca.sh
bash scripts/build.sh
# A volume of another kind for the volume test, where this machine lets us mount one (a tmpfs:
# no drive cache to flush, no syncfs of its own to speak of); unmounted when the tests end.
volume="$PWD/build/test-volumes/tmpfs"
if [ "$(id -u)" = 0 ] && mkdir -p "$volume" && mount -t tmpfs -o size=64m solvarine-test "$volume" 2>/dev/null; then
    export SOLVARINE_TEST_VOLUMES="$volume"
    trap 'umount "$volume"' EXIT
fi
cd build
xvfb-run -a -s "-screen 0 1280x800x24 -noreset" ctest --output-on-failure --timeout 900 -j2
