#!/usr/bin/env bash
# Prints the folder that holds Debian's current amd64 kernel (vmlinuz, and modules/ with its
# modules.dep), fetching and unpacking the package on the first use of each version into a cache
# outside the clone. The host's /boot and /lib/modules are never touched.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=linux/deps.sh
source "$root/linux/deps.sh"

plumeda_need_packages "${PLUMEDA_GUEST_PACKAGES[@]}" >&2

cache="${XDG_CACHE_HOME:-$HOME/.cache}/plumeda-guest"
metaPackage=linux-image-amd64

kernelPackage()
{
    apt-cache show --no-all-versions "$metaPackage" 2>/dev/null \
        | sed -n 's/^Depends:.*\(linux-image-[0-9][^ ,]*-amd64\) (= \([^)]*\)).*/\1 \2/p' | head -n 1
}

read -r package version <<<"$(kernelPackage)" || true
if [ -z "${package:-}" ]; then
    # A fresh machine may not have read the package lists yet.
    plumeda_as_root apt-get update -qq
    read -r package version <<<"$(kernelPackage)" || true
fi
if [ -z "${package:-}" ] || [ -z "${version:-}" ]; then
    echo "kernel.sh: apt knows no $metaPackage to boot the guest with" >&2
    exit 1
fi

dir="$cache/${package}_$version"
if [ ! -f "$dir/complete" ]; then
    mkdir -p "$cache"
    work="$(mktemp -d "$cache/.unpack.XXXXXX")"
    trap 'rm -rf "$work"' EXIT

    echo "kernel.sh: fetching $package $version into $cache" >&2
    # As root, apt would hand the download to its own unprivileged user, who cannot write here.
    sandbox=()
    [ "$(id -u)" -ne 0 ] || sandbox=(-o APT::Sandbox::User=root)
    (cd "$work" && timeout 600 apt-get download -q "${sandbox[@]}" "$package=$version" >&2)
    dpkg-deb -x "$work"/*.deb "$work/root"

    # Older packages put the modules under /lib/modules, those of releases with a merged /usr under
    # /usr/lib/modules.
    release="${package#linux-image-}"
    modulesBase=""
    for base in "$work/root" "$work/root/usr"; do
        [ ! -d "$base/lib/modules/$release" ] || modulesBase="$base"
    done
    [ -n "$modulesBase" ] || { echo "kernel.sh: $package has no lib/modules/$release or usr/lib/modules/$release" >&2; exit 1; }
    # The package leaves modules.dep to its installation scripts; the guest's init needs it.
    busybox depmod -b "$modulesBase" "$release"
    mkdir -p "$work/kernel"
    mv "$work/root/boot/vmlinuz-$release" "$work/kernel/vmlinuz"
    mv "$modulesBase/lib/modules/$release" "$work/kernel/modules"
    touch "$work/kernel/complete"

    # Only the version in use is kept.
    find "$cache" -mindepth 1 -maxdepth 1 -name 'linux-image-*' -exec rm -rf {} +
    mv "$work/kernel" "$dir"
fi

echo "$dir"
