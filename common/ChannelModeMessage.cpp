/*
 * Builds the seven bytes between F0 and F7, which JUCE adds; CH2 to CD/LINE ends its body with 01
 * 01.
 */
#include "ChannelModeMessage.h"

namespace KAVO_Plumeda
{
juce::MidiMessage createChannelModeMessage (int channelIndex, ChannelMode mode)
{
    jassert (channelIndex >= 0 && channelIndex < kNumChannels);

    const std::uint8_t block[] { 0x42, 0x40, 0x79, 0x7f, 0x5a, static_cast<std::uint8_t> (channelIndex), static_cast<std::uint8_t> (mode) };

    return juce::MidiMessage::createSysExMessage (block, static_cast<int> (sizeof (block)));
}
} // namespace KAVO_Plumeda
