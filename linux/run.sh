#!/usr/bin/env bash
# Builds the program (Release) and starts it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=linux/deps.sh
source "$root/linux/deps.sh"

plumeda_need_packages "${PLUMEDA_BUILD_PACKAGES[@]}"

build="$root/build/release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target PlumedaVarez --parallel "$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Built $build/PlumedaVarez_artefacts/Release/Plumeda Varez for KAVO4, but there is no display to show it on (DISPLAY is not set)." >&2
    exit 1
fi

exec "$build/PlumedaVarez_artefacts/Release/Plumeda Varez for KAVO4" "$@"
