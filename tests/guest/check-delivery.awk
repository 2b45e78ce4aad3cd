# Reads recorder log lines (time, what, port, detail and, for sysex, the sequencer's stamp;
# tab-separated) of one submission and checks them against what the program must send: a
# subscription to `port`, one channel mode message per channel in channel order with the mode bytes
# in `modes` (hex, space-separated), each stamped at least 95 ms after the one before, the
# unsubscription read before `alertSeenAt` (recorder clock), and nothing else. Prints a one-line summary, or the problems and the lines, and exits non-zero on a problem.
# With `link` set to "usb" the lines are usb_midi_recorder's, of the bytes that crossed a USB link:
# no subscription, each message stamped with the time its first byte came, at least 50 ms after the
# one before and the last at least 95 ms a pause after the first, and the last one read whole before
# `alertSeenAt`.

function problem(text)
{
    problems = problems "  " text "\n"
}

{
    lines[NR] = $0
    when[NR] = $1 + 0
    what[NR] = $2
    where[NR] = $3
    detail[NR] = $4
    stamp[NR] = $5
}

END {
    numModes = split(modes, mode, " ")
    usb = link == "usb"
    first = usb ? 1 : 2
    expected = usb ? numModes : numModes + 2

    if (NR != expected)
        problem("expected " expected " events, got " NR)

    for (i = 1; i <= NR; ++i)
        if (where[i] != port)
            problem("line " i " is for port \"" where[i] "\", expected \"" port "\"")

    if (!usb && NR >= 1 && what[1] != "subscribed")
        problem("line 1 is \"" what[1] "\", expected the subscription")

    for (channel = 0; channel < numModes && channel + first <= NR; ++channel)
    {
        i = channel + first
        bytes = sprintf("F0 42 40 79 7F 5A %02X %s F7", channel, mode[channel + 1])

        if (what[i] != "sysex" || detail[i] != bytes)
            problem("line " i " is \"" what[i] " " detail[i] "\", expected \"sysex " bytes "\"")

        if (stamp[i] !~ /^[0-9]+\.[0-9]+$/)
            problem("line " i " has no sequencer stamp")
        else if (channel > 0 && stamp[i - 1] ~ /^[0-9]+\.[0-9]+$/)
        {
            gap = stamp[i] - stamp[i - 1]
            gaps = gaps sprintf(" %.0f", gap * 1000)

            if (gap < (usb ? 0.050 : 0.095))
                problem(sprintf("message %d was sent %.1f ms after the one before, expected at least %d ms", channel + 1, gap * 1000, usb ? 50 : 95))
        }
    }

    # The emulated USB link hands a message on up to tens of milliseconds late when the machine is
    # busy (seen: 116 ms after the one before, the next one then 89 ms after it), so over USB one
    # gap says little; the whole submission still has to take its pauses.
    if (usb && NR >= numModes && stamp[numModes] - stamp[1] < 0.095 * (numModes - 1))
        problem(sprintf("the last message crossed %.1f ms after the first, expected at least %d ms", (stamp[numModes] - stamp[1]) * 1000, 95 * (numModes - 1)))

    if (usb && NR >= expected && when[expected] >= alertSeenAt + 0)
        problem(sprintf("the last message crossed at %.6f, not before the alert was seen at %.6f", when[expected], alertSeenAt))

    if (!usb && NR >= expected)
    {
        if (what[expected] != "unsubscribed")
            problem("line " expected " is \"" what[expected] "\", expected the unsubscription")
        else if (when[expected] >= alertSeenAt + 0)
            problem(sprintf("unsubscribed at %.6f, not before the alert was seen at %.6f", when[expected], alertSeenAt))
        else if (detail[expected] != detail[1])
            problem("subscribed " detail[1] " but unsubscribed " detail[expected])
    }

    if (problems != "")
    {
        printf "%s  recorded:\n", problems
        for (i = 1; i <= NR; ++i)
            printf "    %s\n", lines[i]
        exit 1
    }

    printf "recorded on \"%s\": %s, gaps%s ms, %s %.0f ms before the alert was seen\n",
        port, modes, gaps, usb ? "the last byte crossed" : "unsubscribed", (alertSeenAt - when[expected]) * 1000
}
