#pragma once

#include "ChannelModeMessage.h"
#include "MidiPorts.h"
#include "PauseAndAlerts.h"
#include "PortChoice.h"

#include <array>
#include <optional>

namespace KAVO_Plumeda
{
/** One submission of the four channels' modes to the chosen device: it finds the device, opens
    it, checks that it is connected, sends one message per channel with a pause after each, and
    checks again that the messages had somewhere to go. The port is closed by the time it returns.
    Nothing is sent that could not arrive: a failure before the first message sends nothing. */
class Submission
{
public:
    enum class Outcome
    {
        delivered,
        noChannelMode, // a channel has no mode: nothing was looked for
        notFound, // the chosen device is not listed
        notOpened, // listed, but it could not be opened
        notConnected, // opened, but not connected, for a reason the system does not tell
        notConnectedPortHeld, // opened, but not connected: another program holds the port
        portLost, // sent, but the device was no longer listed after the last message
        connectionLost // sent, but no longer connected after the last message
    };

    /** Each channel's mode, CH1 first; none where a channel has no mode. */
    using ChannelModes = std::array<std::optional<ChannelMode>, kNumChannels>;

    /** The ports and the pause must outlive it. */
    Submission (MidiPorts& portsToUse, Pause& pauseToUse);

    /** Sends the modes to the device that the choice stands for among the devices listed now. */
    Outcome submit (const ChannelModes& modes, const PortChoice& choice);

private:
    MidiPorts& ports;
    Pause& pauseBetweenMessages;
};
} // namespace KAVO_Plumeda
