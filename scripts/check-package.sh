#!/usr/bin/env bash
# Makes the Debian package from a built tree, unpacks it into a scratch root and checks what a
# desktop and a package manager will read from it: the files (and no development tools), the
# desktop entry, the icons, the AppStream metainfo, the man pages, the user unit and the control
# fields, and lintian's verdict.
#   scripts/check-package.sh [BUILD-DIR]     default: build (as scripts/test.sh leaves it)
# Exits 1 with every problem listed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

"$PWD/scripts/install-deps.sh"

version=$(sed -n 's/^project(Vostrelo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "check-package: no project version in CMakeLists.txt" >&2; exit 1; }

# The tree is built already when the tests ran; this only catches up on what gets installed.
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
    --target vostrelo_installed >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if ! log=$(cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" 2>&1); then
    printf '%s\n' "$log" >&2
    exit 1
fi
debs=("$scratch"/out/vostrelo_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "check-package: cpack made no single .deb" >&2; exit 1; }
deb=${debs[0]}

problems=()
problem() { problems+=("$*"); }

# --- Contents ---------------------------------------------------------------------------------
dpkg-deb -c "$deb" | grep -v '^d' | awk '{print $NF}' | sed 's|^\./|/|' | sort > "$scratch/files"
expected=(
    /usr/bin/vostrelo
    /usr/bin/vostrelo-activityd
    /usr/share/applications/vostrelo.desktop
    /usr/share/metainfo/dev.kestrune.Vostrelo.metainfo.xml
    /usr/share/man/man1/vostrelo.1.gz
    /usr/share/man/man1/vostrelo-activityd.1.gz
    /usr/lib/systemd/user/vostrelo-activityd.service
    /usr/share/doc/vostrelo/copyright
    /usr/share/doc/vostrelo/changelog.gz
    /usr/share/icons/hicolor/scalable/apps/vostrelo.svg
)
icon_sizes=(16 22 24 32 48 64 128 256 512)
for size in "${icon_sizes[@]}"; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/vostrelo.png")
done
for path in "${expected[@]}"; do
    grep -qxF "$path" "$scratch/files" || problem "missing from the package: $path"
done
# Nothing else: no development tools, tests, headers, static libraries or desktop caches.
printf '%s\n' "${expected[@]}" | sort > "$scratch/expected"
extra=$(comm -23 "$scratch/files" "$scratch/expected")
[ -z "$extra" ] || problem "not meant for the package: $(tr '\n' ' ' <<< "$extra")"

# --- Unpacked into a scratch root -------------------------------------------------------------
root=$scratch/root
dpkg -x "$deb" "$root"

for program in vostrelo vostrelo-activityd; do
    [ -x "$root/usr/bin/$program" ] || problem "/usr/bin/$program is not executable"
done
# The stand-in hosts of measurement builds (VOSTRELO_STAND_INS) never ship.
for program in vostrelo vostrelo-activityd; do
    if [ -f "$root/usr/bin/$program" ] && grep -qaF VOSTRELO_STAND_IN "$root/usr/bin/$program"; then
        problem "/usr/bin/$program is a measurement build: it reads VOSTRELO_STAND_IN_*"
    fi
done

desktop=$root/usr/share/applications/vostrelo.desktop
if [ -f "$desktop" ]; then
    # Hints count too: each one is something a menu shows wrongly.
    out=$(desktop-file-validate "$desktop" 2>&1) || out="failed. $out"
    [ -z "$out" ] || problem "desktop-file-validate: $out"
    grep -qx 'Exec=/usr/bin/vostrelo %u' "$desktop" || problem "desktop entry: Exec is not /usr/bin/vostrelo %u"
    grep -qx 'MimeType=x-scheme-handler/vostrelo;' "$desktop" ||
        problem "desktop entry: does not register x-scheme-handler/vostrelo"
    grep -qx 'Icon=vostrelo' "$desktop" || problem "desktop entry: Icon is not vostrelo"
fi

# PNG width and height are the big-endian words at bytes 16 and 20.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'; }
for size in "${icon_sizes[@]}"; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/vostrelo.png
    [ -f "$icon" ] || continue
    [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || problem "$icon is not a PNG"
    [ "$(png_size "$icon")" = "${size}x${size}" ] || problem "${size}x${size} icon is $(png_size "$icon")"
done

metainfo=$root/usr/share/metainfo/dev.kestrune.Vostrelo.metainfo.xml
if [ -f "$metainfo" ]; then
    out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || problem "appstreamcli validate: $out"
    grep -q '<launchable type="desktop-id">vostrelo.desktop</launchable>' "$metainfo" ||
        problem "metainfo: the launchable is not vostrelo.desktop"
    grep -q "<release version=\"$version\"" "$metainfo" || problem "metainfo: no release entry for $version"
    # The screenshots are the README's pictures, published under the same names.
    shots=$(grep -o '<image[^>]*>[^<]*</image>' "$metainfo" | sed 's|.*/\([^/<]*\)</image>|\1|' || true)
    [ -n "$shots" ] || problem "metainfo: no screenshots"
    for shot in $shots; do
        [ -f "docs/$shot" ] || problem "metainfo: screenshot $shot is not in docs/"
        grep -q "(docs/$shot)" README.md || problem "metainfo: screenshot $shot is not in the README"
    done
fi

for page in vostrelo vostrelo-activityd; do
    gz=$root/usr/share/man/man1/$page.1.gz
    [ -f "$gz" ] || continue
    # Read whole first: grep -q would end a pipe early, which pipefail reports as a failure.
    text=$(zcat "$gz")
    out=$(groff -man -ww -z <<< "$text" 2>&1) || out="failed. $out"
    [ -z "$out" ] || problem "groff on $page.1: $out"
    grep -q "^\.TH .*\"Vostrelo $version\"" <<< "$text" || problem "$page.1 does not name version $version"
    if [ "$page" = vostrelo ]; then
        text=${text//\\-/-}
        for option in --screenshot --open --share-card --render-art status --json --waybar vostrelo:link \
                      vostrelo-activityd; do
            grep -qF -- "$option" <<< "$text" || problem "vostrelo.1 does not describe $option"
        done
    fi
done

unit=$root/usr/lib/systemd/user/vostrelo-activityd.service
if [ -f "$unit" ]; then
    grep -qx 'ExecStart=/usr/bin/vostrelo-activityd' "$unit" ||
        problem "user unit: ExecStart is not /usr/bin/vostrelo-activityd"
fi

first=$(zcat "$root/usr/share/doc/vostrelo/changelog.gz" 2>/dev/null || true)
[[ "${first%%$'\n'*}" == "vostrelo ($version) "* ]] || problem "changelog.gz does not start with version $version"

# --- `cmake --install` into a home prefix: the same files, naming that prefix -----------------
prefix=$scratch/home/.local
cmake --install "$build" --prefix "$prefix" >/dev/null
grep -qx "Exec=$prefix/bin/vostrelo %u" "$prefix/share/applications/vostrelo.desktop" 2>/dev/null ||
    problem "prefix install: the desktop entry does not run $prefix/bin/vostrelo"
grep -qx "ExecStart=$prefix/bin/vostrelo-activityd" "$prefix/share/systemd/user/vostrelo-activityd.service" \
    2>/dev/null || problem "prefix install: no user unit in share/systemd/user starting $prefix/bin/vostrelo-activityd"
[ -f "$prefix/share/metainfo/dev.kestrune.Vostrelo.metainfo.xml" ] || problem "prefix install: no metainfo"

# --- Control fields ---------------------------------------------------------------------------
control=$(dpkg-deb -f "$deb")
field() { printf '%s\n' "$control" | sed -n "s/^$1: //p"; }
[ "$(field Package)" = vostrelo ] || problem "control: Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || problem "control: Version is '$(field Version)', not $version"
depends=$(field Depends)
# Found from the shared libraries the programs link (dpkg-shlibdeps), plus the movie plugin and
# libsecret, which are loaded at run time.
for package in libc6 libqt6core6 libqt6widgets6 libqt6svg6 libsecret-1-0 libavahi-client3 libssl3 \
               qt6-image-formats-plugins; do
    grep -q "\(^\|, \)$package\( \|,\|$\)" <<< "$depends" ||
        problem "control: Depends lacks $package ($depends)"
done
for name in Section Priority Maintainer Homepage Recommends Description Installed-Size; do
    [ -n "$(field "$name")" ] || problem "control: no $name"
done

# Errors and warnings fail; the remaining notes (no BIND_NOW or _FORTIFY_SOURCE, a .comment
# section) follow from the build's own flags, which the tests share.
out=$(lintian --fail-on error,warning "$deb" 2>&1) || problem "lintian: $out"

if [ ${#problems[@]} -gt 0 ]; then
    echo "check-package: $(basename "$deb"):" >&2
    printf '  %s\n' "${problems[@]}" >&2
    exit 1
fi
echo "check-package: $(basename "$deb") installs cleanly ($(wc -l < "$scratch/files") files)"
