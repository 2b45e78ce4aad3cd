/*
 * Checks the sending of the channel modes to the mixer, first on Submission alone and then through
 * the panel's SUBMIT button. A submission lists the devices, opens the chosen port, checks its
 * connection, sends one message per channel, and checks connection and listing again before
 * closing. ScriptedServices logs each of these steps, and most tests compare the whole log, so an
 * extra, missing or reordered step fails them. Changes in the middle of sending are made from its
 * afterSend callback. The panel tests also check which alert is shown and that the port is closed
 * by then.
 */
#include "Submission.h"
#include "TestSupport.h"

#include <optional>

namespace KAVO_Plumeda
{
// The outcome's value is used as an index, so the names must stay in the order of the enumerators,
// one for each. It has to be in the enum's own namespace for GoogleTest to find it.
void PrintTo (Submission::Outcome outcome, std::ostream* out)
{
    constexpr const char* names[] { "delivered", "noChannelMode", "notFound", "notOpened", "notConnected", "notConnectedPortHeld", "portLost", "connectionLost" };
    *out << names[static_cast<int> (outcome)];
}
} // namespace KAVO_Plumeda

namespace KAVO_Plumeda::Testing
{
namespace
{
    // Alerts are logged as icon, title and message with bars between them and are compared word
    // for word, so a changed message has to be changed here too.
    constexpr const char* kSuccessAlert = "alert none|Succeed|Submission completed.";
    constexpr const char* kFailureAlert = "alert warning|Error|Failed to open the MIDI port.\nPlease make sure KAVO4 is connected to your computer.";

    // For a port that is listed but cannot be opened; kFailureAlert is for one that is not listed
    // at all.
    constexpr const char* kInUseAlert = "alert warning|Error|The MIDI port is in use by another program or does not answer.\nPlease close that program and press SUBMIT again.";

    // Here the messages have already gone out, so the text warns of partly applied settings. The
    // two alerts for a port that was not connected come before any sending and say that the mixer
    // got nothing.
    constexpr const char* kPortLostAlert = "alert warning|Error|The MIDI port went away while the settings were being sent.\n"
                                           "The mixer may have only part of them. Please connect KAVO4 and press SUBMIT again.";

    constexpr const char* kNotSentAlert = "alert warning|Error|The mixer did not get the settings: the MIDI port could not be connected.\nPlease press SUBMIT again.";
    constexpr const char* kNotSentPortHeldAlert = "alert warning|Error|The mixer did not get the settings: another program holds its MIDI port.\n"
                                                  "Please close that program and press SUBMIT again.";
    // Differs from kPortLostAlert in that the device is still listed and only its connection has
    // gone.
    constexpr const char* kConnectionLostAlert = "alert warning|Error|The connection to the MIDI port was lost while the settings were being sent.\n"
                                                 "The mixer may have only part of them. Please press SUBMIT again.";

    /** What a submission that sends logs: the connection checked, the four messages in channel
        order, each followed by its pause, the checks that the device is still connected and
        listed, and the port closed. */
    juce::StringArray submissionLog (const juce::String& identifier, std::vector<int> modes)
    {
        // The connection is asked about only after the port has been opened. A submission that
        // fails early leaves just a beginning of this sequence, plus a close if the port had been
        // opened.
        juce::StringArray log { "enumerate", "open " + identifier, "connected? " + identifier };

        for (size_t channel = 0; channel < modes.size(); ++channel)
        {
            // F0 and F7 frame a MIDI system exclusive message. Channel and mode take one byte
            // each, both counted from 0: the second channel on CD/LINE ends in "01 01 F7". The
            // zero before each digit is fixed text, so this works for single digits only.
            log.add ("send F0 42 40 79 7F 5A 0" + juce::String (channel) + " 0" + juce::String (modes[channel]) + " F7");
            log.add ("pause 100");
        }

        // The pause after the last message comes before these checks, so a loss during it is still
        // noticed. Both checks need the port to be open still, which is why the close comes last.
        log.add ("connected? " + identifier);
        log.add ("enumerate");
        log.add ("close " + identifier);
        return log;
    }

    /** What the panel's submission that sends logs: the submission's, and then the alert. */
    juce::StringArray sendingLog (const juce::String& identifier, std::vector<int> modes, const char* alert)
    {
        auto log = submissionLog (identifier, std::move (modes));
        log.add (alert);
        return log;
    }

    juce::StringArray successLog (const juce::String& identifier, std::vector<int> modes)
    {
        // The modes are the values in the messages, 0 for PHONO and 1 for CD/LINE, one less than
        // the item ids 1 and 2 of the channel boxes.
        return sendingLog (identifier, std::move (modes), kSuccessAlert);
    }

    using Devices = std::vector<juce::MidiDeviceInfo>;

    juce::Array<juce::MidiDeviceInfo> toArray (const Devices& devices)
    {
        return { devices.data(), static_cast<int> (devices.size()) };
    }

    constexpr auto kPhono = ChannelMode::phono;
    constexpr auto kCdLine = ChannelMode::cdLine;

    /** A submission to the KAVO4 chosen when it was listed as "24-0": the devices then listed, what
        they do, and the outcome and log that follow. */
    struct OutcomeCase
    {
        const char* description;
        // One optional mode per channel; an empty one makes the submission end with noChannelMode.
        Submission::ChannelModes modes;
        Devices devicesAtSubmit;
        Submission::Outcome outcome;
        juce::StringArray log;
        // Null lets every port open.
        const char* identifierThatFailsToOpen = nullptr;
        MidiPorts::Connection connection = MidiPorts::Connection::connected;
        // Counts the messages sent, from 1 to 4.
        int changeAfterMessage = 0; // 0: nothing changes while sending
        // This listing and connectionThen take effect only when changeAfterMessage is reached, so
        // the rows that leave it at 0 can omit them.
        Devices devicesThen = {};
        MidiPorts::Connection connectionThen = MidiPorts::Connection::connected;
    };

    void PrintTo (const OutcomeCase& testCase, std::ostream* out)
    {
        *out << testCase.description;
    }

    class SubmissionOutcomeTest : public ::testing::TestWithParam<OutcomeCase>
    {
    };

    // No message loop runs: the submission needs none.
    TEST_P (SubmissionOutcomeTest, SendsOnlyWhatCanArriveAndTellsTheOutcome)
    {
        const auto& expected = GetParam();
        ScriptedServices services;
        PortChoice choice;
        services.setDevices ({ { "USB Keys", "20-0" }, { "KAVO4 MIDI 1", "24-0" } });
        // Nothing is picked by hand: the choice settles on the KAVO4 port although another device
        // is listed before it.
        choice.devicesListed (services.devices);

        // The choice is not told of this new listing, so the submission has to find the port
        // through its own enumeration.
        services.devices = toArray (expected.devicesAtSubmit);
        // Set for "24-0" only. The row that finds the mixer under "28-0" has no entry for it and
        // still delivers, so a port without an entry counts as connected.
        services.connections["24-0"] = expected.connection;

        if (expected.identifierThatFailsToOpen != nullptr)
            services.identifiersThatFailToOpen.add (expected.identifierThatFailsToOpen);

        int sent = 0;
        services.afterSend = [&]
        {
            // The count is raised before the comparison, so 1 means right after the first message,
            // and 0 is never matched.
            if (++sent == expected.changeAfterMessage)
            {
                services.devices = toArray (expected.devicesThen);
                services.connections["24-0"] = expected.connectionThen;
            }
        };

        EXPECT_EQ (Submission (services, services).submit (expected.modes, choice), expected.outcome);
        EXPECT_EQ (services.log, expected.log);
        // Whatever the outcome, no port may be left open, or it would stay taken for the next
        // attempt.
        EXPECT_EQ (services.openOutputs, 0);
    }

    // The modes are checked before anything is listed, hence the empty log for a channel without
    // one. A loss during sending does not stop it: all four messages are logged even when the
    // device goes after the first. If both the listing and the connection are gone the outcome is
    // portLost, and connectionLost is kept for a device that is still listed.
    INSTANTIATE_TEST_SUITE_P (
        Outcomes,
        SubmissionOutcomeTest,
        ::testing::Values (
            OutcomeCase { "delivered in channel order", { kPhono, kCdLine, kPhono, kCdLine }, { { "KAVO4 MIDI 1", "24-0" } }, Submission::Outcome::delivered, submissionLog ("24-0", { 0, 1, 0, 1 }) },
            OutcomeCase { "delivered under a new identifier", { kCdLine, kCdLine, kCdLine, kCdLine }, { { "KAVO4 MIDI 1", "28-0" } }, Submission::Outcome::delivered, submissionLog ("28-0", { 1, 1, 1, 1 }) },
            OutcomeCase { "a channel without a mode", { kPhono, kPhono, std::nullopt, kPhono }, { { "KAVO4 MIDI 1", "24-0" } }, Submission::Outcome::noChannelMode, {} },
            OutcomeCase { "not listed", { kPhono, kPhono, kPhono, kPhono }, { { "USB Keys", "20-0" } }, Submission::Outcome::notFound, { "enumerate" } },
            OutcomeCase { "not opened", { kPhono, kPhono, kPhono, kPhono }, { { "KAVO4 MIDI 1", "24-0" } }, Submission::Outcome::notOpened, { "enumerate", "open 24-0" }, "24-0" },
            OutcomeCase { "not connected", { kPhono, kPhono, kPhono, kPhono }, { { "KAVO4 MIDI 1", "24-0" } }, Submission::Outcome::notConnected, { "enumerate", "open 24-0", "connected? 24-0", "close 24-0" }, nullptr, MidiPorts::Connection::notConnected },
            OutcomeCase { "held by another program", { kPhono, kPhono, kPhono, kPhono }, { { "KAVO4 MIDI 1", "24-0" } }, Submission::Outcome::notConnectedPortHeld, { "enumerate", "open 24-0", "connected? 24-0", "close 24-0" }, nullptr, MidiPorts::Connection::heldByAnotherProgram },
            OutcomeCase { "unplugged after the first message", { kPhono, kPhono, kPhono, kPhono }, { { "KAVO4 MIDI 1", "24-0" } }, Submission::Outcome::portLost, submissionLog ("24-0", { 0, 0, 0, 0 }), nullptr, MidiPorts::Connection::connected, 1, { { "USB Keys", "20-0" } }, MidiPorts::Connection::notConnected },
            OutcomeCase { "disconnected after the last message", { kPhono, kPhono, kPhono, kPhono }, { { "KAVO4 MIDI 1", "24-0" } }, Submission::Outcome::connectionLost, submissionLog ("24-0", { 0, 0, 0, 0 }), nullptr, MidiPorts::Connection::connected, 4, { { "KAVO4 MIDI 1", "24-0" } }, MidiPorts::Connection::notConnected },
            OutcomeCase { "held after the last message", { kPhono, kPhono, kPhono, kPhono }, { { "KAVO4 MIDI 1", "24-0" } }, Submission::Outcome::connectionLost, submissionLog ("24-0", { 0, 0, 0, 0 }), nullptr, MidiPorts::Connection::connected, 4, { { "KAVO4 MIDI 1", "24-0" } }, MidiPorts::Connection::heldByAnotherProgram }),
        [] (const auto& testInfo)
        { return testNameOf (testInfo.param.description); });

    class SubmissionTest : public JuceTest
    {
    protected:
        // Has to be called first in each test, since the panel and widgets do not exist before it.
        // The log is cleared at the end so that the start-up enumeration is not taken for part of
        // a submission.
        void start (std::initializer_list<std::pair<const char*, const char*>> devices)
        {
            services.setDevices (devices);
            panel = std::make_unique<MainComponent> (services, services);
            widgets = std::make_unique<PanelWidgets> (*panel);
            pumpMessages();
            services.log.clear();
        }

        void pick (juce::ComboBox& box, int id)
        {
            box.setSelectedId (id, juce::sendNotificationAsync);
            pumpMessages();
        }

        // Clears the log first, so the result holds this submission alone. JUCE delivers a
        // triggered click through the message loop, so nothing would have happened yet without
        // running it.
        juce::StringArray submit()
        {
            services.log.clear();
            widgets->submitButton().triggerClick();
            pumpMessages();
            return services.log;
        }

        // Declared in this order so that the widgets are destroyed first, then the panel, and the
        // services they depend on last.
        ScriptedServices services;
        std::unique_ptr<MainComponent> panel;
        std::unique_ptr<PanelWidgets> widgets;
    };

    TEST_F (SubmissionTest, SendsTheStartUpModesToTheChosenPort)
    {
        start ({ { "USB Keys", "20-0" }, { "KAVO4 MIDI 1", "24-0" } });

        EXPECT_EQ (submit(), successLog ("24-0", { 0, 0, 0, 0 }));
        // The port must be closed before the alert appears; otherwise it would stay taken for as
        // long as the user leaves the alert open.
        EXPECT_EQ (services.outputsOpenAtLastAlert, 0);
    }

    TEST_F (SubmissionTest, SendsTheCdPresetInChannelOrder)
    {
        start ({ { "KAVO4 MIDI 1", "24-0" } });
        pick (widgets->presetBox(), 2);

        EXPECT_EQ (submit(), successLog ("24-0", { 1, 1, 1, 1 }));
        EXPECT_EQ (services.outputsOpenAtLastAlert, 0);
    }

    TEST_F (SubmissionTest, SendsWhatTheChannelBoxesShowNotThePreset)
    {
        start ({ { "KAVO4 MIDI 1", "24-0" } });
        // Item id 2 is CD/LINE and is sent as mode 1, so changing the second and fourth channels
        // gives { 0, 1, 0, 1 }.
        pick (widgets->channelBox (1), 2);
        pick (widgets->channelBox (3), 2);
        // Makes sure that no preset is selected, so the modes sent can only have come from the
        // channel boxes.
        ASSERT_EQ (widgets->presetBox().getText(), "CUSTOM");

        EXPECT_EQ (submit(), successLog ("24-0", { 0, 1, 0, 1 }));
    }

    struct FailureCase
    {
        const char* description;
        std::vector<std::pair<const char*, const char*>> devicesAtSubmit;
        const char* identifierThatFailsToOpen;
        std::vector<const char*> log;
        // Without a value the scripted connection is left as it is.
        std::optional<MidiPorts::Connection> connection = std::nullopt;
    };

    void PrintTo (const FailureCase& testCase, std::ostream* out)
    {
        *out << testCase.description;
    }

    class SubmissionFailureTest : public SubmissionTest
        , public ::testing::WithParamInterface<FailureCase>
    {
    };

    TEST_P (SubmissionFailureTest, ShowsTheErrorSendsNothingAndLeavesThePanelAsItWas)
    {
        const auto& expected = GetParam();
        start ({ { "KAVO4 MIDI 1", "24-0" } });
        // Moves the panel off its start-up state, so that a failure which reset it to the vinyl
        // preset would show in the checks below.
        pick (widgets->presetBox(), 2);

        services.devices.clear();
        for (const auto& [name, identifier] : expected.devicesAtSubmit)
            services.devices.add ({ name, identifier });

        if (expected.identifierThatFailsToOpen != nullptr)
            services.identifiersThatFailToOpen.add (expected.identifierThatFailsToOpen);

        if (expected.connection.has_value())
            services.connections["24-0"] = *expected.connection;

        EXPECT_EQ (submit(), juce::StringArray (expected.log.data(), static_cast<int> (expected.log.size())));
        EXPECT_EQ (services.outputsOpenAtLastAlert, 0);
        EXPECT_EQ (services.openOutputs, 0);

        EXPECT_TRUE (widgets->submitButton().isEnabled());
        // The port box keeps its text even when the device is no longer listed, so the user can
        // plug it in again and retry.
        EXPECT_EQ (widgets->portBox().getText(), "KAVO4 MIDI 1");
        EXPECT_EQ (widgets->presetBox().getText(), "PLUMEDA SCRATCH CD MODE");
        EXPECT_EQ (widgets->channelIds(), (std::vector<int> { 2, 2, 2, 2 }));
    }

    // The name has to match exactly: "Kavo4 MIDI 1" or a trailing blank is not found even though
    // the identifier is still "24-0". A matching name under a new identifier is found, and "28-0"
    // is then the one opened. The mixer's other port is not taken as a substitute.
    INSTANTIATE_TEST_SUITE_P (
        PortNotThere,
        SubmissionFailureTest,
        ::testing::Values (
            FailureCase { "no devices any more", {}, nullptr, { "enumerate", kFailureAlert } },
            FailureCase { "unplugged, others remain", { { "USB Keys", "20-0" }, { "KAVO4 MIDI 2", "24-1" } }, nullptr, { "enumerate", kFailureAlert } },
            FailureCase { "name differs in letter case", { { "Kavo4 MIDI 1", "24-0" } }, nullptr, { "enumerate", kFailureAlert } },
            FailureCase { "name gained a blank", { { "KAVO4 MIDI 1 ", "24-0" } }, nullptr, { "enumerate", kFailureAlert } },
            FailureCase { "found but fails to open", { { "KAVO4 MIDI 1", "24-0" } }, "24-0", { "enumerate", "open 24-0", kInUseAlert } },
            FailureCase { "back under a new number and fails to open", { { "KAVO4 MIDI 1", "28-0" } }, "28-0", { "enumerate", "open 28-0", kInUseAlert } },
            FailureCase { "opened but another program holds it", { { "KAVO4 MIDI 1", "24-0" } }, nullptr, { "enumerate", "open 24-0", "connected? 24-0", "close 24-0", kNotSentPortHeldAlert }, MidiPorts::Connection::heldByAnotherProgram },
            FailureCase { "opened but not connected, no reason given", { { "KAVO4 MIDI 1", "24-0" } }, nullptr, { "enumerate", "open 24-0", "connected? 24-0", "close 24-0", kNotSentAlert }, MidiPorts::Connection::notConnected }),
        [] (const auto& testInfo)
        { return testNameOf (testInfo.param.description); });

    struct MidSendCase
    {
        const char* description;
        // Counted from 1; with four channels, 4 means after the last message but before the final
        // checks.
        int changeAfterMessage;
        std::vector<std::pair<const char*, const char*>> devicesThen;
        MidiPorts::Connection connectionThen;
        const char* alert;
    };

    void PrintTo (const MidSendCase& testCase, std::ostream* out)
    {
        *out << testCase.description;
    }

    class MidSendChangeTest : public SubmissionTest
        , public ::testing::WithParamInterface<MidSendCase>
    {
    };

    // Sending reports nothing, so only the connection and the device list after the last pause
    // tell whether the messages had somewhere to go.
    TEST_P (MidSendChangeTest, TellsSuccessOnlyIfTheOpenedDeviceIsStillThereAndConnected)
    {
        const auto& expected = GetParam();
        start ({ { "USB Keys", "20-0" }, { "KAVO4 MIDI 1", "24-0" } });

        // The callback refers to this local counter and to the current case, so it may run only
        // while the test body does; the submit() call below is what triggers it.
        int sent = 0;
        services.afterSend = [&]
        {
            if (++sent == expected.changeAfterMessage)
            {
                services.devices.clear();
                for (const auto& [name, identifier] : expected.devicesThen)
                    services.devices.add ({ name, identifier });

                services.connections["24-0"] = expected.connectionThen;
            }
        };

        // The log up to the alert is the same in every row, because a loss is found only after the
        // four messages have been sent.
        EXPECT_EQ (submit(), sendingLog ("24-0", { 0, 0, 0, 0 }, expected.alert));
        EXPECT_EQ (services.outputsOpenAtLastAlert, 0);
        EXPECT_EQ (services.openOutputs, 0);
        EXPECT_TRUE (widgets->submitButton().isEnabled());
    }

    // The opened identifier is what must still be listed: a mixer that comes back as "28-0" has
    // the right name but counts as lost, as the open port belonged to "24-0". Losing a device that
    // is not the opened one changes nothing.
    INSTANTIATE_TEST_SUITE_P (
        DevicesWhileSending,
        MidSendChangeTest,
        ::testing::Values (
            MidSendCase { "unplugged after the second message", 2, { { "USB Keys", "20-0" } }, MidiPorts::Connection::notConnected, kPortLostAlert },
            MidSendCase { "unplugged after the last message", 4, {}, MidiPorts::Connection::notConnected, kPortLostAlert },
            MidSendCase { "back under another identifier", 2, { { "USB Keys", "20-0" }, { "KAVO4 MIDI 1", "28-0" } }, MidiPorts::Connection::notConnected, kPortLostAlert },
            MidSendCase { "disconnected after the third message, still listed", 3, { { "USB Keys", "20-0" }, { "KAVO4 MIDI 1", "24-0" } }, MidiPorts::Connection::notConnected, kConnectionLostAlert },
            MidSendCase { "disconnected after the last message, still listed", 4, { { "USB Keys", "20-0" }, { "KAVO4 MIDI 1", "24-0" } }, MidiPorts::Connection::notConnected, kConnectionLostAlert },
            MidSendCase { "another device unplugged", 2, { { "KAVO4 MIDI 1", "24-0" } }, MidiPorts::Connection::connected, kSuccessAlert }),
        [] (const auto& testInfo)
        { return testNameOf (testInfo.param.description); });

    TEST_F (SubmissionTest, FindsThePortByNameAtItsNewPosition)
    {
        start ({ { "KAVO4 MIDI 1", "24-0" } });
        // The port moves from first to third place, so a submission going by the old position
        // would open "14-0".
        services.setDevices ({ { "New Synth", "14-0" }, { "Another", "15-0" }, { "KAVO4 MIDI 1", "24-0" } });

        EXPECT_EQ (submit(), successLog ("24-0", { 0, 0, 0, 0 }));
    }

    // Two identical mixers are told apart by their identifiers: the one picked is the one configured.
    TEST_F (SubmissionTest, OpensTheSecondOfTwoIdenticalNamesWhenItWasPicked)
    {
        start ({ { "KAVO4 MIDI 1", "24-0" }, { "KAVO4 MIDI 1", "28-0" } });
        // With two equal names and nothing picked, the first one listed is used.
        ASSERT_EQ (submit(), successLog ("24-0", { 0, 0, 0, 0 }));

        pick (widgets->portBox(), 2);
        ASSERT_EQ (widgets->portBox().getSelectedId(), 2);
        EXPECT_EQ (submit(), successLog ("28-0", { 0, 0, 0, 0 }));

        // Listed behind a device plugged in since, and unannounced yet: still the one picked.
        services.setDevices ({ { "KAVO4 MIDI 1", "20-0" }, { "KAVO4 MIDI 1", "24-0" }, { "KAVO4 MIDI 1", "28-0" } });
        // Neither position nor name alone would give this result: the second entry is now "24-0",
        // and the first with that name is "20-0".
        EXPECT_EQ (submit(), successLog ("28-0", { 0, 0, 0, 0 }));
    }

    TEST_F (SubmissionTest, RetrySucceedsOnceThePortIsBackAndFree)
    {
        start ({ { "KAVO4 MIDI 1", "24-0" } });
        // A copy of the listing, so that clearing the devices below does not empty it too.
        const auto present = services.devices;

        services.devices.clear();
        EXPECT_EQ (submit(), (juce::StringArray { "enumerate", kFailureAlert }));

        services.devices = present;
        services.connections["24-0"] = MidiPorts::Connection::heldByAnotherProgram;
        EXPECT_EQ (submit(), (juce::StringArray { "enumerate", "open 24-0", "connected? 24-0", "close 24-0", kNotSentPortHeldAlert }));

        // With its entry removed the port counts as connected again, which stands for the other
        // program having let it go.
        services.connections.clear();
        EXPECT_EQ (submit(), successLog ("24-0", { 0, 0, 0, 0 }));
    }

    TEST_F (SubmissionTest, TwoSubmissionsOpenAndCloseTwice)
    {
        start ({ { "KAVO4 MIDI 1", "24-0" } });
        auto expected = successLog ("24-0", { 0, 0, 0, 0 });
        // The second run repeats the whole sequence, from enumerating to closing, so nothing found
        // or opened by the first is used again.
        expected.addArray (successLog ("24-0", { 0, 0, 0, 0 }));

        services.log.clear();
        // The button is clicked directly because submit() clears the log each time and would lose
        // the first run. The message loop runs between the clicks, so that the first submission is
        // over before the second begins.
        widgets->submitButton().triggerClick();
        pumpMessages();
        widgets->submitButton().triggerClick();
        pumpMessages();

        EXPECT_EQ (services.log, expected);
        EXPECT_EQ (services.openOutputs, 0);
    }

    TEST_F (SubmissionTest, DisabledSubmitDoesNothing)
    {
        // With no device listed there is no port to choose, and the button is disabled.
        start ({});
        ASSERT_FALSE (widgets->submitButton().isEnabled());

        // An empty log also means that no alert was shown.
        EXPECT_EQ (submit(), juce::StringArray());
    }

    TEST_F (SubmissionTest, ChannelWithoutModeStopsTheSubmissionBeforeAnythingIsOpened)
    {
        start ({ { "KAVO4 MIDI 1", "24-0" } });
        // Id 0 leaves the box without a selection, and the panel is not notified. The missing mode
        // is therefore noticed only when SUBMIT is pressed.
        widgets->channelBox (2).setSelectedId (0, juce::dontSendNotification);
        ASSERT_EQ (widgets->channelBox (2).getSelectedId(), 0);

        // There is no "enumerate" before the alert, so the modes are checked before the devices
        // are even looked at.
        EXPECT_EQ (submit(), (juce::StringArray { "alert warning|Error|Please choose PHONO or CD/LINE for every channel." }));
        EXPECT_TRUE (widgets->submitButton().isEnabled());

        // Once the channel has a mode again, the submission goes through.
        pick (widgets->channelBox (2), 2);
        // The third channel now has item id 2 and is sent as mode 1; the others still have their
        // start-up mode 0.
        EXPECT_EQ (submit(), successLog ("24-0", { 0, 0, 1, 0 }));
    }
} // namespace
} // namespace KAVO_Plumeda::Testing
