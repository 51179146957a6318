#!/usr/bin/env bash
# Runs each libFuzzer harness of the parsers of outside bytes (Tests/fuzz) for SECONDS seconds
# (30 by default; an hour: FUZZ_SECONDS=3600), from its seeds in Tests/fuzz/corpus, in the
# AddressSanitizer build (built here when it is not). What it finds goes to fuzz-findings/; a
# crash or a broken invariant fails the script. New inputs stay in a temporary folder.
#   [FUZZ_SECONDS=30] [FUZZERS="OutsideText ..."] bash scripts/run-fuzzers.sh
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
fuzzers=${FUZZERS:-"OutsideText ResponseHead VersionFile CatalogueLists CheckedLines Segments Names PackageEntries"}
SANITIZER_BUILD_ONLY=1 bash scripts/build-sanitizers.sh address
targets=()
for name in $fuzzers; do targets+=("fuzz$name"); done
cmake --build build-asan --parallel "$(nproc)" --target "${targets[@]}"
export ASAN_OPTIONS="detect_leaks=0 abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
findings="$(pwd)/fuzz-findings"
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in $fuzzers; do
    mkdir -p "$work/$name"
    echo "== fuzzing $name for $seconds s"
    ./build-asan/Tests/fuzz$name -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/$name-" "$work/$name" "Tests/fuzz/corpus/$name" 2>&1 |
        grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb|==|invariant|SUMMARY)" || true
    # A crash leaves its input under fuzz-findings/: that fails the run.
    if compgen -G "$findings/$name-*" >/dev/null; then
        echo "fuzz$name found an input that breaks it: $(ls "$findings/$name-"*)" >&2
        exit 1
    fi
done
