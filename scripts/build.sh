#!/usr/bin/env bash
# Configures and builds the project.
# Usage: scripts/build.sh [--sanitize] [build-dir [target...]]  (all targets by default)
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=OFF
if [ "${1:-}" = "--sanitize" ]; then
    sanitize=ON
    shift
fi
build_dir="${1:-build}"
[ "$sanitize" = ON ] && [ -z "${1:-}" ] && build_dir=build-asan
[ $# -gt 0 ] && shift
targets=()
for t in "$@"; do targets+=(--target "$t"); done

bash scripts/install-deps.sh
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$build_dir" "${generator[@]}" -DZOTP_SANITIZE="$sanitize" \
        -DCMAKE_BUILD_TYPE="$([ "$sanitize" = ON ] && echo Debug || echo RelWithDebInfo)"
fi
cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
