// JUCE declares its X11 types and its loader of libX11 only when asked to.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "X11WindowFixes.h"

#if JUCE_LINUX
namespace KAVO_Plumeda
{
namespace
{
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
    juce::XWindowSystem::getInstance();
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
}
} // namespace KAVO_Plumeda
#endif
