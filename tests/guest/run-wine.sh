#!/usr/bin/env bash
# Tests the Windows program under Wine against a real ALSA sequencer: makes a Wine prefix here on the
# host with Wine's ALSA driver, then runs wine-midi-test.sh in the guest through run.sh.
# Usage: run-wine.sh EXE RECORDER SCREEN_READER
set -euo pipefail

if [ "$#" -ne 3 ]; then
    echo "usage: $0 EXE RECORDER SCREEN_READER" >&2
    exit 2
fi

exe="$(realpath "$1")"
recorder="$(realpath "$2")"
screenReader="$(realpath "$3")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=linux/deps.sh
source "$here/../../linux/deps.sh"

[ -f "$exe" ] || { echo "run-wine.sh: no program $exe" >&2; exit 2; }
[ -x "$recorder" ] || { echo "run-wine.sh: $recorder is not an executable" >&2; exit 2; }
[ -x "$screenReader" ] || { echo "run-wine.sh: $screenReader is not an executable" >&2; exit 2; }

# Wine and what the test in the guest drives the program with, from the host's root.
plumeda_need_packages "${PLUMEDA_WINE_PACKAGES[@]}"

# In /tmp, which the guest sees as the host has it.
work="$(mktemp -d "${TMPDIR:-/tmp}/plumeda-guest-wine.XXXXXX")"
cleanup()
{
    if [ -d "$work/prefix" ]; then
        WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

export WINEPREFIX="$work/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
started=$SECONDS
timeout 300 wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
# Wine's ALSA driver, for its MIDI outputs.
timeout 120 wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d alsa /f >>"$work/wineboot.log" 2>&1 ||
    { cat "$work/wineboot.log" >&2; exit 1; }
# Every Wine process of the prefix ends, and the registry is on disk, before the guest takes it.
timeout 120 wineserver -w
echo "run-wine.sh: Wine prefix made in $((SECONDS - started)) s"

"$here/run.sh" "$here/wine-midi-test.sh" "$exe" "$recorder" "$screenReader" "$WINEPREFIX"
