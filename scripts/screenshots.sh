#!/usr/bin/env bash
# Screenshots of every dialog in both languages, from the real program under Xvfb, into
# docs/screenshots (the README shows them).
# Usage: scripts/screenshots.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"
bash scripts/build.sh "$build_dir" zentrel-otp zentrel-otp-devserver zotp_language_json
python3 scripts/screenshots.py "$build_dir/bin" docs/screenshots
