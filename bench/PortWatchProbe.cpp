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
//
// Usage: plumeda_port_watch_probe WINDOW_ID PLUGS usb UDC_FILE UDC_NAME
// The same with a USB MIDI device (tests/guest/usb-gadget.sh): a plug writes UDC_NAME to the gadget's
// UDC_FILE, an unplug empties it. A USB device brings its ports one card at a time (the device's
// side has writable ports too), so each time is that to the first repaint after which the box shows
// text (plugged in) or none (unplugged). A first plug, not counted, makes the device the program's
// choice; the program starts with none.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <poll.h>
#include <string>
#include <vector>

namespace
{
// The port box's rectangle in the window, and what the program chooses there.
constexpr int kBoxX = 32, kBoxY = 280, kBoxWidth = 272, kBoxHeight = 24;
// The box's text, left of its arrow, and the grey above which a pixel is the text's.
constexpr int kTextX = 36, kTextY = 284, kTextWidth = 230, kTextHeight = 16;
constexpr unsigned long kTextGrey = 178;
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
    Window window;
    int eventBase;

    void drain() const
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
        }
    }

    bool boxShowsText() const
    {
        auto* image = XGetImage (display, window, kTextX, kTextY, kTextWidth, kTextHeight, AllPlanes, ZPixmap);

        if (image == nullptr)
            fail ("cannot read the port box's pixels");

        auto text = false;

        for (int y = 0; y < kTextHeight && ! text; ++y)
        {
            for (int x = 0; x < kTextWidth && ! text; ++x)
            {
                const auto pixel = XGetPixel (image, x, y);
                const auto grey = (((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff)) / 3;
                text = grey > kTextGrey;
            }
        }

        XDestroyImage (image);
        return text;
    }

    // Milliseconds from `since` to the first repaint that touches the port box (after which the box
    // shows text or none, as `until` wants, when given).
    double waitForBoxRepaint (double since, const std::function<bool (const BoxRepaints&)>& until = {}) const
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
                {
                    const auto at = nowMs() - since;

                    if (! until || until (*this))
                        return at;
                }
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
    const auto usb = argc == 6 && std::string (argv[3]) == "usb";

    if (argc != 3 && ! usb)
    {
        std::fprintf (stderr, "usage: %s WINDOW_ID PLUGS|hold\n       %s WINDOW_ID PLUGS usb UDC_FILE UDC_NAME\n", argv[0], argv[0]);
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
    const BoxRepaints repaints { display, window, eventBase };

    std::vector<double> shown, cleared;

    if (usb)
    {
        const std::string udcFile = argv[4], udcName = argv[5];
        const auto bind = [&udcFile] (const std::string& name)
        {
            std::ofstream file (udcFile);
            file << name << "\n";
            file.close();

            if (! file)
                fail ("cannot write the gadget's UDC file");
        };
        const auto showsText = [] (const BoxRepaints& box)
        { return box.boxShowsText(); };
        const auto showsNothing = [] (const BoxRepaints& box)
        { return ! box.boxShowsText(); };

        for (int plug = 0; plug <= plugs; ++plug)
        {
            sleepMs (kPauseMs);
            repaints.drain();
            auto since = nowMs();
            bind (udcName);
            const auto shownAfter = repaints.waitForBoxRepaint (since, showsText);

            // The first plug shows the port of the device's side (the first port listed) until the
            // mixer's comes and replaces it.
            sleepMs (plug == 0 ? 5 * kPauseMs : kPauseMs);
            repaints.drain();
            since = nowMs();
            bind ("");
            const auto clearedAfter = repaints.waitForBoxRepaint (since, showsNothing);

            if (plug == 0)
                continue;

            shown.push_back (shownAfter);
            cleared.push_back (clearedAfter);
            std::printf ("plug %d: shown after %.0f ms, cleared after %.0f ms\n", plug, shown.back(), cleared.back());
            std::fflush (stdout);
        }

        std::printf ("shown: %s\ncleared: %s\n", summary (shown).c_str(), summary (cleared).c_str());
        XCloseDisplay (display);
        return 0;
    }

    snd_seq_t* seq = nullptr;

    if (snd_seq_open (&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0)
        fail ("cannot open the ALSA sequencer");

    snd_seq_set_client_name (seq, "KAVO4");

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
