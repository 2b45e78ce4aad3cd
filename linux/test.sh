#!/usr/bin/env bash
# Builds and runs every test of the project.
#   linux/test.sh [LEG...]   (default: every leg, in this order)
#     windows   the Windows program cross-built with MinGW-w64, its installer and zip, under Wine
#     release   the Release build as shipped: unit, keyboard, end-to-end and guest tests
#     package   the Debian package made from the release build
#     asan      a Debug build with AddressSanitizer and UndefinedBehaviorSanitizer
#     arm64     the program and its unit tests cross-built for 64-bit ARM, run under qemu-user, and
#               the arm64 package
#     debian13  the release and package legs and run.sh again, in a Debian 13 root (made and brought up
#               to date beside the legs before it)
# The Windows and arm64 legs and the guest tests are for x86-64 machines; elsewhere (on an arm64
# machine, which builds and tests its own programs natively) they are left out, and the script says so.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=linux/deps.sh
source "$root/linux/deps.sh"
# shellcheck source=tests/xvfb.sh
source "$root/tests/xvfb.sh"

allLegs=(windows release package asan arm64 debian13)
machine="$(dpkg --print-architecture)"
legs=("$@")
if [ "${#legs[@]}" -eq 0 ]; then
    legs=("${allLegs[@]}")
    if [ "$machine" != amd64 ]; then
        legs=(release package asan debian13)
        echo "linux/test.sh: on $machine, the legs for x86-64 machines (windows, arm64) and the guest tests are left out"
    fi
fi
for leg in "${legs[@]}"; do
    [[ " ${allLegs[*]} " == *" $leg "* ]] || { echo "linux/test.sh: no leg '$leg' (legs: ${allLegs[*]})" >&2; exit 2; }
done

runs()
{
    [[ " ${legs[*]} " == *" $1 "* ]]
}

startedAt=$SECONDS
legTimes=()
leg()
{
    echo "=== linux/test.sh [$((SECONDS - startedAt)) s]: $*"
}

jobs="$(nproc)"
release="$root/build/release"
windowsProgram=""

# The packages of all the legs to run, in one apt run rather than one per leg (each leg's script asks
# for its own again, which is then nothing).
packages=("${PLUMEDA_BUILD_PACKAGES[@]}" "${PLUMEDA_TEST_PACKAGES[@]}")
if runs windows; then
    packages+=("${PLUMEDA_WINDOWS_PACKAGES[@]}")
fi
if runs release; then
    packages+=("${PLUMEDA_ORCA_TEST_PACKAGES[@]}")
fi
if runs release && [ "$machine" = amd64 ]; then
    packages+=("${PLUMEDA_GUEST_PACKAGES[@]}")
fi
if runs release; then
    packages+=("${PLUMEDA_WAYLAND_PACKAGES[@]}")
fi
if runs package; then
    packages+=("${PLUMEDA_PACKAGE_TEST_PACKAGES[@]}")
fi
if runs arm64; then
    plumeda_add_arm64
    packages+=("${PLUMEDA_ARM64_PACKAGES[@]}")
fi
if runs debian13; then
    packages+=("${PLUMEDA_DEBIAN13_HOST_PACKAGES[@]}")
fi
plumeda_need_packages "${packages[@]}"

debian13Root=""
stopAll()
{
    [ -z "$debian13Root" ] || kill -- "-$debian13Root" 2>/dev/null || true
    plumeda_stop_xvfb
}
trap stopAll EXIT

if runs debian13; then
    # The Debian 13 root is made and brought up to date while the legs before it build: mostly
    # downloads and unpacking. In a session of its own, so that stopping it stops all it started.
    debian13RootLog="$(mktemp)"
    setsid bash "$root/linux/test-debian13.sh" prepare >"$debian13RootLog" 2>&1 &
    debian13Root=$!
fi
plumeda_start_xvfb -noreset
echo "Tests use the X server at $DISPLAY"

timeLeg()
{
    local name="$1" mark=$SECONDS
    shift
    leg "$name"
    "$@"
    legTimes+=("$name $((SECONDS - mark)) s")
}

# Windows: the same program cross-built with MinGW-w64, checked for DLLs, ASLR and DEP, icon and version
# information, smoke-tested under Wine, and its installer and zip tested under Wine. First, since the
# guest tests of the release leg run this .exe too.
windowsLeg()
{
    bash "$root/windows/build-and-smoke.sh"
    windowsProgram="$root/build/windows/PlumedaVarez_artefacts/Release/Plumeda Varez for KAVO4.exe"
}

# Release, as shipped, with the program's own warnings as errors; with it the tests under Wayland
# compositors (tests/wayland) and the tests against a real ALSA sequencer in a qemu guest, of this
# program and of the Windows one under Wine (tests/guest installs qemu and fetches the guest's kernel
# itself).
releaseLeg()
{
    cmake -S "$root" -B "$release" -DCMAKE_BUILD_TYPE=Release \
        -DPLUMEDA_BUILD_TESTS=ON -DPLUMEDA_BUILD_BENCH=ON -DPLUMEDA_WARNINGS_AS_ERRORS=ON \
        -DPLUMEDA_GUEST_TEST="$([ "$machine" = amd64 ] && echo ON || echo OFF)" -DPLUMEDA_WAYLAND_TEST=ON \
        -DPLUMEDA_GUEST_WINDOWS_PROGRAM="$windowsProgram"
    cmake --build "$release" --parallel "$jobs"
    ctest --test-dir "$release" --output-on-failure --parallel "$jobs"
}

# The Debian package made from the release build: its contents, desktop-file-validate, appstreamcli and
# lintian, and the unpacked program started under Xvfb and quit with its QUIT button.
packageLeg()
{
    bash "$root/linux/test-package.sh" "$release"
}

# Debug with AddressSanitizer and UndefinedBehaviorSanitizer; JUCE's leak detector is on in Debug too.
asanLeg()
{
    local asan="$root/build/asan"
    local sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    cmake -S "$root" -B "$asan" -DCMAKE_BUILD_TYPE=Debug \
        -DPLUMEDA_BUILD_TESTS=ON -DPLUMEDA_WARNINGS_AS_ERRORS=ON \
        -DCMAKE_CXX_FLAGS="$sanitizers" -DCMAKE_C_FLAGS="$sanitizers" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
    cmake --build "$asan" --parallel "$jobs"
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1" \
        ctest --test-dir "$asan" --output-on-failure --parallel "$jobs"
}

# 64-bit ARM: the program and its unit tests cross-built for arm64, the tests run under qemu-user against
# the X server above, and the arm64 package checked as the one above is (linux/test-arm64.sh).
arm64Leg()
{
    bash "$root/linux/test-arm64.sh"
}

# Debian 13 (JUCE 8, GCC 14): the release and package legs and linux/run.sh in a Debian 13 root,
# prepared beside the legs before.
debian13Leg()
{
    local status=0
    wait "$debian13Root" || status=$?
    debian13Root=""
    sed 's/^/    /' "$debian13RootLog"
    rm -f "$debian13RootLog"
    [ "$status" -eq 0 ] || { echo "the Debian 13 root could not be prepared" >&2; return 1; }
    bash "$root/linux/test-debian13.sh" run prepared
}

# In an if, not after &&: a function run as part of an && list would not stop at its first failure.
for name in "${allLegs[@]}"; do
    if runs "$name"; then
        timeLeg "$name" "${name}Leg"
    fi
done

leg "all passed"
printf '    %s\n' "${legTimes[@]}"
