#pragma once

#include "MidiPorts.h"

#include <memory>

namespace KAVO_Plumeda
{
/** What the connection check asks the ALSA sequencer, with a client of its own. Apart from ALSA,
    so that a test can give the answers. */
class SequencerQueries
{
public:
    struct Address
    {
        int client;
        int port;
    };

    virtual ~SequencerQueries() = default;

    /** Whether the check's own sequencer client is open: without it, it cannot ask. */
    virtual bool isOpen() = 0;

    /** Whether a port of this process is connected to write to the given port. */
    virtual bool isWrittenToFromThisProcess (Address port) = 0;

    /** Makes the same connection from a port of the check's own, and takes it down again: 0 if it
        was made, otherwise the negative error code it was refused with. */
    virtual int tryToConnect (Address port) = 0;
};

/** Queries through a sequencer client of the program's own, "<program> connection check", open
    until it is deleted. */
std::unique_ptr<SequencerQueries> openSequencerQueries();

/** Whether the output JUCE opened on the given identifier is connected to the device's port. JUCE's
    ALSA output ignores the result of its connection: when another program holds the device, the
    connection fails and the messages would go to nobody. It is connected only when seen to be:
    where the check cannot ask, or cannot tell which port is meant, it is not connected. */
MidiPorts::Connection checkSequencerConnection (const juce::String& identifier, SequencerQueries& sequencer);
} // namespace KAVO_Plumeda
