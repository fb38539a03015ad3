#!/usr/bin/env bash
# Builds and runs the libFuzzer targets (clang, ASan and UBSan) in a build folder of their
# own, build-fuzz, so the normal and sanitizer builds are untouched.
# Usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]   run one target
#        scripts/fuzz.sh all SECONDS                               run each target in turn
#        scripts/fuzz.sh list                                      name the targets
# Targets: settings flatjson unlock catalogue encoding answer captcha devserver. A target starts
# from the seeds in fuzz/TARGET/seeds and keeps what it finds in build-fuzz/corpus/TARGET;
# a crashing input is written to build-fuzz/findings/TARGET/ (replay one with
# build-fuzz/bin/fuzz_TARGET FILE).
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(settings flatjson unlock catalogue encoding answer captcha devserver)
build_dir=build-fuzz

usage() {
    sed -n '4,6p' "$0" | sed 's/^# //' >&2
    exit 2
}

[ $# -ge 1 ] || usage
if [ "$1" = list ]; then
    printf '%s\n' "${targets[@]}"
    exit 0
fi
[ $# -ge 2 ] || usage
target=$1
seconds=$2
shift 2
[[ "$seconds" =~ ^[0-9]+$ ]] || usage

if [ "$target" = all ]; then
    selected=("${targets[@]}")
else
    case " ${targets[*]} " in
        *" $target "*) selected=("$target") ;;
        *) echo "unknown target: $target (one of: ${targets[*]})" >&2; exit 2 ;;
    esac
fi

# The dictionary of each target.
dict_of() {
    case "$1" in
        settings | flatjson | unlock | catalogue | answer) echo fuzz/json.dict ;;
        captcha) echo fuzz/jpeg.dict ;;
        devserver) echo fuzz/form.dict ;;
        *) echo "" ;;
    esac
}

bash scripts/install-deps.sh
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    generator=()
    command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
    CC=clang CXX=clang++ cmake -S . -B "$build_dir" "${generator[@]}" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOTP_FUZZ=ON \
        -DZOTP_BUILD_DESKTOP=OFF -DZOTP_BUILD_TESTS=OFF
fi
build_targets=()
for t in "${selected[@]}"; do build_targets+=(--target "fuzz_$t"); done
cmake --build "$build_dir" --parallel "$(nproc)" "${build_targets[@]}"

# A smaller quarantine than ASan's 256 MB: the targets allocate a lot per input, and
# recycling fresh pages through a large quarantine costs more than the inputs themselves.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1:quarantine_size_mb=32"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for t in "${selected[@]}"; do
    corpus="$build_dir/corpus/$t"
    findings="$build_dir/findings/$t"
    mkdir -p "$corpus" "$findings"
    options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1
             -artifact_prefix="$findings/")
    dict=$(dict_of "$t")
    [ -n "$dict" ] && options+=(-dict="$dict")
    echo "== fuzz_$t for ${seconds}s"
    "$build_dir/bin/fuzz_$t" "${options[@]}" "$@" "$corpus" "fuzz/$t/seeds"
done
