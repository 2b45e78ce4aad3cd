#!/usr/bin/env bash
# Cross-builds the program and its tests for 64-bit ARM Linux (Debian arm64) with Debian's cross compiler
# and the arm64 libraries of multiarch (linux/aarch64-linux-gnu.cmake), runs the unit tests under
# qemu-user, and makes the arm64 .deb and checks it (linux/test-package.sh --arch arm64).
#
#   bash linux/test-arm64.sh
#
# The build is build/arm64 (Release, warnings as errors). Unit tests that need an X server use the
# caller's, named by DISPLAY (linux/test.sh starts one); without DISPLAY they are skipped, and named.
# The package test starts an X server of its own either way.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=linux/deps.sh
source "$root/linux/deps.sh"

startedAt=$SECONDS
step()
{
    echo "=== linux/test-arm64.sh [$((SECONDS - startedAt)) s]: $*"
}

if [ "$(dpkg --print-architecture)" = "arm64" ]; then
    echo "linux/test-arm64.sh: this machine is arm64 itself, so linux/test.sh builds and tests the arm64 program natively; nothing to cross-build"
    exit 0
fi

step "packages: cross compiler, qemu-user, the arm64 libraries"
mark=$SECONDS
plumeda_add_arm64
plumeda_need_packages "${PLUMEDA_BUILD_PACKAGES[@]}" "${PLUMEDA_ARM64_PACKAGES[@]}"
step "packages ready in $((SECONDS - mark)) s"

# JUCE's CMake package is the host's (its juceaide runs here), named by path.
juceConfig="$(dpkg-query -L juce-modules-source | grep -m 1 '/cmake/JUCE-[^/]*/JUCEConfig.cmake$')" ||
    { echo "JUCE's CMake package (JUCEConfig.cmake) is not in juce-modules-source" >&2; exit 1; }

build="$root/build/arm64"
step "configuring $build"
mark=$SECONDS
cmake -S "$root" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/linux/aarch64-linux-gnu.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DJUCE_DIR="$(dirname "$juceConfig")" \
    -DPLUMEDA_BUILD_TESTS=ON -DPLUMEDA_WARNINGS_AS_ERRORS=ON
step "configured in $((SECONDS - mark)) s"

# The program, the unit tests, and the manual page and changelog the package installs: nothing else.
step "building the program and the unit tests"
mark=$SECONDS
cmake --build "$build" --target PlumedaVarez plumeda_tests plumeda_keyboard_tests plumeda_linux_docs \
    --parallel "$(nproc)"
step "built in $((SECONDS - mark)) s"

# The unit tests only: the end-to-end tests start the program directly, not through the emulator, and
# the sources' formatting is the same on every architecture.
ctestArgs=(--test-dir "$build" --output-on-failure --parallel "$(nproc)")
if [ -n "${DISPLAY:-}" ]; then
    ctestArgs+=(-LE e2e -E '^code_format$')
    step "unit tests under qemu-user, against the X server at $DISPLAY"
else
    # The keyboard tests, and those that show windows or pop-up menus (one without an X server crashes
    # the test process).
    needsX='(^|/)(DesktopTest|PortPopupTest)\.|^ApplicationTest\.(ShowsTheWindow|CloseButton)'
    mapfile -t skipped < <({
        ctest --test-dir "$build" -N -L keyboard
        ctest --test-dir "$build" -N -LE 'e2e|keyboard' -R "$needsX"
    } | sed -n 's/^ *Test *#[0-9]*: //p')
    echo "DISPLAY is not set: skipping the ${#skipped[@]} unit tests that need an X server" \
        "(the package test below starts one of its own):"
    printf '    %s\n' "${skipped[@]}"
    ctestArgs+=(-LE 'e2e|keyboard' -E "^code_format\$|$needsX")
    step "unit tests under qemu-user, without an X server"
fi
mark=$SECONDS
ctest "${ctestArgs[@]}"
step "unit tests passed in $((SECONDS - mark)) s"

step "the arm64 package"
mark=$SECONDS
bash "$root/linux/test-package.sh" --arch arm64 "$build"
step "package checked in $((SECONDS - mark)) s"

step "done"
