#!/usr/bin/env bash
# Fails on any C or C++ source of the project that clang-format (with the project's .clang-format)
# would change, naming each.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

mapfile -t sources < <(find common tests bench -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | sort)
[ "${#sources[@]}" -gt 0 ] || { echo "check-format.sh: no sources found under $root" >&2; exit 1; }

unformatted=()
for source in "${sources[@]}"; do
    clang-format --dry-run -Werror "$source" >/dev/null 2>&1 || unformatted+=("$source")
done

if [ "${#unformatted[@]}" -gt 0 ]; then
    echo "clang-format would change: ${unformatted[*]} (run clang-format -i on them)" >&2
    exit 1
fi
echo "${#sources[@]} sources formatted"
