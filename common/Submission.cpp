#include "Submission.h"

#include <algorithm>

namespace KAVO_Plumeda
{
namespace
{
    constexpr int kPauseAfterMessageMs = 100;
} // namespace

Submission::Submission (MidiPorts& portsToUse, Pause& pauseToUse)
    : ports (portsToUse), pauseBetweenMessages (pauseToUse)
{
}

Submission::Outcome Submission::submit (const ChannelModes& modes, const PortChoice& choice)
{
    // The panel always leaves each channel with a mode; should one have none, nothing is sent
    // rather than a partial or malformed set.
    if (std::any_of (modes.begin(), modes.end(), [] (const auto& mode)
                     { return ! mode.has_value(); }))
        return Outcome::noChannelMode;

    const auto device = choice.findChosenIn (ports.getMidiOutputDevices());

    if (! device.has_value())
        return Outcome::notFound;

    auto output = ports.openMidiOutput (*device);

    if (output == nullptr)
        return Outcome::notOpened;

    // An opened port is not always a connected one.
    switch (output->getConnection())
    {
        case MidiPorts::Connection::connected:
            break;
        case MidiPorts::Connection::notConnected:
            return Outcome::notConnected;
        case MidiPorts::Connection::heldByAnotherProgram:
            return Outcome::notConnectedPortHeld;
    }

    for (int channel = 0; channel < kNumChannels; ++channel)
    {
        output->sendMessageNow (createChannelModeMessage (channel, *modes[static_cast<size_t> (channel)]));
        pauseBetweenMessages.pause (kPauseAfterMessageMs);
    }

    // Sending reports nothing: whether the messages had somewhere to go is seen in the connection
    // and the list of devices once the last one has gone out.
    const auto stillConnected = output->getConnection() == MidiPorts::Connection::connected;
    const auto stillListed = ports.getMidiOutputDevices().contains (*device);

    if (! stillListed)
        return Outcome::portLost;

    return stillConnected ? Outcome::delivered : Outcome::connectionLost;
}
} // namespace KAVO_Plumeda
