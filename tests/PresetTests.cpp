/*
 * Drives a complete MainComponent through its combo boxes and checks how the preset box and the
 * four channel boxes follow each other. A preset sets every channel, and a channel changed by hand
 * turns the preset text into "CUSTOM". Changes travel as asynchronous notifications, so the
 * message loop has to run before their effect can be read; the fixture's pick helpers do both. The
 * sequence cases replay lists of such steps and compare only the end state, and further tests
 * check that the port box, the submit button and the service log are left alone.
 */
#include "TestSupport.h"

namespace KAVO_Plumeda::Testing
{
namespace
{
    // Item ids of the channel boxes, not the mode values sent to the mixer. They start at 1
    // because a JUCE combo box uses id 0 for "nothing selected".
    constexpr int kPhono = 1;
    constexpr int kCdLine = 2;
    constexpr const char* kVinylName = "PLUMEDA SCRATCH VINYL MODE";
    constexpr const char* kCdName = "PLUMEDA SCRATCH CD MODE";

    class PresetTest : public JuceTest
    {
    protected:
        PresetTest()
        {
            // The devices are set before the panel is built, so that its first enumeration already
            // finds them.
            services.setDevices ({ "KAVO4 MIDI 1", "USB Keys" });
            // One ScriptedServices object fills both service parameters, so everything the panel
            // asks of either ends up in a single log.
            panel = std::make_unique<MainComponent> (services, services);
            widgets = std::make_unique<PanelWidgets> (*panel);
            // Delivers the notification queued during construction. Without it the channel boxes
            // would still have no selection when a test begins.
            pumpMessages();
        }

        // As the pop-up list does it: the change reaches the panel through the message loop.
        void pickPreset (int id)
        {
            widgets->presetBox().setSelectedId (id, juce::sendNotificationAsync);
            pumpMessages();
        }

        void pickChannelMode (int channel, int modeId)
        {
            widgets->channelBox (channel).setSelectedId (modeId, juce::sendNotificationAsync);
            pumpMessages();
        }

        // The order of these three matters: members are destroyed in reverse, so the widgets go
        // before the panel they look into, and the panel before the services it uses.
        ScriptedServices services;
        std::unique_ptr<MainComponent> panel;
        std::unique_ptr<PanelWidgets> widgets;
    };

    TEST_F (PresetTest, StartsOnTheVinylPresetWithEveryChannelOnPhono)
    {
        // The fixture's own panel has already had its messages delivered, so the state before the
        // first delivery can only be seen on a second one.
        ScriptedServices otherServices;
        MainComponent fresh (otherServices, otherServices);
        PanelWidgets freshWidgets (fresh);

        // The preset shows at once; the channels follow when the queued notification is delivered.
        EXPECT_EQ (freshWidgets.presetBox().getText(), kVinylName);
        EXPECT_EQ (freshWidgets.channelIds(), (std::vector<int> { 0, 0, 0, 0 }));

        pumpMessages();

        EXPECT_EQ (freshWidgets.presetBox().getSelectedId(), 1);
        EXPECT_EQ (freshWidgets.presetBox().getText(), kVinylName);
        EXPECT_EQ (freshWidgets.channelIds(), (std::vector<int> { kPhono, kPhono, kPhono, kPhono }));

        for (int channel = 0; channel < 4; ++channel)
        {
            EXPECT_EQ (freshWidgets.channelBox (channel).getText(), "PHONO");
            // items() gives each entry as "id:text", so this pins the ids as well as the wording.
            EXPECT_EQ (freshWidgets.items (freshWidgets.channelBox (channel)), (juce::StringArray { "1:PHONO", "2:CD/LINE" }));
        }

        EXPECT_EQ (freshWidgets.items (freshWidgets.presetBox()), (juce::StringArray { "1:PLUMEDA SCRATCH VINYL MODE", "2:PLUMEDA SCRATCH CD MODE" }));
    }

    struct Step
    {
        enum Kind
        {
            preset,
            channel,
            // Alters the box without telling the panel. The preset text therefore stays, and a
            // later step can show whether the preset was applied again.
            channelWithoutNotification
        };

        Kind kind;
        int target; // preset id, or channel index
        int id; // for a channel: the mode's item id
    };

    struct SequenceCase
    {
        const char* description;
        std::vector<Step> steps;
        const char* presetText;
        // 0 when "CUSTOM" is expected, since that text belongs to no item.
        int presetId;
        std::vector<int> channelIds;
    };

    void PrintTo (const SequenceCase& testCase, std::ostream* out)
    {
        *out << testCase.description;
    }

    // PresetTest already is a GoogleTest fixture, so only the parameter interface is added;
    // TestWithParam would bring in a second Test base.
    class PresetSequenceTest : public PresetTest
        , public ::testing::WithParamInterface<SequenceCase>
    {
    };

    TEST_P (PresetSequenceTest, EndsInTheExpectedState)
    {
        const auto& expected = GetParam();

        for (const auto& step : expected.steps)
        {
            switch (step.kind)
            {
                case Step::preset:
                    // A preset step does not use its id field; the cases fill it with 0.
                    pickPreset (step.target);
                    break;
                case Step::channel:
                    pickChannelMode (step.target, step.id);
                    break;
                case Step::channelWithoutNotification:
                    // Nothing is posted here, so there are no messages to deliver.
                    widgets->channelBox (step.target).setSelectedId (step.id, juce::dontSendNotification);
                    break;
            }
        }

        auto& presetBox = widgets->presetBox();
        EXPECT_EQ (presetBox.getText(), expected.presetText);
        EXPECT_EQ (presetBox.getSelectedId(), expected.presetId);
        EXPECT_EQ (widgets->channelIds(), expected.channelIds);

        // "CUSTOM" is shown, never offered, and no item is ticked while it shows.
        EXPECT_EQ (widgets->items (presetBox), (juce::StringArray { "1:PLUMEDA SCRATCH VINYL MODE", "2:PLUMEDA SCRATCH CD MODE" }));
        // Ids count from 1 and indexes from 0. For "CUSTOM" this gives 0 - 1 = -1, which is what
        // JUCE returns when no item is selected.
        EXPECT_EQ (presetBox.getSelectedItemIndex(), expected.presetId - 1);
    }

    using S = Step;

    // What counts is the last action, not whether the channels happen to match: four channels set
    // to CD/LINE by hand still show "CUSTOM". Picking vinyl after "CUSTOM" moves the box from id 0
    // to 1, so it is a change and applies the preset, even though vinyl was also the one applied
    // last.
    INSTANTIATE_TEST_SUITE_P (
        PresetsAndChannels,
        PresetSequenceTest,
        ::testing::Values (
            SequenceCase { "CD preset sets every channel", { { S::preset, 2, 0 } }, kCdName, 2, { kCdLine, kCdLine, kCdLine, kCdLine } },
            SequenceCase { "back to vinyl", { { S::preset, 2, 0 }, { S::preset, 1, 0 } }, kVinylName, 1, { kPhono, kPhono, kPhono, kPhono } },
            SequenceCase { "one channel by hand shows CUSTOM", { { S::channel, 2, kCdLine } }, "CUSTOM", 0, { kPhono, kPhono, kCdLine, kPhono } },
            SequenceCase { "changed back by hand stays CUSTOM", { { S::channel, 2, kCdLine }, { S::channel, 2, kPhono } }, "CUSTOM", 0, { kPhono, kPhono, kPhono, kPhono } },
            SequenceCase { "channels equal to a preset stay CUSTOM", { { S::channel, 0, kCdLine }, { S::channel, 1, kCdLine }, { S::channel, 2, kCdLine }, { S::channel, 3, kCdLine } }, "CUSTOM", 0, { kCdLine, kCdLine, kCdLine, kCdLine } },
            SequenceCase { "then picking that preset shows it", { { S::channel, 0, kCdLine }, { S::channel, 1, kCdLine }, { S::channel, 2, kCdLine }, { S::channel, 3, kCdLine }, { S::preset, 2, 0 } }, kCdName, 2, { kCdLine, kCdLine, kCdLine, kCdLine } },
            SequenceCase { "CUSTOM then the preset applied last applies it again", { { S::channel, 0, kCdLine }, { S::preset, 1, 0 } }, kVinylName, 1, { kPhono, kPhono, kPhono, kPhono } },
            SequenceCase { "CD preset then one channel by hand", { { S::preset, 2, 0 }, { S::channel, 1, kPhono } }, "CUSTOM", 0, { kCdLine, kPhono, kCdLine, kCdLine } },
            SequenceCase { "CUSTOM then another preset", { { S::channel, 3, kCdLine }, { S::preset, 2, 0 } }, kCdName, 2, { kCdLine, kCdLine, kCdLine, kCdLine } },
            // Re-picking what is shown is no change: a channel altered behind the panel's back survives it.
            SequenceCase { "re-picking the shown preset does nothing", { { S::channelWithoutNotification, 1, kCdLine }, { S::preset, 1, 0 } }, kVinylName, 1, { kPhono, kCdLine, kPhono, kPhono } },
            SequenceCase { "re-picking a channel's mode keeps the preset", { { S::channel, 0, kPhono } }, kVinylName, 1, { kPhono, kPhono, kPhono, kPhono } },
            SequenceCase { "re-picking a channel's mode keeps CUSTOM", { { S::channel, 0, kCdLine }, { S::channel, 0, kCdLine } }, "CUSTOM", 0, { kCdLine, kPhono, kPhono, kPhono } }),
        [] (const auto& testInfo)
        { return testNameOf (testInfo.param.description); });

    TEST_F (PresetTest, ChannelChangeAndPresetPickInOneTurnLeaveTheChannelsAsTheyAre)
    {
        // Both notifications are delivered in one turn: the channel branch shows "CUSTOM" first, so
        // the preset branch then finds no preset selected.
        pickPreset (2);
        // Set directly instead of through the pick helpers, because those run the message loop
        // after each change and would deliver the two notifications apart.
        widgets->channelBox (0).setSelectedId (kPhono, juce::sendNotificationAsync);
        widgets->presetBox().setSelectedId (1, juce::sendNotificationAsync);
        pumpMessages();

        EXPECT_EQ (widgets->presetBox().getText(), "CUSTOM");
        EXPECT_EQ (widgets->presetBox().getSelectedId(), 0);
        // Channel 0 has its own change and the others keep the CD preset from the first pick. Had
        // the vinyl preset been applied, all four would be on PHONO.
        EXPECT_EQ (widgets->channelIds(), (std::vector<int> { kPhono, kCdLine, kCdLine, kCdLine }));
    }

    TEST_F (PresetTest, PresetsTouchNeitherThePortNorSubmitAndSendNothing)
    {
        // Picks the second port first, so that a preset which moved the selection elsewhere would
        // be noticed.
        widgets->portBox().setSelectedId (2, juce::sendNotificationAsync);
        pumpMessages();

        pickPreset (2);
        pickChannelMode (0, kPhono);
        pickPreset (1);

        EXPECT_EQ (widgets->portBox().getSelectedId(), 2);
        EXPECT_EQ (widgets->portBox().getText(), "USB Keys");
        EXPECT_TRUE (widgets->submitButton().isEnabled());
        // The log is not cleared after start-up, so the one entry is the panel's first listing and
        // the picks have added nothing.
        EXPECT_EQ (services.log, juce::StringArray { "enumerate" });
    }

    TEST (PresetWithoutPorts, LeavesSubmitDisabled)
    {
        // This test does without the fixture, which would list two devices, and so has to start
        // JUCE itself. The initialiser comes first so that it is destroyed last, after the panel
        // and its widgets.
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        ScriptedServices services;
        MainComponent panel (services, services);
        PanelWidgets widgets (panel);

        widgets.presetBox().setSelectedId (2, juce::sendNotificationAsync);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);

        // The channels follow the preset even with no port to send to.
        EXPECT_EQ (widgets.channelIds(), (std::vector<int> { kCdLine, kCdLine, kCdLine, kCdLine }));
        EXPECT_FALSE (widgets.submitButton().isEnabled());
        EXPECT_EQ (widgets.portBox().getSelectedId(), 0);
    }
} // namespace
} // namespace KAVO_Plumeda::Testing
