#!/usr/bin/env bash
# Runs the full-disk test case inside a private mount namespace, with its library folder on a
# tmpfs too small for the library; the case itself grows the tmpfs to "free" space.
# Usage: full-disk-test.sh TEST_BINARY
set -euo pipefail
binary=$(realpath "$1")
folder=/tmp/solvarine-full-disk
if [ "$(id -u)" != 0 ] || ! unshare -m true 2>/dev/null; then
    echo "skipped: a private mount namespace needs root (unshare -m)"
    exit 77
fi
mkdir -p "$folder"
exec unshare -m --propagation private sh -c "
    mount -t tmpfs -o size=256k tmpfs '$folder' &&
    SOLVARINE_FULL_DISK_FOLDER='$folder' exec '$binary' --gtest_filter='FullDisk.*'"
