/*
 * Runs a PortChoice through scripted sequences of device listings and hand picks, without a panel
 * or message loop, and checks after every step what it offers, which id it has chosen and which
 * device that id leads to. A case is a list of steps built by listed() and picked(); the
 * parameterised test applies them in order to one PortChoice, so later steps depend on what
 * earlier ones left behind. An item's id is its device's position in the listing plus one, and a
 * device that is not offered still uses up its number.
 */
#include "PortChoice.h"
#include "TestSupport.h"

namespace KAVO_Plumeda::Testing
{
namespace
{
    using Devices = std::vector<std::pair<const char*, const char*>>;

    /** One step: a listing of the devices, or a pick by hand of the item with the given id; then
        the items offered ("id:text"), the chosen id (0: none) and the identifier SUBMIT opens in
        the devices listed last (empty: nothing). */
    struct ChoiceStep
    {
        // Decides which input counts: a pick reads pickId, a listing reads devices, and the other
        // one is left at 0 or empty.
        bool isPick;
        Devices devices;
        int pickId;
        std::vector<const char*> items;
        int chosenId;
        const char* opens;
    };

    ChoiceStep listed (Devices devices, std::vector<const char*> items, int chosenId, const char* opens)
    {
        return { false, std::move (devices), 0, std::move (items), chosenId, opens };
    }

    // Carries no devices; the test goes on with those of the listing before it.
    ChoiceStep picked (int id, std::vector<const char*> items, int chosenId, const char* opens)
    {
        return { true, {}, id, std::move (items), chosenId, opens };
    }

    struct ChoiceCase
    {
        // Printed on failure and turned into the test's name, so it has to stay distinct within
        // the suite: GoogleTest rejects duplicate names.
        const char* description;
        std::vector<ChoiceStep> steps;
    };

    // GoogleTest finds this by argument-dependent lookup and prints the description instead of the
    // bytes of the struct.
    void PrintTo (const ChoiceCase& testCase, std::ostream* out)
    {
        *out << testCase.description;
    }

    // Keeps the order, since the expected ids are counted from it.
    juce::Array<juce::MidiDeviceInfo> toDevices (const Devices& devices)
    {
        juce::Array<juce::MidiDeviceInfo> result;

        for (const auto& [name, identifier] : devices)
            result.add ({ name, identifier });

        return result;
    }

    class PortChoiceTest : public ::testing::TestWithParam<ChoiceCase>
    {
    };

    TEST_P (PortChoiceTest, OffersChoosesAndFindsTheDevice)
    {
        PortChoice choice;
        // Declared outside the loop so that a pick step is checked against the devices listed
        // last.
        juce::Array<juce::MidiDeviceInfo> devices;
        int number = 0;

        for (const auto& step : GetParam().steps)
        {
            SCOPED_TRACE ("step " + std::to_string (++number));

            if (step.isPick)
            {
                choice.pick (step.pickId);
            }
            else
            {
                devices = toDevices (step.devices);
                choice.devicesListed (devices);
            }

            juce::StringArray items;
            for (const auto& item : choice.getItems())
                items.add (juce::String (item.id) + ":" + item.name);

            EXPECT_EQ (items, juce::StringArray (step.items.data(), static_cast<int> (step.items.size())));
            EXPECT_EQ (choice.getChosenId(), step.chosenId);

            const auto found = choice.findChosenIn (devices);
            // No device found is compared as an empty identifier, which is how a step writes that
            // SUBMIT opens nothing.
            EXPECT_EQ (found.has_value() ? found->identifier : juce::String(), juce::String (step.opens));

            // Compares name and identifier together with the device the id stands for: id 3 means
            // devices[2]. The guard keeps id 0 from indexing at -1.
            if (found.has_value() && step.chosenId > 0)
            {
                EXPECT_EQ (*found, devices[step.chosenId - 1]);
            }
        }
    }

    // Contains KAVO4 and ends in 1, so at start-up it is preferred to a USB Keys listed before it.
    constexpr const char* kMixer = "KAVO4 MIDI 1";

    INSTANTIATE_TEST_SUITE_P (
        ListSequences,
        PortChoiceTest,
        ::testing::Values (
            ChoiceCase { "start with the mixer: its first port",
                         { listed ({ { "USB Keys", "20-0" }, { "KAVO4 MIDI 2", "24-1" }, { kMixer, "24-0" } }, { "1:USB Keys", "3:KAVO4 MIDI 1" }, 3, "24-0") } },
            ChoiceCase { "start with nothing, the mixer plugged in",
                         { listed ({}, {}, 0, ""),
                           listed ({ { "KAVO4 MIDI 2", "24-1" }, { kMixer, "24-0" } }, { "2:KAVO4 MIDI 1" }, 2, "24-0") } },
            ChoiceCase { "a stand-in replaced by the mixer, which when unplugged leaves nothing chosen",
                         { listed ({ { "USB Keys", "20-0" } }, { "1:USB Keys" }, 1, "20-0"),
                           listed ({ { "USB Keys", "20-0" }, { kMixer, "24-0" } }, { "1:USB Keys", "2:KAVO4 MIDI 1" }, 2, "24-0"),
                           listed ({ { "USB Keys", "20-0" } }, { "1:USB Keys" }, 0, "") } },
            ChoiceCase { "unplugged and plugged in again under a new number",
                         { listed ({ { kMixer, "24-0" } }, { "1:KAVO4 MIDI 1" }, 1, "24-0"),
                           listed ({}, {}, 0, ""),
                           listed ({ { "USB Keys", "20-0" }, { kMixer, "28-0" } }, { "1:USB Keys", "2:KAVO4 MIDI 1" }, 2, "28-0") } },
            ChoiceCase { "a hand pick stays when the mixer comes and waits while it is away",
                         { listed ({ { "USB Keys", "20-0" }, { "Synth B", "21-0" } }, { "1:USB Keys", "2:Synth B" }, 1, "20-0"),
                           picked (2, { "1:USB Keys", "2:Synth B" }, 2, "21-0"),
                           listed ({ { "USB Keys", "20-0" }, { "Synth B", "21-0" }, { kMixer, "24-0" } }, { "1:USB Keys", "2:Synth B", "3:KAVO4 MIDI 1" }, 2, "21-0"),
                           listed ({ { "USB Keys", "20-0" }, { kMixer, "24-0" } }, { "1:USB Keys", "2:KAVO4 MIDI 1" }, 0, ""),
                           listed ({ { "Synth B", "29-0" }, { kMixer, "24-0" } }, { "1:Synth B", "2:KAVO4 MIDI 1" }, 1, "29-0") } },
            ChoiceCase { "a port that is not offered cannot be picked",
                         { listed ({ { "KAVO4 MIDI 2", "24-1" }, { "USB Keys", "20-0" } }, { "2:USB Keys" }, 2, "20-0"),
                           picked (1, { "2:USB Keys" }, 2, "20-0"),
                           picked (3, { "2:USB Keys" }, 2, "20-0") } },
            ChoiceCase { "two identical mixers: the second picked stays chosen when the first goes",
                         { listed ({ { kMixer, "24-0" }, { kMixer, "28-0" } }, { "1:KAVO4 MIDI 1", "2:KAVO4 MIDI 1" }, 1, "24-0"),
                           picked (2, { "1:KAVO4 MIDI 1", "2:KAVO4 MIDI 1" }, 2, "28-0"),
                           listed ({ { "USB Keys", "20-0" }, { kMixer, "24-0" }, { kMixer, "28-0" } }, { "1:USB Keys", "2:KAVO4 MIDI 1", "3:KAVO4 MIDI 1" }, 3, "28-0"),
                           listed ({ { "USB Keys", "20-0" }, { kMixer, "28-0" } }, { "1:USB Keys", "2:KAVO4 MIDI 1" }, 2, "28-0") } },
            ChoiceCase { "two identical mixers: the picked one unplugged is not replaced by the other, and is found again under a new number",
                         { listed ({ { kMixer, "24-0" }, { kMixer, "28-0" } }, { "1:KAVO4 MIDI 1", "2:KAVO4 MIDI 1" }, 1, "24-0"),
                           picked (2, { "1:KAVO4 MIDI 1", "2:KAVO4 MIDI 1" }, 2, "28-0"),
                           listed ({ { kMixer, "24-0" } }, { "1:KAVO4 MIDI 1" }, 0, ""),
                           listed ({ { kMixer, "24-0" }, { kMixer, "32-0" } }, { "1:KAVO4 MIDI 1", "2:KAVO4 MIDI 1" }, 2, "32-0"),
                           listed ({ { kMixer, "20-0" }, { kMixer, "24-0" }, { kMixer, "32-0" } }, { "1:KAVO4 MIDI 1", "2:KAVO4 MIDI 1", "3:KAVO4 MIDI 1" }, 3, "32-0") } },
            ChoiceCase { "the program's mixer stays chosen when another of its name comes earlier in the list",
                         { listed ({ { "USB Keys", "20-0" }, { kMixer, "24-0" } }, { "1:USB Keys", "2:KAVO4 MIDI 1" }, 2, "24-0"),
                           listed ({ { kMixer, "16-0" }, { "USB Keys", "20-0" }, { kMixer, "24-0" } }, { "1:KAVO4 MIDI 1", "2:USB Keys", "3:KAVO4 MIDI 1" }, 3, "24-0"),
                           listed ({ { kMixer, "16-0" }, { "USB Keys", "20-0" } }, { "1:KAVO4 MIDI 1", "2:USB Keys" }, 1, "16-0") } },
            ChoiceCase { "a number used again by another device is not the chosen device",
                         { listed ({ { "USB Keys", "20-0" }, { "Synth B", "21-0" } }, { "1:USB Keys", "2:Synth B" }, 1, "20-0"),
                           picked (2, { "1:USB Keys", "2:Synth B" }, 2, "21-0"),
                           listed ({ { "USB Keys", "20-0" }, { "Drum Pads", "21-0" } }, { "1:USB Keys", "2:Drum Pads" }, 0, "") } }),
        [] (const auto& testInfo)
        { return testNameOf (testInfo.param.description); });
} // namespace
} // namespace KAVO_Plumeda::Testing
