# shellcheck shell=bash
# Sourced in the guest (midi-test.sh, bench/port-watch-guest.sh): a software USB mixer, made with the
# kernel's gadget stack. dummy_hcd is a USB host controller and device controllers (UDCs) joined in
# software; a gadget made through configfs with the kernel's USB MIDI function (usb_f_midi) is the
# device, and bound to a UDC it is plugged in: the host's USB audio driver (snd-usb-audio) makes it
# a sound card with raw MIDI ports, and snd-seq-midi makes those a kernel sequencer client, as for a
# real USB MIDI device. Unbound, it is unplugged. The device side gets a raw MIDI card of its own,
# whose inputs give the bytes that crossed the link (usb_midi_recorder.c). The functions say what
# went wrong on stderr and return non-zero. The modules are those run.sh lays out in
# PLUMEDA_GADGET_MODULES.

gadgetRoot=/sys/kernel/config/usb_gadget
# Two device controllers, so that a second mixer of the same make can be plugged in beside the first.
gadgetControllers=2

usbGadgetError()
{
    echo "usb-gadget.sh: $*" >&2
    return 1
}

# loadUsbGadget: loads the modules of the software USB stack and mounts configfs.
loadUsbGadget()
{
    local module parameters
    [ -f "${PLUMEDA_GADGET_MODULES:-}/order" ] || { usbGadgetError "run.sh laid out no modules for the USB device"; return; }
    while read -r module; do
        parameters=()
        [ "$module" != dummy_hcd.ko ] || parameters=("num=$gadgetControllers")
        busybox insmod "$PLUMEDA_GADGET_MODULES/$module" "${parameters[@]}" || { usbGadgetError "cannot load $module"; return; }
    done <"$PLUMEDA_GADGET_MODULES/order"
    mountpoint -q /sys/kernel/config || mount -t configfs configfs /sys/kernel/config \
        || { usbGadgetError "cannot mount configfs"; return; }
    [ -d "$gadgetRoot" ] || usbGadgetError "configfs has no usb_gadget folder"
}

# makeUsbMixer GADGET CARD_ID PRODUCT CABLES: makes (unplugged) a USB MIDI device named PRODUCT with
# CABLES ports each way; CARD_ID names the device side's raw MIDI card. The host's driver names its
# card and sequencer client after the product, and the ports "<product> MIDI <n>".
makeUsbMixer()
{
    local gadget="$gadgetRoot/$1" cardId="$2" product="$3" cables="$4"
    mkdir "$gadget" || { usbGadgetError "cannot make the gadget $1"; return; }
    # The Linux Foundation's identifiers for a composite gadget: the host's driver has no quirk for them.
    echo 0x1d6b >"$gadget/idVendor"
    echo 0x0104 >"$gadget/idProduct"
    mkdir "$gadget/strings/0x409"
    echo "Plumeda Test" >"$gadget/strings/0x409/manufacturer"
    echo "$product" >"$gadget/strings/0x409/product"
    echo "$1" >"$gadget/strings/0x409/serialnumber"
    mkdir "$gadget/functions/midi.0" || { usbGadgetError "the kernel has no USB MIDI gadget function"; return; }
    echo "$cardId" >"$gadget/functions/midi.0/id"
    # What the host writes to its output n arrives at the device's input n: both are counted alike.
    echo "$cables" >"$gadget/functions/midi.0/out_ports"
    echo "$cables" >"$gadget/functions/midi.0/in_ports"
    mkdir "$gadget/configs/c.1"
    ln -s "$gadget/functions/midi.0" "$gadget/configs/c.1/"
}

# usbMixerControllerFile GADGET: the file whose UDC name plugs the gadget in.
usbMixerControllerFile()
{
    echo "$gadgetRoot/$1/UDC"
}

# plugUsbMixer GADGET CONTROLLER: binds the gadget to device controller CONTROLLER (0, 1, ...).
plugUsbMixer()
{
    echo "dummy_udc.$2" >"$(usbMixerControllerFile "$1")" || usbGadgetError "cannot plug in the USB device $1"
}

# unplugUsbMixer GADGET
unplugUsbMixer()
{
    echo "" >"$(usbMixerControllerFile "$1")" || usbGadgetError "cannot unplug the USB device $1"
}

# soundCardNumber ID: the number of the sound card with that id, if there is one.
soundCardNumber()
{
    sed -n "s/^ *\([0-9]*\) \[$1 *\]:.*/\1/p" /proc/asound/cards
}

# usbMixerIsUp CARD_ID DEVICE_CARD_ID PORT: the host's card CARD_ID has its sequencer port PORT, and
# the device's card DEVICE_CARD_ID is there.
usbMixerIsUp()
{
    local card
    card="$(soundCardNumber "$1")"
    [ -n "$card" ] && [ -n "$(soundCardNumber "$2")" ] || return 1
    awk -v card="$card" -v port="\"$3\"" '
        /^Client/ { inCard = ($2 + 0 - 16) / 4 == card }
        inCard && /^  Port/ && index($0, ": " port " (") { found = 1 }
        END { exit !found }' /proc/asound/seq/clients
}

# usbMixerIsGone CARD_ID DEVICE_CARD_ID: neither card is there any more.
usbMixerIsGone()
{
    [ -z "$(soundCardNumber "$1")" ] && [ -z "$(soundCardNumber "$2")" ]
}
