#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The bridge needs the hooks of the project's JUCE patches (linux/juce-patches, 0003).
#if JUCE_LINUX && PLUMEDA_ACCESSIBILITY_BRIDGE && defined(JUCE_ACCESSIBILITY_LINUX_BRIDGE)
    #define PLUMEDA_HAS_ATSPI_BRIDGE 1
#else
    #define PLUMEDA_HAS_ATSPI_BRIDGE 0
#endif

#if PLUMEDA_HAS_ATSPI_BRIDGE
    #include <memory>

namespace KAVO_Plumeda
{
/** Makes JUCE's accessibility tree (every window's AccessibilityHandlers) readable by the Linux
    desktop's screen readers, through AT-SPI 2 on the accessibility bus.

    It costs nothing while no assistive technology is on: without a session bus (nor an
    accessibility bus named on the X root window) it loads nothing; otherwise it loads libdbus-1
    after start-up, asks the session bus whether assistive technologies are enabled
    (org.a11y.Status), and connects to the accessibility bus only while they are. Every bus is
    served on the message thread; the one call that waits, a key offered to the screen reader
    before the program handles it, waits a bounded time.

    Create it on the message thread once JUCE has started; deleting it unregisters the program
    from the desktop.
*/
class AtSpiBridge
{
public:
    AtSpiBridge();
    ~AtSpiBridge();

private:
    class Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (AtSpiBridge)
};
} // namespace KAVO_Plumeda
#endif
