/* Pings an X11 window as a window manager does (_NET_WM_PING, EWMH) and waits for the answer: the
 * window sends the message back to the root window. Prints what came back.
 *   x11_ping WINDOW SECONDS
 * Exit status 0 when the window answered within SECONDS, 1 when it did not, 2 on wrong use. */

#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static long nowMs (void)
{
    struct timespec now;
    clock_gettime (CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf (stderr, "usage: x11_ping WINDOW SECONDS\n");
        return 2;
    }

    Display* display = XOpenDisplay (NULL);
    if (display == NULL)
    {
        fprintf (stderr, "x11_ping: cannot open the display\n");
        return 2;
    }

    const Window window = (Window) strtoul (argv[1], NULL, 0);
    const long deadline = nowMs() + 1000L * strtol (argv[2], NULL, 10);
    const Window root = DefaultRootWindow (display);
    const Atom protocols = XInternAtom (display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom (display, "_NET_WM_PING", False);
    // An answer is sent to the root window with the substructure masks, which any client may watch.
    XSelectInput (display, root, SubstructureNotifyMask);

    // A timestamp of our own choosing, so that the answer is known to be to this ping.
    const long stamp = (long) (nowMs() & 0x7fffffff);
    XEvent event = { 0 };
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) ping;
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = (long) window;
    XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);

    while (nowMs() < deadline)
    {
        while (XPending (display) > 0)
        {
            XEvent answer;
            XNextEvent (display, &answer);
            if (answer.type == ClientMessage && answer.xclient.message_type == protocols
                && (Atom) answer.xclient.data.l[0] == ping && answer.xclient.data.l[1] == stamp
                && (Window) answer.xclient.data.l[2] == window)
            {
                printf ("window 0x%lx answered the ping %ld on the root window\n", window, stamp);
                return 0;
            }
        }
        struct pollfd connection = { ConnectionNumber (display), POLLIN, 0 };
        poll (&connection, 1, (int) (deadline - nowMs()));
    }

    printf ("window 0x%lx did not answer the ping %ld within %s s\n", window, stamp, argv[2]);
    return 1;
}
