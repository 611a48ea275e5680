#!/usr/bin/env bash
# Measures the program at idle against a bare Qt tray program: resident memory, CPU time and
# wake-ups (context switches) over a quiet window, with the demo activity service answering.
#   scripts/measure-idle.sh [SECONDS]     (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
window=${1:-60}
[[ "$window" =~ ^[0-9]+$ ]] && [ "$window" -ge 5 ] && [ "$window" -le 3600 ] || {
    echo "SECONDS must be a whole number from 5 to 3600" >&2
    exit 2
}

"$PWD/scripts/install-deps.sh"
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOSTRELO_TESTS=OFF -DVOSTRELO_BENCHMARKS=ON >/dev/null
cmake --build build-bench -j "$(nproc)" --target vostrelo bare_tray vostrelo-demo-activity | grep -E "error|warning" || true

home=$(mktemp -d)
cleanup() { kill "${pids[@]}" 2>/dev/null || true; rm -rf "$home"; }
pids=()
trap cleanup EXIT

# The program reads the local activity service on its fixed port; serve the demo day there unless
# something already does.
if ! (exec 3<>/dev/tcp/127.0.0.1/3119) 2>/dev/null; then
    build-bench/tools/demo-activity/vostrelo-demo-activity --port 3119 >/dev/null &
    pids+=($!)
fi

sample() { # pid -> "rss_kib cpu_ticks switches"
    local rss ticks sw
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$1/status")
    ticks=$(awk '{print $14 + $15}' "/proc/$1/stat")
    sw=$(awk '/ctxt_switches/ {s += $2} END {print s}' "/proc/$1/status")
    echo "$rss $ticks $sw"
}

measure() { # name command...
    local name=$1; shift
    env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        QT_QPA_PLATFORM=offscreen dbus-run-session -- "$@" >/dev/null 2>&1 &
    local runner=$!
    pids+=("$runner")
    sleep 3
    local pid
    pid=$(pgrep -n -f "$(basename "$1")" || true)
    [ -n "$pid" ] || { echo "$name did not start" >&2; return 1; }
    read -r rss0 t0 s0 < <(sample "$pid")
    sleep "$window"
    read -r rss1 t1 s1 < <(sample "$pid")
    awk -v n="$name" -v rss="$rss1" -v t="$((t1 - t0))" -v hz="$(getconf CLK_TCK)" -v s="$((s1 - s0))" -v w="$window" \
        'BEGIN { printf "%-10s RSS %6d KiB   CPU %6.2f s in %d s   wake-ups %5.2f /s\n", n, rss, t / hz, w, s / w }'
    kill "$pid" "$runner" 2>/dev/null || true
    wait "$runner" 2>/dev/null || true
}

echo "Idle over ${window} s (the program polls the local activity service every 10 s):"
measure bare build-bench/bench/bare_tray
measure vostrelo build-bench/src/app/vostrelo
