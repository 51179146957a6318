#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and runs every test under a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/setup-test-ca.sh
bash scripts/build.sh
cd build
xvfb-run -a -s "-screen 0 1280x800x24 -noreset" ctest --output-on-failure --timeout 900 -j2
