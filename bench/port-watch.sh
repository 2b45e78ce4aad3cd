#!/usr/bin/env bash
# Measures the program's watch of the MIDI devices under a real ALSA sequencer, in the guest of
# tests/guest/run.sh (Debian's kernel under qemu): the time from a port's appearance (and
# disappearance) to the port box's repaint, over PLUGS plugs, and the voluntary context switches of the
# idle program over IDLE_SECONDS, with the watch and without it (the sequencer hidden from the program);
# then the plugs again with a USB mixer of the kernel's own, and the gaps between the messages of
# SUBMISSIONS submissions to it and to a user-space stand-in (see bench/port-watch-guest.sh).
#
# Usage: bash bench/port-watch.sh [--plugs N] [--idle-seconds S] [--submissions N] [--build-dir DIR]
#   --plugs N          plugs to time (default 20)
#   --idle-seconds S   length of each idle count (default 60)
#   --submissions N    submissions to each device (default 10)
#   --build-dir DIR    a Release build folder to configure and build (default build/release)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=linux/deps.sh
source "$root/linux/deps.sh"

plugs=20
idleSeconds=60
submissions=10
build="$root/build/release"

while [ "$#" -gt 0 ]; do
    case "$1" in
        --plugs | --idle-seconds | --submissions)
            [ "$#" -ge 2 ] && [[ "$2" =~ ^[1-9][0-9]*$ ]] || { echo "$1 needs a positive number" >&2; exit 2; }
            case "$1" in
                --plugs) plugs="$2" ;;
                --idle-seconds) idleSeconds="$2" ;;
                *) submissions="$2" ;;
            esac
            shift 2
            ;;
        --build-dir)
            [ "$#" -ge 2 ] || { echo "--build-dir needs a folder" >&2; exit 2; }
            build="$2"
            shift 2
            ;;
        *)
            echo "usage: bash bench/port-watch.sh [--plugs N] [--idle-seconds S] [--submissions N] [--build-dir DIR]" >&2
            exit 2
            ;;
    esac
done

plumeda_need_packages "${PLUMEDA_BUILD_PACKAGES[@]}" libx11-dev libxdamage-dev libasound2-dev \
    xvfb xauth x11-utils xdotool openbox util-linux

# The guest tests' recorders come with the guest tests.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPLUMEDA_GUEST_TEST=ON >/dev/null
cmake --build "$build" --parallel 2 --target PlumedaVarez plumeda_seq_recorder plumeda_usb_midi_recorder
program="$build/PlumedaVarez_artefacts/Release/Plumeda Varez for KAVO4"
[ -x "$program" ] || { echo "no program at '$program'" >&2; exit 1; }

probe="$build/bench/plumeda_port_watch_probe"
mkdir -p "$(dirname "$probe")"
g++ -std=c++17 -O2 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror \
    "$root/bench/PortWatchProbe.cpp" -o "$probe" -lXdamage -lX11 -lasound

cd "$build"
bash "$root/tests/guest/run.sh" "$root/bench/port-watch-guest.sh" "$program" "$probe" \
    "$build/tests/guest/plumeda_seq_recorder" "$build/tests/guest/plumeda_usb_midi_recorder" "$plugs" "$idleSeconds" "$submissions"
