#!/usr/bin/env bash
# Builds the program, the companion, the development server, the benchmark's anchors and
# tray host (in the build folder, optimised as scripts/build.sh builds), then runs the benchmark and prints its table.
# Usage: bench/run.sh [--rounds N] [--idle SECONDS] [--quick]
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
build_dir="${ZOTP_BENCH_BUILD_DIR:-build}"
bash scripts/build.sh "$build_dir" zentrel-otp zentrel-otp-cli zentrel-otp-devserver \
    zotp_language_json zotp_core_bench zotp_gui_bench zotp_anchor_tray zotp_anchor_idle \
    zotp_anchor_digits zotp_tray_host zotp_test_sni_host >&2
exec python3 bench/bench.py "$build_dir/bin" "$@"
