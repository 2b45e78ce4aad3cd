/* What crosses a USB MIDI link, read on the device's side. The kernel's USB MIDI gadget function
 * (f_midi) gives the device its own raw MIDI card, whose inputs, one per cable, yield the bytes the
 * host sent over that cable. The recorder reads them as they come, one tab-separated line each, in
 * the form of seq_recorder's lines:
 *
 *     <CLOCK_MONOTONIC seconds> <what> <cable's name> <detail>
 *
 * what: "sysex" (detail: the bytes of a whole System Exclusive message in hex, then a tab and the
 * time its first byte came; the line's time is when the recorder read its last byte), "bytes"
 * (anything outside a System Exclusive message, as read), "mark" (detail: its number), "ready" and,
 * when the device's card goes away (the device unplugged), "unplugged", after which the recorder
 * ends. The time bytes came is the kernel's: the card stamps what it receives with CLOCK_MONOTONIC
 * (raw MIDI's timestamped reads), so that a recorder scheduled late in a busy emulated machine
 * does not move the messages closer together. It runs with a real-time priority and locked memory.
 *
 *     usb_midi_recorder CONTROL_FIFO CARD NAME...
 *         records the inputs hw:CARD,0,0 ... of the device's card, one per NAME (the host's name for
 *         that cable's port). The control FIFO takes "mark <number>": everything the device's card
 *         had got when the command was read is logged before the mark; and "unplug-after-message
 *         <file>": once the next whole System Exclusive message is logged, the recorder writes an
 *         empty line to the file (the gadget's UDC file: the device is unplugged at once, from
 *         within the sending, which a test polling the log would reach too late) and logs
 *         "unplugging".
 *
 *     usb_midi_recorder --hold DEVICE
 *         opens the raw MIDI output DEVICE (on the host's side, hw:CARD,0,SUBDEVICE) and keeps it, as
 *         another program holding the port would; prints "held" once it has it, and ends on SIGTERM. */

#include "recorder_support.h"

#include <alsa/asoundlib.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum
{
    kMaxCables = 16,
    kMaxMessage = 512
};

struct Cable
{
    snd_rawmidi_t* input;
    const char* name;
    unsigned char message[kMaxMessage];
    size_t length;
    long long firstByteAt;
};

static struct Cable cables[kMaxCables];
static int numCables = 0;
static char unplugPath[kMaxLine] = "";

static void unplugIfAsked (void)
{
    FILE* file;

    if (unplugPath[0] == '\0')
        return;

    file = fopen (unplugPath, "w");

    if (file == NULL || fputs ("\n", file) == EOF || fclose (file) != 0)
        fprintf (stderr, "usb_midi_recorder: cannot unplug through %s: %s\n", unplugPath, strerror (errno));
    else
        logLine ("unplugging", "-", "%s", unplugPath);

    unplugPath[0] = '\0';
}

static void logBytes (const char* what, const struct Cable* cable, const unsigned char* bytes, size_t length, long long firstByteAt)
{
    char hex[3 * kMaxMessage + 1] = "";
    size_t used = 0;

    for (size_t i = 0; i < length && used + 4 < sizeof (hex); ++i)
        used += (size_t) snprintf (hex + used, sizeof (hex) - used, i == 0 ? "%02X" : " %02X", bytes[i]);

    if (firstByteAt < 0)
    {
        logLine (what, cable->name, "%s", hex);
        return;
    }

    logLine (what, cable->name, "%s\t%lld.%09lld", hex, firstByteAt / 1000000000LL, firstByteAt % 1000000000LL);
}

/* Takes the bytes of one read, which came at `cameAt`: whole System Exclusive messages a line each,
 * other bytes as read. */
static void takeBytes (struct Cable* cable, const unsigned char* bytes, size_t length, long long cameAt)
{
    unsigned char other[kMaxMessage];
    size_t numOther = 0;

    for (size_t i = 0; i < length; ++i)
    {
        const unsigned char byte = bytes[i];

        if (byte == 0xF0 && cable->length == 0)
            cable->firstByteAt = cameAt;

        if (byte == 0xF0 || cable->length > 0)
        {
            if (cable->length < kMaxMessage)
                cable->message[cable->length++] = byte;

            if (byte == 0xF7 || cable->length == kMaxMessage)
            {
                logBytes ("sysex", cable, cable->message, cable->length, cable->firstByteAt);
                cable->length = 0;
                unplugIfAsked();
            }
        }
        else if (numOther < sizeof (other))
            other[numOther++] = byte;
    }

    if (numOther > 0)
        logBytes ("bytes", cable, other, numOther, -1);
}

/* Reads what every cable has; -1 once the card has gone. */
static int drainCables (void)
{
    for (int i = 0; i < numCables; ++i)
    {
        for (;;)
        {
            unsigned char bytes[256];
            struct timespec cameAt;
            const ssize_t got = snd_rawmidi_tread (cables[i].input, &cameAt, bytes, sizeof (bytes));

            if (got == -EAGAIN || got == 0)
                break;

            if (got < 0)
            {
                logLine ("unplugged", "-", "%s", snd_strerror ((int) got));
                return -1;
            }

            takeBytes (&cables[i], bytes, (size_t) got, (long long) cameAt.tv_sec * 1000000000LL + cameAt.tv_nsec);
        }
    }

    return 0;
}

static void runCommand (void* context, char* line)
{
    unsigned int markNumber;
    const char* unplugCommand = "unplug-after-message ";
    (void) context;

    line[strcspn (line, "\r\n")] = '\0';

    if (sscanf (line, "mark %u", &markNumber) == 1)
    {
        if (drainCables() == 0)
            logLine ("mark", "-", "%u", markNumber);
    }
    else if (strncmp (line, unplugCommand, strlen (unplugCommand)) == 0)
        snprintf (unplugPath, sizeof (unplugPath), "%s", line + strlen (unplugCommand));
    else if (line[0] != '\0')
        fprintf (stderr, "usb_midi_recorder: unknown command \"%s\"\n", line);
}

static int record (const char* controlPath, const char* card, int numNames, char** names)
{
    struct pollfd fds[kMaxCables * 2 + 1];
    struct ControlReader control;
    int numFds = 0;

    if (openControl (&control, "usb_midi_recorder", controlPath, runCommand, NULL) != 0)
        return 1;

    for (int i = 0; i < numNames; ++i)
    {
        char device[64];
        snprintf (device, sizeof (device), "hw:%s,0,%d", card, i);
        snd_rawmidi_params_t* params;
        int result = snd_rawmidi_open (&cables[i].input, NULL, device, SND_RAWMIDI_NONBLOCK);

        if (result < 0)
        {
            fprintf (stderr, "usb_midi_recorder: cannot open %s: %s\n", device, snd_strerror (result));
            return 1;
        }

        snd_rawmidi_params_alloca (&params);
        result = snd_rawmidi_params_current (cables[i].input, params);

        if (result >= 0)
            result = snd_rawmidi_params_set_read_mode (cables[i].input, params, SND_RAWMIDI_READ_TSTAMP);

        if (result >= 0)
            result = snd_rawmidi_params_set_clock_type (cables[i].input, params, SND_RAWMIDI_CLOCK_MONOTONIC);

        if (result >= 0)
            result = snd_rawmidi_params (cables[i].input, params);

        if (result < 0)
        {
            fprintf (stderr, "usb_midi_recorder: cannot have %s stamp what it receives: %s\n", device, snd_strerror (result));
            return 1;
        }

        cables[i].name = names[i];
        ++numCables;

        const int count = snd_rawmidi_poll_descriptors_count (cables[i].input);

        if (count < 1 || numFds + count > kMaxCables * 2)
        {
            fprintf (stderr, "usb_midi_recorder: unexpected number of descriptors for %s: %d\n", device, count);
            return 1;
        }

        numFds += snd_rawmidi_poll_descriptors (cables[i].input, fds + numFds, (unsigned int) count);
    }

    fds[numFds].fd = control.fd;
    fds[numFds].events = POLLIN;

    /* A first read starts the inputs: until then the card drops what comes. */
    if (drainCables() != 0)
        return 1;

    logLine ("ready", "-", "cables %d", numCables);

    while (! stopRequested)
    {
        if (poll (fds, (nfds_t) numFds + 1, -1) < 0)
        {
            if (errno == EINTR)
                continue;

            fprintf (stderr, "usb_midi_recorder: poll failed: %s\n", strerror (errno));
            return 1;
        }

        for (int i = 0; i < numFds; ++i)
            if (fds[i].revents != 0 && drainCables() != 0)
                return 0;

        if ((fds[numFds].revents & POLLIN) != 0 && readControl (&control) != 0)
            return 1;
    }

    return 0;
}

static int hold (const char* device)
{
    snd_rawmidi_t* output = NULL;
    const int result = snd_rawmidi_open (NULL, &output, device, 0);

    if (result < 0)
    {
        fprintf (stderr, "usb_midi_recorder: cannot open %s: %s\n", device, snd_strerror (result));
        return 1;
    }

    logLine ("held", device, "-");

    while (! stopRequested)
        pause();

    snd_rawmidi_close (output);
    return 0;
}

int main (int argc, char** argv)
{
    if (argc == 3 && strcmp (argv[1], "--hold") == 0)
    {
        catchStopSignals();
        return hold (argv[2]);
    }

    if (argc < 4 || argc - 3 > kMaxCables)
    {
        fprintf (stderr,
                 "usage: %s CONTROL_FIFO CARD NAME...  (at most %d cables)\n"
                 "       %s --hold DEVICE\n",
                 argv[0],
                 kMaxCables,
                 argv[0]);
        return 2;
    }

    takeRealTimePriority ("usb_midi_recorder");
    catchStopSignals();
    return record (argv[1], argv[2], argc - 3, argv + 3);
}
