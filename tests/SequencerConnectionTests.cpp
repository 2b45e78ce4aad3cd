/*
 * Checks how a port identifier and the sequencer's answers are turned into one of three connection
 * states. A scripted sequencer returns the answers set by each case and logs the questions, so the
 * cases pin both the verdict and which questions were asked in which order. The last test uses the
 * real queries, on machines without a sequencer.
 */
#include "SequencerConnectionCheck.h"
#include "TestSupport.h"

#include <cerrno>

namespace KAVO_Plumeda
{
// GoogleTest finds this by argument-dependent lookup, so it has to be in the namespace that holds
// MidiPorts, not in the test namespace. The enumerator's value picks the name, so the array must
// keep the enum's order and length.
void PrintTo (MidiPorts::Connection connection, std::ostream* out)
{
    constexpr const char* names[] { "connected", "notConnected", "heldByAnotherProgram" };
    *out << names[static_cast<int> (connection)];
}
} // namespace KAVO_Plumeda

namespace KAVO_Plumeda::Testing
{
namespace
{
    /** The sequencer's answers, given; the questions asked are logged. */
    class ScriptedSequencer final : public SequencerQueries
    {
    public:
        // Not logged, so an empty log means that no question about a port was asked.
        bool isOpen() override { return open; }

        bool isWrittenToFromThisProcess (Address port) override
        {
            log.add ("written to from this process? " + toText (port));
            return writtenToFromThisProcess;
        }

        int tryToConnect (Address port) override
        {
            log.add ("try to connect " + toText (port));
            return connectionResult;
        }

        bool open = true;
        bool writtenToFromThisProcess = false;
        // 0 for success or a negated errno value, such as -EBUSY.
        int connectionResult = 0;
        juce::StringArray log;

    private:
        // Uses a colon where identifiers have a dash: "24-0" is logged as "24:0", which shows that
        // both numbers were read out of the identifier.
        static juce::String toText (Address port) { return juce::String (port.client) + ":" + juce::String (port.port); }
    };

    struct ConnectionCase
    {
        const char* description;
        const char* identifier;
        bool open;
        bool writtenToFromThisProcess;
        int connectionResult;
        MidiPorts::Connection connection;
        // The exact questions in order. Empty means the check gave its answer before asking about
        // any port.
        std::vector<const char*> questions;
    };

    void PrintTo (const ConnectionCase& testCase, std::ostream* out)
    {
        *out << testCase.description;
    }

    class SequencerConnectionTest : public ::testing::TestWithParam<ConnectionCase>
    {
    };

    TEST_P (SequencerConnectionTest, TellsTheConnectionAndWhyItWasRefused)
    {
        const auto& expected = GetParam();
        ScriptedSequencer sequencer;
        sequencer.open = expected.open;
        sequencer.writtenToFromThisProcess = expected.writtenToFromThisProcess;
        sequencer.connectionResult = expected.connectionResult;

        EXPECT_EQ (checkSequencerConnection (expected.identifier, sequencer), expected.connection);
        EXPECT_EQ (sequencer.log, juce::StringArray (expected.questions.data(), static_cast<int> (expected.questions.size())));
    }

    constexpr auto kConnected = MidiPorts::Connection::connected;
    constexpr auto kNotConnected = MidiPorts::Connection::notConnected;
    constexpr auto kHeld = MidiPorts::Connection::heldByAnotherProgram;

    // The second question is asked only if the first is answered with no. A port already written
    // to from this process is connected, and no attempt is made.
    const std::vector<const char*> kAskedAll { "written to from this process? 24:0", "try to connect 24:0" };

    // Only EBUSY and EAGAIN mean that another program holds the port. A successful attempt still
    // gives notConnected, because it shows there was no connection until then. The rows with a
    // malformed identifier script the answers of a connected port, so an identifier wrongly
    // accepted would change both the verdict and the log. Client 255 is accepted and 256 is not.
    INSTANTIATE_TEST_SUITE_P (
        Answers,
        SequencerConnectionTest,
        ::testing::Values (
            ConnectionCase { "connected from this process", "24-0", true, true, 0, kConnected, { "written to from this process? 24:0" } },
            ConnectionCase { "held with an exclusive connection EBUSY", "24-0", true, false, -EBUSY, kHeld, kAskedAll },
            ConnectionCase { "raw MIDI device held EAGAIN", "24-0", true, false, -EAGAIN, kHeld, kAskedAll },
            ConnectionCase { "port not there ENOENT", "24-0", true, false, -ENOENT, kNotConnected, kAskedAll },
            ConnectionCase { "port or client gone EINVAL", "24-0", true, false, -EINVAL, kNotConnected, kAskedAll },
            ConnectionCase { "USB device gone ENODEV", "24-0", true, false, -ENODEV, kNotConnected, kAskedAll },
            ConnectionCase { "no connection taken EPERM", "24-0", true, false, -EPERM, kNotConnected, kAskedAll },
            ConnectionCase { "no memory ENOMEM", "24-0", true, false, -ENOMEM, kNotConnected, kAskedAll },
            ConnectionCase { "made now 0", "24-0", true, false, 0, kNotConnected, kAskedAll },
            ConnectionCase { "the highest client and port", "255-255", true, false, -EAGAIN, kHeld, { "written to from this process? 255:255", "try to connect 255:255" } },
            ConnectionCase { "the check's own client not open", "24-0", false, false, -EAGAIN, kNotConnected, {} },
            ConnectionCase { "an identifier of another system", "dev0", true, true, 0, kNotConnected, {} },
            ConnectionCase { "no port number", "24-", true, true, 0, kNotConnected, {} },
            ConnectionCase { "no client number", "-0", true, true, 0, kNotConnected, {} },
            ConnectionCase { "a client beyond the sequencer's", "256-0", true, true, 0, kNotConnected, {} },
            ConnectionCase { "a third number", "24-0-1", true, true, 0, kNotConnected, {} },
            ConnectionCase { "a sign", "24-+0", true, true, 0, kNotConnected, {} }),
        [] (const auto& testInfo)
        { return testNameOf (testInfo.param.description); });

    // This machine may have no sequencer at all: the check's own client then cannot be opened, and
    // the output is not taken for connected.
    TEST (SequencerQueriesTest, WithoutTheSequencerTheCheckCannotAskAndTellsNoConnection)
    {
        // Where the device file exists the client may well open, and the assertion below would
        // then say nothing about the check.
        if (juce::File ("/dev/snd/seq").exists())
            GTEST_SKIP() << "this machine has a sequencer";

        const auto sequencer = openSequencerQueries();
        ASSERT_FALSE (sequencer->isOpen());
        EXPECT_EQ (checkSequencerConnection ("24-0", *sequencer), kNotConnected);
    }
} // namespace
} // namespace KAVO_Plumeda::Testing
