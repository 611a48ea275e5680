#!/usr/bin/env bash
# Builds everything and runs every test: the normal build and the Debian package made from it, a
# short fuzzing of every parser of outside input, the link server under ThreadSanitizer, then the
# same tests under AddressSanitizer and UndefinedBehaviorSanitizer. Installs what it needs first.
#   scripts/test.sh            all of it
#   scripts/test.sh --fast     the normal build only
set -euo pipefail
cd "$(dirname "$0")/.."

"$PWD/scripts/install-deps.sh"

jobs=$(nproc 2>/dev/null || echo 2)
run_suite() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja -DVOSTRELO_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    # Every test gets a private session bus, so the notification and keyring tests talk real
    # D-Bus without touching (or needing) the desktop's own bus.
    (cd "$dir" && dbus-run-session -- ctest --output-on-failure -j "$jobs" --timeout 300)
}

export QT_QPA_PLATFORM=offscreen
run_suite build
# The .deb made from that tree, unpacked and validated.
scripts/check-package.sh build
if [ "${1:-}" != "--fast" ]; then
    # Every saved input replayed, then each fuzz target a few seconds on top of its corpus (longer
    # runs: scripts/fuzz.sh TARGET SECONDS).
    "$PWD/scripts/fuzz.sh" --smoke 4
    # The link server's own thread under ThreadSanitizer: only the server, what it needs and its
    # tests are built. The sanitizer's options are the tests' own (tests/link/CMakeLists.txt).
    cmake -S . -B build-tsan -G Ninja -DVOSTRELO_WERROR=ON -DVOSTRELO_TSAN=ON >/dev/null
    cmake --build build-tsan -j "$jobs" --target vostrelo_tsan_tests
    # Without address randomisation: the sanitizer's fixed memory layout does not fit every
    # kernel's randomised mappings (vm.mmap_rnd_bits above 28).
    (cd build-tsan && setarch "$(uname -m)" -R dbus-run-session -- ctest --output-on-failure -j "$jobs" --timeout 300)
    # Stop at the first report, leaks included (a coroutine that never finishes leaks its frame).
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    run_suite build-sanitize -DVOSTRELO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
fi
