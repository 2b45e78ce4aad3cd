/* What the end-to-end tests ask of the X server that its command-line tools do not answer.
 *   plumeda_x11_probe ping WINDOW [SECONDS]
 *     pings the window as a window manager does (EWMH _NET_WM_PING) and waits for the pong. Exit
 *     status 0 once the pong has come back to the root window, 1 when the window does not list
 *     _NET_WM_PING in WM_PROTOCOLS or no pong came within SECONDS (default 10). It hears the pong
 *     as a window manager does, through the root window's substructure (only SubstructureNotify:
 *     the test's window manager keeps the redirection).
 *   plumeda_x11_probe owned SELECTION
 *     exit status 0 when the selection has an owner (an XSETTINGS daemon's _XSETTINGS_S0), 1 if not.
 * Exit status 2 on a usage error. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static const long kPingTime = 0x504c554d; /* any server time: the pong must carry it back */

static long nowMs (void)
{
    struct timespec now;
    clock_gettime (CLOCK_MONOTONIC, &now);
    return (long) now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static int listsPing (Display* display, Window window, Atom ping)
{
    Atom* listed = NULL;
    int count = 0, found = 0;

    if (XGetWMProtocols (display, window, &listed, &count))
    {
        for (int i = 0; i < count; ++i)
            found |= listed[i] == ping;

        XFree (listed);
    }

    return found;
}

static int isPong (const XEvent* event, Window root, Window window, Atom protocols, Atom ping)
{
    const XClientMessageEvent* message = &event->xclient;
    return event->type == ClientMessage && message->window == root && message->message_type == protocols
           && message->format == 32 && (Atom) message->data.l[0] == ping && message->data.l[1] == kPingTime
           && (Window) message->data.l[2] == window;
}

static int ping (Display* display, Window window, long seconds)
{
    const long deadline = nowMs() + seconds * 1000;
    const Window root = DefaultRootWindow (display);
    const Atom protocols = XInternAtom (display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom (display, "_NET_WM_PING", False);

    if (! listsPing (display, window, ping))
    {
        printf ("ping probe: window 0x%lx does not list _NET_WM_PING in WM_PROTOCOLS\n", window);
        return 1;
    }

    XSelectInput (display, root, SubstructureNotifyMask);

    XEvent event = { 0 };
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) ping;
    event.xclient.data.l[1] = kPingTime;
    event.xclient.data.l[2] = (long) window;
    XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);

    struct pollfd connection = { ConnectionNumber (display), POLLIN, 0 };

    for (;;)
    {
        while (XPending (display) > 0)
        {
            XNextEvent (display, &event);

            if (isPong (&event, root, window, protocols, ping))
            {
                printf ("ping probe: window 0x%lx answered the ping\n", window);
                return 0;
            }
        }

        const long left = deadline - nowMs();

        if (left <= 0)
            break;

        poll (&connection, 1, (int) left);
    }

    printf ("ping probe: no pong from window 0x%lx\n", window);
    return 1;
}

int main (int argc, char** argv)
{
    Display* display = XOpenDisplay (NULL);

    if (display == NULL)
    {
        fprintf (stderr, "x11 probe: no display\n");
        return 2;
    }

    if (argc >= 3 && argc <= 4 && strcmp (argv[1], "ping") == 0 && strtoul (argv[2], NULL, 0) != 0)
        return ping (display, (Window) strtoul (argv[2], NULL, 0), argc == 4 ? atol (argv[3]) : 10);

    if (argc == 3 && strcmp (argv[1], "owned") == 0)
        return XGetSelectionOwner (display, XInternAtom (display, argv[2], False)) != None ? 0 : 1;

    fprintf (stderr, "usage: %s ping WINDOW [SECONDS] | owned SELECTION\n", argv[0]);
    return 2;
}
