#!/bin/sh
# A widget test binary run without language.json beside it stops at its setup with a
# clear message instead of waiting on a message box nobody can answer.
# Usage: no_catalogue_check.sh TEST_BINARY GTEST_FILTER
set -u
bin="$1"
dir=$(mktemp -d "$(dirname "$bin")/../no-catalogue.XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
copy="$dir/$(basename "$bin")"
ln "$bin" "$copy" 2>/dev/null || cp "$bin" "$copy" || exit 1
out=$(QT_QPA_PLATFORM=offscreen timeout 100 "$copy" --gtest_filter="$2" 2>&1)
rc=$?
if [ "$rc" -eq 124 ]; then
    echo "the test binary waited instead of failing at its setup"
    exit 1
fi
if [ "$rc" -eq 0 ] || ! printf '%s\n' "$out" | grep -q "language.json beside this test binary"; then
    printf '%s\n' "$out"
    echo "expected a failed setup naming language.json (exit code $rc)"
    exit 1
fi
echo "setup failed at once, as it should"
