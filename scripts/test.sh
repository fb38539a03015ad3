#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
# Usage: scripts/test.sh [--sanitize]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--sanitize" ]; then
    build_dir=build-asan
    bash scripts/build.sh --sanitize "$build_dir"
    export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:abort_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
else
    build_dir=build
    bash scripts/build.sh "$build_dir"
fi
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" --timeout 300
