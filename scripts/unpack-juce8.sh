#!/usr/bin/env bash
# Unpacks the pinned JUCE 8 release kept beside the project (../shared/deps, never in this
# repository) into build-deps/, checks it against its published hash, and prints its folder: pass
# it as -DSOLVARINE_JUCE_DIR=... to build against JUCE 8 on Linux.
set -euo pipefail
cd "$(dirname "$0")/.."
archive=../shared/deps/JUCE-8.0.12.tar.xz
sum=72441a1eace7f92b193b93a629dfb949a5a211f6ac0f4df479a340dd08cdfc07
dir=build-deps/JUCE-8.0.12
if [ ! -f "$dir/CMakeLists.txt" ]; then
    echo "$sum  $archive" | sha256sum --check --quiet >&2
    # Unpacked beside, then moved into place: a cut-short unpacking is never taken for the tree.
    mkdir -p build-deps
    rm -rf "$dir" "$dir.unpacking"
    mkdir "$dir.unpacking"
    tar -xJf "$archive" -C "$dir.unpacking"
    mv "$dir.unpacking/JUCE-8.0.12" "$dir"
    rm -rf "$dir.unpacking"
fi
echo "$(pwd)/$dir"
