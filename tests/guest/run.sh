#!/usr/bin/env bash
# Tests the program against a real ALSA sequencer. This machine's kernel has none, so Debian's own
# kernel is booted under qemu with the host's root shared read-only over 9p (a tmpfs overlay makes
# it writable in the guest): the guest runs the host's own binaries, Xvfb and the build. A second,
# writable share brings back the results.
#
# Usage: run.sh SCRIPT [ARGUMENT...]
#   runs SCRIPT with bash in the guest, as root, with the ARGUMENTs and then the guest's results folder
#   (whose files are shown on failure and kept in ./<script name>-results). Arguments that name
#   existing files are passed as absolute paths: the guest sees the host's files where they are.
set -euo pipefail

if [ "$#" -lt 1 ]; then
    echo "usage: $0 SCRIPT [ARGUMENT...]" >&2
    exit 2
fi

script="$(realpath "$1")"
shift
arguments=()
for argument in "$@"; do
    if [ -e "$argument" ]; then
        argument="$(realpath "$argument")"
    fi
    arguments+=("$argument")
done
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# The whole guest run, boot and power-off included.
guestTimeout=900
# Kernel modules the guest loads, with what they need: the shares, the overlay, the sequencer and
# the high-resolution timer that the recorders' stamping queues run on.
modules=(virtio_pci 9pnet_virtio 9p overlay snd-seq snd-hrtimer)

[ -f "$script" ] || { echo "run.sh: no script $script" >&2; exit 2; }

kernel="$("$here/kernel.sh")"
work="$(mktemp -d "${TMPDIR:-/tmp}/plumeda-guest.XXXXXX")"
qemuPid=

cleanup()
{
    if [ -n "$qemuPid" ]; then
        kill "$qemuPid" 2>/dev/null || true
        wait "$qemuPid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# addModule NAME: appends the file of module NAME and those of the modules it needs to `ordered`,
# dependencies first, each once (from modules.dep, where a line is "path: dependency-path...").
declare -A depsOf=()
declare -A added=()
ordered=()
while IFS= read -r line; do
    depsOf["${line%%:*}"]="${line#*:}"
done <"$kernel/modules/modules.dep"

addModuleFile()
{
    local path="$1" dependency
    [ -z "${added[$path]:-}" ] || return 0
    for dependency in ${depsOf[$path]}; do
        addModuleFile "$dependency"
    done
    added["$path"]=1
    ordered+=("$path")
}

addModule()
{
    local name="$1" path pattern
    # modules.dep spells names as the files do; '-' and '_' are the same in a module name.
    # Newer kernel packages compress their modules (.ko.xz, .ko.zst).
    pattern="/$(sed 's/[-_]/[-_]/g' <<<"$name")\\.ko(\\.xz|\\.zst)?\$"
    for path in "${!depsOf[@]}"; do
        if [[ "$path" =~ $pattern ]]; then
            addModuleFile "$path"
            return 0
        fi
    done
    if grep -Eq "$pattern" "$kernel/modules/modules.builtin"; then
        return 0
    fi
    echo "run.sh: the guest kernel has no module $name" >&2
    exit 1
}

initramfs="$work/initramfs"
mkdir -p "$initramfs"/{bin,dev,proc,sys,modules}
for module in "${modules[@]}"; do
    addModule "$module"
done
# The guest's busybox insmod takes uncompressed modules only.
for path in "${ordered[@]}"; do
    file="$(basename "$path")"
    case "$file" in
        *.ko.xz) busybox xzcat "$kernel/modules/$path" >"$initramfs/modules/${file%.xz}" ;;
        *.ko.zst) zstd -q -d -c "$kernel/modules/$path" >"$initramfs/modules/${file%.zst}" ;;
        *) cp "$kernel/modules/$path" "$initramfs/modules/" ;;
    esac
    echo "${file%.ko*}.ko" >>"$initramfs/modules/order"
done
cp "$(command -v busybox)" "$initramfs/bin/busybox"
cp "$here/init.sh" "$initramfs/init"
chmod +x "$initramfs/init"
(cd "$initramfs" && find . | busybox cpio -o -H newc 2>/dev/null) >"$work/initramfs.cpio"

results="$work/results"
mkdir -p "$results"
printf 'exec /bin/bash' >"$results/start.sh"
printf ' %q' "$script" "${arguments[@]}" >>"$results/start.sh"
printf ' /plumeda-results >/plumeda-results/test.log 2>&1\n' >>"$results/start.sh"

# KVM where it works. Some machines offer a /dev/kvm in which a guest hangs in its firmware (seen
# here: no output, 15 minutes, nothing). A kernel with nothing to boot panics and powers off at
# once, in 7 s even under emulation: one that has not ended after 20 s in KVM means emulation.
kvmWorks()
{
    [ -w /dev/kvm ] || return 1
    timeout 20 qemu-system-x86_64 -machine pc,accel=kvm -cpu max -m 256 -nodefaults -display none \
        -serial none -no-reboot -kernel "$kernel/vmlinuz" -append "panic=-1" </dev/null >/dev/null 2>&1
}

accel=tcg
if kvmWorks; then
    accel=kvm
else
    [ ! -e /dev/kvm ] || echo "run.sh: /dev/kvm does not boot a guest here; emulating"
fi

start="$EPOCHREALTIME"
# SMAP off: with it, Wine's processes die at once in a TCG guest (the guest kernel takes a page fault
# on iretq); nothing else run in the guest needs it.
timeout --kill-after=10 "$guestTimeout" qemu-system-x86_64 \
    -machine "pc,accel=$accel" -cpu max,-smap -smp 2 -m 2048 \
    -nodefaults -display none -serial stdio -no-reboot \
    -kernel "$kernel/vmlinuz" -initrd "$work/initramfs.cpio" \
    -append "console=ttyS0 quiet panic=-1 rdinit=/init" \
    -virtfs "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap" \
    -virtfs "local,path=$results,mount_tag=results,security_model=none,multidevs=remap" \
    </dev/null >"$work/console.log" 2>&1 &
qemuPid=$!
qemuStatus=0
wait "$qemuPid" || qemuStatus=$?
qemuPid=
seconds="$(awk -v start="$start" -v end="$EPOCHREALTIME" 'BEGIN { printf "%.1f", end - start }')"

showFile()
{
    echo "----- $1 -----"
    if [ -f "$2" ]; then
        cat "$2"
    else
        echo "(none)"
    fi
}

# The guest's files stay in the working folder (CTest's: the build folder) until the next run.
kept="$PWD/$(basename "$script" .sh)-results"
guestStatus="$(cat "$results/exit-status" 2>/dev/null || true)"
rm -rf "$kept"
cp -r "$results" "$kept"
if [ "$qemuStatus" -eq 0 ] && [ "$guestStatus" = 0 ]; then
    showFile "test in the guest" "$results/test.log"
    echo "Guest run passed in $seconds s ($accel)."
    exit 0
fi

if [ "$qemuStatus" -eq 124 ] || [ "$qemuStatus" -eq 137 ]; then
    echo "run.sh: the guest did not finish within $guestTimeout s"
fi
showFile "guest console (qemu exit status $qemuStatus)" "$work/console.log"
showFile "test in the guest (exit status ${guestStatus:-none})" "$results/test.log"
showFile "recorder log" "$results/recorder.log"
showFile "recorder errors" "$results/recorder.err"
for mixerLog in "$results"/mixer-*.log; do
    [ ! -e "$mixerLog" ] || showFile "plugged-in mixer's log ($(basename "$mixerLog"))" "$mixerLog"
done
showFile "plugged-in mixer's errors" "$results/mixer.err"
showFile "sequencer announcements" "$results/announcements.log"
showFile "program output" "$results/app.log"
echo "run.sh: $(basename "$script") failed in the guest; its files are in $kept"
exit 1
