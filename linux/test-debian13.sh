#!/usr/bin/env bash
# The project's Linux build and tests on Debian 13 (trixie: JUCE 8, GCC 14), in a Debian 13 root made
# with debootstrap from the Debian archive this machine's apt already uses. The root is kept between
# runs under ~/.cache/plumeda-debian13, as the guest's kernel is, and its packages are brought up to
# date at every run.
#   linux/test-debian13.sh prepare   makes the root if need be, updates it, installs what the tests need
#   linux/test-debian13.sh run [prepared]
#                                    prepare (unless done already), then in the root: the release and
#                                    package legs of linux/test.sh, and linux/run.sh (the program
#                                    built, started and closed again)
#   linux/test-debian13.sh inside    what `run` does inside the root (not for use on the host)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=linux/deps.sh
source "$root/linux/deps.sh"

readonly kSuite=trixie
readonly kTitle="Plumeda Varez for KAVO4"
# Where the sources are copied to in the root; their builds stay there between runs.
readonly kSourceDir=/src/plumeda

startedAt=$SECONDS
step()
{
    echo "=== linux/test-debian13.sh [$((SECONDS - startedAt)) s]: $*"
}

# ---- Inside the root

# What linux/run.sh promises a user: it builds the program and starts it. The program is closed again
# through the window manager, and must end with status 0.
checkRunScript()
{
    # shellcheck source=tests/xvfb.sh
    source "$root/tests/xvfb.sh"
    local openbox runPid window="" status=0
    plumeda_need_packages "${PLUMEDA_TEST_PACKAGES[@]}"
    plumeda_start_xvfb -noreset
    openbox --sm-disable >/dev/null 2>&1 &
    openbox=$!
    # shellcheck disable=SC2064 # the pids are known now
    trap "kill $openbox 2>/dev/null || true; plumeda_stop_xvfb" RETURN

    bash "$root/linux/run.sh" &
    runPid=$!
    for _ in $(seq 1 3000); do
        window="$(xdotool search --onlyvisible --name "^$kTitle\$" 2>/dev/null | head -n 1)" || true
        [ -z "$window" ] || xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | grep -q ' = ' || window=""
        [ -z "$window" ] || break
        kill -0 "$runPid" 2>/dev/null || break
        sleep 0.2
    done
    if [ -z "$window" ]; then
        kill "$runPid" 2>/dev/null || true
        wait "$runPid" || true
        echo "linux/run.sh did not show the program's window" >&2
        return 1
    fi
    step "linux/run.sh built and started the program (window $window); closing it"
    wmctrl -i -c "$window"
    wait "$runPid" || status=$?
    [ "$status" -eq 0 ] || { echo "the program started by linux/run.sh ended with status $status" >&2; return 1; }
    step "the program ended with status 0"
}

inside()
{
    export DEBIAN_FRONTEND=noninteractive
    step "inside Debian $(cat /etc/debian_version); $(g++ --version | head -n 1 || true)"
    bash "$root/linux/test.sh" release package
    # After the release leg, whose build it shares (it configures the same build folder), so that
    # it builds only what that build has not.
    checkRunScript
}

# ---- On the host

# mirrorOf KIND: the Debian archive (main) or its security archive (security) this machine's apt uses.
mirrorOf()
{
    local uri suite
    # shellcheck disable=SC2016 # the $(...) are apt's own format fields
    while read -r uri suite; do
        case "$1:$suite" in
            main:*-security) ;;
            main:*-*) ;;
            main:*) echo "${uri%/}"; return 0 ;;
            security:*-security) echo "${uri%/}"; return 0 ;;
        esac
    done < <(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' 'Origin: Debian' | sort -u)
    return 1
}

cache="${XDG_CACHE_HOME:-$HOME/.cache}/plumeda-debian13"
rootfs="$cache/root"

makeRoot()
{
    local mirror security keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    plumeda_need_packages "${PLUMEDA_DEBIAN13_HOST_PACKAGES[@]}"
    if ! mirror="$(mirrorOf main)"; then
        plumeda_as_root apt-get update -qq
        mirror="$(mirrorOf main)" || { echo "this machine's apt knows no Debian archive to make the root from" >&2; return 1; }
    fi
    security="$(mirrorOf security)" || security="${mirror%/debian}/debian-security"

    step "making a Debian 13 root from $mirror in $rootfs"
    rm -rf "$cache/root.new"
    mkdir -p "$cache"
    debootstrap --variant=minbase --keyring="$keyring" "$kSuite" "$cache/root.new" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
        { tail -n 30 "$cache/debootstrap.log" >&2; return 1; }

    rm -f "$cache/root.new/etc/apt/sources.list"
    cat >"$cache/root.new/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: $kSuite $kSuite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: $security
Suites: $kSuite-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    # A root for tests only, remade when it breaks: dpkg need not wait for each file to reach the disk.
    echo force-unsafe-io >"$cache/root.new/etc/dpkg/dpkg.cfg.d/unsafe-io"
    # No service is started by a package installed in the root.
    printf '#!/bin/sh\nexit 101\n' >"$cache/root.new/usr/sbin/policy-rc.d"
    chmod 755 "$cache/root.new/usr/sbin/policy-rc.d"
    touch "$cache/root.new/.complete"
    rm -rf "$rootfs"
    mv "$cache/root.new" "$rootfs"
}

# inRoot COMMAND...: runs the command in the root, with /proc, /sys and /dev (the guest's /dev/kvm
# among them) of the host, in a mount namespace of its own, so that nothing stays mounted when it ends.
# The root is a mount point of its own too, as unshare (in the end-to-end tests) needs.
inRoot()
{
    cp /etc/resolv.conf "$rootfs/etc/resolv.conf"
    unshare --mount --propagation private -- bash -euc '
        rootfs="$1"
        shift
        mount --bind "$rootfs" "$rootfs"
        mount -t proc proc "$rootfs/proc"
        mount --rbind /sys "$rootfs/sys"
        mount --rbind /dev "$rootfs/dev"
        exec chroot "$rootfs" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
    ' inRoot "$rootfs" "$@"
}

prepare()
{
    if [ ! -f "$rootfs/.complete" ]; then
        makeRoot
    else
        step "reusing the Debian 13 root in $rootfs"
    fi
    step "bringing the root's packages up to date"
    inRoot bash -euc 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get -y -qq upgrade >/dev/null'

    # The packages every leg run in the root needs, installed now (while the host is busy building) rather
    # than by each script later.
    copySources
    step "installing the packages the tests need"
    inRoot bash -euc "cd $kSourceDir && source linux/deps.sh && plumeda_need_packages \"\${PLUMEDA_BUILD_PACKAGES[@]}\" \
        \"\${PLUMEDA_TEST_PACKAGES[@]}\" \"\${PLUMEDA_ORCA_TEST_PACKAGES[@]}\" \"\${PLUMEDA_PACKAGE_TEST_PACKAGES[@]}\" \
        \"\${PLUMEDA_GUEST_PACKAGES[@]}\" \"\${PLUMEDA_WAYLAND_PACKAGES[@]}\" >/dev/null"
    step "the Debian 13 root is ready: $(cat "$rootfs/etc/debian_version"), $(inRoot dpkg-query -W -f='juce-modules-source ${Version}' juce-modules-source)"
}

# copySources: the project's files as git knows them (committed or not, but not ignored) into the root,
# beside the builds kept from earlier runs.
copySources()
{
    local target="$rootfs$kSourceDir"
    mkdir -p "$target"
    find "$target" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
    git -C "$root" ls-files -z --cached --others --exclude-standard \
        | (cd "$root" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) \
        | tar -C "$root" --null -T - -cf - | tar -C "$target" -xf -
}

case "${1:-}" in
    prepare)
        prepare
        ;;
    run)
        # linux/test.sh has prepared the root already, while its other legs ran.
        [ "${2:-}" = prepared ] || prepare
        copySources
        step "running the release and package legs of linux/test.sh and linux/run.sh in the root"
        inRoot bash "$kSourceDir/linux/test-debian13.sh" inside
        step "passed"
        ;;
    inside)
        inside
        ;;
    *)
        echo "usage: linux/test-debian13.sh prepare|run|inside" >&2
        exit 2
        ;;
esac
