#!/usr/bin/env bash
# Builds the Debian package from a release build, unpacks it into a temporary root and checks what a
# user gets: the files, the validators (desktop-file-validate, appstreamcli, lintian), the icons, the
# package's dependencies against the libraries the program really loads, and that the unpacked program
# starts under Xvfb and quits with exit status 0 when its QUIT button is clicked.
#   linux/test-package.sh [--arch ARCH] [BUILD_DIR]   (default: build/release, configured and built already)
# --arch names the Debian architecture of a cross build (arm64 from linux/aarch64-linux-gnu.cmake): its
# program is read with that architecture's binutils and started under qemu-user.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
arch="$(dpkg --print-architecture)"
if [ "${1:-}" = "--arch" ]; then
    arch="${2:?--arch needs a Debian architecture}"
    shift 2
fi
build="$(cd "${1:-$root/build/release}" && pwd)"
# shellcheck source=linux/deps.sh
source "$root/linux/deps.sh"
# shellcheck source=tests/xvfb.sh
source "$root/tests/xvfb.sh"

plumeda_need_packages "${PLUMEDA_PACKAGE_TEST_PACKAGES[@]}"

# Another architecture's program is disassembled by its own objdump and runs under the user-mode emulator.
objdump=objdump
emulator=()
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
    gnuType="$(dpkg-architecture --host-arch "$arch" --query DEB_HOST_GNU_TYPE 2>/dev/null)"
    gnuCpu="$(dpkg-architecture --host-arch "$arch" --query DEB_HOST_GNU_CPU 2>/dev/null)"
    plumeda_need_packages "binutils-${gnuType//_/-}" qemu-user-static
    objdump="$gnuType-objdump"
    emulator=("qemu-$gnuCpu-static")
fi

appId="org.plumeda.varez"
package="plumeda-varez"
title="Plumeda Varez for KAVO4"
version="$(sed -n 's/^project(PlumedaVarez VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
iconSizes=(16 32 48 64 128 256 512)
# QUIT's centre in the window's client area.
quitX=172
quitY=332

work="$(mktemp -d)"
appPid=
cleanup()
{
    if [ -n "$appPid" ]; then
        kill "$appPid" 2>/dev/null || true
        wait "$appPid" 2>/dev/null || true
    fi
    plumeda_stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT

checks=0
pass()
{
    checks=$((checks + 1))
    echo "ok: $*"
}
fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

echo "== Package"
[ -n "$version" ] || fail "cannot read the project version from CMakeLists.txt"
[ -f "$build/CPackConfig.cmake" ] || fail "$build is not a configured build (no CPackConfig.cmake)"
cpack --config "$build/CPackConfig.cmake" -B "$work/cpack"
deb="$work/cpack/${package}_${version}_$arch.deb"
[ -f "$deb" ] || fail "cpack made no $(basename "$deb")"
pass "cpack made $(basename "$deb")"
# The package's files are dated by the sources (linux/install.cmake), not by when it is made: made
# again in another folder once the clock has moved on a second, it is the same to the byte.
madeAt="$(date +%s)"
while [ "$(date +%s)" = "$madeAt" ]; do sleep 0.1; done
cpack --config "$build/CPackConfig.cmake" -B "$work/cpack-again" >/dev/null
cmp "$deb" "$work/cpack-again/$(basename "$deb")" || fail "made again a second later, $(basename "$deb") differs"
pass "made again a second later in another folder, $(basename "$deb") is the same to the byte"

field()
{
    dpkg-deb --field "$deb" "$1"
}
[ "$(field Package)" = "$package" ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)', not $arch"
[ "$(field Section)" = "sound" ] || fail "Section is '$(field Section)'"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
[ -n "$(field Description)" ] || fail "the package has no description"
# Versioned libc6 and libstdc++6 dependencies only come from dpkg-shlibdeps reading the binary.
depends="$(field Depends)"
if ! [[ "$depends" =~ libc6\ \(\>=\ [0-9] && "$depends" =~ libstdc\+\+6\ \(\>=\ [0-9] ]]; then
    fail "Depends lacks the versioned dependencies dpkg-shlibdeps computes: $depends"
fi
pass "control fields: $package $version for $arch, section sound, Depends: $depends"

echo "== Contents"
tree="$work/root"
dpkg-deb --extract "$deb" "$tree"
binary="$tree/usr/bin/$package"
desktop="$tree/usr/share/applications/$appId.desktop"
metainfo="$tree/usr/share/metainfo/$appId.metainfo.xml"
[ -x "$binary" ] || fail "no executable usr/bin/$package in the package"
binaryType="$(file --brief "$binary")"
if [[ "$binaryType" != ELF*", stripped" ]]; then
    fail "usr/bin/$package is not a stripped ELF executable: $binaryType"
fi
case "$arch" in
    amd64) machine="x86-64" ;;
    arm64) machine="ARM aarch64" ;;
    *) machine="" ;;
esac
if [ -n "$machine" ] && [[ "$binaryType" != *", $machine,"* ]]; then
    fail "usr/bin/$package is not an $machine program: $binaryType"
fi
for path in "$desktop" "$metainfo" \
    "$tree/usr/share/icons/hicolor/scalable/apps/$appId.svg" \
    "$tree/usr/share/doc/$package/copyright" "$tree/usr/share/doc/$package/changelog.gz" \
    "$tree/usr/share/man/man1/$package.1.gz"; do
    [ -s "$path" ] || fail "${path#"$tree"/} is missing or empty"
done
for size in "${iconSizes[@]}"; do
    icon="$tree/usr/share/icons/hicolor/${size}x${size}/apps/$appId.png"
    [ -s "$icon" ] || fail "${icon#"$tree"/} is missing"
    actual="$(identify -format '%wx%h' "$icon")"
    [ "$actual" = "${size}x${size}" ] || fail "${icon#"$tree"/} is $actual pixels"
done
pass "binary, desktop entry, ${#iconSizes[@]} PNG icons and the SVG icon, metainfo, copyright, changelog, manual page"

entry()
{
    sed -n "s/^$1=//p" "$desktop"
}
[ "$(entry Name)" = "$title" ] || fail "desktop entry Name is '$(entry Name)'"
[ "$(entry Categories)" = "AudioVideo;Audio;Midi;" ] || fail "desktop entry Categories is '$(entry Categories)'"
[ "$(entry Terminal)" != "true" ] || fail "desktop entry runs in a terminal"
[ -x "$tree/usr/bin/$(entry Exec)" ] || fail "desktop entry Exec '$(entry Exec)' is not the packaged binary"
[ "$(entry Icon)" = "$appId" ] || fail "desktop entry Icon '$(entry Icon)' is not the packaged icon"
pass "desktop entry names the packaged binary and icon"

# The packaged icons are the committed renderings of the committed drawings.
bash "$root/linux/render-icons.sh" "$work/rendered"
for size in "${iconSizes[@]}"; do
    differing="$(compare -metric AE -fuzz 1% "$tree/usr/share/icons/hicolor/${size}x${size}/apps/$appId.png" \
        "$work/rendered/icon-$size.png" null: 2>&1)" || true
    [ "$differing" = "0" ] || fail "the ${size}px icon differs from its drawing ($differing pixels): run linux/render-icons.sh"
done
pass "icons match their SVG drawings"

echo "== Validators"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
pass "desktop-file-validate"
# The project has no web host yet, so the metainfo names no homepage. AppStream 1.0 (Debian 13) warns of
# that, and fails the validation for it; 0.16 (Debian 12) neither warns nor knows the tag. Everything
# else it reports still fails the test.
appstreamOverrides=()
if ! appstreamcli --version | grep -q 'version: 0\.'; then
    appstreamOverrides=(--override=url-homepage-missing=info)
fi
appstreamcli validate-tree --no-net --pedantic "${appstreamOverrides[@]}" "$tree" ||
    fail "appstreamcli rejects the metainfo"
pass "appstreamcli validate-tree --no-net"
lintian --fail-on error --display-info --pedantic "$deb" | tee "$work/lintian.log" || fail "lintian reports errors"
! grep -q 'hardening-no-' "$work/lintian.log" || fail "lintian finds a hardening flag missing"
pass "lintian, with no hardening-no-* tag"

echo "== Hardening"
# Control-flow protection is checked apart: hardening-check wants the ELF note that marks a whole
# program IBT and SHSTK ready, and the linker writes it only when every object linked has it, which
# Debian 12's C start files (Scrt1.o and crti.o from libc6-dev) do not, so no program built on Debian
# 12 has it (/usr/bin/ls neither). Debian 13's hardening-check also asks for the note of arm64's
# branch protection, on every architecture (/usr/bin/ls on amd64 fails it); the landing pads of both
# kinds are checked below. Every other protection must be there.
hardeningOptions=(--nocfprotection)
if [[ "$(hardening-check --help 2>&1 || true)" == *--nobranchprotection* ]]; then
    hardeningOptions+=(--nobranchprotection)
fi
hardening-check "${hardeningOptions[@]}" "$binary" | tee "$work/hardening-check.log" ||
    fail "hardening-check finds a protection missing"
pass "hardening-check: PIE, stack protector, fortified functions, RELRO, BIND_NOW"

# Stack clash protection shows as probes: stores into each new guard-sized stretch of a large or
# dynamically sized stack frame. hardening-check recognises x86's sequence only, and reports the
# protection as unknown, not missing, when it finds none, so its answer is read here. GCC's probes on
# arm64 grow the stack by 64 KiB at a time, storing zero into each: "sub sp, sp, #0x10, lsl #12" then
# "str xzr, [sp, #1024]", a pair that code built without the flag does not have.
"$objdump" -d --no-show-raw-insn "$binary" >"$work/disassembly"
case "$arch" in
    amd64)
        grep -q '^ *Stack clash protection: yes' "$work/hardening-check.log" ||
            fail "hardening-check finds no stack clash probes: built without -fstack-clash-protection?"
        pass "stack clash protection: hardening-check finds x86's probes"
        ;;
    arm64)
        numProbes="$(awk 'previous ~ /\tsub\tsp, sp, #0x10, lsl #12$/ && /\tstr\txzr, \[sp, #1024\]$/ { n++ }
                          { previous = $0 } END { print n + 0 }' "$work/disassembly")"
        [ "$numProbes" -gt 0 ] || fail "no stack clash probes found: built without -fstack-clash-protection?"
        pass "stack clash protection: $numProbes probes of 64 KiB stack stretches"
        ;;
    *)
        fail "no stack clash protection check for $arch"
        ;;
esac

# Control-flow protection puts a landing pad at the start of every function that can be reached by an
# indirect call or jump; functions only called directly go without. On x86 -fcf-protection's is endbr64.
# On arm64 -mbranch-protection=standard's is "bti c", or "paciasp" (which signs the return address and
# is a landing pad too) in functions that save it. Function starts come from the unwind tables
# (.eh_frame), which stripping keeps. Without the flag at most the C runtime's few have one.
# shellcheck disable=SC2016 # awk's fields
case "$arch" in
    amd64)
        padName="an endbr64 landing pad"
        padFlag="-fcf-protection"
        isPad='$2 == "endbr64"'
        ;;
    arm64)
        padName="a BTI landing pad (bti c or paciasp)"
        padFlag="-mbranch-protection=standard"
        isPad='$2 == "paciasp" || ($2 == "bti" && $3 ~ /^j?c$/)'
        ;;
    *)
        fail "no control-flow protection check for $arch"
        ;;
esac
landingPads="$(awk "$isPad"' { sub(":", "", $1); print $1 }' "$work/disassembly" | sort -u)"
functionStarts="$(readelf --debug-dump=frames "$binary" | sed -n 's/.* FDE .*pc=0*\([0-9a-f]*\)\.\..*/\1/p' | sort -u)"
numFunctions="$(wc -l <<<"$functionStarts")"
numPadded="$(comm -12 <(echo "$landingPads") <(echo "$functionStarts") | wc -l)"
[ "$numFunctions" -gt 100 ] || fail "found only $numFunctions function starts in the unwind tables"
[ $((numPadded * 2)) -ge "$numFunctions" ] ||
    fail "only $numPadded of $numFunctions functions start with $padName: built without $padFlag?"
pass "control-flow protection: $numPadded of $numFunctions functions start with $padName"

echo "== The unpacked program"
plumeda_start_xvfb
"${emulator[@]}" "$binary" &
appPid=$!

# The program replaces its first native window when it switches to the system's title bar, and gives
# only the second its icon, once it has decoded the image (which takes a while under an emulator): the
# window counts once it has the icon. Window managers that draw the icon from the window itself read
# _NET_WM_ICON: a 256 x 256 image.
iconSizeOf()
{
    xprop -id "$1" -notype 32c _NET_WM_ICON 2>/dev/null | sed -n 's/^_NET_WM_ICON = \([0-9]*\), \([0-9]*\),.*/\1x\2/p'
}
window=
titled=
for _ in $(seq 300); do
    for found in $(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null); do
        titled="$found"
        if [ "$(iconSizeOf "$found")" = "256x256" ]; then
            window="$found"
            break 2
        fi
    done
    kill -0 "$appPid" 2>/dev/null || fail "the program ended before showing its window"
    sleep 0.1
done
if [ -z "$window" ]; then
    iconSize="$(iconSizeOf "$titled")"
    [ -z "$titled" ] || fail "the window's _NET_WM_ICON is '${iconSize:-missing}', not the 256x256 application icon, after 30 s"
    fail "no visible window titled '$title' within 30 s"
fi
pass "window icon set"
geometry="$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p')" || true
[ "$geometry" = "320x360" ] || fail "the window's client area is $geometry, not 320x360"
pass "window '$title' shown, 320x360"

# Desktops find the window's icon through the desktop entry whose StartupWMClass is the window's class.
wmClass="$(xprop -id "$window" WM_CLASS)"
[[ "$wmClass" == *"\"$(entry StartupWMClass)\"" ]] || fail "window class ($wmClass) is not the desktop entry's StartupWMClass"
pass "window class matches StartupWMClass"

# Every shared library the running program has mapped must come with the package's dependencies:
# dpkg-shlibdeps covers the linked ones, the package names the ones JUCE opens itself.
declare -A provided=()
queue=()
addDepends()
{
    local dep
    while IFS= read -r dep; do
        dep="${dep%%:*}"
        if [ -n "$dep" ] && [ -z "${provided[$dep]:-}" ]; then
            provided[$dep]=1
            queue+=("$dep")
        fi
    done < <(sed 's/([^)]*)//g; s/\[[^]]*\]//g; s/[[:space:]]//g; s/[,|]/\n/g' <<<"$1")
}
addDepends "$depends"
while [ "${#queue[@]}" -gt 0 ]; do
    next="${queue[0]}"
    queue=("${queue[@]:1}")
    # The instance of the package's architecture when several are installed; else the one there is.
    addDepends "$(dpkg-query --show --showformat='${Depends}, ${Pre-Depends}' "$next:$arch" 2>/dev/null ||
        dpkg-query --show --showformat='${Depends}, ${Pre-Depends}' "$next" 2>/dev/null || true)"
done
libraries="$(awk '$6 ~ /\.so(\.[0-9]+)*$/ { print $6 }' "/proc/$appPid/maps" | sort -u)"
[ -n "$libraries" ] || fail "no shared libraries found in the program's memory map"
# dpkg knows a library by the path its package installed, which on a merged /usr can lack the /usr.
ownerOf()
{
    local path
    for path in "$1" "$(realpath "$1")" "${1#/usr}" "$(realpath "$1" | sed 's|^/usr||')"; do
        if dpkg-query --search "$path" >"$work/owner" 2>/dev/null; then
            head -n 1 "$work/owner" | sed 's/[:,].*//'
            return 0
        fi
    done
    return 1
}
for library in $libraries; do
    owner="$(ownerOf "$library")" || fail "no Debian package owns $library"
    [ -n "${provided[$owner]:-}" ] || fail "$library (package $owner) is loaded but not provided by the package's dependencies"
done
pass "all $(wc -w <<<"$libraries") loaded libraries come with the package's dependencies"

# A real click at QUIT's centre, in window coordinates.
xdotool mousemove --window "$window" "$quitX" "$quitY" click 1
for _ in $(seq 100); do
    kill -0 "$appPid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$appPid" 2>/dev/null; then
    fail "the program still runs 10 s after QUIT was clicked"
fi
status=0
wait "$appPid" || status=$?
appPid=
[ "$status" -eq 0 ] || fail "the program quit with exit status $status"
pass "QUIT ends the program with exit status 0"

echo "Package test passed: $checks checks in ${SECONDS} s."
