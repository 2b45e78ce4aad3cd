/*
 * Puts the real panel in a window on scripted services and compares what each control's
 * accessibility handler reports with a table, once with a MIDI port and once without. exposedBy()
 * gathers a control's role, title, value and enabled state into one Exposed, so that a row of the
 * table is checked with a single comparison. The second test changes the boxes and opens a list,
 * to show that the handler follows its control. Both tests put the panel on the desktop and run
 * the message loop before they ask for a handler.
 */
#include "TestSupport.h"

namespace KAVO_Plumeda::Testing
{
namespace
{
    /** What a screen reader is told about a control, read through its accessibility handler. The
        platform bridges take "enabled" from the handler's component. */
    struct Exposed
    {
        juce::AccessibilityRole role;
        juce::String title;
        juce::String value; // "-" when the control has no value
        bool enabled;

        // EXPECT_EQ needs this for the table. A field added to Exposed counts only once it is in
        // both tuples here, and shows in a failure only once PrintTo() writes it.
        bool operator== (const Exposed& other) const
        {
            return std::tie (role, title, value, enabled) == std::tie (other.role, other.title, other.value, other.enabled);
        }
    };

    void PrintTo (const Exposed& exposed, std::ostream* out)
    {
        *out << "{ role " << static_cast<int> (exposed.role) << ", \"" << exposed.title << "\", \"" << exposed.value << "\", "
             << (exposed.enabled ? "enabled" : "disabled") << " }";
    }

    Exposed exposedBy (juce::Component& control)
    {
        auto* handler = control.getAccessibilityHandler();

        // Thrown rather than returned, so that a control outside a window, or one hidden from
        // screen readers, fails the test with its name: gtest turns the exception into a failure.
        if (handler == nullptr)
            throw std::runtime_error ("no accessibility handler for " + control.getName().toStdString());

        auto* value = handler->getValueInterface();
        return { handler->getRole(),
                 handler->getTitle(),
                 value != nullptr ? value->getCurrentValueAsString() : "-",
                 handler->getComponent().isEnabled() };
    }

    constexpr auto kBox = juce::AccessibilityRole::comboBox;
    constexpr auto kButton = juce::AccessibilityRole::button;
    constexpr auto kLabel = juce::AccessibilityRole::label;

    // The two states differ in two rows: without a port the port box has the value "" and SUBMIT
    // is disabled. An empty value is not "-", which stands for a control with no value interface
    // at all.
    struct AccessibilityCase
    {
        int index;
        Exposed withPort;
        Exposed withoutPort;
    };

    const AccessibilityCase kExpected[] {
        { presetLabelIndex, { kLabel, "PRESET", "PRESET", true }, { kLabel, "PRESET", "PRESET", true } },
        { presetBoxIndex, { kBox, "PRESET", "PLUMEDA SCRATCH VINYL MODE", true }, { kBox, "PRESET", "PLUMEDA SCRATCH VINYL MODE", true } },
        { channelSettingLabelIndex, { kLabel, "CHANNEL SETTING", "CHANNEL SETTING", true }, { kLabel, "CHANNEL SETTING", "CHANNEL SETTING", true } },
        { ch1LabelIndex, { kLabel, "CH1", "CH1", true }, { kLabel, "CH1", "CH1", true } },
        { ch2LabelIndex, { kLabel, "CH2", "CH2", true }, { kLabel, "CH2", "CH2", true } },
        { ch3LabelIndex, { kLabel, "CH3", "CH3", true }, { kLabel, "CH3", "CH3", true } },
        { ch4LabelIndex, { kLabel, "CH4", "CH4", true }, { kLabel, "CH4", "CH4", true } },
        { ch1BoxIndex, { kBox, "CH1", "PHONO", true }, { kBox, "CH1", "PHONO", true } },
        { ch2BoxIndex, { kBox, "CH2", "PHONO", true }, { kBox, "CH2", "PHONO", true } },
        { ch3BoxIndex, { kBox, "CH3", "PHONO", true }, { kBox, "CH3", "PHONO", true } },
        { ch4BoxIndex, { kBox, "CH4", "PHONO", true }, { kBox, "CH4", "PHONO", true } },
        { midiPortLabelIndex, { kLabel, "KAVO4 MIDI PORT", "KAVO4 MIDI PORT", true }, { kLabel, "KAVO4 MIDI PORT", "KAVO4 MIDI PORT", true } },
        { midiPortBoxIndex, { kBox, "KAVO4 MIDI PORT", "KAVO4 MIDI 1", true }, { kBox, "KAVO4 MIDI PORT", "", true } },
        { submitButtonIndex, { kButton, "SUBMIT", "-", true }, { kButton, "SUBMIT", "-", false } },
        { quitButtonIndex, { kButton, "QUIT", "-", true }, { kButton, "QUIT", "-", true } },
    };

    // JUCE makes accessibility handlers only for components in a window.
    TEST_F (DesktopTest, EveryWidgetTellsScreenReadersItsRoleTitleValueAndWhetherItIsEnabled)
    {
        for (const auto withPort : { true, false })
        {
            SCOPED_TRACE (withPort ? "with a port" : "without ports");
            ScriptedServices services;

            // The devices are set before the panel is built, so that its enumeration finds them.
            if (withPort)
                services.setDevices ({ "KAVO4 MIDI 1" });

            MainComponent panel (services, services);
            PanelWidgets widgets (panel);
            panel.addToDesktop (0);
            pumpMessages();

            ASSERT_EQ (panel.getNumChildComponents(), numChildren);

            for (const auto& expected : kExpected)
                EXPECT_EQ (exposedBy (widgets.child (expected.index)), withPort ? expected.withPort : expected.withoutPort) << "child " << expected.index;

            // The box's own text is not a second element beside the box.
            EXPECT_EQ (widgets.presetBox().getAccessibilityHandler()->getChildren().size(), 0u);
        }
    }

    TEST_F (DesktopTest, ABoxTellsItsNewValueAndWhetherItsListIsOpen)
    {
        ScriptedServices services;
        services.setDevices ({ "KAVO4 MIDI 1" });
        MainComponent panel (services, services);
        PanelWidgets widgets (panel);
        panel.addToDesktop (0);
        panel.setVisible (true);
        pumpMessages();

        // Both choices are announced asynchronously, so the loop runs between them: preset 2 must
        // first put the channels on CD/LINE, or it would overwrite the second choice. Then CH3,
        // which is channelBox (2) counted from 0, goes back to PHONO. That leaves CH2 on CD/LINE
        // and the preset on CUSTOM.
        widgets.presetBox().setSelectedId (2, juce::sendNotificationAsync);
        pumpMessages();
        widgets.channelBox (2).setSelectedId (1, juce::sendNotificationAsync);
        pumpMessages();

        EXPECT_EQ (exposedBy (widgets.presetBox()), (Exposed { kBox, "PRESET", "CUSTOM", true }));
        EXPECT_EQ (exposedBy (widgets.channelBox (1)), (Exposed { kBox, "CH2", "CD/LINE", true }));
        EXPECT_EQ (exposedBy (widgets.channelBox (2)), (Exposed { kBox, "CH3", "PHONO", true }));

        auto* handler = widgets.channelBox (1).getAccessibilityHandler();
        EXPECT_TRUE (handler->getCurrentState().isExpandable());
        EXPECT_TRUE (handler->getCurrentState().isCollapsed());
        EXPECT_TRUE (handler->getValueInterface()->isReadOnly());

        // Pressing a box, as a screen reader does, opens its list.
        EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
        EXPECT_TRUE (widgets.channelBox (1).isPopupActive());
        EXPECT_TRUE (handler->getCurrentState().isExpanded());
        widgets.channelBox (1).hidePopup();
        // One enumeration and nothing more: choosing values and opening a list sent no MIDI and
        // showed no alert.
        EXPECT_EQ (services.log, juce::StringArray { "enumerate" });
    }
} // namespace
} // namespace KAVO_Plumeda::Testing
