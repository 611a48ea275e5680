#!/usr/bin/env bash
# Signs a release file with the Ed25519 release key and prints the update feed document for it.
#
#   scripts/sign-release.sh KEY.pem FILE VERSION BUILD DOWNLOAD-URL NOTES-URL > linux-amd64.json
#
# KEY.pem is the private release key (never kept in this repository). The program trusts only the
# public half built into it (src/updates/ReleaseKey.cpp); the script refuses a key whose public half
# is a different one unless VOSTRELO_ANY_KEY=1 (for test keys).
set -euo pipefail

usage() {
    echo "usage: $0 KEY.pem FILE VERSION BUILD DOWNLOAD-URL NOTES-URL" >&2
    exit 2
}
[ $# -eq 6 ] || usage
key=$1 file=$2 version=$3 build=$4 download=$5 notes=$6

[ -r "$key" ] || { echo "$0: can't read the key $key" >&2; exit 1; }
[ -f "$file" ] && [ -r "$file" ] || { echo "$0: can't read the file $file" >&2; exit 1; }
[[ $version =~ ^[0-9]{1,6}(\.[0-9]{1,6}){1,3}([-~+][0-9A-Za-z.]{1,16})?$ ]] ||
    { echo "$0: the version must look like 1.4.2 or 1.5.0-beta.2" >&2; exit 2; }
[[ $build =~ ^[1-9][0-9]{0,9}$ ]] && [ "$build" -le 2147483647 ] ||
    { echo "$0: the build must be a whole number from 1 to 2147483647" >&2; exit 2; }
for url in "$download" "$notes"; do
    [[ $url =~ ^https://[A-Za-z0-9.-]+(:[0-9]+)?/[^\ \"\\#]*$ ]] ||
        { echo "$0: $url is not an https link the feed may carry" >&2; exit 2; }
done
name=${download##*/}
[[ $name =~ ^[A-Za-z0-9][A-Za-z0-9._+~-]{0,127}$ ]] && [[ $name != *.part ]] ||
    { echo "$0: the download link must end in a plain file name" >&2; exit 2; }
[ "${file##*.}" = "${name##*.}" ] ||
    echo "$0: warning: $file and $name have different extensions" >&2

size=$(stat -c %s "$file")
[ "$size" -ge 1 ] && [ "$size" -le $((512 * 1024 * 1024)) ] ||
    { echo "$0: the file must be between 1 byte and 512 MiB" >&2; exit 1; }

public=$(openssl pkey -in "$key" -pubout -outform DER | tail -c 32 | base64 -w0)
trusted=$(grep -o 'fromBase64("[A-Za-z0-9+/=]*")' "$(dirname "$0")/../src/updates/ReleaseKey.cpp" |
    sed 's/fromBase64("\(.*\)")/\1/')
if [ "$public" != "$trusted" ] && [ "${VOSTRELO_ANY_KEY:-0}" != 1 ]; then
    echo "$0: $key is not the release key the program trusts" >&2
    exit 1
fi

sha256=$(sha256sum "$file" | cut -d' ' -f1)
signature=$(openssl pkeyutl -sign -inkey "$key" -rawin -in "$file" | base64 -w0)
# Checks our own work before anyone downloads it.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
openssl pkey -in "$key" -pubout -out "$tmp/public.pem"
printf '%s' "$signature" | base64 -d > "$tmp/signature"
openssl pkeyutl -verify -pubin -inkey "$tmp/public.pem" -rawin -in "$file" -sigfile "$tmp/signature" >/dev/null

printf '{\n  "format": 1,\n  "version": "%s",\n  "build": %s,\n  "notes": "%s",\n  "download": "%s",\n  "size": %s,\n  "sha256": "%s",\n  "signature": "%s"\n}\n' \
    "$version" "$build" "$notes" "$download" "$size" "$sha256" "$signature"
