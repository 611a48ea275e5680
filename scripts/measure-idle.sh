#!/usr/bin/env bash
# Measures the program at idle against its floor, a bare Qt tray program that reads the local
# activity service every 10 s: resident memory, CPU time and wake-ups (context switches) over a
# quiet window, signed out, with the demo activity service answering.
#   scripts/measure-idle.sh [SECONDS]     (default 60)
# As root it runs in a private network namespace, so the demo service on port 3119 is its own and
# nothing on the machine's network is touched; otherwise it refuses while port 3119 is taken. It only
# ever stops the processes it started.
set -euo pipefail
cd "$(dirname "$0")/.."
window=${1:-60}
[[ "$window" =~ ^[0-9]+$ ]] && [ "$window" -ge 5 ] && [ "$window" -le 3600 ] || {
    echo "SECONDS must be a whole number from 5 to 3600" >&2
    exit 2
}

if [ -z "${VOSTRELO_MEASURE_INSIDE:-}" ]; then
    "$PWD/scripts/install-deps.sh"
    # build-bench/ is ignored by git (/build*/).
    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOSTRELO_TESTS=OFF \
        -DVOSTRELO_BENCHMARKS=ON >/dev/null
    cmake --build build-bench -j "$(nproc)" --target vostrelo bare_tray vostrelo-demo-activity |
        grep -E "error|warning" || true
    if [ "$(id -u)" = 0 ] && unshare --net true 2>/dev/null; then
        exec env VOSTRELO_MEASURE_INSIDE=1 unshare --net -- "$0" "$window"
    fi
else
    ip link set lo up
fi

if (exec 3<>/dev/tcp/127.0.0.1/3119) 2>/dev/null; then
    echo "Port 3119 is taken; stop the activity service (or run as root for a private network)." >&2
    exit 1
fi

work=$(mktemp -d)
started=()
cleanup() {
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# A sunny day that stays sunny: on a sleepy or vampire day Zibb is on the desktop playing his movie,
# which is not idle.
cat > "$work/day.json" <<'DAY'
{"clients":[{"active":true,"client":"claude"}],"enabled":true,"limit":120,"minutes":42,"stage":"pet",
 "tokens":{"enabled":true,"sources":[{"checked":1797125700,"enabled":true,"status":"ready","warnings":0}],"total":67000}}
DAY
build-bench/tools/demo-activity/vostrelo-demo-activity --port 3119 --file "$work/day.json" >/dev/null 2>&1 &
started+=($!)
for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/3119) 2>/dev/null && break; sleep 0.1; done

sample() { # pid -> "rss_kib cpu_ticks switches"
    local rss ticks sw
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$1/status")
    ticks=$(awk '{print $14 + $15}' "/proc/$1/stat")
    sw=$(awk '/ctxt_switches/ {s += $2} END {print s}' "/proc/$1/status")
    echo "$rss $ticks $sw"
}

measure() { # name command...
    local name=$1; shift
    local home="$work/$name" pidfile="$work/$name.pid"
    mkdir -p "$home"
    # The program writes its own PID before it becomes the program, so exactly it is measured.
    env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_CACHE_HOME="$home/.cache" QT_QPA_PLATFORM=offscreen \
        dbus-run-session -- sh -c 'echo $$ > "$0"; exec "$@"' "$pidfile" "$@" >/dev/null 2>&1 &
    local runner=$!
    started+=("$runner")
    for _ in $(seq 50); do [ -s "$pidfile" ] && break; sleep 0.1; done
    local pid
    pid=$(cat "$pidfile" 2>/dev/null || true)
    [ -n "$pid" ] || { echo "$name did not start" >&2; return 1; }
    started+=("$pid")
    sleep 3
    read -r rss0 t0 s0 < <(sample "$pid")
    sleep "$window"
    read -r rss1 t1 s1 < <(sample "$pid")
    awk -v n="$name" -v rss="$rss1" -v t="$((t1 - t0))" -v hz="$(getconf CLK_TCK)" -v s="$((s1 - s0))" -v w="$window" \
        'BEGIN { printf "%-10s RSS %6d KiB   CPU %6.2f s in %d s   wake-ups %5.2f /s\n", n, rss, t / hz, w, s / w }'
    echo "$rss1 $((s1 - s0))" > "$work/$name.result"
    kill "$pid" 2>/dev/null || true
    wait "$runner" 2>/dev/null || true
}

echo "Idle over ${window} s, signed out, panel closed, a sunny day (both read the local service every 10 s):"
measure bare build-bench/bench/bare_tray
measure vostrelo build-bench/src/app/vostrelo
read -r bare_rss bare_sw < "$work/bare.result"
read -r our_rss our_sw < "$work/vostrelo.result"
awk -v br="$bare_rss" -v or="$our_rss" -v bs="$bare_sw" -v os="$our_sw" 'BEGIN {
    printf "memory  %.2f x the floor (target at most 1.3)\n", or / br
    if (bs > 0) printf "wake-ups %.2f x the floor (target at most 1.2)\n", os / bs
}'
