#!/usr/bin/env bash
# Renders the README's panel pictures into docs/: signed out (the demo day, from the program's own
# --screenshot), and signed in with devices and the night-pass offer, then with pairing on (from the
# panel's layout test, against the fake hosted service). Needs no display.
#   scripts/panel-shots.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target vostrelo vostrelo-demo-activity test_panel_layout >/dev/null

export QT_QPA_PLATFORM=offscreen
home=$(mktemp -d)
demo_pid=
cleanup() {
    [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT

# Refuse rather than photograph someone else's day on the usual port.
if (exec 3<>/dev/tcp/127.0.0.1/3119) 2>/dev/null; then
    echo "panel-shots: port 3119 is taken; stop the activity service first" >&2
    exit 1
fi
"$build/tools/demo-activity/vostrelo-demo-activity" --port 3119 >/dev/null 2>&1 &
demo_pid=$!
for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/3119) 2>/dev/null && break; sleep 0.1; done
HOME=$home XDG_CONFIG_HOME=$home/.config dbus-run-session -- \
    "$build/src/app/vostrelo" --screenshot "$PWD/docs/panel.png"

VOSTRELO_PANEL_SHOTS=$PWD/docs HOME=$home dbus-run-session -- \
    "$build/tests/app/test_panel_layout" --gtest_filter='*EverySectionOpen*' >/dev/null
ls -l docs/panel*.png
