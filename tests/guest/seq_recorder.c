/* A stand-in for MIDI devices on the ALSA sequencer: one client with a writable port per name given,
 * logging what other clients do to those ports, one tab-separated line per event:
 *
 *     <CLOCK_MONOTONIC seconds> <what> <port name> <detail>
 *
 * The time of a line is when the recorder read the event. The recorder runs with a real-time
 * priority and locked memory, so that it reads each event as soon as it can; but in an emulated
 * machine that can still be late by some milliseconds. So each port also has the sequencer stamp
 * the events it delivers to it, with the real time of a queue of the recorder's own (driven by the
 * high-resolution timer), and a sysex line carries that stamp as a fifth field: the gaps between
 * stamps are those of the sending.
 *
 * what: "port" (created) and "removed" (detail: client:port), "subscribed" and "unsubscribed"
 * (detail: the other end), "sysex" (detail: the bytes in hex, then a tab and the sequencer's stamp
 * in seconds), "event" (any other event, detail: its type). Lines are written to stdout, flushed
 * one by one.
 *
 * Commands, one a line, read from the control FIFO (to unplug and plug a device while a test runs):
 *     remove <name>          deletes the port of that name
 *     add <number> <name>    creates a port of that name under the given port number
 *     mark <number>          logs "mark" (detail: the number) once every event that reached the
 *                            recorder before the command has been logged
 *
 * The mark is an event the recorder sends itself through the sequencer, so it queues behind
 * whatever had already been delivered: a test that waits for its line knows that the log holds all
 * that the devices got before it asked, and can tell that nothing more came.
 *
 * "--client NAME" before the FIFO names the recorder's client (default "Plumeda Test Devices"): a
 * second recorder with a client of its own stands in for a device plugged in while a test runs.
 *
 * "seq_recorder --now" prints CLOCK_MONOTONIC in the same form and exits, so that a test can put
 * its own observations on the recorder's clock.
 *
 * "seq_recorder --announcements CONTROL_FIFO" logs what the sequencer announces to every client, a
 * line each: "client-start" and "client-exit" (detail: the client), "port-start", "port-exit" and
 * "port-change" (detail: client:port), with "-" as the port name; the first line is "ready". A
 * program that lists the MIDI devices through JUCE opens a client for each listing, so its
 * client-starts count them. Its control FIFO takes "mark <number>", as above. */

#include "recorder_support.h"

#include <alsa/asoundlib.h>
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum
{
    kMaxPorts = 16,
    kMaxPollFds = 8
};

struct Port
{
    int number;
    char name[kMaxLine];
};

static struct Port ports[kMaxPorts];
static int numPorts = 0;
static int stampQueue = -1;

static const char* portNameOf (int number)
{
    for (int i = 0; i < numPorts; ++i)
        if (ports[i].number == number)
            return ports[i].name;

    return "?";
}

static int addPort (snd_seq_t* seq, int number, const char* name)
{
    snd_seq_port_info_t* info;
    int result;

    if (numPorts == kMaxPorts || strlen (name) == 0 || strlen (name) >= sizeof (ports[0].name))
    {
        fprintf (stderr, "seq_recorder: cannot add a port named \"%s\"\n", name);
        return -1;
    }

    snd_seq_port_info_alloca (&info);
    snd_seq_port_info_set_name (info, name);
    snd_seq_port_info_set_capability (info, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
    snd_seq_port_info_set_type (info, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE);
    snd_seq_port_info_set_timestamping (info, 1);
    snd_seq_port_info_set_timestamp_real (info, 1);
    snd_seq_port_info_set_timestamp_queue (info, stampQueue);

    if (number >= 0)
    {
        snd_seq_port_info_set_port (info, number);
        snd_seq_port_info_set_port_specified (info, 1);
    }

    result = snd_seq_create_port (seq, info);

    if (result < 0)
    {
        fprintf (stderr, "seq_recorder: cannot create port \"%s\": %s\n", name, snd_strerror (result));
        return -1;
    }

    ports[numPorts].number = snd_seq_port_info_get_port (info);
    snprintf (ports[numPorts].name, sizeof (ports[numPorts].name), "%s", name);
    logLine ("port", name, "%d:%d", snd_seq_client_id (seq), ports[numPorts].number);
    ++numPorts;
    return 0;
}

static int removePort (snd_seq_t* seq, const char* name)
{
    for (int i = 0; i < numPorts; ++i)
    {
        if (strcmp (ports[i].name, name) == 0)
        {
            const int result = snd_seq_delete_simple_port (seq, ports[i].number);

            if (result < 0)
            {
                fprintf (stderr, "seq_recorder: cannot delete port \"%s\": %s\n", name, snd_strerror (result));
                return -1;
            }

            logLine ("removed", name, "%d:%d", snd_seq_client_id (seq), ports[i].number);
            ports[i] = ports[numPorts - 1];
            --numPorts;
            return 0;
        }
    }

    fprintf (stderr, "seq_recorder: no port named \"%s\" to remove\n", name);
    return -1;
}

/* The port that marks go through: the announcements port, else the first device port. */
static int markPort = -1;

/* Sends the recorder itself a mark, straight to its own port: it lands in the recorder's input after
 * every event delivered to it before, and is logged when read (see logMark). */
static void sendMark (snd_seq_t* seq, unsigned int number)
{
    snd_seq_event_t event;
    int result;

    const int port = markPort >= 0 ? markPort : (numPorts > 0 ? ports[0].number : -1);

    if (port < 0)
    {
        fprintf (stderr, "seq_recorder: no port to send mark %u through\n", number);
        return;
    }

    snd_seq_ev_clear (&event);
    event.type = SND_SEQ_EVENT_USR0;
    snd_seq_ev_set_source (&event, port);
    snd_seq_ev_set_dest (&event, snd_seq_client_id (seq), port);
    snd_seq_ev_set_direct (&event);
    event.data.raw32.d[0] = number;
    result = snd_seq_event_output_direct (seq, &event);

    if (result < 0)
        fprintf (stderr, "seq_recorder: cannot send mark %u: %s\n", number, snd_strerror (result));
}

/* Whether the event is a mark the recorder sent itself; if so, logs it. */
static int logMark (snd_seq_t* seq, const snd_seq_event_t* event)
{
    if (event->type != SND_SEQ_EVENT_USR0 || event->source.client != snd_seq_client_id (seq))
        return 0;

    logLine ("mark", "-", "%u", event->data.raw32.d[0]);
    return 1;
}

static void runCommand (void* context, char* line)
{
    snd_seq_t* seq = context;
    int number;
    unsigned int markNumber;
    int nameStart = 0;

    line[strcspn (line, "\r\n")] = '\0';

    if (strncmp (line, "remove ", 7) == 0)
        removePort (seq, line + 7);
    else if (sscanf (line, "add %d %n", &number, &nameStart) == 1 && nameStart > 0)
        addPort (seq, number, line + nameStart);
    else if (sscanf (line, "mark %u", &markNumber) == 1)
        sendMark (seq, markNumber);
    else if (line[0] != '\0')
        fprintf (stderr, "seq_recorder: unknown command \"%s\"\n", line);
}

static void logEvent (const snd_seq_event_t* event)
{
    const char* portName = portNameOf (event->dest.port);

    switch (event->type)
    {
        case SND_SEQ_EVENT_PORT_SUBSCRIBED:
        case SND_SEQ_EVENT_PORT_UNSUBSCRIBED:
        {
            const snd_seq_addr_t* sender = &event->data.connect.sender;
            const snd_seq_addr_t* dest = &event->data.connect.dest;
            logLine (event->type == SND_SEQ_EVENT_PORT_SUBSCRIBED ? "subscribed" : "unsubscribed",
                     portNameOf (dest->port),
                     "from %d:%d",
                     sender->client,
                     sender->port);
            break;
        }

        case SND_SEQ_EVENT_SYSEX:
        {
            const unsigned char* bytes = (const unsigned char*) event->data.ext.ptr;
            char hex[3 * 512 + 1] = "";
            size_t used = 0;

            for (unsigned int i = 0; i < event->data.ext.len && used + 4 < sizeof (hex); ++i)
                used += (size_t) snprintf (hex + used, sizeof (hex) - used, i == 0 ? "%02X" : " %02X", bytes[i]);

            if ((event->flags & SND_SEQ_TIME_STAMP_MASK) != SND_SEQ_TIME_STAMP_REAL)
            {
                logLine ("sysex", portName, "%s\tunstamped", hex);
                break;
            }

            logLine ("sysex", portName, "%s\t%u.%09u", hex, event->time.time.tv_sec, event->time.time.tv_nsec);
            break;
        }

        default:
            logLine ("event", portName, "type %d", event->type);
            break;
    }
}

static void logAnnouncement (const snd_seq_event_t* event)
{
    switch (event->type)
    {
        case SND_SEQ_EVENT_CLIENT_START:
            logLine ("client-start", "-", "%d", event->data.addr.client);
            break;
        case SND_SEQ_EVENT_CLIENT_EXIT:
            logLine ("client-exit", "-", "%d", event->data.addr.client);
            break;
        case SND_SEQ_EVENT_PORT_START:
            logLine ("port-start", "-", "%d:%d", event->data.addr.client, event->data.addr.port);
            break;
        case SND_SEQ_EVENT_PORT_EXIT:
            logLine ("port-exit", "-", "%d:%d", event->data.addr.client, event->data.addr.port);
            break;
        case SND_SEQ_EVENT_PORT_CHANGE:
            logLine ("port-change", "-", "%d:%d", event->data.addr.client, event->data.addr.port);
            break;
        default:
            break;
    }
}

/* Polls the sequencer and the control FIFO until stopped; each event read goes to logMark, then, if
 * it is none, to logOther. */
static int serve (snd_seq_t* seq, struct ControlReader* control, void (*logOther) (const snd_seq_event_t*))
{
    struct pollfd fds[kMaxPollFds];
    const int numSeqFds = snd_seq_poll_descriptors_count (seq, POLLIN);
    int result;

    if (numSeqFds < 1 || numSeqFds > kMaxPollFds - 1)
    {
        fprintf (stderr, "seq_recorder: unexpected number of sequencer descriptors: %d\n", numSeqFds);
        return 1;
    }

    snd_seq_poll_descriptors (seq, fds, (unsigned int) numSeqFds, POLLIN);
    fds[numSeqFds].fd = control->fd;
    fds[numSeqFds].events = POLLIN;

    logLine ("ready", "-", "client %d", snd_seq_client_id (seq));

    while (! stopRequested)
    {
        if (poll (fds, (nfds_t) numSeqFds + 1, -1) < 0)
        {
            if (errno == EINTR)
                continue;

            fprintf (stderr, "seq_recorder: poll failed: %s\n", strerror (errno));
            return 1;
        }

        if ((fds[numSeqFds].revents & POLLIN) != 0 && readControl (control) != 0)
            return 1;

        for (;;)
        {
            snd_seq_event_t* event = NULL;
            result = snd_seq_event_input (seq, &event);

            if (result == -EAGAIN)
                break;

            if (result == -ENOSPC)
            {
                logLine ("overrun", "-", "events were lost");
                continue;
            }

            if (result < 0)
            {
                fprintf (stderr, "seq_recorder: cannot read an event: %s\n", snd_strerror (result));
                return 1;
            }

            if (! logMark (seq, event))
                logOther (event);
        }
    }

    snd_seq_close (seq);
    return 0;
}

/* Opens the control FIFO and a sequencer client named clientName, the start of either mode; 0 when
 * both are open, else says why on stderr. */
static int openClient (const char* clientName, const char* controlPath, snd_seq_t** seq, struct ControlReader* control)
{
    const int result = snd_seq_open (seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);

    if (result < 0)
    {
        fprintf (stderr, "seq_recorder: cannot open the ALSA sequencer: %s\n", snd_strerror (result));
        return -1;
    }

    snd_seq_set_client_name (*seq, clientName);
    return openControl (control, "seq_recorder", controlPath, runCommand, *seq);
}

/* Logs the sequencer's announcements until stopped. */
static int logAnnouncements (const char* controlPath)
{
    snd_seq_t* seq;
    struct ControlReader control;

    if (openClient ("Plumeda Test Announcements", controlPath, &seq, &control) != 0)
        return 1;

    markPort = snd_seq_create_simple_port (seq, "announcements", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT, SND_SEQ_PORT_TYPE_APPLICATION);

    if (markPort < 0 || snd_seq_connect_from (seq, markPort, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0)
    {
        fprintf (stderr, "seq_recorder: cannot subscribe to the announcements\n");
        return 1;
    }

    return serve (seq, &control, logAnnouncement);
}

/* The sequencer's default queue timer, the system timer, counts in kernel ticks (4 ms here) and,
 * in an emulated machine whose ticks come late, stamps two events 100 ms apart some milliseconds
 * closer. The high-resolution timer (module snd-hrtimer) does not. The kernel falls back to the
 * system timer, silently, where that one is missing: /proc/asound/seq/timer names the one in use. */
static int useHighResolutionTimer (snd_seq_t* seq, int queue)
{
    snd_seq_queue_timer_t* timer;
    snd_timer_id_t* id;

    snd_seq_queue_timer_alloca (&timer);
    snd_timer_id_alloca (&id);

    if (snd_seq_get_queue_timer (seq, queue, timer) < 0)
        return -1;

    snd_timer_id_set_class (id, SND_TIMER_CLASS_GLOBAL);
    snd_timer_id_set_sclass (id, SND_TIMER_SCLASS_NONE);
    snd_timer_id_set_card (id, -1);
    snd_timer_id_set_device (id, SND_TIMER_GLOBAL_HRTIMER);
    snd_timer_id_set_subdevice (id, 0);
    snd_seq_queue_timer_set_type (timer, SND_SEQ_TIMER_ALSA);
    snd_seq_queue_timer_set_id (timer, id);

    return snd_seq_set_queue_timer (seq, queue, timer) < 0 ? -1 : 0;
}

static int record (const char* clientName, const char* controlPath, int numNames, char** names)
{
    snd_seq_t* seq;
    struct ControlReader control;

    if (openClient (clientName, controlPath, &seq, &control) != 0)
        return 1;

    stampQueue = snd_seq_alloc_named_queue (seq, "Plumeda Test Devices clock");

    if (stampQueue < 0 || useHighResolutionTimer (seq, stampQueue) != 0 || snd_seq_start_queue (seq, stampQueue, NULL) < 0
        || snd_seq_drain_output (seq) < 0)
    {
        fprintf (stderr, "seq_recorder: cannot start a queue to stamp events with\n");
        return 1;
    }

    for (int i = 0; i < numNames; ++i)
        if (addPort (seq, -1, names[i]) != 0)
            return 1;

    return serve (seq, &control, logEvent);
}

int main (int argc, char** argv)
{
    const char* clientName = "Plumeda Test Devices";
    int first = 1;
    const int announcements = argc == 3 && strcmp (argv[1], "--announcements") == 0;

    if (argc == 2 && strcmp (argv[1], "--now") == 0)
    {
        printNanos (monotonicNanos());
        printf ("\n");
        return 0;
    }

    if (argc >= 3 && strcmp (argv[1], "--client") == 0)
    {
        clientName = argv[2];
        first = 3;
    }

    if (! announcements && (argc - first < 2 || argc - first - 1 > kMaxPorts))
    {
        fprintf (stderr,
                 "usage: %s [--client NAME] CONTROL_FIFO PORT_NAME...  (at most %d ports)\n"
                 "       %s --now\n"
                 "       %s --announcements CONTROL_FIFO\n",
                 argv[0],
                 kMaxPorts,
                 argv[0],
                 argv[0]);
        return 2;
    }

    takeRealTimePriority ("seq_recorder");
    catchStopSignals();

    if (announcements)
        return logAnnouncements (argv[2]);

    return record (clientName, argv[first], argc - first - 1, argv + first + 1);
}
