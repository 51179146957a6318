#!/usr/bin/env bash
# Fails when a source file is not as clang-format (the checked-in .clang-format) writes it.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || bash scripts/install-deps.sh
git ls-files -- 'Source/*.cpp' 'Source/*.h' 'Source/*.mm' 'Tests/*.cpp' 'Tests/*.h' |
    xargs clang-format --dry-run --Werror
echo "format: every file as clang-format writes it"
