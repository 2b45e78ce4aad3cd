/*
 * Compares the MIDI message built for each of the four channels in both modes with its full
 * expected bytes, and checks separately that it is well-formed SysEx. The cases are a table of
 * eight, each run as its own test.
 */
#include "ChannelModeMessage.h"
#include "TestSupport.h"

namespace KAVO_Plumeda::Testing
{
namespace
{
    struct MessageCase
    {
        // Counted from 0, while the printed text and test names add 1: channel 2 appears as CH3.
        int channel;
        ChannelMode mode;
        const char* bytes;
    };

    void PrintTo (const MessageCase& testCase, std::ostream* out)
    {
        *out << "CH" << testCase.channel + 1 << (testCase.mode == ChannelMode::phono ? " PHONO" : " CD/LINE");
    }

    class ChannelModeMessageTest : public ::testing::TestWithParam<MessageCase>
    {
    };

    TEST_P (ChannelModeMessageTest, HasTheNineBytesOfItsChannelAndMode)
    {
        const auto& expected = GetParam();
        const auto message = createChannelModeMessage (expected.channel, expected.mode);
        const auto* data = message.getRawData();
        const auto size = message.getRawDataSize();

        // Fatal, because the indexing below relies on the size.
        ASSERT_EQ (size, 9);
        EXPECT_EQ (toHex (message), expected.bytes);
        EXPECT_TRUE (message.isSysEx());

        // Framed once: F0 first, F7 last, and nothing in between with its top bit set.
        EXPECT_EQ (data[0], 0xf0);
        EXPECT_EQ (data[size - 1], 0xf7);

        // Covers indices 1 to 7, the bytes between the two framing bytes.
        for (int i = 1; i < size - 1; ++i)
            EXPECT_LT (data[i], 0x80) << "data byte " << i;

        // JUCE leaves F0 and F7 out of this size: 9 - 2 = 7.
        EXPECT_EQ (message.getSysExDataSize(), 7);
    }

    // Only the last two bytes before F7 vary: the channel from 0, then 00 for PHONO or 01 for
    // CD/LINE. CH3 on CD/LINE therefore ends in 02 01 F7, and its test is named CH3CdLine.
    INSTANTIATE_TEST_SUITE_P (AllChannelsAndModes,
                              ChannelModeMessageTest,
                              ::testing::Values (MessageCase { 0, ChannelMode::phono, "F0 42 40 79 7F 5A 00 00 F7" },
                                                 MessageCase { 0, ChannelMode::cdLine, "F0 42 40 79 7F 5A 00 01 F7" },
                                                 MessageCase { 1, ChannelMode::phono, "F0 42 40 79 7F 5A 01 00 F7" },
                                                 MessageCase { 1, ChannelMode::cdLine, "F0 42 40 79 7F 5A 01 01 F7" },
                                                 MessageCase { 2, ChannelMode::phono, "F0 42 40 79 7F 5A 02 00 F7" },
                                                 MessageCase { 2, ChannelMode::cdLine, "F0 42 40 79 7F 5A 02 01 F7" },
                                                 MessageCase { 3, ChannelMode::phono, "F0 42 40 79 7F 5A 03 00 F7" },
                                                 MessageCase { 3, ChannelMode::cdLine, "F0 42 40 79 7F 5A 03 01 F7" }),
                              [] (const auto& testInfo)
                              { return "CH" + std::to_string (testInfo.param.channel + 1) + (testInfo.param.mode == ChannelMode::phono ? "Phono" : "CdLine"); });
} // namespace
} // namespace KAVO_Plumeda::Testing
