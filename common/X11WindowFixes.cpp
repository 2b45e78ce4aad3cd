// JUCE declares its X11 types and its loader of libX11 only when asked to.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "X11WindowFixes.h"

#if JUCE_LINUX
    #if JUCE_MAJOR_VERSION >= 8
        #include <juce_events/native/juce_EventLoopInternal_linux.h>
    #else
        #include <juce_events/native/juce_linux_EventLoopInternal.h>
    #endif

    #include <array>
    #include <atomic>
    #include <cstdint>
    #include <dlfcn.h>
    #include <sys/eventfd.h>
    #include <unistd.h>
    #include <vector>

namespace KAVO_Plumeda
{
namespace
{
    // Xlib's converter of an event from the wire into its queue, one per event type; the wire
    // event's first byte is its type (the top bit says it was sent by a client).
    using WireToEvent = Bool (*) (::Display*, XEvent*, void*);
    using SetWireToEvent = WireToEvent (*) (::Display*, int, WireToEvent);
    constexpr int kKeyPress = 2; // X.h's KeyPress, which JUCE undefines for its own class of that name
    constexpr int kFirstEventType = kKeyPress; // 0 and 1 are errors and replies
    constexpr int kEventTypes = 128;

    using PutBackEvent = int (*) (::Display*, XEvent*);

    std::array<WireToEvent, kEventTypes> xlibWireToEvent {};
    int eventsQueuedSignal = -1;
    PutBackEvent putBackEvent = nullptr;

    juce::ComponentPeer* findPeer (::Window window)
    {
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        {
            auto* peer = juce::ComponentPeer::getPeer (i);

            if (static_cast<::Window> (reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle())) == window)
                return peer;
        }

        return nullptr;
    }

    bool hasStyle (const juce::ComponentPeer& peer, int styleFlag)
    {
        return (peer.getStyleFlags() & styleFlag) != 0;
    }

    // JUCE knows where its window is from ConfigureNotify alone, which a window manager that moves the
    // frame need not send (weston's sends none): pop-ups then opened where the window had been. A
    // GravityNotify makes JUCE read the window's place from the X server, as a ConfigureNotify does,
    // without taking it for a drag of the title bar that closes open pop-up menus.
    void rereadWindowPlaces()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

        if (display == nullptr || putBackEvent == nullptr)
            return;

        {
            juce::XWindowSystemUtilities::ScopedXLock xLock;

            for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            {
                if (auto* peer = juce::ComponentPeer::getPeer (i); hasStyle (*peer, juce::ComponentPeer::windowHasTitleBar))
                {
                    XEvent gravity {};
                    gravity.xgravity.type = GravityNotify;
                    gravity.xgravity.display = display;
                    gravity.xgravity.event = gravity.xgravity.window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
                    putBackEvent (display, &gravity);
                }
            }
        }

        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (juce::X11Symbols::getInstance()->xConnectionNumber (display));
    }

    // Where the pointer events of the last few windows placed their windows on the screen; the
    // converter, which alone uses them, runs with the display locked.
    struct WindowOrigin
    {
        ::Window window = 0;
        int x = 0, y = 0;
    };

    std::array<WindowOrigin, 4> seenOrigins {};
    size_t nextSeenOrigin = 0;
    std::atomic<bool> placesRereadPosted { false };

    // A pointer or key event tells where its window is: where the pointer is on the screen, less
    // where it is in the window. Read as the event arrives, before JUCE handles it and so before any
    // pop-up that it opens is placed (a combo box opens its list with a message posted after this one).
    template <typename PointerEvent>
    void noteWindowOrigin (const PointerEvent& event)
    {
        if (event.send_event || ! event.same_screen)
            return;

        const WindowOrigin origin { event.window, event.x_root - event.x, event.y_root - event.y };
        auto seen = std::find_if (seenOrigins.begin(), seenOrigins.end(), [&] (const auto& o)
                                  { return o.window == origin.window; });

        if (seen != seenOrigins.end() && seen->x == origin.x && seen->y == origin.y)
            return;

        if (seen == seenOrigins.end())
        {
            seen = seenOrigins.begin() + (std::ptrdiff_t) nextSeenOrigin;
            nextSeenOrigin = (nextSeenOrigin + 1) % seenOrigins.size();
        }

        *seen = origin;

        if (! placesRereadPosted.exchange (true))
            juce::MessageManager::callAsync ([]
                                             {
                                                 placesRereadPosted = false;
                                                 rereadWindowPlaces(); });
    }

    void noteEvent (const XEvent& event)
    {
        switch (event.type)
        {
            case kKeyPress:
            case kKeyPress + 1: // KeyRelease
                noteWindowOrigin (event.xkey);
                break;
            case ButtonPress:
            case ButtonRelease:
                noteWindowOrigin (event.xbutton);
                break;
            case MotionNotify:
                noteWindowOrigin (event.xmotion);
                break;
            case EnterNotify:
            case LeaveNotify:
                noteWindowOrigin (event.xcrossing);
                break;
            default:
                break;
        }
    }

    Bool convertAndSignal (::Display* display, XEvent* event, void* wire)
    {
        const auto type = static_cast<size_t> (*static_cast<const unsigned char*> (wire) & 0x7f);
        const auto converted = xlibWireToEvent[type](display, event, wire);

        // Called with the display locked, from whichever Xlib call read the event: only a signal,
        // and a note of where its window is.
        if (converted)
        {
            noteEvent (*event);
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write (eventsQueuedSignal, &one, sizeof (one));
        }

        return converted;
    }

    void dispatchQueuedEvents (int signalFd)
    {
        std::uint64_t signals = 0;
        [[maybe_unused]] const auto got = ::read (signalFd, &signals, sizeof (signals));

        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

        if (display == nullptr)
            return;

        auto* x11 = juce::X11Symbols::getInstance();
        int queued = 0;

        {
            juce::XWindowSystemUtilities::ScopedXLock xLock;
            queued = x11->xEventsQueued (display, QueuedAlready);
        }

        // JUCE's own reader of the X connection takes every queued event, as when it is readable.
        if (queued > 0)
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x11->xConnectionNumber (display));
    }

    // Xlib functions that JUCE's table of them lacks.
    template <typename Function>
    Function findXlibFunction (const char* name)
    {
        auto* xlib = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        auto function = xlib != nullptr ? reinterpret_cast<Function> (::dlsym (xlib, name)) : nullptr;

        if (xlib != nullptr)
            ::dlclose (xlib); // JUCE keeps the library loaded

        return function;
    }

    void signalQueuedEvents (::Display* display)
    {
        if (display == nullptr)
            return;

        const auto setWireToEvent = findXlibFunction<SetWireToEvent> ("XESetWireToEvent");

        if (eventsQueuedSignal < 0)
            eventsQueuedSignal = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);

        if (setWireToEvent == nullptr || eventsQueuedSignal < 0)
            return;

        {
            juce::XWindowSystemUtilities::ScopedXLock xLock;

            for (int type = kFirstEventType; type < kEventTypes; ++type)
                if (const auto previous = setWireToEvent (display, type, convertAndSignal); previous != convertAndSignal)
                    xlibWireToEvent[(size_t) type] = previous;
        }

        const auto watched = juce::LinuxEventLoopInternal::getRegisteredFds();

        if (std::find (watched.begin(), watched.end(), eventsQueuedSignal) == watched.end())
            juce::LinuxEventLoop::registerFdCallback (eventsQueuedSignal, dispatchQueuedEvents);
    }

    juce::X11Symbols::XSetWMNormalHints juceSetWMNormalHints = nullptr;
    juce::X11Symbols::XMoveResizeWindow juceMoveResizeWindow = nullptr;
    juce::X11Symbols::XChangeProperty juceChangeProperty = nullptr;
    juce::X11Symbols::XSendEvent juceSendEvent = nullptr;
    juce::X11Symbols::XSetInputFocus juceSetInputFocus = nullptr;

    Atom protocolsAtom = None, pingAtom = None, activeWindowAtom = None;

    // JUCE answers _NET_WM_PING but leaves it out of the window's WM_PROTOCOLS, so no window manager
    // asks: the list it writes gets _NET_WM_PING added.
    void changePropertyOfferingPing (::Display* display, ::Window window, Atom property, Atom type, int format, int mode, const unsigned char* data, int count)
    {
        if (property == protocolsAtom && type == XA_ATOM && format == 32 && mode == PropModeReplace && data != nullptr && count >= 0)
        {
            const auto* given = reinterpret_cast<const Atom*> (data); // Xlib passes 32-bit items as longs
            std::vector<Atom> protocols (given, given + count);

            if (std::find (protocols.begin(), protocols.end(), pingAtom) == protocols.end())
                protocols.push_back (pingAtom);

            juceChangeProperty (display, window, property, type, format, mode, reinterpret_cast<const unsigned char*> (protocols.data()), (int) protocols.size());
            return;
        }

        juceChangeProperty (display, window, property, type, format, mode, data, count);
    }

    bool isTemporary (::Window window)
    {
        const auto* peer = findPeer (window);
        return peer != nullptr && hasStyle (*peer, juce::ComponentPeer::windowIsTemporary);
    }

    Status sendEventAsTheDesktopExpects (::Display* display, ::Window destination, Bool propagate, long mask, XEvent* event)
    {
        if (event != nullptr && event->type == ClientMessage)
        {
            const auto& message = event->xclient;

            // JUCE sends its pong to the root window with no event mask, which delivers it to no
            // one; the window manager hears it through the root's substructure, as EWMH says.
            if (message.message_type == protocolsAtom && (Atom) message.data.l[0] == pingAtom && mask == NoEventMask)
                mask = SubstructureNotifyMask | SubstructureRedirectMask;

            // JUCE asks the window manager to activate each pop-up as it is brought to the front. A
            // pop-up is override-redirect, no window manager's to activate: X11 window managers
            // ignore the request, but sway (wlroots) hands the keyboard to the pop-up, takes the X
            // focus from the program's window, and gives it back to no one when the pop-up closes.
            if (message.message_type == activeWindowAtom && isTemporary (message.window))
                return True;
        }

        return juceSendEvent (display, destination, propagate, mask, event);
    }

    void setInputFocusKeptFromPopUps (::Display* display, ::Window window, int revertTo, ::Time time)
    {
        if (! isTemporary (window))
            juceSetInputFocus (display, window, revertTo, time);
    }

    void setNormalHintsKeepingFixedSize (::Display* display, ::Window window, XSizeHints* hints)
    {
        const auto* peer = findPeer (window);

        if (hints != nullptr && (hints->flags & (USSize | PSize)) != 0
            && peer != nullptr && ! hasStyle (*peer, juce::ComponentPeer::windowIsResizable))
        {
            auto fixed = *hints;
            fixed.flags |= PMinSize | PMaxSize;
            fixed.min_width = fixed.max_width = hints->width;
            fixed.min_height = fixed.max_height = hints->height;
            juceSetWMNormalHints (display, window, &fixed);
            return;
        }

        juceSetWMNormalHints (display, window, hints);
    }

    // JUCE asks for the frame's corner: the client's place less the frame's border, as it knows it.
    bool isAlreadyAt (::Display* display, ::Window window, int frameX, int frameY, unsigned int width, unsigned int height)
    {
        const auto* peer = findPeer (window);

        if (peer == nullptr || ! hasStyle (*peer, juce::ComponentPeer::windowHasTitleBar))
            return false;

        juce::BorderSize<int> border;

        if (const auto& frameSize = peer->getFrameSizeIfPresent())
            border = frameSize->multipliedBy (peer->getPlatformScaleFactor());

        auto* x11 = juce::X11Symbols::getInstance();
        ::Window root = 0, child = 0;
        int x = 0, y = 0, rootX = 0, rootY = 0;
        unsigned int currentWidth = 0, currentHeight = 0, borderWidth = 0, depth = 0;

        if (! x11->xGetGeometry (display, window, &root, &x, &y, &currentWidth, &currentHeight, &borderWidth, &depth)
            || ! x11->xTranslateCoordinates (display, window, root, 0, 0, &rootX, &rootY, &child))
            return false;

        // JUCE places its windows in its own units: at a scale of 2 it cannot say that the window
        // is at an odd device pixel, and asks to move it by one to where it already is.
        const auto unit = peer->getPlatformScaleFactor() * juce::Desktop::getInstance().getGlobalScaleFactor();
        const auto near = [unit] (int place, int asked)
        { return std::abs (place - asked) < unit; };

        return currentWidth == width && currentHeight == height
               && near (rootX, frameX + border.getLeft()) && near (rootY, frameY + border.getTop());
    }

    void moveResizeUnlessAlreadyThere (::Display* display, ::Window window, int x, int y, unsigned int width, unsigned int height)
    {
        if (! isAlreadyAt (display, window, x, y, width, height))
            juceMoveResizeWindow (display, window, x, y, width, height);
    }

    // Xft.dpi in the resource database (RESOURCE_MANAGER on the root window), 0 without one.
    double resourceDpi (::Display* display)
    {
        auto* x11 = juce::X11Symbols::getInstance();
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        juce::String resources;

        if (x11->xGetWindowProperty (display, x11->xDefaultRootWindow (display), XA_RESOURCE_MANAGER, 0, 1 << 16, False, XA_STRING, &type, &format, &items, &after, &data) == Success
            && data != nullptr)
            resources = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) items);

        if (data != nullptr)
            x11->xFree (data);

        for (const auto& line : juce::StringArray::fromLines (resources))
            if (line.trimStart().startsWith ("Xft.dpi:"))
                return line.fromFirstOccurrenceOf (":", false, false).getDoubleValue();

        return 0.0;
    }

    // The scale the desktop gives X11 programs: GTK's window scale through XSETTINGS, else the font
    // resolution against 96 dpi (Xft.dpi, or Xft/DPI in 1024ths through XSETTINGS), as KDE sets it
    // for programs that scale themselves.
    double desktopScale (::Display* display)
    {
        const auto* settings = juce::XWindowSystem::getInstance()->getXSettings();
        const auto setting = [settings] (const char* name)
        {
            const auto value = settings != nullptr ? settings->getSetting (name) : juce::XWindowSystemUtilities::XSetting {};
            return value.type == juce::XWindowSystemUtilities::XSetting::Type::integer ? value.integerValue : 0;
        };

        if (const auto windowScale = setting ("Gdk/WindowScalingFactor"); windowScale > 0)
            return windowScale;

        if (const auto dpi = resourceDpi (display); dpi > 0.0)
            return dpi / 96.0;

        if (const auto dpi = setting ("Xft/DPI"); dpi > 0)
            return dpi / 1024.0 / 96.0;

        return 1.0;
    }

    // JUCE takes the desktop's scale only where the root window has _NET_WORKAREA, which the X
    // servers of KWin and sway (Xwayland) lack: the window then came out at half size at scale 2.
    // Where JUCE found no scale, the desktop's is applied to all of the program's windows.
    void followDesktopScale (::Display* display)
    {
        auto& desktop = juce::Desktop::getInstance();
        const auto* primary = desktop.getDisplays().getPrimaryDisplay();
        const auto scale = desktopScale (display);

        if (primary != nullptr && juce::approximatelyEqual (primary->scale, 1.0) && scale > 1.0)
            desktop.setGlobalScaleFactor ((float) scale);
    }

    template <typename Function>
    void wrap (Function& entry, Function& juceEntry, Function replacement)
    {
        if (entry != replacement)
        {
            juceEntry = entry;
            entry = replacement;
        }
    }
} // namespace

void applyX11WindowFixes()
{
    // JUCE calls libX11 through its own table of functions, which the window system fills when it
    // starts; its entries are wrapped once they are there.
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* x11 = juce::X11Symbols::getInstance();
    auto* display = windowSystem->getDisplay();

    protocolsAtom = x11->xInternAtom (display, "WM_PROTOCOLS", False);
    pingAtom = x11->xInternAtom (display, "_NET_WM_PING", False);
    activeWindowAtom = x11->xInternAtom (display, "_NET_ACTIVE_WINDOW", False);
    putBackEvent = findXlibFunction<PutBackEvent> ("XPutBackEvent");

    wrap (x11->xSetWMNormalHints, juceSetWMNormalHints, setNormalHintsKeepingFixedSize);
    wrap (x11->xMoveResizeWindow, juceMoveResizeWindow, moveResizeUnlessAlreadyThere);
    wrap (x11->xChangeProperty, juceChangeProperty, changePropertyOfferingPing);
    wrap (x11->xSendEvent, juceSendEvent, sendEventAsTheDesktopExpects);
    wrap (x11->xSetInputFocus, juceSetInputFocus, setInputFocusKeptFromPopUps);

    followDesktopScale (display);
    signalQueuedEvents (display);
}
} // namespace KAVO_Plumeda
#endif
