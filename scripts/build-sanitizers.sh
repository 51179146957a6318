#!/usr/bin/env bash
# Builds the core and the tests with a sanitizer and runs the in-process tests under a virtual
# display (the window-driven and full-disk tests run the real program and are left out).
#   bash scripts/build-sanitizers.sh thread     ThreadSanitizer, into build-tsan/
#   bash scripts/build-sanitizers.sh address    AddressSanitizer + UndefinedBehaviorSanitizer, into build-asan/,
#                                               built by clang against JUCE 8 (the compiler and the JUCE of
#                                               the target): the one run of the tests built by clang, and
#                                               the one against JUCE 8 (the others use Debian's JUCE 7);
#                                               built for coverage too, for the fuzzers (scripts/run-fuzzers.sh)
# Any report fails the test it comes from. SANITIZER_BUILD_ONLY=1 configures and builds only.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:?thread or address}
bash scripts/install-deps.sh >/dev/null
bash scripts/setup-test-ca.sh >/dev/null
supp="$(pwd)/Tests/sanitizers"
export SOLVARINE_TEST_TIME_SCALE=5 # waits for a state may take five times as long
export SOLVARINE_SCALE_SOAK_RUNS=${SOLVARINE_SCALE_SOAK_RUNS:-1} # a run of hundreds of packages, once
case "$kind" in
thread)
    dir=build-tsan
    configuration=()
    flags="-fsanitize=thread -fno-omit-frame-pointer"
    export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$supp/tsan.supp"
    ;;
address)
    dir=build-asan
    configuration=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
        -DSOLVARINE_JUCE_DIR="$(bash scripts/unpack-juce8.sh)" -DSOLVARINE_FUZZERS=ON)
    flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    # Leaks are not checked: at the end of a test process JUCE still holds delayed callbacks
    # and the windows of prompts a test left open.
    export ASAN_OPTIONS="detect_leaks=0 abort_on_error=0 exitcode=66"
    export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
    ;;
*) echo "thread or address" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja "${configuration[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$dir" --parallel "$(nproc)" --target solVarineTests
[ "${SANITIZER_BUILD_ONLY:-}" = 1 ] && exit 0
cd "$dir"
display="-screen 0 1280x800x24 -noreset"
# ThreadSanitizer does not follow shmat/shmdt: a window image in X shared memory lands on
# addresses a finished thread once used, and the first repaint is reported as a race with it.
# Without the extension JUCE paints into ordinary memory, which the sanitizer does follow.
[ "$kind" = thread ] && display="$display -extension MIT-SHM"
xvfb-run -a -s "$display" \
    ctest --output-on-failure --timeout 1200 -j2 -E "WindowDriven|FullDisk"
