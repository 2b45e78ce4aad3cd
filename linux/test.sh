#!/usr/bin/env bash
# Builds and runs every test of the project.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=linux/deps.sh
source "$root/linux/deps.sh"
# shellcheck source=tests/xvfb.sh
source "$root/tests/xvfb.sh"

plumeda_need_packages "${PLUMEDA_BUILD_PACKAGES[@]}" libgtest-dev \
    xvfb xauth x11-utils xdotool imagemagick openbox

# The end-to-end tests of the window (tests/e2e): closing and resizing through the window manager,
# the font the program draws with, and its text read back from the screen.
plumeda_need_packages wmctrl fonts-dejavu-core tesseract-ocr
# The sources' formatting is checked against .clang-format.
plumeda_need_packages clang-format

jobs="$(nproc)"
trap plumeda_stop_xvfb EXIT
plumeda_start_xvfb -noreset
echo "Tests use the X server at $DISPLAY"

# Windows: the same program cross-built with MinGW-w64, checked for DLLs, ASLR and DEP, icon and version
# information, smoke-tested under Wine, and its installer and zip tested under Wine. First, since the
# guest tests below run this .exe too.
bash "$root/windows/build-and-smoke.sh"
windowsProgram="$root/build/windows/PlumedaVarez_artefacts/Release/Plumeda Varez for KAVO4.exe"

# Release, as shipped, with the program's own warnings as errors; with it the tests against a real ALSA
# sequencer in a qemu guest, of this program and of the Windows one under Wine (tests/guest installs
# qemu and fetches the guest's kernel itself).
release="$root/build/release"
cmake -S "$root" -B "$release" -DCMAKE_BUILD_TYPE=Release \
    -DPLUMEDA_BUILD_TESTS=ON -DPLUMEDA_BUILD_BENCH=ON -DPLUMEDA_WARNINGS_AS_ERRORS=ON -DPLUMEDA_GUEST_TEST=ON \
    -DPLUMEDA_GUEST_WINDOWS_PROGRAM="$windowsProgram"
cmake --build "$release" --parallel "$jobs"
ctest --test-dir "$release" --output-on-failure --parallel "$jobs"

# The Debian package made from the release build: its contents, desktop-file-validate, appstreamcli and
# lintian, and the unpacked program started under Xvfb and quit with its QUIT button.
bash "$root/linux/test-package.sh" "$release"

# Debug with AddressSanitizer and UndefinedBehaviorSanitizer; JUCE's leak detector is on in Debug too.
asan="$root/build/asan"
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$root" -B "$asan" -DCMAKE_BUILD_TYPE=Debug \
    -DPLUMEDA_BUILD_TESTS=ON -DPLUMEDA_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_CXX_FLAGS="$sanitizers" -DCMAKE_C_FLAGS="$sanitizers" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build "$asan" --parallel "$jobs"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1" \
    ctest --test-dir "$asan" --output-on-failure --parallel "$jobs"

# 64-bit ARM: the program and its unit tests cross-built for arm64, the tests run under qemu-user against
# the X server above, and the arm64 package checked as the one above is (linux/test-arm64.sh).
bash "$root/linux/test-arm64.sh"
