#!/usr/bin/env bash
# Builds the program and starts it in the tray.
#   scripts/run.sh            the program, reading the local activity service on 127.0.0.1:3119
#   scripts/run.sh --demo     also starts the demo activity service there, so there is a day to show
# Any other arguments go to the program (for example --screenshot panel.png).
set -euo pipefail
cd "$(dirname "$0")/.."

"$PWD/scripts/install-deps.sh"
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target vostrelo vostrelo-demo-activity >/dev/null

# A run from the build tree registers itself for vostrelo: links (the sign-in redirect), as an
# installed copy does through its desktop entry.
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
sed "s|@VOSTRELO_EXEC@|$PWD/build/src/app/vostrelo|" packaging/vostrelo.desktop.in > "$apps/vostrelo.desktop"
command -v xdg-mime >/dev/null && xdg-mime default vostrelo.desktop x-scheme-handler/vostrelo 2>/dev/null || true
command -v update-desktop-database >/dev/null && update-desktop-database "$apps" 2>/dev/null || true

args=()
demo=0
for a in "$@"; do
    if [ "$a" = "--demo" ]; then demo=1; else args+=("$a"); fi
done

cleanup() { [ -n "${demo_pid:-}" ] && kill "$demo_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [ "$demo" = 1 ]; then
    if (exec 3<>/dev/tcp/127.0.0.1/3119) 2>/dev/null; then
        echo "Something already answers on 127.0.0.1:3119; using it."
    else
        build/tools/demo-activity/vostrelo-demo-activity --port 3119 &
        demo_pid=$!
        # Wait (briefly) until it listens, so the first fetch finds a day.
        for _ in $(seq 50); do
            (exec 3<>/dev/tcp/127.0.0.1/3119) 2>/dev/null && break
            sleep 0.1
        done
    fi
fi

screenshot=0
for a in "${args[@]+"${args[@]}"}"; do [[ "$a" == --screenshot* ]] && screenshot=1; done
if [ "$screenshot" = 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: starting the program on a virtual X display (Xvfb). Use --screenshot FILE.png to see the panel."
    exec_prefix=(xvfb-run -a)
else
    exec_prefix=()
fi
"${exec_prefix[@]+"${exec_prefix[@]}"}" build/src/app/vostrelo "${args[@]+"${args[@]}"}"
