// Before X11's headers, whose macros (None, Bool) break GoogleTest's.
#include <gtest/gtest.h>

// JUCE declares its X11 types and its loader of libX11 only when asked to.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "TestSupport.h"
#include "X11WindowFixes.h"

#if JUCE_MAJOR_VERSION >= 8
    #include <juce_events/native/juce_EventLoopInternal_linux.h>
#else
    #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace KAVO_Plumeda::Testing
{
namespace
{
    class ClickCounter final : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::white);
            ++paints;
        }

        void mouseDown (const juce::MouseEvent&) override { ++presses; }

        int paints = 0, presses = 0;
    };

    ::Window windowOf (const juce::Component& component)
    {
        return static_cast<::Window> (reinterpret_cast<juce::pointer_sized_uint> (component.getWindowHandle()));
    }

    /** Sends a press of the first button at (10, 10) of the window from a connection of its own, as
        the X server delivers a click, and returns once the server has handled the request. */
    void sendClick (::Window window)
    {
        auto* x11 = juce::X11Symbols::getInstance();
        auto* other = x11->xOpenDisplay (nullptr);
        ASSERT_NE (other, nullptr);

        XEvent press {};
        press.xbutton.type = ButtonPress;
        press.xbutton.window = window;
        press.xbutton.root = DefaultRootWindow (other);
        press.xbutton.x = press.xbutton.y = 10;
        press.xbutton.button = Button1;
        press.xbutton.same_screen = True;
        ASSERT_NE (x11->xSendEvent (other, window, False, NoEventMask, &press), 0);
        x11->xSync (other, False);
        x11->xCloseDisplay (other);
    }

    /** Runs the message loop until the window is painted and the X server has nothing more for it:
        every event a round trip brings is handed to JUCE's X reader here, so that nothing but the
        test's own click can make the connection readable afterwards. */
    bool settle (const ClickCounter& counter)
    {
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        auto* x11 = juce::X11Symbols::getInstance();
        const auto window = windowOf (counter);
        const auto end = juce::Time::getMillisecondCounter() + 5000;

        while (juce::Time::getMillisecondCounter() < end)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            int queued = 0;

            {
                juce::XWindowSystemUtilities::ScopedXLock xLock;
                x11->xSync (display, False);
                queued = x11->xEventsQueued (display, QueuedAlready);
            }

            if (queued > 0)
                juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x11->xConnectionNumber (display));
            else if (counter.paints > 0 && juce::XWindowSystem::getInstance()->getNumPaintsPendingForWindow (window) == 0)
                return true;
        }

        return false;
    }

    bool dispatchUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        return condition();
    }
} // namespace

using X11EventTests = DesktopTest;

// Any Xlib call that waits for a reply (here a round trip, as JUCE makes when it checks for a
// finished paint) reads the events that have arrived into Xlib's queue, leaving the X connection
// with nothing to read: the event must still be handled, with no other X traffic to follow it.
TEST_F (X11EventTests, AClickReadIntoXlibsQueueByAnotherCallIsHandledWithNothingAfterIt)
{
    applyX11WindowFixes();

    ClickCounter counter;
    counter.setBounds (0, 0, 100, 100);
    counter.addToDesktop (0);
    counter.setVisible (true);
    ASSERT_TRUE (settle (counter)) << "the window is painted and nothing more comes from the X server";

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();
    sendClick (windowOf (counter));

    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        x11->xSync (display, False);
        // The connection is then drained too, unless the X server sent something after the click
        // (other tests' windows share the server), which is not asserted: that would only hide the fault.
        ASSERT_GT (x11->xEventsQueued (display, QueuedAlready), 0) << "the click is in Xlib's queue";
    }

    EXPECT_TRUE (dispatchUntil ([&]
                                { return counter.presses > 0; },
                                5000))
        << "the click waited in Xlib's queue";
    pumpMessages();
    EXPECT_EQ (counter.presses, 1);
}
} // namespace KAVO_Plumeda::Testing
