#include "TestSupport.h"

namespace KAVO_Plumeda::Testing
{
namespace
{
    constexpr const char* kSynth = "Microsoft GS Wavetable SW Synth";

    struct PortListCase
    {
        const char* description;
        std::vector<const char*> devices;
        std::vector<const char*> items; // "id:text"
        int defaultId;
    };

    void PrintTo (const PortListCase& testCase, std::ostream* out)
    {
        *out << testCase.description;
    }

    class PortListTest : public JuceTest
        , public ::testing::WithParamInterface<PortListCase>
    {
    };

    TEST_P (PortListTest, OffersAndChoosesByTheNamingRules)
    {
        const auto& expected = GetParam();
        ScriptedServices services;

        for (int i = 0; i < static_cast<int> (expected.devices.size()); ++i)
            services.devices.add ({ expected.devices[static_cast<size_t> (i)], "dev" + juce::String (i) });

        MainComponent panel (services);
        PanelWidgets widgets (panel);
        auto& portBox = widgets.portBox();

        juce::StringArray expectedItems;
        for (auto* item : expected.items)
            expectedItems.add (item);

        // Chosen in the constructor, and unchanged once the queued notification has been delivered.
        for (const auto* when : { "before the message loop", "after the message loop" })
        {
            SCOPED_TRACE (when);
            EXPECT_EQ (widgets.items (portBox), expectedItems);
            EXPECT_EQ (portBox.getSelectedId(), expected.defaultId);
            EXPECT_EQ (portBox.getText(), expected.defaultId > 0 ? expected.devices[static_cast<size_t> (expected.defaultId - 1)] : "");
            EXPECT_EQ (widgets.submitButton().isEnabled(), expected.defaultId > 0);
            pumpMessages();
        }

        EXPECT_EQ (services.log, juce::StringArray { "enumerate" });
    }

    INSTANTIATE_TEST_SUITE_P (
        DeviceLists,
        PortListTest,
        ::testing::Values (
            PortListCase { "five entries: KAVO4 first port chosen", { kSynth, "KAVO8 MIDI 1", "KAVO4 MIDI 2", "KAVO4 MIDI 1", "USB Keys" }, { "2:KAVO8 MIDI 1", "4:KAVO4 MIDI 1", "5:USB Keys" }, 4 },
            PortListCase { "no KAVO4 first port: KAVO8 chosen", { kSynth, "KAVO8 MIDI 1", "KAVO4 MIDI 2", "KAVO4 MIDI 3", "USB Keys" }, { "2:KAVO8 MIDI 1", "5:USB Keys" }, 2 },
            PortListCase { "no first ports: first item chosen", { kSynth, "KAVO8 MIDI 2", "KAVO4 MIDI 2", "KAVO4 MIDI 3", "USB Keys" }, { "5:USB Keys" }, 5 },
            PortListCase { "no devices", {}, {}, 0 },
            PortListCase { "only the Windows synth", { kSynth }, {}, 0 },
            PortListCase { "family names not ending in 1", { "KAVO4 MIDI 2", "KAVO8 MIDI 3", "KAVOX" }, {}, 0 },
            PortListCase { "KAVO4 inside another name", { "USB Keys", "My KAVO4 Port 1" }, { "1:USB Keys", "2:My KAVO4 Port 1" }, 2 },
            PortListCase { "names ending in 11 and 21", { "USB Keys", "KAVO8 MIDI 21", "KAVO4 MIDI 11" }, { "1:USB Keys", "2:KAVO8 MIDI 21", "3:KAVO4 MIDI 11" }, 3 },
            PortListCase { "several KAVO4 candidates: the earliest", { "KAVO4 A 1", "KAVO4 B 1" }, { "1:KAVO4 A 1", "2:KAVO4 B 1" }, 1 },
            PortListCase { "KAVO8 before KAVO4", { "KAVO8 MIDI 1", "KAVO4 MIDI 1" }, { "1:KAVO8 MIDI 1", "2:KAVO4 MIDI 1" }, 2 },
            PortListCase { "family port of neither model: only as first item", { "USB Keys", "KAVO MIDI 1" }, { "1:USB Keys", "2:KAVO MIDI 1" }, 1 },
            PortListCase { "letter case counts", { "kavo4 midi 2", "Kavo8 MIDI 1", "USB kavo4 1" }, { "1:kavo4 midi 2", "2:Kavo8 MIDI 1", "3:USB kavo4 1" }, 1 },
            PortListCase { "duplicate names: both offered, the first chosen", { "KAVO4 MIDI 1", "KAVO4 MIDI 1" }, { "1:KAVO4 MIDI 1", "2:KAVO4 MIDI 1" }, 1 },
            PortListCase { "an empty name keeps later ids", { "", "KAVO4 MIDI 1" }, { "2:KAVO4 MIDI 1" }, 2 },
            PortListCase { "a blank after the final 1", { "KAVO4 MIDI 1 ", "USB Keys" }, { "2:USB Keys" }, 2 }),
        [] (const auto& testInfo)
        { return testNameOf (testInfo.param.description); });

    TEST_F (JuceTest, ChoosingAnotherPortKeepsSubmitEnabledAndSendsNothing)
    {
        ScriptedServices services;
        services.setDevices ({ "KAVO4 MIDI 1", "USB Keys" });
        MainComponent panel (services);
        PanelWidgets widgets (panel);
        pumpMessages();

        widgets.portBox().setSelectedId (2, juce::sendNotificationAsync);
        pumpMessages();

        EXPECT_EQ (widgets.portBox().getText(), "USB Keys");
        EXPECT_TRUE (widgets.submitButton().isEnabled());
        EXPECT_EQ (services.log, juce::StringArray { "enumerate" });
    }
} // namespace
} // namespace KAVO_Plumeda::Testing
