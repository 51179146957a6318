#!/usr/bin/env bash
# A second compiler and standard library, as on macOS (clang, libc++):
#  - clang with Debian's libstdc++: builds everything into build-clang/ and runs the in-process
#    tests;
#  - clang with libc++: builds the core and the app into build-libcxx/ and compiles every test
#    source (they cannot be linked there: Debian's GoogleTest and cpp-httplib are built for
#    libstdc++).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
missing=()
for p in clang libc++-dev libc++abi-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
bash scripts/setup-test-ca.sh

CC=clang CXX=clang++ cmake -S . -B build-libcxx -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-stdlib=libc++" -DCMAKE_EXE_LINKER_FLAGS="-stdlib=libc++" >/dev/null
cmake --build build-libcxx --parallel "$(nproc)" --target solVarineInstallerApp
ninja -C build-libcxx $(ninja -C build-libcxx -t targets all | grep -o '^Tests/CMakeFiles/[^:]*\.o' | sort -u)
echo "clang with libc++: the core, the app and every test source build"

CC=clang CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-clang --parallel "$(nproc)" --target solVarineTests
cd build-clang
xvfb-run -a -s "-screen 0 1280x800x24 -noreset" ctest --output-on-failure --timeout 900 -j2 -E "WindowDriven|FullDisk.InPrivate"
