#!/usr/bin/env bash
# Tests the Windows packages that cpack made, under Wine in a private X server and a fresh prefix:
# the zip holds the stripped program and its licence; the installer shows the licence before
# installing; a silent install (/S) puts the program, a Start-menu shortcut and the uninstall entry
# in place; the program started from the shortcut's target shows its painted window and QUIT ends it
# with exit status 0; a silent uninstall leaves no file, shortcut or registry key of it behind.
# Screenshots are left in build/windows/installer-test/.
#
#   bash windows/test-installer.sh PACKAGE_DIR   (holding plumeda-varez-<version>-win64.exe and .zip)
set -euo pipefail

packages="${1:?usage: windows/test-installer.sh PACKAGE_DIR}"
packages="$(cd "$packages" && pwd)"

wineTestName="windows installer test"
wineSummaryName="windows-installer"
shots="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/windows/installer-test"
# shellcheck source=windows/wine-session.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine-session.sh"

version="$(sed -n 's/^project(PlumedaVarez VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ -n "$version" ] || fail "cannot read the project version from CMakeLists.txt"
readonly kBaseName="plumeda-varez-$version-win64"
readonly kPublisher="Plumeda"
readonly kInstallDir='C:\Program Files\Plumeda Varez for KAVO4'
readonly kProgram="$kInstallDir\\$kTitle.exe"
readonly kUninstaller="$kInstallDir\\Uninstall.exe"
readonly kStartMenuDir='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Plumeda Varez for KAVO4'
readonly kShortcut="$kStartMenuDir\\$kTitle.lnk"
readonly kUninstallKey="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$kTitle"
readonly kVendorKey="HKLM\\Software\\$kPublisher"

installer="$packages/$kBaseName.exe"
zip="$packages/$kBaseName.zip"
[ -f "$installer" ] || fail "no installer $installer"
[ -f "$zip" ] || fail "no zip $zip"

# unixPath WINDOWS_PATH: the file in this test's prefix (drive C: only).
unixPath()
{
    local path="${1#C:\\}"
    echo "$WINEPREFIX/drive_c/${path//\\//}"
}

# stripped FILE: a PE file without symbols or debugging sections.
stripped()
{
    x86_64-w64-mingw32-nm "$1" 2>&1 | grep -q 'no symbols' &&
        ! x86_64-w64-mingw32-objdump -h "$1" | grep -q '\.debug'
}

# versionStrings FILE: the string table of the version resource, "Name=Value" a line.
versionStrings()
{
    wrestool -x --raw --type=16 "$1" | strings -el |
        awk '/^VarFileInfo$/ { exit } NR > 3 { if (key == "") key = $0; else { print key "=" $0; key = "" } }'
}

# Little-endian numbers and strings at byte offsets of a file.
u16()
{
    od -An -tu2 -j "$2" -N 2 "$1" | tr -d ' '
}
u32()
{
    od -An -tu4 -j "$2" -N 4 "$1" | tr -d ' '
}
cString()
{
    tail -c +$(($2 + 1)) "$1" | head -c 1024 | tr '\0' '\n' | head -n 1
}
utf16String()
{
    tail -c +$(($2 + 1)) "$1" | head -c $(($3 * 2)) | iconv -f UTF-16LE -t UTF-8 | tr -d '\0'
}

# readShortcut FILE: reads a shell link (.lnk) and sets lnk_target (the local path it opens),
# lnk_arguments and lnk_icon (empty when the link names no icon of its own and shows its target's).
# The layout is Microsoft's [MS-SHLLINK]: a 76-byte header with the flags, the item list, the link
# information with the local path, then counted UTF-16 strings in a fixed order.
readShortcut()
{
    local file="$1" flags offset info
    lnk_target=""
    lnk_arguments=""
    lnk_icon=""
    [ "$(u32 "$file" 0)" = 76 ] || return 1
    flags="$(u32 "$file" 20)"
    offset=76
    if ((flags & 0x1)); then
        offset=$((offset + 2 + $(u16 "$file" "$offset")))
    fi
    ((flags & 0x2)) || return 1
    info="$offset"
    # The local base path, then the common path suffix.
    lnk_target="$(cString "$file" $((info + $(u32 "$file" $((info + 16))))))$(cString "$file" $((info + $(u32 "$file" $((info + 24))))))"
    offset=$((info + $(u32 "$file" "$info")))
    ((flags & 0x80)) || return 1
    local bit count text
    for bit in 0x4 0x8 0x10 0x20 0x40; do
        ((flags & bit)) || continue
        count="$(u16 "$file" "$offset")"
        text="$(utf16String "$file" $((offset + 2)) "$count")"
        offset=$((offset + 2 + count * 2))
        case "$bit" in
            0x20) lnk_arguments="$text" ;;
            0x40) lnk_icon="$text" ;;
        esac
    done
}

# registryValue KEY NAME: the value's data, from `reg query` ("    NAME    TYPE    DATA").
registryValue()
{
    wine reg query "$1" /v "$2" 2>"$scratch/reg-query.err" | tr -d '\r' |
        awk -v name="$2" -F '    ' '$2 == name { print $4; found = 1 } END { exit !found }' ||
        { sed 's/^/    reg query: /' "$scratch/reg-query.err" >&2; return 1; }
}

registryKeyExists()
{
    wine reg query "$1" >/dev/null 2>&1
}

startWineSession

# ---- The zip
unpacked="$scratch/zip"
unzip -q "$zip" -d "$unpacked"
zipped="$(cd "$unpacked" && find . -type f | sort)"
expectedZipped="$(printf './%s/%s\n' "$kBaseName" "$kTitle.exe" "$kBaseName" LICENSE.txt | sort)"
[ "$zipped" = "$expectedZipped" ] || fail "the zip holds$(printf '\n  %s' "$zipped"), not$(printf '\n  %s' "$expectedZipped")"
zippedProgram="$unpacked/$kBaseName/$kTitle.exe"
stripped "$zippedProgram" || fail "the program in the zip is not stripped"
cmp -s "$unpacked/$kBaseName/LICENSE.txt" "$root/LICENSE" || fail "LICENSE.txt in the zip is not the project's LICENSE"
passed "the zip holds the stripped program and LICENSE.txt in the folder $kBaseName"

# ---- The installer, shown: its first page leads to the licence.
say "the installer, started without /S"
wine "$installer" >"$scratch/installer.log" 2>&1 &
appPid=$!
setup_id=""
setup_x=0
setup_y=0
setup_width=0
setup_height=0
setupWindow()
{
    # NSIS puts the page's subtitle after the title: on most pages, an empty one after a space.
    geometry "^$kTitle Setup" setup
}
# The installer window's text is read by OCR, enlarged.
setupText=""
setupReads()
{
    setupWindow || return 1
    capture "$shots/$1.ppm" "$setup_x" "$setup_y" "$setup_width" "$setup_height" || return 1
    convert "$shots/$1.ppm" -colorspace Gray -resize 300% "$scratch/setup-ocr.png" || return 1
    setupText="$(tesseract "$scratch/setup-ocr.png" stdout 2>/dev/null | tr -s '[:space:]' ' ')"
    grep -q "$2" <<<"$setupText"
}
waitFor 60 setupReads welcome "Welcome to" || fail "no installer window with its welcome page within 60 s; it reads: $setupText"
passed "the installer shows its welcome page"
setupActive()
{
    setupWindow && [ "$(xdotool getactivewindow 2>/dev/null)" = "$setup_id" ]
}
waitFor 20 setupActive || fail "the installer's window did not become the active window within 20 s"
# Next is the second button from the right in the bottom row; clicked, as a user does. Wine lets a
# button take a click only once the pointer has been over it for a moment.
xdotool mousemove "$((setup_x + setup_width - 158))" "$((setup_y + setup_height - 24))" sleep 0.5 click 1 ||
    fail "cannot click the installer's Next button"
waitFor 30 setupReads licence "License Agreement" || fail "no licence page after Next within 30 s; it reads: $setupText"
grep -q "GNU GENERAL PUBLIC LICENSE" <<<"$setupText" || fail "the licence page does not show the GPL's title; it reads: $setupText"
passed "Next leads to the licence page, which shows the GNU General Public License"
wineserver -k 2>/dev/null || true
wait "$appPid" 2>/dev/null || true
appPid=""
timeout 60 wineserver -w || fail "Wine did not end within 60 s of ending the installer"
[ ! -e "$(unixPath "$kInstallDir")" ] || fail "the installer left $kInstallDir after it was ended on its licence page"

# ---- Silent install
status=0
timeout 300 wine "$installer" /S >"$scratch/install.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$scratch/install.log" >&2; fail "the silent install ended with exit status $status"; }
# Everything the installer started has ended, and the wineserver with it, having saved the registry:
# a query made while it is still ending would reach a new wineserver that reads the registry before
# the old one has written all of it.
timeout 120 wineserver -w || fail "Wine had not ended 120 s after the silent install"
passed "the silent install (/S) ends with exit status 0"

for file in "$kProgram" "$kInstallDir\\LICENSE.txt" "$kUninstaller" "$kShortcut"; do
    [ -s "$(unixPath "$file")" ] || fail "$file is missing after the install"
done
installed="$(find "$(unixPath "$kInstallDir")" -mindepth 1 -printf '%P|' | tr '|' '\n' | sort | tr '\n' '|')"
[ "$installed" = "LICENSE.txt|Plumeda Varez for KAVO4.exe|Uninstall.exe|" ] || fail "the install folder holds: $installed"
cmp -s "$(unixPath "$kProgram")" "$zippedProgram" || fail "the installed program differs from the zip's"
passed "installed: $kProgram (the zip's stripped program), LICENSE.txt, Uninstall.exe; shortcut $kShortcut"

expectVersion()
{
    grep -qxF "$1" <<<"$programVersion" || fail "the program's version information lacks $1; it has: $programVersion"
}
programVersion="$(versionStrings "$(unixPath "$kProgram")")"
expectVersion "ProductName=$kTitle"
expectVersion "FileDescription=$kTitle"
expectVersion "ProductVersion=$version"
expectVersion "FileVersion=$version"
expectVersion "CompanyName=$kPublisher"
wrestool -l --type=14 "$(unixPath "$kProgram")" | grep -q 'group_icon' || fail "the installed program carries no icon"
passed "the installed program carries its icon and version information: $(tr '\n' ' ' <<<"$programVersion")"

# What Windows' "Apps" lists: name, version, publisher, icon, and how to uninstall.
for entry in "DisplayName=$kTitle" "DisplayVersion=$version" "Publisher=$kPublisher" "DisplayIcon=$kProgram" \
    "UninstallString=\"$kUninstaller\""; do
    value="$(registryValue "$kUninstallKey" "${entry%%=*}")" || fail "the uninstall key has no ${entry%%=*}"
    [ "$value" = "${entry#*=}" ] || fail "the uninstall key's ${entry%%=*} is '$value', not '${entry#*=}'"
done
registryKeyExists "$kVendorKey" || fail "the installer wrote no $kVendorKey key (where it notes the install folder)"
passed "uninstall entry $kUninstallKey: $kTitle $version by $kPublisher, with the program's icon; $kVendorKey"

readShortcut "$(unixPath "$kShortcut")" || fail "cannot read the shortcut $kShortcut"
[ "$lnk_target" = "$kProgram" ] || fail "the shortcut opens '$lnk_target', not '$kProgram'"
[ -z "$lnk_arguments" ] || fail "the shortcut passes arguments: $lnk_arguments"
[ -z "$lnk_icon" ] || [ "$lnk_icon" = "$kProgram" ] || fail "the shortcut shows the icon of '$lnk_icon', not the program's"
passed "the Start-menu shortcut opens $lnk_target with no arguments, showing the program's icon"

# ---- The installed program, from the shortcut's target
startProgram "$lnk_target"
expectWindowShown
expectPanelPainted
expectQuitEndsProgram

# ---- Silent uninstall. NSIS runs an uninstaller from a copy in the temporary folder and the one
# started ends at once, so the outcome is judged once every process of the prefix has ended.
status=0
timeout 300 wine "$kUninstaller" /S >"$scratch/uninstall.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$scratch/uninstall.log" >&2; fail "the silent uninstall ended with exit status $status"; }
timeout 120 wineserver -w || fail "the uninstaller had not ended 120 s after it was started"
passed "the silent uninstall (/S) ends with exit status 0"

for path in "$kInstallDir" "$kStartMenuDir"; do
    [ ! -e "$(unixPath "$path")" ] || fail "$path is still there after the uninstall: $(find "$(unixPath "$path")" -mindepth 1 -printf '%P ')"
done
leftovers="$(find "$WINEPREFIX/drive_c" -iname '*plumeda*' -o -iname '*kavo4*')"
[ -z "$leftovers" ] || fail "files of the program are left after the uninstall:$(printf '\n  %s' "$leftovers")"
for key in "$kUninstallKey" "$kVendorKey"; do
    ! registryKeyExists "$key" || fail "the registry key $key is still there after the uninstall"
done
passed "nothing is left: no install folder, no Start-menu folder, no file named after the program, no $kUninstallKey or $kVendorKey"

echo "$wineSummaryName: $checksPassed passed, 0 failed"
