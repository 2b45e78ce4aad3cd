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
    #include <cstdint>
    #include <dlfcn.h>
    #include <sys/eventfd.h>
    #include <unistd.h>

namespace KAVO_Plumeda
{
namespace
{
    // Xlib's converter of an event from the wire into its queue, one per event type; the wire
    // event's first byte is its type (the top bit says it was sent by a client).
    using WireToEvent = Bool (*) (::Display*, XEvent*, void*);
    using SetWireToEvent = WireToEvent (*) (::Display*, int, WireToEvent);
    constexpr int kFirstEventType = 2; // KeyPress; 0 and 1 are errors and replies
    constexpr int kEventTypes = 128;

    std::array<WireToEvent, kEventTypes> xlibWireToEvent {};
    int eventsQueuedSignal = -1;

    Bool convertAndSignal (::Display* display, XEvent* event, void* wire)
    {
        const auto type = static_cast<size_t> (*static_cast<const unsigned char*> (wire) & 0x7f);
        const auto converted = xlibWireToEvent[type](display, event, wire);

        // Called with the display locked, from whichever Xlib call read the event: only a signal.
        if (converted)
        {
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

    void signalQueuedEvents (::Display* display)
    {
        if (display == nullptr)
            return;

        auto* xlib = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        auto setWireToEvent = xlib != nullptr ? reinterpret_cast<SetWireToEvent> (::dlsym (xlib, "XESetWireToEvent")) : nullptr;

        if (xlib != nullptr)
            ::dlclose (xlib); // JUCE keeps the library loaded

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

    void setNormalHintsKeepingFixedSize (::Display* display, ::Window window, XSizeHints* hints)
    {
        const auto* peer = findPeer (window);

        if (hints != nullptr && (hints->flags & (USSize | PSize)) != 0
            && peer != nullptr && (peer->getStyleFlags() & juce::ComponentPeer::windowIsResizable) == 0)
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

        if (peer == nullptr || (peer->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar) == 0)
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

        return currentWidth == width && currentHeight == height
               && rootX == frameX + border.getLeft() && rootY == frameY + border.getTop();
    }

    void moveResizeUnlessAlreadyThere (::Display* display, ::Window window, int x, int y, unsigned int width, unsigned int height)
    {
        if (! isAlreadyAt (display, window, x, y, width, height))
            juceMoveResizeWindow (display, window, x, y, width, height);
    }
} // namespace

void applyX11WindowFixes()
{
    // JUCE calls libX11 through its own table of functions, which the window system fills when it
    // starts; the two entries are wrapped once they are there.
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* x11 = juce::X11Symbols::getInstance();

    if (x11->xSetWMNormalHints != setNormalHintsKeepingFixedSize)
    {
        juceSetWMNormalHints = x11->xSetWMNormalHints;
        x11->xSetWMNormalHints = setNormalHintsKeepingFixedSize;
    }

    if (x11->xMoveResizeWindow != moveResizeUnlessAlreadyThere)
    {
        juceMoveResizeWindow = x11->xMoveResizeWindow;
        x11->xMoveResizeWindow = moveResizeUnlessAlreadyThere;
    }

    signalQueuedEvents (windowSystem->getDisplay());
}
} // namespace KAVO_Plumeda
#endif
