/*
 * Checks how the numbers added to repeated MIDI port names are taken off again, and how a choice
 * between equally named ports outlasts a change of numbering. The table cases send name and
 * identifier pairs through withoutDuplicateNumbers and compare the result entry by entry. The last
 * test takes a PortChoice through listing, picking and listing again. Both build their input with
 * toDevices, and both rely on identifiers to tell which device an equal name belongs to.
 */
#include "PortChoice.h"
#include "TestSupport.h"

namespace KAVO_Plumeda::Testing
{
namespace
{
    using Devices = std::vector<std::pair<const char*, const char*>>;

    juce::Array<juce::MidiDeviceInfo> toDevices (const Devices& devices)
    {
        juce::Array<juce::MidiDeviceInfo> result;

        for (const auto& [name, identifier] : devices)
            result.add ({ name, identifier });

        return result;
    }

    /** A listing as JUCE gives it, and the names it stands for. */
    struct NamingCase
    {
        const char* description;
        Devices listed;
        // One name for each entry of listed, in the same order, because the test reads both with
        // one index.
        std::vector<const char*> names;
    };

    void PrintTo (const NamingCase& testCase, std::ostream* out)
    {
        *out << testCase.description;
    }

    class DuplicateNumberTest : public ::testing::TestWithParam<NamingCase>
    {
    };

    TEST_P (DuplicateNumberTest, TakesOffTheNumbersJuceAddedOnly)
    {
        const auto& testCase = GetParam();
        const auto named = withoutDuplicateNumbers (toDevices (testCase.listed));

        // This has to stop the test on failure: the loop indexes names by the positions in named,
        // so a longer result would read past the end.
        ASSERT_EQ (static_cast<size_t> (named.size()), testCase.names.size());

        for (int i = 0; i < named.size(); ++i)
        {
            const auto index = static_cast<size_t> (i);
            EXPECT_EQ (named[i].name, juce::String (testCase.names[index])) << "device " << i;
            // Once names are equal, only the identifier tells the devices apart, so it must come
            // through unchanged and in its old place.
            EXPECT_EQ (named[i].identifier, juce::String (testCase.listed[index].second)) << "device " << i;
        }
    }

    // A number goes only if the plain name was listed earlier. In the last case the first
    // "Synth-2" precedes "Synth" and stays, while the one after it becomes "Synth".
    INSTANTIATE_TEST_SUITE_P (
        Listings,
        DuplicateNumberTest,
        ::testing::Values (
            NamingCase { "two mixers: the second one's number taken off",
                         { { "KAVO4 MIDI 1", "a" }, { "KAVO4 MIDI 2", "b" }, { "KAVO4 MIDI 1-2", "c" }, { "KAVO4 MIDI 2-2", "d" } },
                         { "KAVO4 MIDI 1", "KAVO4 MIDI 2", "KAVO4 MIDI 1", "KAVO4 MIDI 2" } },
            NamingCase { "three of one name",
                         { { "USB Keys", "a" }, { "USB Keys-2", "b" }, { "USB Keys-3", "c" } },
                         { "USB Keys", "USB Keys", "USB Keys" } },
            NamingCase { "a name of its own that ends in a number",
                         { { "Midi Through Port-0", "a" }, { "Synth-2", "b" }, { "Synth", "c" } },
                         { "Midi Through Port-0", "Synth-2", "Synth" } },
            NamingCase { "a number JUCE does not give",
                         { { "Synth", "a" }, { "Synth-1", "b" }, { "Synth-02", "c" }, { "Synth-", "d" }, { "Synth-x2", "e" } },
                         { "Synth", "Synth-1", "Synth-02", "Synth-", "Synth-x2" } },
            NamingCase { "a device named as another's second one, listed before it",
                         { { "Synth-2", "a" }, { "Synth", "b" }, { "Synth-2", "c" } },
                         { "Synth-2", "Synth", "Synth" } }),
        [] (const auto& testInfo)
        { return testNameOf (testInfo.param.description); });

    // As JUCE lists two mixers of one make on Windows: the second is offered beside the first,
    // picked, and still chosen once the first is unplugged and it is listed without its number.
    TEST (PortChoiceNumberedDuplicates, OffersAndKeepsTheSecondMixer)
    {
        PortChoice choice (true);
        choice.devicesListed (toDevices ({ { "KAVO4 MIDI 1", "a" }, { "KAVO4 MIDI 2", "b" }, { "KAVO4 MIDI 1-2", "c" }, { "KAVO4 MIDI 2-2", "d" } }));

        // The ids are positions in the device list counted from 1. The "KAVO4 MIDI 2" ports at 2
        // and 4 are not offered, which leaves the gap between 1 and 3.
        EXPECT_EQ (choice.getItems(), (std::vector<PortChoice::Item> { { 1, "KAVO4 MIDI 1" }, { 3, "KAVO4 MIDI 1" } }));
        EXPECT_EQ (choice.getChosenId(), 1);

        choice.pick (3);
        const auto twoMixers = toDevices ({ { "KAVO4 MIDI 1", "a" }, { "KAVO4 MIDI 2", "b" }, { "KAVO4 MIDI 1-2", "c" }, { "KAVO4 MIDI 2-2", "d" } });
        ASSERT_TRUE (choice.findChosenIn (twoMixers).has_value());
        EXPECT_EQ (choice.findChosenIn (twoMixers)->identifier, "c");

        // Device "c" moves from third place to first, so its id drops from 3 to 1 while its
        // identifier stays the same.
        const auto secondMixerOnly = toDevices ({ { "KAVO4 MIDI 1", "c" }, { "KAVO4 MIDI 2", "d" } });
        choice.devicesListed (secondMixerOnly);
        EXPECT_EQ (choice.getChosenId(), 1);
        ASSERT_TRUE (choice.findChosenIn (secondMixerOnly).has_value());
        EXPECT_EQ (choice.findChosenIn (secondMixerOnly)->identifier, "c");
    }
} // namespace
} // namespace KAVO_Plumeda::Testing
