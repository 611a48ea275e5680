#!/usr/bin/env bash
# Builds the Debian package: a Release build in build-package/, then CPack. Prints the .deb's path.
#   scripts/package.sh
# Install it with: sudo apt install ./build-package/vostrelo_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

"$PWD/scripts/install-deps.sh"

dir=build-package
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOSTRELO_TESTS=OFF >/dev/null
# Only what the package holds; the development tools are not in it.
cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)" \
    --target vostrelo_installed
rm -f "$dir"/vostrelo_*.deb
cpack --config "$dir/CPackConfig.cmake" -B "$PWD/$dir" >/dev/null
rm -rf "$dir/_CPack_Packages"
ls "$PWD/$dir"/vostrelo_*.deb
