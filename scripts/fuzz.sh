#!/usr/bin/env bash
# Fuzzes the parsers of outside input with libFuzzer (clang, AddressSanitizer and UBSan).
#   scripts/fuzz.sh --list              the targets
#   scripts/fuzz.sh TARGET SECONDS      builds and fuzzes one target; new inputs go to build-fuzz/corpus/TARGET
#   scripts/fuzz.sh --smoke [SECONDS]   replays every corpus and regression set, then fuzzes each
#                                       target for SECONDS (8 by default); fails on the first crash
# A crash leaves its input in build-fuzz/crashes/TARGET: fix the parser, then keep the input in
# fuzz/regressions/TARGET, where the normal test suite replays it too.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-fuzz

targets() {
    sed -n '/^set(fuzz_targets/,/^)/{/^ \{4\}[a-z_]*$/p}' "$root/fuzz/CMakeLists.txt" | tr -d ' '
}

usage() {
    sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

build() {
    "$root/scripts/install-deps.sh"
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S "$root" -B "$build" -G Ninja -DVOSTRELO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
    cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "$@"
}

# Leaks count as crashes; a report stops the run at once.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen

# fuzz NAME SECONDS: new inputs are kept in build-fuzz/corpus, the checked-in seeds are read only.
fuzz() {
    local name=$1 seconds=$2
    local corpus=$build/corpus/$name crashes=$build/crashes/$name
    mkdir -p "$corpus" "$crashes"
    local seeds=("$root/fuzz/corpus/$name")
    [ -d "$root/fuzz/regressions/$name" ] && seeds+=("$root/fuzz/regressions/$name")
    "$build/fuzz/fuzz-$name" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$crashes/" "$corpus" "${seeds[@]}"
}

# replay NAME: every saved input once, without mutation.
replay() {
    local name=$1
    local files=("$root/fuzz/corpus/$name"/*)
    [ -d "$root/fuzz/regressions/$name" ] && files+=("$root/fuzz/regressions/$name"/*)
    "$build/fuzz/fuzz-$name" -runs=1 "${files[@]}" >/dev/null 2>"$build/replay-$name.log" || {
        cat "$build/replay-$name.log" >&2
        echo "fuzz: $name crashed on a saved input" >&2
        return 1
    }
}

case "${1:-}" in
--list)
    targets
    ;;
--smoke)
    seconds=${2:-8}
    [[ $seconds =~ ^[0-9]+$ ]] || usage
    mapfile -t all < <(targets)
    build vostrelo_fuzz
    for name in "${all[@]}"; do
        replay "$name"
    done
    for name in "${all[@]}"; do
        log=$build/smoke-$name.log
        if ! fuzz "$name" "$seconds" >"$log" 2>&1; then
            tail -n 60 "$log" >&2
            echo "fuzz: $name crashed; the input is in $build/crashes/$name" >&2
            exit 1
        fi
        echo "fuzz: $name: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs in ${seconds} s, no crash"
    done
    ;;
"" | -h | --help)
    usage
    ;;
*)
    name=$1
    seconds=${2:-}
    targets | grep -qx "$name" || { echo "fuzz: no target named $name (see --list)" >&2; exit 2; }
    [[ $seconds =~ ^[0-9]+$ ]] || usage
    build "fuzz-$name"
    replay "$name"
    fuzz "$name" "$seconds"
    ;;
esac
