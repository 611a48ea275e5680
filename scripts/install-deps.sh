#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent and quiet when everything is already present.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-svg-dev qt6-image-formats-plugins qt6-qpa-plugins libqt6svg6 libwebp-dev libxcb-shape0-dev
    qcoro-qt6-dev nlohmann-json3-dev libicu-dev libtomlplusplus-dev
    libsecret-1-dev libavahi-client-dev libssl-dev gnome-keyring
    libgtest-dev libgmock-dev libbenchmark-dev
    dbus dbus-daemon dbus-bin xvfb xauth fonts-dejavu-core
    clang-format
    # The fuzz targets: clang with libFuzzer and its sanitizer runtimes.
    clang libclang-rt-14-dev
    # The DNS-SD test runs avahi-daemon inside a private network namespace of its own.
    avahi-daemon iproute2 openssl
    # The Debian package and its check: dependencies from the shared libraries, and the
    # validators of the desktop entry, the metainfo, the man pages and the package.
    dpkg-dev desktop-file-utils appstream groff-base lintian
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}; run this script as root (or with sudo)." >&2
    exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# avahi-daemon must never run in this machine's own network namespace (it would send multicast on
# the real network): mask it before the package could start it.
mkdir -p /etc/systemd/system
for unit in avahi-daemon.service avahi-daemon.socket; do
    [ -e "/etc/systemd/system/$unit" ] || ln -s /dev/null "/etc/systemd/system/$unit"
done
# Without systemd the package starts its init script instead; refuse that one start.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n[ "$1" = avahi-daemon ] && exit 101\nexit 0\n' > "$policy"
    chmod +x "$policy"
    trap 'rm -f "$policy"' EXIT
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
