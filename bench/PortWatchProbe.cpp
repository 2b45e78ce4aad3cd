// Plugs a MIDI output port in and out on the ALSA sequencer and times how long the program's window
// takes to repaint its port box after each change (X DAMAGE events on the window, in the box's
// rectangle). The program must be running, idle, with no port of that name, so that each plug makes
// the box show the port and each unplug makes it show nothing.
//
// Usage: plumeda_port_watch_probe WINDOW_ID PLUGS
// Prints a line per plug ("plug <n>: shown after <ms> ms, cleared after <ms> ms"), then
// "shown: median <ms> worst <ms>" and "cleared: median <ms> worst <ms>".
//
// Usage: plumeda_port_watch_probe WINDOW_ID hold
// Plugs the port in, prints "shown after <ms> ms" once the box is repainted, and keeps the port
// (for the program to send to) until its standard input ends.

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <string>
#include <vector>

namespace
{
// The port box's rectangle in the window, and what the program chooses there.
constexpr int kBoxX = 32, kBoxY = 280, kBoxWidth = 272, kBoxHeight = 24;
constexpr const char* kPortName = "KAVO4 MIDI 1";
constexpr double kRepaintTimeoutMs = 10000.0;
// Between changes, so that each is a burst of its own and the program is idle again.
constexpr double kPauseMs = 1000.0;

double nowMs()
{
    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC, &ts);
    return static_cast<double> (ts.tv_sec) * 1000.0 + static_cast<double> (ts.tv_nsec) / 1.0e6;
}

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "plumeda_port_watch_probe: %s\n", what);
    std::exit (2);
}

struct BoxRepaints
{
    Display* display;
    int eventBase;

    void drain() const
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
        }
    }

    // Milliseconds from `since` to the first repaint that touches the port box.
    double waitForBoxRepaint (double since) const
    {
        const auto deadline = since + kRepaintTimeoutMs;

        for (;;)
        {
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);

                if (event.type != eventBase + XDamageNotify)
                    continue;

                const auto& area = reinterpret_cast<XDamageNotifyEvent&> (event).area;

                if (area.x < kBoxX + kBoxWidth && area.x + area.width > kBoxX && area.y < kBoxY + kBoxHeight && area.y + area.height > kBoxY)
                    return nowMs() - since;
            }

            const auto left = deadline - nowMs();

            if (left <= 0.0)
                fail ("the port box was not repainted within 10 s");

            pollfd fd { ConnectionNumber (display), POLLIN, 0 };
            poll (&fd, 1, static_cast<int> (left) + 1);
        }
    }
};

void sleepMs (double ms)
{
    const auto until = nowMs() + ms;

    while (nowMs() < until)
        poll (nullptr, 0, static_cast<int> (until - nowMs()) + 1);
}

std::string summary (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    const auto median = values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
    char line[64];
    std::snprintf (line, sizeof (line), "median %.0f ms, worst %.0f ms", median, values.back());
    return line;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s WINDOW_ID PLUGS|hold\n", argv[0]);
        return 2;
    }

    const auto window = static_cast<Window> (std::strtoul (argv[1], nullptr, 0));
    const auto hold = std::string (argv[2]) == "hold";
    const auto plugs = hold ? 1 : std::atoi (argv[2]);

    if (window == 0 || plugs < 1)
        fail ("needs a window id and a number of plugs");

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        fail ("cannot open the X display");

    int eventBase = 0, errorBase = 0;

    if (! XDamageQueryExtension (display, &eventBase, &errorBase))
        fail ("the X server has no DAMAGE extension");

    XDamageCreate (display, window, XDamageReportRawRectangles);
    XSync (display, False);
    const BoxRepaints repaints { display, eventBase };

    snd_seq_t* seq = nullptr;

    if (snd_seq_open (&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0)
        fail ("cannot open the ALSA sequencer");

    snd_seq_set_client_name (seq, "KAVO4");

    std::vector<double> shown, cleared;

    if (hold)
    {
        repaints.drain();
        const auto since = nowMs();
        const auto port = snd_seq_create_simple_port (seq, kPortName, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE);

        if (port < 0)
            fail ("cannot create the port");

        std::printf ("shown after %.0f ms\n", repaints.waitForBoxRepaint (since));
        std::fflush (stdout);

        while (std::getchar() != EOF)
        {
        }

        snd_seq_delete_simple_port (seq, port);
        snd_seq_close (seq);
        return 0;
    }

    for (int plug = 1; plug <= plugs; ++plug)
    {
        sleepMs (kPauseMs);
        repaints.drain();
        auto since = nowMs();
        const auto port = snd_seq_create_simple_port (seq, kPortName, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE);

        if (port < 0)
            fail ("cannot create the port");

        shown.push_back (repaints.waitForBoxRepaint (since));

        sleepMs (kPauseMs);
        repaints.drain();
        since = nowMs();
        snd_seq_delete_simple_port (seq, port);
        cleared.push_back (repaints.waitForBoxRepaint (since));

        std::printf ("plug %d: shown after %.0f ms, cleared after %.0f ms\n", plug, shown.back(), cleared.back());
        std::fflush (stdout);
    }

    std::printf ("shown: %s\ncleared: %s\n", summary (shown).c_str(), summary (cleared).c_str());
    snd_seq_close (seq);
    XCloseDisplay (display);
    return 0;
}
