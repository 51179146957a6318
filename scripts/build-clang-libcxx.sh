#!/usr/bin/env bash
# The standard library of macOS (libc++, with clang): builds the core and the app into
# build-libcxx/ and compiles every test source (they cannot be linked there: Debian's GoogleTest
# and cpp-httplib are built for libstdc++). The in-process tests run built by clang in the
# AddressSanitizer stage (scripts/build-sanitizers.sh address).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/setup-test-ca.sh

CC=clang CXX=clang++ cmake -S . -B build-libcxx -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-stdlib=libc++" -DCMAKE_EXE_LINKER_FLAGS="-stdlib=libc++" >/dev/null
cmake --build build-libcxx --parallel "$(nproc)" --target solVarineInstallerApp
ninja -C build-libcxx $(ninja -C build-libcxx -t targets all | grep -o '^Tests/CMakeFiles/[^:]*\.o' | sort -u)
echo "clang with libc++: the core, the app and every test source build"

