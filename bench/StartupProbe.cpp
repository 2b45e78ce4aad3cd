// Starts a program, times it until its window is mapped and first painted, reads its peak resident
// memory once the window has settled, closes the window through the window manager,
// and checks that the program exits with status 0. Needs a window manager.
//
// Usage: plumeda_startup_probe TITLE PROGRAM [ARGUMENTS...]
// Prints one line: "<ms to map> <ms to first paint> <peak resident kB> <close requests sent>". Times run from just before
// the program is started. The window counted is the first one titled TITLE, made by the program's
// process, that the window manager has framed with a title bar and that is painted: a JUCE window
// switched to the native title bar is first shown without one and then replaced, and the window
// manager sometimes maps that first window before it goes.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr double kStartTimeoutMs = 30000.0;
constexpr double kSettledAfterMs = 300.0; // no paint for this long: the window shows what it will show
constexpr double kSettleTimeoutMs = 10000.0;
constexpr double kExitTimeoutMs = 10000.0;
constexpr double kCloseRepeatMs = 1000.0;

double nowMs()
{
    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC, &ts);
    return static_cast<double> (ts.tv_sec) * 1000.0 + static_cast<double> (ts.tv_nsec) / 1.0e6;
}

[[noreturn]] void fail (pid_t child, const char* what)
{
    std::fprintf (stderr, "plumeda_startup_probe: %s\n", what);

    if (child > 0)
    {
        kill (child, SIGKILL);
        waitpid (child, nullptr, 0);
    }

    std::exit (2);
}

// The window's title, as JUCE sets it (UTF-8 in WM_NAME).
std::string windowTitle (Display* display, Window window)
{
    XTextProperty property {};
    std::string title;

    if (XGetWMName (display, window, &property) == 0 || property.value == nullptr)
        return title;

    char** list = nullptr;
    int count = 0;

    if (Xutf8TextPropertyToTextList (display, &property, &list, &count) >= Success && count > 0 && list != nullptr)
        title = list[0];

    if (list != nullptr)
        XFreeStringList (list);

    XFree (property.value);
    return title;
}

// Item `index` of a CARDINAL property of `count` items, or `fallback` when the window has no such property.
long cardinalProperty (Display* display, Window window, Atom atom, unsigned long count, unsigned long index, long fallback)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long value = fallback;

    if (XGetWindowProperty (display, window, atom, 0, static_cast<long> (count), False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success
        && data != nullptr && format == 32 && items == count)
        value = static_cast<long> (reinterpret_cast<unsigned long*> (data)[index]);

    if (data != nullptr)
        XFree (data);

    return value;
}

long windowPid (Display* display, Window window, Atom pidAtom)
{
    return cardinalProperty (display, window, pidAtom, 1, 0, -1);
}

// The height of the title bar the window manager has put around the window, 0 when it has none.
long frameTop (Display* display, Window window, Atom extentsAtom)
{
    return cardinalProperty (display, window, extentsAtom, 4, 2, 0);
}

long peakResidentKb (pid_t pid)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::strtol (line.c_str() + 6, nullptr, 10);

    return -1;
}

// Waits for the connection to have events, at most until the deadline; false when time is up.
bool waitForEvents (Display* display, double deadlineMs)
{
    if (XPending (display) > 0)
        return true;

    const auto left = deadlineMs - nowMs();

    if (left <= 0.0)
        return false;

    pollfd fd { ConnectionNumber (display), POLLIN, 0 };
    const auto ready = poll (&fd, 1, static_cast<int> (left) + 1);
    return ready > 0 && XPending (display) > 0;
}

int damageErrorBase = 0;

// A window of the program, and its damage object, can go between its event and the probe's request
// about it. Nothing here may send a request to the X server.
int ignoreVanishedWindows (Display*, XErrorEvent* error)
{
    if (error->error_code != BadWindow && error->error_code != BadDrawable && error->error_code != damageErrorBase + BadDamage)
        std::fprintf (stderr, "plumeda_startup_probe: X error %d (request %d)\n", error->error_code, error->request_code);

    return 0;
}

bool hasExited (pid_t child, int& status)
{
    const auto result = waitpid (child, &status, WNOHANG);
    return result == child;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s TITLE PROGRAM [ARGUMENTS...]\n", argv[0]);
        return 2;
    }

    const std::string expectedTitle = argv[1];
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        fail (0, "cannot open the display");

    XSetErrorHandler (ignoreVanishedWindows);
    int damageEventBase = 0;

    if (! XDamageQueryExtension (display, &damageEventBase, &damageErrorBase))
        fail (0, "the X server has no DAMAGE extension");

    const auto root = DefaultRootWindow (display);
    const auto pidAtom = XInternAtom (display, "_NET_WM_PID", False);
    const auto extentsAtom = XInternAtom (display, "_NET_FRAME_EXTENTS", False);
    const auto closeAtom = XInternAtom (display, "_NET_CLOSE_WINDOW", False);
    XSelectInput (display, root, SubstructureNotifyMask);
    XSync (display, False);

    pid_t child = 0;
    const auto startMs = nowMs();

    if (const auto error = posix_spawn (&child, argv[2], nullptr, nullptr, argv + 2, environ); error != 0)
    {
        std::fprintf (stderr, "plumeda_startup_probe: cannot start %s: %s\n", argv[2], std::strerror (error));
        return 2;
    }

    // Top-level windows of the program that are mapped now, with the time they were mapped; the X
    // server frees their damage objects with them, or when this probe disconnects.
    std::map<Window, double> mappedAt;
    Window shown = None;
    double mapMs = 0.0, paintMs = 0.0, lastPaintMs = 0.0;
    int status = 0;

    const auto track = [&] (Window window)
    {
        XSelectInput (display, window, StructureNotifyMask);
        XSync (display, False);
    };

    const auto noteMapped = [&] (Window window, double atMs)
    {
        if (mappedAt.count (window) != 0 || windowTitle (display, window) != expectedTitle
            || windowPid (display, window, pidAtom) != static_cast<long> (child))
            return;

        mappedAt[window] = atMs;
        XDamageCreate (display, window, XDamageReportNonEmpty);
    };

    // Until the first paint, then until the window has been quiet for a while.
    for (;;)
    {
        const auto deadline = shown == None ? startMs + kStartTimeoutMs
                                            : std::min (lastPaintMs + kSettledAfterMs, paintMs + kSettleTimeoutMs);

        if (! waitForEvents (display, deadline))
        {
            if (shown != None)
                break;

            if (hasExited (child, status))
                fail (0, "the program exited before it showed its window");

            fail (child, "no window was painted in time");
        }

        XEvent event {};
        XNextEvent (display, &event);
        const auto atMs = nowMs();

        if (event.type == CreateNotify && event.xcreatewindow.parent == root)
        {
            const auto window = event.xcreatewindow.window;
            track (window);
            XWindowAttributes attributes {};

            // Mapped before this probe was listening to it.
            if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state != IsUnmapped)
                noteMapped (window, nowMs());
        }
        else if (event.type == MapNotify && event.xmap.event == event.xmap.window)
        {
            noteMapped (event.xmap.window, atMs);
        }
        else if ((event.type == UnmapNotify && event.xunmap.event == event.xunmap.window)
                 || (event.type == DestroyNotify && event.xdestroywindow.event == event.xdestroywindow.window))
        {
            const auto window = event.type == UnmapNotify ? event.xunmap.window : event.xdestroywindow.window;

            if (window == shown)
                fail (child, "the window went away while it was being painted");

            mappedAt.erase (window);
        }
        else if (event.type == damageEventBase + XDamageNotify)
        {
            const auto& damage = reinterpret_cast<const XDamageNotifyEvent&> (event);
            const auto window = static_cast<Window> (damage.drawable);
            XDamageSubtract (display, damage.damage, None, None);

            if (shown == None && mappedAt.count (window) != 0 && frameTop (display, window, extentsAtom) > 0)
            {
                shown = window;
                mapMs = mappedAt[window] - startMs;
                paintMs = atMs - startMs;
            }

            if (window == shown)
                lastPaintMs = atMs;
        }
    }

    const auto peakKb = peakResidentKb (child);

    if (peakKb < 0)
        fail (child, "cannot read the program's peak resident memory");

    // Closed through the window manager, as its close button does: it sends WM_DELETE_WINDOW. Under
    // this probe a JUCE program now and then does not act on the first request, so it is repeated.
    XEvent close {};
    close.xclient.type = ClientMessage;
    close.xclient.window = shown;
    close.xclient.message_type = closeAtom;
    close.xclient.format = 32;
    close.xclient.data.l[0] = CurrentTime;
    close.xclient.data.l[1] = 2; // asked for by the user

    const auto exitDeadline = nowMs() + kExitTimeoutMs;
    auto nextCloseMs = nowMs();
    int closes = 0;

    while (! hasExited (child, status))
    {
        if (nowMs() > exitDeadline)
            fail (child, "the program did not exit after its window was closed");

        if (nowMs() >= nextCloseMs)
        {
            XSendEvent (display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &close);
            XFlush (display);
            ++closes;
            nextCloseMs += kCloseRepeatMs;
        }

        usleep (1000);
    }

    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
    {
        std::fprintf (stderr, "plumeda_startup_probe: the program ended with status 0x%x\n", status);
        return 1;
    }

    XCloseDisplay (display);
    std::printf ("%.3f %.3f %ld %d\n", mapMs, paintMs, peakKb, closes);
    return 0;
}
