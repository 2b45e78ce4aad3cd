# shellcheck shell=bash
# Sourced by midi-test.sh once its cases with user-space stand-ins are done and the program has quit:
# the program started again against USB mixers of the kernel's own (usb-gadget.sh), whose ports
# belong to the kernel's USB audio driver, as a real KAVO4's do. What they got is judged on the bytes
# that crossed the USB link (usb_midi_recorder.c). The stand-in "USB Keys" stays plugged in.

# The host's names of a USB mixer's two ports, cable by cable: the driver names them after the
# product ("KAVO4") and the cable's number.
usbMixerPorts=("KAVO4 MIDI 1" "KAVO4 MIDI 2")
usbMixerPort="KAVO4 MIDI 1"
# Per gadget: its device controller, the host's card id, the device side's card id, and its log of
# the plug-in in question, its recorder's control FIFO and pid.
declare -A usbController=([usb1]=0 [usb2]=1)
declare -A usbHostCard=([usb1]=KAVO4 [usb2]=KAVO4_1)
declare -A usbDeviceCard=([usb1]=UsbMixer1 [usb2]=UsbMixer2)
declare -A usbLog=()
declare -A usbControl=([usb1]=/tmp/usb1-control [usb2]=/tmp/usb2-control)
declare -A usbRecorderPid=()
usbPlugs=0

# plugInUsbMixer GADGET: plugs the USB mixer in, waits until the sequencer has its port, and records
# what crosses its link from then on.
plugInUsbMixer()
{
    local gadget="$1" recorderLog
    usbPlugs=$((usbPlugs + 1))
    recorderLog="$results/usb-$usbPlugs-$gadget.log"
    plugUsbMixer "$gadget" "${usbController[$gadget]}" || fail "cannot plug in the USB mixer $gadget"
    waitFor "the USB mixer $gadget's port \"$usbMixerPort\"" 60 \
        usbMixerIsUp "${usbHostCard[$gadget]}" "${usbDeviceCard[$gadget]}" "$usbMixerPort"
    [ -p "${usbControl[$gadget]}" ] || mkfifo "${usbControl[$gadget]}"
    "$usbRecorder" "${usbControl[$gadget]}" "${usbDeviceCard[$gadget]}" "${usbMixerPorts[@]}" \
        >"$recorderLog" 2>>"$results/usb-recorder.err" &
    usbRecorderPid[$gadget]=$!
    usbRecorderPids+=("$!")
    waitFor "the USB mixer $gadget's recorder" 20 logHas "$recorderLog" $'\tready\t'
    usbLog[$gadget]="$recorderLog"
    logLinks[$recorderLog]=usb
    liveRecorders[$recorderLog]="${usbControl[$gadget]}"
    markChecked "$recorderLog"
    log "USB mixer $gadget plugged in (card ${usbHostCard[$gadget]}, $(soundCardNumber "${usbHostCard[$gadget]}"))"
}

# usbMixerUnplugged GADGET: once the USB mixer is unplugged, waits until both its cards are gone and
# its recorder has logged that and ended.
usbMixerUnplugged()
{
    local gadget="$1"
    unset "liveRecorders[${usbLog[$gadget]}]"
    waitFor "the USB mixer $gadget's cards to go" 30 usbMixerIsGone "${usbHostCard[$gadget]}" "${usbDeviceCard[$gadget]}"
    waitFor "the USB mixer $gadget's recorder to see the unplug" 30 logHas "${usbLog[$gadget]}" $'\tunplugged\t'
    wait "${usbRecorderPid[$gadget]}" || fail "the USB mixer $gadget's recorder failed"
}

# holdUsbPort DEVICE: another program opens the raw MIDI output DEVICE and keeps it.
holdUsbPort()
{
    "$usbRecorder" --hold "$1" >"$results/usb-holder.log" 2>&1 &
    usbHolderPid=$!
    waitFor "another program holding $1" 20 logHas "$results/usb-holder.log" $'\theld\t'
    log "another program holds $1"
}

releaseUsbPort()
{
    kill "$usbHolderPid"
    wait "$usbHolderPid" || fail "the program that held the USB port failed"
    usbHolderPid=
    log "the USB port is released"
}

# usbMessagesArePrefix LOG MODE: the lines of LOG since it was last checked are the first of the four
# channel messages with MODE, in order, on "KAVO4 MIDI 1", followed by the unplug. Prints how many.
usbMessagesArePrefix()
{
    uncheckedLines "$1" | awk -F '\t' -v port="$usbMixerPort" -v mode="$2" '
        $2 == "unplugging" { next }
        $2 == "unplugged" { gone = 1; next }
        gone || $2 != "sysex" || $3 != port || $4 != sprintf("F0 42 40 79 7F 5A %02X %s F7", count, mode) { bad = 1 }
        { ++count }
        END { print count + 0; exit bad || !gone || count < 1 || count > 4 }'
}

# offeredPorts: the ports the port box offers, in the sequencer's order, a line each: client number
# and port name (tab-separated). These are the writable ports, less the KAVO family's other ports.
# A port's line is 'Port N : "name" (RWeX)', on newer kernels followed by its direction.
offeredPorts()
{
    awk '
        /^Client/ { client = $2 }
        /^  Port/ && match($0, /"[^"]*" \([^)]*\)/) {
            text = substr($0, RSTART, RLENGTH)
            name = substr(text, 2, index(text, "\" (") - 2)
            caps = substr(text, index(text, "\" (") + 3, 4)
            if (substr(caps, 2, 1) == "W" && substr(caps, 3, 1) == "e" && name != "" \
                && name != "Microsoft GS Wavetable SW Synth" && (name !~ /^KAVO/ || name ~ /1$/))
                print client "\t" name
        }' /proc/asound/seq/clients
}

# usbMixerRow GADGET: the row of that mixer's "KAVO4 MIDI 1" in the port box's list.
usbMixerRow()
{
    local client=$((16 + 4 * $(soundCardNumber "${usbHostCard[$1]}")))
    offeredPorts | awk -F '\t' -v client="$client" -v port="$usbMixerPort" '$1 == client && $2 == port { print NR - 1 }'
}

# programListedAfterPortsOf GADGET: whether the program has listed the devices since the last of
# that USB mixer's ports (of both its cards) came, as far as the announcements tell until now.
programListedAfterPortsOf()
{
    local hostClient=$((16 + 4 * $(soundCardNumber "${usbHostCard[$1]}")))
    local deviceClient=$((16 + 4 * $(soundCardNumber "${usbDeviceCard[$1]}")))
    settleAnnouncements
    awk -F '\t' -v clients=" $hostClient $deviceClient " -v mark="$announcementsMark" '
        $2 == "mark" && $4 == mark { exit }
        $2 == "port-start" && index(clients, " " substr($4, 1, index($4, ":") - 1) " ") { lastPort = $1 + 0 }
        $2 == "client-start" { starts[++numStarts] = $1 + 0 }
        END {
            for (i = 1; i <= numStarts; ++i)
                if (lastPort > 0 && starts[i] > lastPort)
                    exit 0
            exit 1
        }' "$announcementsLog"
}

log "case 7: a USB mixer (a kernel USB MIDI device with two ports) plugged in before the program starts: its first port is the start-up choice"
# The user-space mixer left from case 6 is unplugged: only the kernel's "KAVO4" remains.
[ -z "$mixerPid" ] || stopMixer
if [ -n "$twinPid" ]; then
    kill "$twinPid"
    wait "$twinPid" || true
    twinPid=
fi
loadUsbGadget || fail "cannot load the software USB stack"
makeUsbMixer usb1 "${usbDeviceCard[usb1]}" KAVO4 "${#usbMixerPorts[@]}" || fail "cannot make the first USB mixer"
makeUsbMixer usb2 "${usbDeviceCard[usb2]}" KAVO4 "${#usbMixerPorts[@]}" || fail "cannot make the second USB mixer"
plugInUsbMixer usb1
log "the sequencer's clients:"
sed 's/^/    /' /proc/asound/seq/clients
startProgram
waitForPanel "start-up with the USB mixer plugged in" PRESET "PLUMEDA SCRATCH VINYL MODE" PHONO PHONO PHONO PHONO "$usbMixerPort"

log "case 8: SUBMIT to the USB mixer: the four messages cross the USB link on its first port, in order, 100 ms apart, before the alert"
submit Succeed
checkDelivery "${usbLog[usb1]}" "$usbMixerPort" 00 00 00 00

log "case 9: another program holds the USB mixer's first port: Error, saying so, and nothing crosses; released, SUBMIT succeeds"
holdUsbPort "hw:${usbHostCard[usb1]},0,0"
submit Error "another program holds its MIDI port"
expectNothingRecordedSince "while another program held the port"
releaseUsbPort
submit Succeed
checkDelivery "${usbLog[usb1]}" "$usbMixerPort" 00 00 00 00

log "case 10: the USB mixer unplugged as soon as the first message has crossed: Error"
expectNothingRecordedSince "while the program was idle"
timeout 10 bash -c 'printf "unplug-after-message %s\n" "$1" >"$2"' _ "$(usbMixerControllerFile usb1)" "${usbControl[usb1]}" \
    || fail "cannot arm the unplug"
log "SUBMIT, expecting \"Error\""
clickInWindow "${submitButton[@]}"
waitFor "the unplug after the first message" 30 logHas "${usbLog[usb1]}" $'\tunplugging\t'
expectAlert Error
usbMixerUnplugged usb1
if ! crossed="$(usbMessagesArePrefix "${usbLog[usb1]}" 00)"; then
    fail "what crossed before the unplug is not the start of the submission:$(printf '\n%s' "$(uncheckedLines "${usbLog[usb1]}")")"
fi
log "$crossed of the four messages crossed before the unplug"
markChecked "${usbLog[usb1]}"
waitFor "the port box to show nothing after the USB mixer was unplugged" 30 portBoxIsEmpty
waitFor "SUBMIT drawn disabled" 10 submitLooksDisabled
waitFor "the keyboard focus on PORT alone once SUBMIT is disabled" 30 focusOutlineOnlyOn PORT

log "case 11: the USB mixer plugged in again is chosen again; SUBMIT succeeds"
plugInUsbMixer usb1
waitForPanel "the USB mixer was plugged in again" PORT "PLUMEDA SCRATCH VINYL MODE" PHONO PHONO PHONO PHONO "$usbMixerPort"
submit Succeed
checkDelivery "${usbLog[usb1]}" "$usbMixerPort" 00 00 00 00

log "case 12: a second USB mixer of the same make beside the first: the one picked gets the settings"
plugInUsbMixer usb2
waitFor "the program to list the devices with the second USB mixer" 30 programListedAfterPortsOf usb2
mapfile -t offered <<<"$(offeredPorts | cut -f 2)"
log "the port box offers: $(printf '"%s" ' "${offered[@]}")"
firstRow="$(usbMixerRow usb1)"
secondRow="$(usbMixerRow usb2)"
[ -n "$firstRow" ] && [ -n "$secondRow" ] && [ "$firstRow" -lt "$secondRow" ] || fail "the port box does not offer the two USB mixers in the order plugged in"
# The first stays chosen. From SUBMIT, where case 11 left the focus, to the port box, and Down from
# the first mixer's entry to the second's, each key changing the box; the two entries look the
# same: the submission tells which is chosen.
keyFocus shift+Tab QUIT
keyFocus shift+Tab PORT
for ((row = firstRow + 1; row <= secondRow; ++row)); do
    keyChanges Down PORT "the port box to row $row, \"${offered[$row]}\""
done
waitForPanel "the Down keys on the port box" PORT "PLUMEDA SCRATCH VINYL MODE" PHONO PHONO PHONO PHONO "$usbMixerPort"
keyFocus Tab QUIT
keyFocus Tab SUBMIT
submitByKeys Succeed
checkDelivery "${usbLog[usb2]}" "$usbMixerPort" 00 00 00 00

quitProgram
