#!/usr/bin/env bash
# Cross-builds "Plumeda Varez for KAVO4.exe" for 64-bit Windows on this Debian machine, checks that it
# needs no DLL beyond Windows' own, that its header asks for ASLR and DEP, and that it carries its icon
# and version information, smoke-tests it under Wine, makes the installer and the zip with cpack and
# tests them under Wine (windows/test-installer.sh).
#
#   bash windows/build-and-smoke.sh
#
# The program is built in build/windows, the packages are made in build/windows/packages; the static
# libjpeg-turbo and libpng it links are built once and kept in
# ${XDG_CACHE_HOME:-~/.cache}/plumeda-windows (see windows/libraries.sh).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=linux/deps.sh
source "$root/linux/deps.sh"

readonly kProduct="Plumeda Varez for KAVO4"

# DLLs that every 64-bit Windows has; anything else would have to ship beside the .exe.
readonly kWindowsDlls=(
    advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll d2d1.dll dwmapi.dll dwrite.dll
    dxgi.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ntdll.dll ole32.dll oleaut32.dll opengl32.dll
    rpcrt4.dll setupapi.dll shcore.dll shell32.dll shlwapi.dll ucrtbase.dll user32.dll uxtheme.dll
    version.dll winhttp.dll wininet.dll winmm.dll winspool.drv ws2_32.dll wsock32.dll
)

isWindowsDll()
{
    local name dll
    name="$(tr '[:upper:]' '[:lower:]' <<<"$1")"
    [[ "$name" == api-ms-win-* ]] && return 0
    for dll in "${kWindowsDlls[@]}"; do
        [ "$name" = "$dll" ] && return 0
    done
    return 1
}

startedAt=$SECONDS
step()
{
    echo "=== windows/build-and-smoke.sh [$((SECONDS - startedAt)) s]: $*"
}

plumeda_need_packages "${PLUMEDA_BUILD_PACKAGES[@]}" "${PLUMEDA_WINDOWS_PACKAGES[@]}"

step "static libjpeg-turbo and libpng for Windows"
mark=$SECONDS
libraryPrefixes="$(bash "$root/windows/libraries.sh")"
step "libraries ready in $((SECONDS - mark)) s"

# JUCE's CMake package is the host's (its juceaide runs here); the toolchain file only looks for
# Windows libraries, so it is named by path.
juceConfig="$(dpkg-query -L juce-modules-source | grep -m 1 '/cmake/JUCE-[^/]*/JUCEConfig.cmake$')" ||
    { echo "JUCE's CMake package (JUCEConfig.cmake) is not in juce-modules-source" >&2; exit 1; }

build="$root/build/windows"
step "configuring $build"
cmake -S "$root" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/windows/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DJUCE_DIR="$(dirname "$juceConfig")" \
    -DCMAKE_FIND_ROOT_PATH="$(paste -sd ';' <<<"$libraryPrefixes")" \
    -DPLUMEDA_WARNINGS_AS_ERRORS=ON

step "building $kProduct.exe"
mark=$SECONDS
cmake --build "$build" --target PlumedaVarez --parallel "$(nproc)"
step "built in $((SECONDS - mark)) s"

exe="$build/PlumedaVarez_artefacts/Release/$kProduct.exe"
[ -f "$exe" ] || { echo "the build did not produce $exe" >&2; exit 1; }

step "checking the DLLs it imports"
imports="$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')"
[ -n "$imports" ] || { echo "objdump found no imported DLL in $exe" >&2; exit 1; }
offenders=()
while read -r dll; do
    isWindowsDll "$dll" || offenders+=("$dll")
done <<<"$imports"
if [ "${#offenders[@]}" -gt 0 ]; then
    echo "$kProduct.exe needs DLLs that Windows does not have: ${offenders[*]}" >&2
    exit 1
fi
echo "imports only Windows' own DLLs: $(tr '\n' ' ' <<<"$imports")"

step "checking its PE header: ASLR and DEP"
# ASLR needs the image to be relocatable (its relocations kept) and marked DYNAMIC_BASE, with
# HIGH_ENTROPY_VA for the full 64-bit range; DEP needs NX_COMPAT.
header="$(x86_64-w64-mingw32-objdump -p "$exe")"
characteristics="$(sed -n 's/^Characteristics[[:space:]]*0x\([0-9a-fA-F]*\)$/\1/p' <<<"$header")"
dllCharacteristics="$(sed -n 's/^DllCharacteristics[[:space:]]*\([0-9a-fA-F]*\)$/\1/p' <<<"$header")"
[ -n "$characteristics" ] && [ -n "$dllCharacteristics" ] ||
    { echo "objdump shows no Characteristics or DllCharacteristics for $exe" >&2; exit 1; }
(((16#$characteristics & 0x1) == 0)) || { echo "$kProduct.exe has its relocations stripped: no ASLR" >&2; exit 1; }
for flag in 0x20:HIGH_ENTROPY_VA 0x40:DYNAMIC_BASE 0x100:NX_COMPAT; do
    (((16#$dllCharacteristics & ${flag%%:*}) != 0)) ||
        { echo "$kProduct.exe lacks ${flag#*:} (DllCharacteristics $dllCharacteristics)" >&2; exit 1; }
done
echo "DllCharacteristics $dllCharacteristics: HIGH_ENTROPY_VA, DYNAMIC_BASE, NX_COMPAT; relocations kept"

step "checking its icon and version information"
# Explorer shows the first icon group as the program's icon; JUCE makes it from ICON_BIG and
# ICON_SMALL.
firstGroup="$(wrestool -l --type=14 "$exe" | head -n 1 | sed -n "s/.*--name='\{0,1\}\([^' ]*\)'\{0,1\} .*/\1/p")"
[ -n "$firstGroup" ] || { echo "$kProduct.exe has no icon" >&2; exit 1; }
# icotool reads a PNG-compressed icon only from a file it can seek in.
wrestool -x --type=14 --name="$firstGroup" "$exe" >"$build/icon-group.ico"
iconGroup="$(icotool -l "$build/icon-group.ico" | sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\).*/\1x\2/p' | tr '\n' ' ')"
for size in 16x16 32x32 256x256; do
    [[ " $iconGroup" == *" $size "* ]] || { echo "$kProduct.exe has no $size icon (icons: ${iconGroup:-none})" >&2; exit 1; }
done
version="$(sed -n 's/^project(PlumedaVarez VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
versionStrings="$(wrestool -x --raw --type=16 "$exe" | strings -el)"
for entry in "ProductName=$kProduct" "FileDescription=$kProduct" "ProductVersion=$version" "FileVersion=$version" \
    "CompanyName=Plumeda"; do
    grep -A 1 -xF "${entry%%=*}" <<<"$versionStrings" | tail -n 1 | grep -qxF "${entry#*=}" ||
        { echo "$kProduct.exe's version information lacks $entry:" >&2; echo "$versionStrings" >&2; exit 1; }
done
echo "icons $iconGroup; version information: $kProduct $version by Plumeda"

step "smoke test under Wine"
mark=$SECONDS
bash "$root/windows/smoke-test.sh" "$exe"
step "smoke test passed in $((SECONDS - mark)) s"

step "installer and zip (cpack)"
mark=$SECONDS
packages="$build/packages"
rm -rf "$packages"
cpack --config "$build/CPackConfig.cmake" -B "$packages"
step "packages made in $((SECONDS - mark)) s"

step "installer test under Wine"
mark=$SECONDS
bash "$root/windows/test-installer.sh" "$packages"
step "installer test passed in $((SECONDS - mark)) s"
