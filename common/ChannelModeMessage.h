#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace KAVO_Plumeda
{
/** The KAVO4's input of one channel, as its System Exclusive message carries it. */
enum class ChannelMode : std::uint8_t
{
    phono = 0,
    cdLine = 1
};

constexpr int kNumChannels = 4;

/** The nine-byte System Exclusive message that sets the input of one mixer channel:
    F0 42 40 79 7F 5A <channel 00..03> <mode 00|01> F7.
    channelIndex must be 0 to 3 (CH1 to CH4). */
juce::MidiMessage createChannelModeMessage (int channelIndex, ChannelMode mode);
} // namespace KAVO_Plumeda
