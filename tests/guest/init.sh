#!/bin/busybox sh
# shellcheck shell=dash
# /init of the guest's initramfs (busybox). Loads the modules listed in /modules/order, makes the
# host's root (9p, read-only) writable with a tmpfs overlay, mounts the writable results share at
# /plumeda-results inside it, runs /plumeda-results/start.sh there and powers off. The exit
# status of start.sh is left in /plumeda-results/exit-status; a missing file means the guest
# failed before or while running it.

/bin/busybox --install -s /bin
export PATH=/bin

fail()
{
    echo "guest init: $*"
    poweroff -f
}

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

while read -r module; do
    insmod "/modules/$module" || fail "cannot load $module"
done </modules/order

mkdir -p /host /rw /newroot
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000,cache=loose,ro hostroot /host \
    || fail "cannot mount the host's root"
mount -t tmpfs -o mode=0755 tmpfs /rw || fail "cannot mount the overlay's tmpfs"
mkdir -p /rw/upper /rw/work
mount -t overlay -o lowerdir=/host,upperdir=/rw/upper,workdir=/rw/work overlay /newroot \
    || fail "cannot mount the overlay root"

mkdir -p /newroot/plumeda-results
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 results /newroot/plumeda-results \
    || fail "cannot mount the results share"
mount -t proc proc /newroot/proc
mount -t sysfs sysfs /newroot/sys
mount -t devtmpfs devtmpfs /newroot/dev
mkdir -p /newroot/dev/pts /newroot/dev/shm
mount -t devpts devpts /newroot/dev/pts
mount -t tmpfs -o mode=1777 tmpfs /newroot/dev/shm
# /tmp stays the host's, written through the overlay: the clone under test may live there.
mount -t tmpfs -o mode=0755 tmpfs /newroot/run

[ -e /newroot/dev/snd/seq ] || fail "the kernel made no /dev/snd/seq"

echo "guest init: running the test"
chroot /newroot /usr/bin/env -i HOME=/root PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
    /bin/bash /plumeda-results/start.sh
echo "$?" >/newroot/plumeda-results/exit-status
umount /newroot/plumeda-results
poweroff -f
