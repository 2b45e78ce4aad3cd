// JUCE declares its X11 types and its loader of libX11 only when asked to.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "X11FixedSizeHints.h"

#if JUCE_LINUX
namespace KAVO_Plumeda
{
namespace
{
    juce::X11Symbols::XSetWMNormalHints juceSetWMNormalHints = nullptr;

    bool isFixedSizeWindow (::Window window)
    {
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        {
            const auto* peer = juce::ComponentPeer::getPeer (i);

            if (static_cast<::Window> (reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle())) == window)
                return (peer->getStyleFlags() & juce::ComponentPeer::windowIsResizable) == 0;
        }

        return false;
    }

    void setNormalHintsKeepingFixedSize (::Display* display, ::Window window, XSizeHints* hints)
    {
        if (hints != nullptr && (hints->flags & (USSize | PSize)) != 0 && isFixedSizeWindow (window))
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
} // namespace

void keepX11FixedSizeHints()
{
    // JUCE writes the hints through its own table of libX11 functions, which the window system
    // fills when it starts; the entry for WM_NORMAL_HINTS is wrapped once it is there.
    juce::XWindowSystem::getInstance();
    auto* x11 = juce::X11Symbols::getInstance();

    if (x11->xSetWMNormalHints != setNormalHintsKeepingFixedSize)
    {
        juceSetWMNormalHints = x11->xSetWMNormalHints;
        x11->xSetWMNormalHints = setNormalHintsKeepingFixedSize;
    }
}
} // namespace KAVO_Plumeda
#endif
