/*
 * Takes an Application object through start-up, a second start, the close button and shutdown, and
 * checks the window it makes on the way. The fixture stands in for JUCE's runner: it registers the
 * factory, builds the object and leaves the calls to initialise() and shutdown() to the tests.
 * Closing and quitting are checked as requests, which set JUCE's stop flag while the window or
 * panel lives on. The last test needs no Application and clicks QUIT on a bare panel.
 */
#include "Application.h"
#include "MainWindow.h"
#include "TestSupport.h"

namespace KAVO_Plumeda::Testing
{
namespace
{
    juce::JUCEApplicationBase* createApplication()
    {
        return new Application();
    }

    /** An application object as the runner would hold it, with JUCE started. */
    class ApplicationTest : public JuceTest
    {
    protected:
        // The factory comes first: JUCE takes a program for a standalone application when
        // createInstance is set, and its application constructor asserts that.
        ApplicationTest()
        {
            juce::JUCEApplicationBase::createInstance = &createApplication;
            application = std::make_unique<Application>();
        }

        // The reverse of the constructor: the application goes while the factory is still set, and
        // the next test finds neither.
        ~ApplicationTest() override
        {
            application.reset();
            juce::JUCEApplicationBase::createInstance = nullptr;
        }

        // True when JUCE has found a primary display; the tests that open a window assert it
        // first.
        static bool needsDisplay()
        {
            return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
        }

        static bool quitRequested()
        {
            return juce::MessageManager::getInstance()->hasStopMessageBeenSent();
        }

        std::unique_ptr<Application> application;
    };

    TEST_F (ApplicationTest, ReportsItsNameAndVersionAndAllowsSeveralCopies)
    {
        // The build's name and version (the end-to-end tests read the title off the screen).
        EXPECT_EQ (application->getApplicationName(), JUCE_APPLICATION_NAME_STRING);
        EXPECT_EQ (application->getApplicationVersion(), JUCE_APPLICATION_VERSION_STRING);
        EXPECT_TRUE (application->moreThanOneInstanceAllowed());
        EXPECT_EQ (application->getMainWindow(), nullptr);
    }

    TEST_F (ApplicationTest, ShowsTheWindowCentredWithTheNativeTitleBarAndDeletesItAtShutdown)
    {
        ASSERT_TRUE (needsDisplay()) << "this test needs an X server (DISPLAY)";
        // Compared as a difference, since the desktop may already hold components of JUCE's own or
        // of earlier tests.
        const auto componentsBefore = juce::Desktop::getInstance().getNumComponents();

        // An unknown option, an empty quoted argument and a stray word: the window must come up
        // all the same.
        application->initialise ("--unknown -x \"\" junk");
        pumpMessages();

        // A SafePointer turns null when the window is deleted, so the checks after shutdown()
        // never touch a dangling pointer.
        juce::Component::SafePointer<MainWindow> window (application->getMainWindow());
        ASSERT_NE (window.getComponent(), nullptr);
        EXPECT_EQ (window->getName(), application->getApplicationName());
        EXPECT_TRUE (window->isVisible());
        EXPECT_TRUE (window->isOnDesktop());
        EXPECT_TRUE (window->isUsingNativeTitleBar());
        EXPECT_FALSE (window->isResizable());
        EXPECT_EQ (window->getContentComponent()->getBounds(), juce::Rectangle<int> (0, 0, 320, 360));
        EXPECT_NE (dynamic_cast<MainComponent*> (window->getContentComponent()), nullptr);
        EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xffeeeeee));

        auto* peer = window->getPeer();
        ASSERT_NE (peer, nullptr);
        const auto styleFlags = peer->getStyleFlags();
        EXPECT_NE (styleFlags & juce::ComponentPeer::windowHasCloseButton, 0);
        EXPECT_NE (styleFlags & juce::ComponentPeer::windowHasMinimiseButton, 0);
        EXPECT_EQ (styleFlags & juce::ComponentPeer::windowHasMaximiseButton, 0);
        EXPECT_EQ (styleFlags & juce::ComponentPeer::windowIsResizable, 0);

        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        // Both centres are whole-number points, so odd sizes can round them apart; two units of
        // distance allow for that.
        EXPECT_LE (window->getScreenBounds().getCentre().getDistanceFrom (display->userArea.getCentre()), 2);

        // Another start handed to this copy changes nothing.
        const auto bounds = window->getScreenBounds();
        application->anotherInstanceStarted ("--foo bar.mid");
        pumpMessages();
        EXPECT_EQ (application->getMainWindow(), window.getComponent());
        EXPECT_EQ (window->getScreenBounds(), bounds);
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), componentsBefore + 1);
        EXPECT_FALSE (quitRequested());

        application->shutdown();
        EXPECT_EQ (window.getComponent(), nullptr);
        EXPECT_EQ (application->getMainWindow(), nullptr);
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), componentsBefore);
    }

    TEST_F (ApplicationTest, CloseButtonAsksForAQuitAndLeavesTheWindowToShutdown)
    {
        ASSERT_TRUE (needsDisplay()) << "this test needs an X server (DISPLAY)";
        application->initialise ({});
        juce::Component::SafePointer<MainWindow> window (application->getMainWindow());
        ASSERT_NE (window.getComponent(), nullptr);
        ASSERT_FALSE (quitRequested());

        // The loop is not run after this: the stop flag must be set by the call itself, and the
        // window must still be there for shutdown() to delete.
        window->closeButtonPressed();

        EXPECT_TRUE (quitRequested());
        EXPECT_NE (window.getComponent(), nullptr);
        application->shutdown();
        EXPECT_EQ (window.getComponent(), nullptr);
    }

    TEST_F (JuceTest, QuitButtonPostsANormalQuitAndDeletesNothing)
    {
        ScriptedServices services;
        MainComponent panel (services, services);
        PanelWidgets widgets (panel);
        pumpMessages();
        ASSERT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());

        juce::Component::SafePointer<juce::Component> quit (&widgets.quitButton());
        // triggerClick() only posts the click, so the button's action runs in the dispatch loop on
        // the next line.
        widgets.quitButton().triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);

        EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
        EXPECT_NE (quit.getComponent(), nullptr);
        EXPECT_EQ (panel.getNumChildComponents(), numChildren);
        EXPECT_EQ (services.log, juce::StringArray { "enumerate" });
    }
} // namespace
} // namespace KAVO_Plumeda::Testing
