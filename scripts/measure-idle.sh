#!/usr/bin/env bash
# Measures what the program costs while nobody looks at it, side by side with its floor, a bare Qt
# tray program that reads the local activity service through QNetworkAccessManager, and prints one
# table: figure, floor, ratio, target, met or not.
#   scripts/measure-idle.sh [SECONDS]     (the quiet window of each idle row; default 60)
# Rows: idle signed out (10 s poll) against bare_tray; the program's own memory (heap, stacks) after
# the panel was opened and closed and after Zibb was shown and hidden, against the idle figure;
# start to tray icon shown (median of several starts of each); idle signed in (30 s poll) against
# bare_tray 30 polling over HTTPS; and the slow paths when bench_slow_paths is built.
# Both programs run on a private virtual X display (Xvfb) with a stand-in for the desktop's tray on
# their own session bus (bench/TrayWatcher.cpp), so both show a real tray icon. The panel is opened
# and closed by clicking that icon over the bus, and Zibb comes out when the demo service's day
# turns sleepy: the same paths a user takes, no hook in the program.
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
build=build-bench # ignored by git (/build*/)
# VOSTRELO_MEASURE_SMAPS=DIR keeps /proc/PID/smaps of each sample there, to see where memory goes.
snapshots=${VOSTRELO_MEASURE_SMAPS:-}
if [ -n "$snapshots" ]; then
    mkdir -p "$snapshots"
    snapshots=$(cd "$snapshots" && pwd)
fi

case "${VOSTRELO_MEASURE_STAGE:-}" in
"")
    "$PWD/scripts/install-deps.sh"
    # VOSTRELO_STAND_INS: the signed-in rows sign the program in at vostrelo-fake-hosted.
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOSTRELO_TESTS=OFF \
        -DVOSTRELO_BENCHMARKS=ON -DVOSTRELO_STAND_INS=ON >/dev/null
    targets=(vostrelo bare_tray tray_watcher vostrelo-demo-activity vostrelo-fake-hosted saved_sign_in)
    # The slow paths' bench, once it is in the tree.
    if cmake --build "$build" --target help | grep -q '^bench_slow_paths:'; then
        targets+=(bench_slow_paths)
    fi
    cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" | grep -E "error|warning" || true
    if [ "$(id -u)" = 0 ] && unshare --net true 2>/dev/null; then
        exec env VOSTRELO_MEASURE_STAGE=network unshare --net -- "$0" "$window"
    fi
    exec env VOSTRELO_MEASURE_STAGE=display xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
        "$0" "$window"
    ;;
network)
    ip link set lo up
    exec env VOSTRELO_MEASURE_STAGE=display xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
        "$0" "$window"
    ;;
display) ;;
*)
    echo "unknown VOSTRELO_MEASURE_STAGE" >&2
    exit 2
    ;;
esac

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
# which is not idle. The sleepy day brings him out for the mascot's row.
day() { # stage minutes
    cat > "$work/day.json.new" <<DAY
{"clients":[{"active":true,"client":"claude"}],"enabled":true,"limit":120,"minutes":$2,"stage":"$1",
 "tokens":{"enabled":true,"sources":[{"checked":1797125700,"enabled":true,"status":"ready","warnings":0}],"total":67000}}
DAY
    mv "$work/day.json.new" "$work/day.json"
}
day pet 42
"$build/tools/demo-activity/vostrelo-demo-activity" --port 3119 --file "$work/day.json" >/dev/null 2>&1 &
started+=($!)
for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/3119) 2>/dev/null && break; sleep 0.1; done

# Starts a program on its own session bus beside a tray watcher and waits for its tray icon.
# Sets: pid (the program itself), bus (the session bus address), item ("bus-name path" of the
# icon) and started_ms (start to icon shown, in milliseconds). Returns 1 when no icon appeared.
launch() { # name command...
    local name=$1
    shift
    # Each name keeps its home across launches, so later starts find what earlier ones saved.
    local dir="$work/$name"
    rm -f "$dir/pid" "$dir/watcher.pid" "$dir/tray.log" "$dir/bus" "$dir/start"
    if [ ! -d "$dir" ]; then
        mkdir -p "$dir/home/.config/vostrelo"
        # A day after the first: the first launch's welcome note near the icon is not idle either.
        printf '[General]\nwelcomedMenuBar.v1=true\n' > "$dir/home/.config/vostrelo/vostrelo.conf"
    fi
    # The program writes its own PID and the time before it becomes the program, so exactly it is
    # measured and its start is timed from its exec.
    env -u XDG_CURRENT_DESKTOP -u QT_QPA_PLATFORMTHEME -u QT_QPA_PLATFORM \
        HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_DATA_HOME="$dir/home/.local/share" \
        XDG_CACHE_HOME="$dir/home/.cache" QT_QPA_PLATFORM=xcb \
        dbus-run-session -- sh -c '
            dir=$1; watcher=$2; shift 2
            "$watcher" "$dir/tray.log" & echo $! > "$dir/watcher.pid"
            i=0; until grep -q ready "$dir/tray.log" 2>/dev/null; do
                i=$((i + 1)); [ $i -gt 200 ] && exit 1; sleep 0.05
            done
            echo "$DBUS_SESSION_BUS_ADDRESS" > "$dir/bus"
            echo $$ > "$dir/pid"; date +%s%N > "$dir/start"
            exec "$@"' sh "$dir" "$PWD/$build/bench/tray_watcher" "$@" >/dev/null 2>&1 &
    started+=($!)
    pid=
    watcher=
    item=
    for _ in $(seq 400); do
        if [ -z "$pid" ] && [ -s "$dir/pid" ] && [ -s "$dir/watcher.pid" ]; then
            pid=$(cat "$dir/pid")
            watcher=$(cat "$dir/watcher.pid")
            started+=("$pid" "$watcher")
        fi
        if grep -q '^item ' "$dir/tray.log" 2>/dev/null; then
            read -r _ shown_ns item_name item_path < <(grep -m1 '^item ' "$dir/tray.log")
            item="$item_name $item_path"
            break
        fi
        sleep 0.05
    done
    [ -n "$pid" ] && [ -n "$item" ] || {
        echo "$name did not show its tray icon" >&2
        return 1
    }
    bus=$(cat "$dir/bus")
    started_ms=$(((shown_ns - $(cat "$dir/start")) / 1000000))
}

stop() { # the program launch started last, and its tray watcher
    kill "$pid" "$watcher" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
}

click_icon() {
    local name path
    read -r name path <<<"$item"
    DBUS_SESSION_BUS_ADDRESS=$bus dbus-send --session --type=method_call --dest="$name" "$path" \
        org.kde.StatusNotifierItem.Activate int32:0 int32:0
}

rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
# The program's own memory: heap, stacks, caches. The rest of the resident memory is library code
# and data mapped from files, shared with every other program using them, which the kernel drops
# when memory runs short; a closed window cannot give back the library code it ran.
anon_kib() { awk '/^RssAnon/ {print $2}' "/proc/$1/status"; }
snapshot() { # pid name
    [ -z "$snapshots" ] || cat "/proc/$1/smaps" > "$snapshots/$2.smaps" 2>/dev/null || true
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Context switches of every thread; a thread started during the window counts from zero.
switches() { # pid -> "tid count" lines
    local t
    for t in /proc/"$1"/task/*; do
        awk -v t="${t##*/}" '/ctxt_switches/ {s += $2} END {print t, s}' "$t/status" 2>/dev/null || true
    done
}
switches_since() { # before-file pid -> count
    switches "$2" | awk 'NR == FNR {was[$1] = $2; next} {s += $2 - (($1 in was) ? was[$1] : 0)} END {print s + 0}' "$1" -
}

# Idle over the window, after a settling moment: "rss_kib cpu_s wakeups_per_s".
# Idle starts after the first minute: the program checks for updates a minute after it starts
# (then once a day), and what that check leaves behind stays counted, but the check itself is not
# idle. Both programs wait alike.
settle=66
idle() { # pid tag
    sleep "$settle"
    switches "$1" > "$work/$2.sw"
    local t0
    t0=$(cpu_ticks "$1")
    sleep "$window"
    local sw t1
    sw=$(switches_since "$work/$2.sw" "$1")
    t1=$(cpu_ticks "$1")
    awk -v r="$(rss_kib "$1")" -v t="$((t1 - t0))" -v hz="$(getconf CLK_TCK)" -v s="$sw" -v w="$window" \
        'BEGIN { printf "%d %.2f %.3f\n", r, t / hz, s / w }'
}

rows=()
row() { # what figure floor ratio target met
    rows+=("$(printf '%-50s %-12s %-12s %-10s %-10s %s' "$@")")
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "-" }'; }
at_most() { awk -v a="$1" -v b="$2" -v r="$3" 'BEGIN { print (b > 0 && a / b <= r) ? "met" : "NOT MET" }'; }

vostrelo=("$PWD/$build/src/app/vostrelo")

echo "Idle over ${window} s each, signed out, a sunny day, both on a virtual display with a tray..."
launch bare "$PWD/$build/bench/bare_tray" 10
read -r bare_rss bare_cpu bare_wake < <(idle "$pid" bare)
bare_anon=$(anon_kib "$pid")
snapshot "$pid" bare-idle
stop

# Once to settle in: what the first start looks up and notes down is a later start's to skip.
launch vostrelo "${vostrelo[@]}"
sleep 1
stop
launch vostrelo "${vostrelo[@]}"
read -r our_rss our_cpu our_wake < <(idle "$pid" vostrelo)
our_anon=$(anon_kib "$pid")
snapshot "$pid" idle
row "idle memory, signed out (10 s poll)" "$(mib "$our_rss")" "$(mib "$bare_rss")" \
    "$(ratio "$our_rss" "$bare_rss")" "<= 1.3x" "$(at_most "$our_rss" "$bare_rss" 1.3)"
row "idle wake-ups, signed out (10 s poll)" "$our_wake /s" "$bare_wake /s" \
    "$(ratio "$our_wake" "$bare_wake")" "<= 1.2x" "$(at_most "$our_wake" "$bare_wake" 1.2)"
row "idle CPU over the window" "$our_cpu s" "$bare_cpu s" "$(ratio "$our_cpu" "$bare_cpu")" "-" "-"

within() { awk -v a="$1" -v b="$2" 'BEGIN { print (a - b <= 2048) ? "met" : "NOT MET" }'; }
delta() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.1f MiB", (a - b) / 1024 }'; }
row "own memory at idle (heap, stacks)" "$(mib "$our_anon")" "$(mib "$bare_anon")" \
    "$(ratio "$our_anon" "$bare_anon")" "-" "-"
# A window's visit, judged on the program's own memory (anon_kib above) against the idle figure;
# the resident figure, library code included, is shown beside.
visit_rows() { # while-label after-label while_anon after_anon after_rss
    row "own memory $1" "$(mib "$3")" "$(mib "$our_anon")" "$(delta "$3" "$our_anon")" "-" "-"
    row "own memory $2" "$(mib "$4")" "$(mib "$our_anon")" "$(delta "$4" "$our_anon")" "<= +2 MiB" \
        "$(within "$4" "$our_anon")"
    row "  resident, library code included" "$(mib "$5")" "$(mib "$our_rss")" "$(delta "$5" "$our_rss")" "-" "-"
}

# The panel: a click on the icon opens it, another closes it.
echo "Opening and closing the panel..."
click_icon
sleep 3
open_anon=$(anon_kib "$pid")
snapshot "$pid" panel-open
click_icon
sleep 5
snapshot "$pid" panel-closed
visit_rows "with the panel open" "after the panel was opened and closed" "$open_anon" "$(anon_kib "$pid")" \
    "$(rss_kib "$pid")"

# Zibb: the day turns sleepy and he comes out on the next poll; sunny again, he goes. The panel's
# leftover stays counted: both against the idle figure.
echo "Showing and hiding Zibb (two polls)..."
day sleepy 130
sleep 13
shown_anon=$(anon_kib "$pid")
snapshot "$pid" zibb-shown
day pet 42
sleep 15
snapshot "$pid" zibb-hidden
visit_rows "with Zibb on the desktop" "after the panel, then Zibb" "$shown_anon" "$(anon_kib "$pid")" \
    "$(rss_kib "$pid")"
stop

# Start to tray icon shown: alternate the two so load on the machine falls on both alike.
starts=5
echo "Starting each $starts times..."
bare_starts=()
our_starts=()
for _ in $(seq "$starts"); do
    launch bare "$PWD/$build/bench/bare_tray" 10
    bare_starts+=("$started_ms")
    stop
    launch vostrelo "${vostrelo[@]}"
    our_starts+=("$started_ms")
    stop
done
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
bare_start=$(median "${bare_starts[@]}")
our_start=$(median "${our_starts[@]}")
row "start to tray icon shown (median of $starts)" "$our_start ms" "$bare_start ms" \
    "$(ratio "$our_start" "$bare_start")" "<= 1.5x" "$(at_most "$our_start" "$bare_start" 1.5)"

# Signed in the program reads the hosted day every 30 s. This build (VOSTRELO_STAND_INS) signs in at
# the hosted service's stand-in on 127.0.0.1, through its own restore path: on the program's bus an
# unlocked gnome-keyring holds a refresh token the stand-in knows, saved as the program saves it.
echo "Idle over ${window} s each, signed in (30 s poll), a sunny day at the stand-in..."
token=$(head -c 32 /dev/urandom | basenc --base64url | tr -d '=\n')
"$build/tools/fake-hosted/vostrelo-fake-hosted" --port 0 --ca-out "$work/hosted-ca.pem" \
    --session "ada@example.com:$token" --stage pet > "$work/hosted.log" 2>&1 &
started+=($!)
hosted=
for _ in $(seq 100); do
    hosted=$(sed -n 's|^Fake hosted service on \(https://127\.0\.0\.1:[0-9]*\)$|\1|p' "$work/hosted.log")
    [ -n "$hosted" ] && [ -s "$work/hosted-ca.pem" ] && break
    sleep 0.1
done
[ -n "$hosted" ] || { echo "vostrelo-fake-hosted did not start: $(cat "$work/hosted.log")" >&2; exit 1; }

# Runs on the program's bus before it becomes the program: the keyring (unlocked with a throwaway
# password, no display to prompt on), the sign-in saved once (later starts find the token the
# program rotated), then the program with the stand-in and its stderr kept.
cat > "$work/signed-in.sh" <<'WRAP'
dir=$1 saver=$2 token=$3 hosted=$4 ca=$5
shift 5
mkdir -p -m 700 "$dir/runtime"
printf throwaway-measurement-password |
    env -u DISPLAY XDG_RUNTIME_DIR="$dir/runtime" gnome-keyring-daemon --foreground --components=secrets \
        --unlock >/dev/null 2>&1 &
echo $! > "$dir/keyring.pid"
i=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; do
    i=$((i + 1)); [ $i -gt 200 ] && exit 1; sleep 0.05
done
if [ ! -e "$dir/saved" ]; then
    "$saver" ada@example.com "$token" && : > "$dir/saved" || exit 1
fi
exec env VOSTRELO_STAND_IN_HOSTED="$hosted" VOSTRELO_STAND_IN_CA="$ca" "$@" 2> "$dir/stderr"
WRAP
signed_in() { # name
    launch "$1" sh "$work/signed-in.sh" "$work/$1" "$PWD/$build/bench/saved_sign_in" "$token" "$hosted" \
        "$work/hosted-ca.pem" "${vostrelo[@]}" || return 1
    keyring=$(cat "$work/$1/keyring.pid")
    started+=("$keyring")
}
# The day's source as the running copy reports it: "synced" once the hosted day is shown.
day_source() {
    DBUS_SESSION_BUS_ADDRESS=$bus "${vostrelo[@]}" status --json 2>/dev/null |
        sed -n 's/.*"source":"\([a-z]*\)".*/\1/p'
}
stop_signed_in() {
    stop
    kill "$keyring" 2>/dev/null || true
}

launch bare30 "$PWD/$build/bench/bare_tray" 30
read -r bare30_rss _ bare30_wake < <(idle "$pid" bare30)
snapshot "$pid" bare30-idle
stop

# Once to settle in, as signed out; this first start also rotates the saved refresh token.
signed_in signedin
for _ in $(seq 100); do [ "$(day_source)" = synced ] && break; sleep 0.2; done
stop_signed_in
signed_in signedin
read -r in_rss _ in_wake < <(idle "$pid" signedin)
snapshot "$pid" signed-in-idle
source_now=$(day_source || true)
stop_signed_in
if ! grep -q "stand-in $hosted" "$work/signedin/stderr" || [ "$source_now" != synced ]; then
    echo "The program did not show the stand-in's day (source \"$source_now\"): $(cat "$work/signedin/stderr")" >&2
    in_rss=0
    in_wake=0
fi
# The floor doing the same job: it GETs the stand-in's status every 30 s, over TLS as the program
# must. TLS alone costs a bare program some 6 MiB of OpenSSL, so the signed-in rows are judged
# against this floor; the plain-HTTP floor of the signed-out rows is shown beside.
launch bare30tls "$PWD/$build/bench/bare_tray" 30 --https "$hosted/v1/status" --ca "$work/hosted-ca.pem"
read -r tls_rss _ tls_wake < <(idle "$pid" bare30tls)
snapshot "$pid" bare30-https-idle
stop
if [ "$in_rss" = 0 ]; then
    row "idle memory, signed in (30 s poll)" "not signed in" "$(mib "$tls_rss")" "-" "<= 1.3x" "NOT MET"
    row "idle wake-ups, signed in (30 s poll)" "not signed in" "$tls_wake /s" "-" "<= 1.2x" "NOT MET"
else
    row "idle memory, signed in (30 s poll, HTTPS floor)" "$(mib "$in_rss")" "$(mib "$tls_rss")" \
        "$(ratio "$in_rss" "$tls_rss")" "<= 1.3x" "$(at_most "$in_rss" "$tls_rss" 1.3)"
    row "idle wake-ups, signed in (30 s poll, HTTPS floor)" "$in_wake /s" "$tls_wake /s" \
        "$(ratio "$in_wake" "$tls_wake")" "<= 1.2x" "$(at_most "$in_wake" "$tls_wake" 1.2)"
    row "  against the plain-HTTP floor: memory" "$(mib "$in_rss")" "$(mib "$bare30_rss")" \
        "$(ratio "$in_rss" "$bare30_rss")" "-" "-"
    row "  against the plain-HTTP floor: wake-ups" "$in_wake /s" "$bare30_wake /s" \
        "$(ratio "$in_wake" "$bare30_wake")" "-" "-"
fi

# The slow paths, from their bench when it is built: "name milliseconds" lines.
slow=$build/bench/bench_slow_paths
if [ -x "$slow" ]; then
    slow_out=$("$slow" 2>/dev/null || true)
    for entry in "panel_first_paint_ms:opening the panel, first paint" "share_card_ms:share card render + PNG encode" \
        "settings_merge_write_ms:1 MiB settings merge, writing" \
        "settings_merge_nowrite_ms:1 MiB settings merge, no write"; do
        key=${entry%%:*}
        ms=$(awk -v k="$key" '$1 == k {print $2}' <<<"$slow_out")
        limit=100
        [[ "$key" == settings_* ]] && limit=20
        if [ -n "$ms" ]; then
            row "${entry#*:}" "$ms ms" "-" "-" "< $limit ms" \
                "$(awk -v a="$ms" -v l="$limit" 'BEGIN { print (a < l) ? "met" : "NOT MET" }')"
        else
            row "${entry#*:}" "no figure" "-" "-" "< $limit ms" "-"
        fi
    done
else
    row "slow paths (bench_slow_paths)" "not built" "-" "-" "-" "-"
fi

echo
printf '%-50s %-12s %-12s %-10s %-10s %s\n' "what" "figure" "floor" "ratio" "target" ""
printf '%s\n' "${rows[@]}"
