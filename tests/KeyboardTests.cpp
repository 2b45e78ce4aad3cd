/*
 * Drives the panel by keyboard alone and checks where the focus goes, what the boxes then show and
 * what reaches the scripted services. The fixture puts the panel in its own window and makes that
 * window active; focus() then chooses a control and press() sends a key through the window's peer,
 * so JUCE routes it as it would a real one. Most tests end on the services' log, which show()
 * empties, so that an entry there was caused by the test's own steps. Focus changes between
 * windows go through the X server and are waited for with waitUntil(). The alert tests put JUCE's
 * real alert windows on top, closed by a timer that presses a key in them, and the last tests
 * compare pixels of the panel with and without the focus.
 */
#include "Application.h"
#include "MainWindow.h"
#include "TestSupport.h"

#include <cmath>
#include <functional>

namespace KAVO_Plumeda::Testing
{
namespace
{
    // Item ids of the channel boxes, as channelIds() reports them. They start at 1 because JUCE
    // keeps 0 for a box with nothing selected.
    constexpr int kPhono = 1;
    constexpr int kCdLine = 2;
    constexpr const char* kVinylName = "PLUMEDA SCRATCH VINYL MODE";
    constexpr const char* kCdName = "PLUMEDA SCRATCH CD MODE";

    const juce::KeyPress kTab { juce::KeyPress::tabKey };
    const juce::KeyPress kShiftTab { juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0 };
    const juce::KeyPress kUp { juce::KeyPress::upKey };
    const juce::KeyPress kDown { juce::KeyPress::downKey };
    const juce::KeyPress kLeft { juce::KeyPress::leftKey };
    const juce::KeyPress kRight { juce::KeyPress::rightKey };
    const juce::KeyPress kReturn { juce::KeyPress::returnKey };
    const juce::KeyPress kSpace { juce::KeyPress::spaceKey };
    const juce::KeyPress kEscape { juce::KeyPress::escapeKey };

    // The WCAG 2 contrast ratio of two opaque colours.
    double relativeLuminance (juce::Colour colour)
    {
        // Undoes the sRGB curve, whose dark end is a straight line. For the panel's grey 0x30: 48
        // / 255 = 0.188, above the limit, so ((0.188 + 0.055) / 1.055) ^ 2.4 = 0.0296. The three
        // weights below add up to 1, so a grey's luminance is this same number.
        const auto linear = [] (juce::uint8 component)
        {
            const auto c = component / 255.0;
            return c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
        };

        return 0.2126 * linear (colour.getRed()) + 0.7152 * linear (colour.getGreen()) + 0.0722 * linear (colour.getBlue());
    }

    // The order of the arguments does not matter, since the lighter one is always divided by the
    // darker. The result runs from 1 for equal colours to 1.05 / 0.05 = 21 for white and black.
    double contrastRatio (juce::Colour a, juce::Colour b)
    {
        const auto la = relativeLuminance (a);
        const auto lb = relativeLuminance (b);
        return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
    }

    // Null when none of this program's components has the focus, which is also how the tests see
    // that the panel's window has lost it.
    juce::Component* focused()
    {
        return juce::Component::getCurrentlyFocusedComponent();
    }

    /** The pop-up menu shown now, if any. */
    juce::Component* shownMenu()
    {
        // JUCE shows a pop-up menu as a desktop window of its own, named "menu", so it is looked
        // for among the desktop's components and not among the panel's children. isShowing()
        // leaves out a menu that is hidden but not yet deleted.
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent (i); window->getName() == "menu" && window->isShowing())
                return window;

        return nullptr;
    }

    // Turns a control into text, so that a failed comparison prints "CH2 box" and not an address.
    // Null has to be dealt with first because getTitle() is called on the pointer further down.
    // Buttons come before the title check so that they keep their bare text: one test compares
    // with "SUBMIT".
    std::string nameOf (const juce::Component* component)
    {
        if (component == nullptr)
            return "nothing";

        if (auto* button = dynamic_cast<const juce::Button*> (component))
            return button->getButtonText().toStdString();

        if (component->getTitle().isNotEmpty())
            return component->getTitle().toStdString() + " box";

        return component->getName().toStdString();
    }

    std::vector<std::string> namesOf (const std::vector<juce::Component*>& components)
    {
        std::vector<std::string> names;

        for (auto* c : components)
            names.push_back (nameOf (c));

        return names;
    }

    /** The panel in a window of its own on the test's X server, where it can have the keyboard
        focus; keys reach it through its window, as the X server's key events do. */
    class KeyboardTest : public DesktopTest
    {
    protected:
        // The devices have to be in place before show() builds the panel. Calling it again in the
        // same test replaces the panel with a new one, as the Tab test does for its second pass.
        void start (std::initializer_list<const char*> devices)
        {
            services.setDevices (devices);
            show();
        }

        void show()
        {
            // The widgets are looked up in the panel, so they are made anew after it. The alerts
            // come from a virtual call, which reaches a derived fixture's override because show()
            // is called from the test body and not from a constructor.
            panel = std::make_unique<MainComponent> (services, alertsForPanel());
            widgets = std::make_unique<PanelWidgets> (*panel);
            panel->addToDesktop (0);
            panel->setVisible (true);

            // The window is made the active one, as a window manager would, and the focus it then
            // gets is handled before the test goes on: a focus change that arrived later, while a
            // pop-up menu is open, would make JUCE hand the input focus to the menu.
            panel->getPeer()->grabFocus();
            ASSERT_TRUE (waitUntil ([this]
                                    { return panel->hasKeyboardFocus (true); }))
                << "the panel's window did not get the input focus";
            // Drops what building the panel logged, its enumeration included; tests that expect an
            // empty log rely on this.
            services.log.clear();
        }

        /** Runs the message loop until the condition holds, for at most two seconds. Xlib may
            already hold an X event in its queue, where JUCE looks only when more comes from the
            X server; each repaint brings some. */
        bool waitUntil (std::function<bool()> condition)
        {
            // 100 rounds of 20 ms make the two seconds. The condition is checked before each
            // round, so one that already holds costs no wait, and once more at the end, so that a
            // change in the last round still counts.
            for (int wait = 0; wait < 100 && ! condition(); ++wait)
            {
                panel->repaint();
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            }

            return condition();
        }

        virtual PauseAndAlerts& alertsForPanel() { return services; }

        /** Another window takes the input focus, as when the user goes to another program. The
            panel's window must have heard that it has the focus first: JUCE ignores a loss of the
            focus that it has not seen coming. */
        void focusAnotherWindow (juce::Component& otherWindow)
        {
            ASSERT_TRUE (waitUntil ([this]
                                    { return panel->getPeer()->isFocused(); }))
                << "the panel's window does not have the input focus";
            syncWithXServer();

            otherWindow.setBounds (400, 0, 50, 50);
            otherWindow.addToDesktop (0);
            otherWindow.setVisible (true);
            // A plain component does not ask for the keyboard focus, so once its window is active
            // JUCE has no focused component at all. That is what the wait below looks for.
            otherWindow.getPeer()->grabFocus();
            ASSERT_TRUE (waitUntil ([]
                                    { return focused() == nullptr; }))
                << "the other window did not take the input focus";
        }

        void focus (juce::Component& control)
        {
            // Works only while the panel's window is active, which show() has seen to. The false
            // below asks about the control itself, so focus on one of its children would not do.
            control.grabKeyboardFocus();
            ASSERT_TRUE (control.hasKeyboardFocus (false)) << nameOf (&control) << " did not take the keyboard focus";
        }

        void press (const juce::KeyPress& key)
        {
            // JUCE gives the key to the focused component and then to its parents, and moves the
            // focus itself if nobody uses a Tab. An open pop-up menu is modal and gets the key
            // instead, so press() works in a list too. The loop is run afterwards because changes
            // of a box, clicks and the closing of a menu can arrive as messages.
            panel->getPeer()->handleKeyPress (key);
            pumpMessages();
        }

        /** The controls in the order Tab should visit them. */
        std::vector<juce::Component*> readingOrder() const
        {
            // Eight controls: the preset box, four channel boxes, the port box, and QUIT before
            // SUBMIT. A control added to the panel belongs here at its place in the Tab order, and
            // the counts in the Tab test change with it.
            std::vector<juce::Component*> order { &widgets->presetBox() };

            for (int channel = 0; channel < 4; ++channel)
                order.push_back (&widgets->channelBox (channel));

            order.push_back (&widgets->portBox());
            order.push_back (&widgets->quitButton());
            order.push_back (&widgets->submitButton());
            return order;
        }

        std::vector<juce::Component*> focusableControls() const
        {
            auto order = readingOrder();
            // The enabled state is read at the time of the call: without a port SUBMIT drops out
            // and seven controls remain, in the same order. Call it again after a change of
            // devices.
            order.erase (std::remove_if (order.begin(), order.end(), [] (auto* c)
                                         { return ! c->isEnabled(); }),
                         order.end());
            return order;
        }

        // Declared first so that it is destroyed last: the panel is built on these services and
        // must be gone before them.
        ScriptedServices services;
        std::unique_ptr<MainComponent> panel;
        std::unique_ptr<PanelWidgets> widgets;
    };

    //==============================================================================
    TEST_F (KeyboardTest, TabAndShiftTabFollowTheReadingOrderWrapAndSkipADisabledSubmit)
    {
        for (const auto withPort : { true, false })
        {
            SCOPED_TRACE (withPort ? "SUBMIT enabled" : "no port, SUBMIT disabled");

            if (withPort)
                start ({ "KAVO4 MIDI 1" });
            else
                start ({});

            ASSERT_EQ (widgets->submitButton().isEnabled(), withPort);
            const auto expected = focusableControls();
            ASSERT_EQ (expected.size(), withPort ? 8u : 7u);

            // JUCE's own traverser, which Tab uses, sees the controls in this order and nothing else.
            EXPECT_EQ (namesOf (panel->createKeyboardFocusTraverser()->getAllComponents (panel.get())), namesOf (expected));

            focus (widgets->presetBox());

            // The focus starts at index 0, so after Tab number step it is at step % size. With
            // eight controls, Tab 7 reaches SUBMIT and Tab 8 gives 8 % 8 = 0, the preset box
            // again.
            for (size_t step = 1; step <= expected.size(); ++step)
            {
                press (kTab);
                EXPECT_EQ (nameOf (focused()), nameOf (expected[step % expected.size()])) << "after Tab " << step;
            }

            // Backwards from index 0: step 1 gives (8 - 1) % 8 = 7, SUBMIT, and step 8 gives 0.
            // The step is taken from the size because 0 - 1 would wrap round in the unsigned type.
            for (size_t step = 1; step <= expected.size(); ++step)
            {
                press (kShiftTab);
                EXPECT_EQ (nameOf (focused()), nameOf (expected[(expected.size() - step) % expected.size()])) << "after Shift+Tab " << step;
            }

            EXPECT_EQ (services.log, juce::StringArray {});
        }
    }

    //==============================================================================
    juce::JUCEApplicationBase* createApplication()
    {
        return new Application();
    }

    TEST_F (DesktopTest, AtStartUpThePresetBoxGetsTheFocusOnceTheWindowIsActive)
    {
        // Set before the Application is built, since JUCE's application constructor asserts that
        // there is a factory.
        juce::JUCEApplicationBase::createInstance = &createApplication;
        {
            Application application;
            application.initialise ({});
            pumpMessages();

            auto* window = application.getMainWindow();
            ASSERT_NE (window, nullptr);
            auto* panel = window->getContentComponent();
            PanelWidgets widgets (*panel);

            // As a window manager does when it makes the window the active one.
            window->getPeer()->grabFocus();
            // The input focus comes back as an event from the X server, so the loop is given 200
            // ms and not just one round of pending messages.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

            EXPECT_EQ (nameOf (focused()), nameOf (&widgets.presetBox()));

            // In the window, Tab goes through the panel's controls and nothing else.
            EXPECT_EQ (namesOf (window->createKeyboardFocusTraverser()->getAllComponents (window)),
                       namesOf (panel->createKeyboardFocusTraverser()->getAllComponents (panel)));

            application.shutdown();
        }
    }

    //==============================================================================
    struct KeyStep
    {
        int control; // child index of the panel
        juce::KeyPress key;
    };

    // The steps run in order, and the two expected values describe the panel after the last of
    // them.
    struct ArrowCase
    {
        const char* description;
        std::vector<KeyStep> steps;
        const char* presetText;
        std::vector<int> channelIds;
    };

    // Makes gtest print the description of a failing case in place of the struct's bytes.
    void PrintTo (const ArrowCase& testCase, std::ostream* out)
    {
        *out << testCase.description;
    }

    class ArrowKeyTest : public KeyboardTest
        , public ::testing::WithParamInterface<ArrowCase>
    {
    };

    TEST_P (ArrowKeyTest, ChangeTheBoxAsAPickInItsListDoes)
    {
        const auto& expected = GetParam();
        start ({ "KAVO4 MIDI 1" });

        for (const auto& step : expected.steps)
        {
            // Focused anew for each step, as the steps of a case can be on different controls. The
            // key must then leave the focus where it is: an arrow changes the value and does not
            // move on to a neighbour.
            focus (widgets->child (step.control));
            press (step.key);
            EXPECT_TRUE (widgets->child (step.control).hasKeyboardFocus (false));
        }

        EXPECT_EQ (widgets->presetBox().getText(), expected.presetText);
        EXPECT_EQ (widgets->channelIds(), expected.channelIds);
        EXPECT_FALSE (widgets->presetBox().isPopupActive());
        EXPECT_EQ (services.log, juce::StringArray {});
    }

    // Two rules show in these rows. The preset is not worked out from the channels: CH3 moved Down
    // and Left again leaves the ids at 1, 1, 1, 1, the vinyl preset's own, yet the text stays
    // CUSTOM. And a key that changes nothing, such as Up on CH1 at its first mode, does not turn
    // the preset into CUSTOM. The descriptions also become the test names, so they must differ
    // from each other.
    INSTANTIATE_TEST_SUITE_P (
        Keys,
        ArrowKeyTest,
        ::testing::Values (
            ArrowCase { "Down on PRESET applies the CD preset", { { presetBoxIndex, kDown } }, kCdName, { kCdLine, kCdLine, kCdLine, kCdLine } },
            ArrowCase { "Right on PRESET as Down", { { presetBoxIndex, kRight } }, kCdName, { kCdLine, kCdLine, kCdLine, kCdLine } },
            ArrowCase { "Down then Up on PRESET applies vinyl again", { { presetBoxIndex, kDown }, { presetBoxIndex, kUp } }, kVinylName, { kPhono, kPhono, kPhono, kPhono } },
            ArrowCase { "Up on the first preset changes nothing", { { presetBoxIndex, kUp } }, kVinylName, { kPhono, kPhono, kPhono, kPhono } },
            ArrowCase { "Down on CH3 shows CUSTOM", { { ch3BoxIndex, kDown } }, "CUSTOM", { kPhono, kPhono, kCdLine, kPhono } },
            ArrowCase { "Left on CH3 back to PHONO stays CUSTOM", { { ch3BoxIndex, kDown }, { ch3BoxIndex, kLeft } }, "CUSTOM", { kPhono, kPhono, kPhono, kPhono } },
            ArrowCase { "Up on CH1 at PHONO keeps the preset", { { ch1BoxIndex, kUp } }, kVinylName, { kPhono, kPhono, kPhono, kPhono } },
            ArrowCase { "Down on CD preset's CH4 at its last mode keeps it", { { presetBoxIndex, kDown }, { ch4BoxIndex, kDown } }, kCdName, { kCdLine, kCdLine, kCdLine, kCdLine } },
            ArrowCase { "from CUSTOM Down on PRESET applies its first preset", { { ch2BoxIndex, kDown }, { presetBoxIndex, kDown } }, kVinylName, { kPhono, kPhono, kPhono, kPhono } }),
        [] (const auto& testInfo)
        { return testNameOf (testInfo.param.description); });

    //==============================================================================
    // The port can go away while SUBMIT has the focus: the focus must stay on a control.
    TEST_F (KeyboardTest, SubmitDisabledByAPortThatWentAwayHandsTheFocusToThePortBox)
    {
        services.setDevices ({ { "KAVO4 MIDI 1", "24-0" } });
        show();
        focus (widgets->submitButton());

        // The new list still has a port in it, but no longer the one SUBMIT was enabled for.
        // setDevices() alone changes what an enumeration would find; the panel hears of it through
        // announceDeviceChange() and the loop after it.
        services.setDevices ({ { "USB Keys", "20-0" } });
        services.announceDeviceChange();
        pumpMessages();

        EXPECT_FALSE (widgets->submitButton().isEnabled());
        EXPECT_EQ (nameOf (focused()), nameOf (&widgets->portBox()));

        // One more Tab shows that the traversal goes on from the port box, and not from the
        // disabled SUBMIT.
        press (kTab);
        EXPECT_EQ (nameOf (focused()), nameOf (&widgets->quitButton()));
    }

    // JUCE gives the focus back to the control that had it when the window became inactive, or,
    // when that one has been disabled meanwhile, to the first control.
    TEST_F (KeyboardTest, SubmitDisabledWhileTheWindowIsInactiveHandsTheFocusToThePortBoxOnReturn)
    {
        services.setDevices ({ { "KAVO4 MIDI 1", "24-0" } });
        show();
        focus (widgets->submitButton());
        juce::Component otherWindow;
        // The order matters: SUBMIT must have the focus when the window goes inactive, so that
        // JUCE notes it as the control to return to, and must be disabled only after that.
        focusAnotherWindow (otherWindow);

        services.setDevices ({ { "USB Keys", "20-0" } });
        services.announceDeviceChange();
        pumpMessages();
        ASSERT_FALSE (widgets->submitButton().isEnabled());

        panel->getPeer()->grabFocus();
        EXPECT_TRUE (waitUntil ([this]
                                { return focused() == &widgets->portBox(); }))
            << "focus on " << nameOf (focused());
    }

    TEST_F (KeyboardTest, ReturnAndSpaceOpenTheListEscapeClosesItUnchangedAndReturnPicks)
    {
        start ({ "KAVO4 MIDI 1" });
        auto& ch2 = widgets->channelBox (1);
        focus (ch2);

        for (const auto& open : { kReturn, kSpace })
        {
            SCOPED_TRACE (open.getTextDescription());
            press (open);
            ASSERT_TRUE (ch2.isPopupActive());
            ASSERT_NE (shownMenu(), nullptr);

            // Down moves the highlight to the other mode first, so that Escape has something to
            // discard. The pass must leave CH2 on PHONO, because the second key starts from the
            // same state.
            press (kDown);
            press (kEscape);
            EXPECT_FALSE (ch2.isPopupActive());
            EXPECT_EQ (shownMenu(), nullptr);
            EXPECT_EQ (ch2.getText(), "PHONO");
            EXPECT_EQ (widgets->presetBox().getText(), kVinylName);
            EXPECT_TRUE (ch2.hasKeyboardFocus (false));
        }

        // The list opens on the ticked mode; Down moves to the other, Return picks it.
        press (kSpace);
        press (kDown);
        press (kReturn);
        EXPECT_EQ (shownMenu(), nullptr);
        EXPECT_EQ (ch2.getText(), "CD/LINE");
        EXPECT_EQ (widgets->presetBox().getText(), "CUSTOM");
        EXPECT_TRUE (ch2.hasKeyboardFocus (false));

        // Space picks too, as JUCE's pop-up menu takes it.
        press (kReturn);
        press (kUp);
        press (kSpace);
        EXPECT_EQ (shownMenu(), nullptr);
        EXPECT_EQ (ch2.getText(), "PHONO");
        EXPECT_EQ (services.log, juce::StringArray {});
    }

    TEST_F (KeyboardTest, TheHighlightedRowOfALongListStaysInView)
    {
        // The numbers are padded to two digits, "Port 01" to "Port 45", so row n counted from 0
        // holds port n + 1. There have to be more rows than fit on the screen, or the list would
        // never scroll; an assertion below checks that they do not fit.
        for (int i = 1; i <= 45; ++i)
            services.devices.add ({ "Port " + juce::String (i).paddedLeft ('0', 2), "dev" + juce::String (i) });

        show();
        auto& portBox = widgets->portBox();
        ASSERT_EQ (portBox.getText(), "Port 01");
        focus (portBox);
        press (kReturn);

        auto* menu = shownMenu();
        ASSERT_NE (menu, nullptr);
        ASSERT_EQ (menu->getNumChildComponents(), 45);
        ASSERT_GT (menu->getChildComponent (44)->getBottom(), menu->getHeight()) << "the list fits on the screen, so this checks nothing";

        const auto highlight = menu->findColour (juce::PopupMenu::highlightedBackgroundColourId);

        // The menu does not tell which row is highlighted, so it is read from the rows'
        // accessibility handlers: the highlighted one has the accessibility focus. -1 means that
        // no row has it. The lambda holds the plain menu pointer and may be called only while the
        // list is open.
        const auto highlightedRow = [menu]() -> int
        {
            for (int i = 0; i < menu->getNumChildComponents(); ++i)
                if (auto* handler = menu->getChildComponent (i)->getAccessibilityHandler(); handler != nullptr && handler->hasFocus (false))
                    return i;

            return -1;
        };

        const auto expectInView = [&] (int row, const std::string& when)
        {
            ASSERT_EQ (highlightedRow(), row) << when;
            // A row's bounds are relative to the menu window: one scrolled off the top has a
            // negative y, and one below the view ends past the menu's height. Both edges must be
            // inside, so a row cut in half fails too.
            const auto* rowComponent = menu->getChildComponent (row);
            EXPECT_GE (rowComponent->getY(), 0) << when;
            EXPECT_LE (rowComponent->getBottom(), menu->getHeight()) << when;

            // The highlight is seen in the menu's pixels.
            const auto image = menu->createComponentSnapshot (menu->getLocalBounds(), true, 1.0f);
            // Counts, down a single column, the pixels that have exactly the highlight colour.
            // Half a row's height is enough, so blended or uncovered pixels at a row's edges do no
            // harm.
            int highlighted = 0;

            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (4, y) == highlight)
                    ++highlighted;

            EXPECT_GE (highlighted, rowComponent->getHeight() / 2) << when;
        };

        expectInView (0, "when the list opens");

        // 44 presses lead from row 0 to row 44, with the view checked after each, since a single
        // missed scroll step would be put right by the next one. The two presses after the loop
        // cross the ends of the list: Down from 44 gives 0, and Up from 0 gives 44.
        for (int row = 1; row < 45; ++row)
        {
            press (kDown);
            expectInView (row, "after Down " + std::to_string (row));
        }

        press (kDown);
        expectInView (0, "after Down from the last row");
        press (kUp);
        expectInView (44, "after Up from the first row");

        press (kReturn);
        EXPECT_EQ (shownMenu(), nullptr);
        EXPECT_EQ (portBox.getText(), "Port 45");
        EXPECT_EQ (services.log, juce::StringArray {});
    }

    //==============================================================================
    class ButtonKeyTest : public KeyboardTest
        , public ::testing::WithParamInterface<juce::KeyPress>
    {
    };

    TEST_P (ButtonKeyTest, PressesSubmit)
    {
        start ({ "KAVO4 MIDI 1" });
        focus (widgets->submitButton());
        press (GetParam());

        // The exact count shows that the key pressed the button once: a second submission would
        // add entries. The log also has to end with the alert of success.
        EXPECT_EQ (services.log.size(), 15) << services.log.joinIntoString ("\n");
        EXPECT_EQ (services.log[3], "send F0 42 40 79 7F 5A 00 00 F7");
        EXPECT_EQ (services.log.strings.getLast(), "alert none|Succeed|Submission completed.");
    }

    TEST_P (ButtonKeyTest, PressesQuit)
    {
        start ({ "KAVO4 MIDI 1" });
        focus (widgets->quitButton());
        // Checked first, as a stop flag left over from elsewhere would make the expectation below
        // pass by itself.
        ASSERT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
        press (GetParam());

        EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
        EXPECT_EQ (services.log, juce::StringArray {});
    }

    INSTANTIATE_TEST_SUITE_P (Keys,
                              ButtonKeyTest,
                              ::testing::Values (kReturn, kSpace),
                              [] (const auto& testInfo)
                              { return testNameOf (testInfo.param.getTextDescription().toRawUTF8()); });

    TEST_F (KeyboardTest, NoOtherKeyOnAnyControlSendsOrQuits)
    {
        // Two ports, so that the arrow keys have something to change on the port box; SUBMIT must
        // stay enabled whichever of them is chosen.
        start ({ "KAVO4 MIDI 1", "USB Keys" });
        const juce::KeyPress keys[] { kUp, kDown, kLeft, kRight, kReturn, kSpace, kEscape, juce::KeyPress (juce::KeyPress::homeKey), juce::KeyPress (juce::KeyPress::endKey), juce::KeyPress (juce::KeyPress::pageUpKey), juce::KeyPress (juce::KeyPress::pageDownKey), juce::KeyPress (juce::KeyPress::deleteKey), juce::KeyPress (juce::KeyPress::backspaceKey), juce::KeyPress ('a', 0, 'a'), juce::KeyPress ('q', juce::ModifierKeys::ctrlModifier, 0), juce::KeyPress (juce::KeyPress::F4Key, juce::ModifierKeys::altModifier, 0) };

        for (auto* control : readingOrder())
        {
            for (const auto& key : keys)
            {
                // Return and Space press a button; that is what they are for.
                if (dynamic_cast<juce::Button*> (control) != nullptr && (key == kReturn || key == kSpace))
                    continue;

                // The focus is set again for each key, because the one before may have opened a
                // list. Values are not put back: a box keeps what earlier keys made of it.
                focus (*control);
                press (key);

                // Return and Space open a box's list. It is closed here, or the next key would go
                // to the menu and not to the control under test.
                if (shownMenu() != nullptr)
                    press (kEscape);

                ASSERT_EQ (shownMenu(), nullptr);
                EXPECT_EQ (services.log, juce::StringArray {}) << key.getTextDescription() << " on " << nameOf (control);
                EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent()) << key.getTextDescription() << " on " << nameOf (control);
                EXPECT_TRUE (widgets->submitButton().isEnabled());
                // Emptied so that one key that does send something fails once and not for all the
                // keys after it.
                services.log.clear();
            }
        }
    }

    //==============================================================================
    /** JUCE's real alerts, logged by the scripted services, and their pause. */
    class RealAlerts final : public PauseAndAlerts
    {
    public:
        explicit RealAlerts (ScriptedServices& scriptedToUse)
            : scripted (scriptedToUse)
        {
        }

        // Pauses go to the script alone; only the alerts are real.
        void pause (int milliseconds) override { scripted.pause (milliseconds); }

        void showAlert (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) override
        {
            // Logged before it is shown, so the entry is already there while the alert is on the
            // screen.
            scripted.showAlert (icon, title, message);
            JucePauseAndAlerts::getInstance().showAlert (icon, title, message);
        }

    private:
        ScriptedServices& scripted;
    };

    /** Presses a key in each alert that is shown, through the alert's own window, after running
        whileShown (if given) with the alert on the screen. */
    class AlertKeyPresser final : private juce::Timer
    {
    public:
        explicit AlertKeyPresser (juce::KeyPress keyToPress, std::function<void()> whileShownToRun = nullptr)
            : key (keyToPress), whileShown (std::move (whileShownToRun))
        {
            // The timer fires from the message loop, so it finds the alert while the test is still
            // inside press() or pumpMessages().
            startTimer (20);
        }

        // Stops the callbacks before the members they use are destroyed.
        ~AlertKeyPresser() override { stopTimer(); }

        juce::StringArray alertsSeen;

    private:
        void timerCallback() override
        {
            auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());

            // The cast gives null when nothing is modal and when the modal component is something
            // else, such as a pop-up menu. An alert already dealt with can still be modal at later
            // ticks and must not get the key twice.
            if (alert == nullptr || alert == lastAlert.getComponent())
                return;

            // Noted before whileShown runs, so that a tick during it returns at once. As a
            // SafePointer it turns null when the alert is deleted, so a new alert at the same
            // address is not taken for the old one.
            lastAlert = alert;
            alertsSeen.add (alert->getName());

            if (whileShown != nullptr)
                whileShown();

            // Uses the alert after whileShown has run, so whileShown must leave it open.
            alert->getPeer()->handleKeyPress (key);
        }

        juce::KeyPress key;
        std::function<void()> whileShown;
        juce::Component::SafePointer<juce::Component> lastAlert;
    };

    struct AlertCase
    {
        const char* description;
        juce::KeyPress key;
        bool portInUse;
        bool windowLeftBefore;
        const char* title;
    };

    void PrintTo (const AlertCase& testCase, std::ostream* out)
    {
        *out << testCase.description;
    }

    class AlertFocusTest : public KeyboardTest
        , public ::testing::WithParamInterface<AlertCase>
    {
    protected:
        // The panel shows its alerts until it is gone, and these go before the base's members.
        ~AlertFocusTest() override { panel.reset(); }

        // Read by show() when it builds the panel, so SUBMIT in these tests opens a real alert
        // window.
        PauseAndAlerts& alertsForPanel() override { return realAlerts; }

        RealAlerts realAlerts { services };
    };

    TEST_P (AlertFocusTest, TheAlertClosesWithTheKeyAndTheFocusGoesBackToSubmit)
    {
        // start() takes names alone; "dev0" below is the identifier of the first device it makes.
        const auto& expected = GetParam();
        start ({ "KAVO4 MIDI 1" });

        // Listed but held by another program: SUBMIT stays enabled.
        if (expected.portInUse)
            services.identifiersThatFailToOpen.add ("dev0");

        // Another window takes the input focus and gives it back, as when the user goes to another
        // program and returns: the panel's window then notes CH1 as its focused control.
        juce::Component otherWindow;

        // CH1 is given the focus here and SUBMIT only afterwards. If closing the alert gave the
        // focus back to the control noted when the window was left, it would land on CH1, and the
        // check for SUBMIT would fail.
        if (expected.windowLeftBefore)
        {
            focus (widgets->channelBox (0));
            otherWindow.setBounds (400, 0, 50, 50);
            otherWindow.addToDesktop (0);
            otherWindow.setVisible (true);
            otherWindow.getPeer()->grabFocus();
            ASSERT_TRUE (waitUntil ([]
                                    { return focused() == nullptr; }));
            panel->getPeer()->grabFocus();
            ASSERT_TRUE (waitUntil ([this]
                                    { return focused() == &widgets->channelBox (0); }));
        }

        focus (widgets->submitButton());
        // Made before the key is pressed, since the alert comes up while press() or the loop after
        // it runs.
        AlertKeyPresser presser (expected.key);
        press (kReturn);
        pumpMessages();

        EXPECT_EQ (presser.alertsSeen, juce::StringArray { expected.title });
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
        EXPECT_EQ (nameOf (focused()), "SUBMIT");
        ASSERT_FALSE (services.log.isEmpty());
        EXPECT_TRUE (services.log.strings.getLast().startsWith ("alert ")) << services.log.joinIntoString ("\n");
        // The log joins icon, title and message with bars, as in "alert none|Succeed|Submission
        // completed.", so the title is looked for with a bar on each side and is not found by
        // chance in the message.
        EXPECT_TRUE (services.log.strings.getLast().contains ("|" + juce::String (expected.title) + "|"));
    }

    INSTANTIATE_TEST_SUITE_P (
        Keys,
        AlertFocusTest,
        ::testing::Values (
            AlertCase { "Succeed closed with Return", kReturn, false, false, "Succeed" },
            AlertCase { "Succeed closed with Escape", kEscape, false, false, "Succeed" },
            AlertCase { "Error for a port in use closed with Return", kReturn, true, false, "Error" },
            AlertCase { "after another window had the focus", kReturn, false, true, "Succeed" }),
        [] (const auto& testInfo)
        { return testNameOf (testInfo.param.description); });

    // The port goes away while the messages are sent, and the change is announced while the
    // error is shown: SUBMIT is then disabled, and the focus goes to the port box, and stays on it
    // when the window loses the input focus and gets it back.
    TEST_F (AlertFocusTest, AfterAnAlertDuringWhichSubmitWasDisabledTheFocusIsOnThePortBox)
    {
        start ({ "KAVO4 MIDI 1" });
        int sent = 0;
        // After the second message the port is gone from the list, so the submission ends in the
        // error. The panel is not told yet: SUBMIT stays enabled until the presser announces the
        // change, with the alert on the screen.
        services.afterSend = [this, &sent]
        {
            if (++sent == 2)
                services.setDevices ({ "USB Keys" });
        };

        focus (widgets->submitButton());
        AlertKeyPresser presser (kReturn, [this]
                                 {
                                     services.announceDeviceChange();
                                     ASSERT_FALSE (widgets->submitButton().isEnabled()); });
        press (kReturn);
        pumpMessages();

        ASSERT_EQ (presser.alertsSeen, juce::StringArray { "Error" });
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
        EXPECT_FALSE (widgets->submitButton().isEnabled());
        EXPECT_TRUE (waitUntil ([this]
                                { return focused() == &widgets->portBox(); }))
            << "focus on " << nameOf (focused());

        // Leaving the window and coming back shows that the port box is also what JUCE has noted
        // for the window, not just where the focus happened to be.
        juce::Component otherWindow;
        focusAnotherWindow (otherWindow);
        panel->getPeer()->grabFocus();
        EXPECT_TRUE (waitUntil ([this]
                                { return focused() == &widgets->portBox(); }))
            << "focus on " << nameOf (focused());

        // From the port box backwards comes CH4, so the traversal too starts from there.
        press (kShiftTab);
        EXPECT_EQ (nameOf (focused()), nameOf (&widgets->channelBox (3)));
    }

    //==============================================================================
    TEST_F (KeyboardTest, TheFocusedControlIsOutlinedAgainstThePanelAndItsOwnFill)
    {
        start ({ "KAVO4 MIDI 1" });
        const juce::Colour panelColour { 0xff303030 };

        for (auto* control : focusableControls())
        {
            SCOPED_TRACE (nameOf (control));
            const auto bounds = control->getBounds();

            // Unfocused: with the focus on another control.
            focus (control == &widgets->presetBox() ? widgets->channelBox (0) : widgets->presetBox());
            // A picture of the panel cut to the control's bounds, so the panel's own drawing is
            // included and (0, 0) in the image is the control's top left corner.
            const auto unfocused = panel->createComponentSnapshot (bounds, true, 1.0f);
            focus (*control);
            const auto outlined = panel->createComponentSnapshot (bounds, true, 1.0f);

            // The face right of any text or arrow, half way down.
            const auto fill = outlined.getPixelAt (bounds.getWidth() - 8, bounds.getHeight() / 2);

            // From the middle of the top and of the bottom edge inwards: the outline's rows, up to the face.
            for (const auto fromTop : { true, false })
            {
                SCOPED_TRACE (fromTop ? "top edge" : "bottom edge");
                const auto x = bounds.getWidth() / 2;
                std::vector<juce::Colour> outline;
                bool differs = false;

                // Walks inwards and stops at the first pixel in the face's colour, so the list
                // holds the outline's rows from outside to inside. From the bottom of a control 24
                // high, depths 0, 1 and 2 are the rows 23, 22 and 21. Six rows without a face mean
                // that none was found, which is why the size must be below 6.
                for (int depth = 0; depth < 6; ++depth)
                {
                    const auto y = fromTop ? depth : bounds.getHeight() - 1 - depth;
                    const auto pixel = outlined.getPixelAt (x, y);

                    if (pixel == fill)
                        break;

                    outline.push_back (pixel);
                    // One row that changes with the focus is enough; a border drawn in both states
                    // may be part of the outline.
                    differs = differs || pixel != unfocused.getPixelAt (x, y);
                }

                ASSERT_FALSE (outline.empty());
                ASSERT_LT (outline.size(), 6u) << "no face inside the outline";
                EXPECT_TRUE (differs);
                // The outermost row lies against the panel and the innermost against the face, so
                // they are checked separately and may have different colours. The panel's
                // luminance is 0.0296, so 3:1 needs at least 3 * 0.0796 - 0.05 = 0.189 from the
                // outer row. A darker one cannot pass: even black gives just 0.0796 / 0.05 = 1.6.
                EXPECT_GE (contrastRatio (outline.front(), panelColour), 3.0) << outline.front().toDisplayString (false);
                EXPECT_GE (contrastRatio (outline.back(), fill), 3.0) << outline.back().toDisplayString (false) << " on " << fill.toDisplayString (false);
            }
        }
    }

    TEST_F (KeyboardTest, WithoutTheFocusThePanelLooksExactlyAsJuceDrawsIt)
    {
        juce::LookAndFeel_V4 juceLook;
        start ({ "KAVO4 MIDI 1" });
        focus (widgets->presetBox());
        // No control may have the focus in either picture, or its outline would count as a
        // difference.
        widgets->presetBox().giveAwayKeyboardFocus();
        ASSERT_EQ (focused(), nullptr);

        const auto ours = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
        // The same panel is drawn again with JUCE's stock look, so state, text and layout are
        // equal and a differing pixel comes from the drawing alone.
        panel->setLookAndFeel (&juceLook);
        const auto juces = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);

        int differing = 0;

        for (int y = 0; y < ours.getHeight(); ++y)
            for (int x = 0; x < ours.getWidth(); ++x)
                if (ours.getPixelAt (x, y) != juces.getPixelAt (x, y))
                    ++differing;

        EXPECT_EQ (differing, 0);
        // The panel still uses juceLook, a local that is destroyed before the fixture's members,
        // so the panel has to go first.
        panel.reset();
    }
} // namespace
} // namespace KAVO_Plumeda::Testing
