#!/usr/bin/env bash
# One update end to end against an installed program, before a release goes out:
#   scripts/update-drill.sh KEY.pem PACKAGE.deb [PROGRAM] [PICTURES-DIR]
# PACKAGE.deb is repacked as the next patch version and signed with KEY.pem (the private release
# key, never kept in this repository); a local HTTPS feed with a throwaway certificate authority
# serves it. PROGRAM (default /usr/bin/vostrelo, as the package installs it), pointed at that feed
# through VOSTRELO_UPDATE_FEED, checks on the session bus's "Check for updates", shows the found
# version, and on "Install" downloads, verifies and hands the package to the desktop's installer
# (a stand-in that records the file: nothing is installed). The program must accept the download
# only because the key is the one built into it.
# It starts its own display (Xvfb), session bus and, as root, a private network namespace, and
# serves the feed with python3; PICTURES-DIR, when given, receives what the screen showed (xwd).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() {
    sed -n '2,3p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}
[ $# -ge 2 ] && [ $# -le 4 ] || usage
key=$(realpath -e "$1") || usage
package=$(realpath -e "$2") || usage
program=${3:-/usr/bin/vostrelo}
pictures=${4:-}
[ -x "$program" ] || { echo "update-drill: $program is not a program" >&2; exit 2; }
[ -z "$pictures" ] || pictures=$(mkdir -p "$pictures" && realpath "$pictures")
for tool in Xvfb xdotool openssl dpkg-deb gdbus dbus-daemon python3; do
    command -v "$tool" >/dev/null || { echo "update-drill: needs $tool (scripts/install-deps.sh)" >&2; exit 1; }
done

# As root, a network of our own: the feed's port and the program's requests stay inside it.
if [ -z "${VOSTRELO_DRILL_INSIDE:-}" ] && [ "$(id -u)" = 0 ] && unshare --net true 2>/dev/null; then
    exec env VOSTRELO_DRILL_INSIDE=1 unshare --net -- "$0" "$key" "$package" "$program" "$pictures"
fi
[ -z "${VOSTRELO_DRILL_INSIDE:-}" ] || ip link set lo up

work=$(mktemp -d)
started=()
cleanup() {
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
step() { echo "update-drill: $*"; }
fail() {
    echo "update-drill: FAILED: $*" >&2
    [ -s "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log" >&2
    exit 1
}
waitFor() { # SECONDS COMMAND...: until COMMAND succeeds
    local until=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $until ] || return 1
        sleep 0.2
    done
}

# 1. The newer package: the same files under the next patch version.
version=$(dpkg-deb -f "$package" Version)
arch=$(dpkg-deb -f "$package" Architecture)
[[ $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)$ ]] || fail "$package has version $version, not MAJOR.MINOR.PATCH"
major=${BASH_REMATCH[1]} minor=${BASH_REMATCH[2]} patch=${BASH_REMATCH[3]}
next=$major.$minor.$((patch + 1))
build=$((major * 1000000 + minor * 1000 + patch + 1))
name=vostrelo_${next}_${arch}.deb
mkdir -p "$work/unpacked" "$work/www/downloads" "$work/www/updates"
dpkg-deb -R "$package" "$work/unpacked"
sed -i "s/^Version: .*/Version: $next/" "$work/unpacked/DEBIAN/control"
dpkg-deb --root-owner-group -b "$work/unpacked" "$work/www/downloads/$name" >/dev/null
step "package $version repacked as $next (build $build)"

# 2. A certificate authority for this drill and a certificate for 127.0.0.1 signed by it.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=update-drill-ca \
    -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 \
    -keyout "$work/feed.key" -out "$work/feed.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > "$work/feed.ext"
openssl x509 -req -in "$work/feed.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 1 \
    -extfile "$work/feed.ext" -out "$work/feed.pem" 2>/dev/null

# 3. The signed feed, served over HTTPS from a free port.
port=
for candidate in $(shuf -i 20000-60000 -n 20); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then port=$candidate; break; fi
done
[ -n "$port" ] || fail "no free port"
base=https://127.0.0.1:$port
"$root/scripts/sign-release.sh" "$key" "$work/www/downloads/$name" "$next" "$build" \
    "$base/downloads/$name" "$base/notes.html" > "$work/www/updates/linux-$arch.json" ||
    fail "the release key did not sign the package"
echo '<p>A drill.</p>' > "$work/www/notes.html"
python3 - "$work/www" "$port" "$work/feed.pem" "$work/feed.key" >"$work/feed.log" 2>&1 <<'SERVE' &
import functools, http.server, ssl, sys
root, port, cert, key = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=root)
server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
tls.load_cert_chain(cert, key)
server.socket = tls.wrap_socket(server.socket, server_side=True)
server.serve_forever()
SERVE
started+=($!)
waitFor 10 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" || fail "the feed did not start"
step "feed at $base/updates/linux-$arch.json"

# 4. A display, a session bus and a home of the drill's own; the desktop's file handler records.
display=
for n in $(seq 90 110); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=:$n; break; }
done
[ -n "$display" ] || fail "no free display"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
started+=($!)
export DISPLAY=$display
waitFor 10 xdotool getmouselocation || fail "Xvfb did not start"
eval "$(dbus-daemon --session --fork --print-address=1 --print-pid=1 |
    { read -r address; read -r pid; echo "export DBUS_SESSION_BUS_ADDRESS='$address'; started+=($pid)"; })"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
export XDG_DATA_HOME=$work/home/.local/share XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/bin" && chmod 700 "$XDG_RUNTIME_DIR"
# No system bus, so PackageKit cannot be reached and nothing is installed.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-system-bus
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s"\n' "$work/opened" > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

# 5. The program, pointed at the feed.
env PATH="$work/bin:$PATH" QT_QPA_PLATFORM=xcb VOSTRELO_UPDATE_FEED="$base/updates/linux-$arch.json" \
    VOSTRELO_UPDATE_CA="$work/ca.pem" "$program" >"$work/program.log" 2>&1 &
programPid=$!
started+=($programPid)
phase() {
    gdbus call --session --dest dev.kestrune.Vostrelo --object-path /dev/kestrune/Vostrelo/Updates \
        --method dev.kestrune.Vostrelo.Updates.Phase 2>/dev/null | sed -n "s/^('\(.*\)',)$/\1/p"
}
phaseIs() { [[ "$(phase)" =~ ^($1)$ ]]; }
waitFor 20 phaseIs idle || fail "the program did not come onto the session bus"
step "$("$program" --version 2>/dev/null | tail -n1) runs as PID $programPid"

picture() {
    [ -n "$pictures" ] || return 0
    xwd -root -silent -display "$display" > "$work/screen.xwd" &&
        python3 "$root/scripts/xwd-to-png.py" "$work/screen.xwd" "$pictures/$1.png" &&
        step "the screen: $pictures/$1.png"
}

# 6. "Check for updates": the window shows the newer version.
gdbus call --session --dest dev.kestrune.Vostrelo --object-path /dev/kestrune/Vostrelo/Updates \
    --method dev.kestrune.Vostrelo.Updates.CheckNow >/dev/null
waitFor 30 phaseIs found || fail "the check ended in \"$(phase)\", not a found update"
step "found $next"
sleep 0.5
picture update-found

# 7. "Install" from the keyboard, as a person would: the window opens with the focus on its dark
# button. (A key chained to a window command would go to it as a synthetic event, which programs
# may ignore; a command of its own types it.)
window=$(xdotool search --sync --all --onlyvisible --pid "$programPid" --name "^Vostrelo Update$" | head -n1)
[ -n "$window" ] || fail "no update window on the screen"
xdotool windowfocus --sync "$window"
xdotool key Return
waitFor 60 phaseIs 'opened|installed|failed' || fail "the install stopped in \"$(phase)\""
sleep 0.5
picture update-opened
[ "$(phase)" = opened ] || fail "the install ended in \"$(phase)\""

# 8. What the desktop's installer was given is the package the feed signed, byte for byte.
[ -s "$work/opened" ] || fail "the desktop's installer was not given a file"
given=$(head -n1 "$work/opened")
given=${given#file://}
cmp -s "$given" "$work/www/downloads/$name" || fail "the installer was given $given, not the signed package"
[ "$(stat -c %a "$(dirname "$given")")" = 700 ] || fail "the download folder is not private"
step "downloaded, verified and handed to the desktop's installer: $given"
step "passed"
