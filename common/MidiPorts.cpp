/*
 * Puts JUCE's MIDI outputs behind the MidiPorts interface. A listed device's identifier is what
 * opens it, and the JuceOutput that results owns the JUCE device until the caller deletes it. With
 * ALSA, the output also holds its own sequencer query object from the start, so that its
 * connection can be asked about at any time. Watching is left entirely to MidiOutputWatcher.
 */
#include "MidiPorts.h"

#include "MidiOutputWatcher.h"
#include "PortNames.h"

#if JUCE_LINUX && JUCE_ALSA
    #include "SequencerConnectionCheck.h"
#endif

namespace KAVO_Plumeda
{
namespace
{
    class JuceOutput final : public MidiPorts::Output
    {
    public:
        JuceOutput (std::unique_ptr<juce::MidiOutput> deviceToUse, [[maybe_unused]] const juce::String& identifierToUse)
            : device (std::move (deviceToUse))
#if JUCE_LINUX && JUCE_ALSA
            , identifier (identifierToUse)
            , sequencer (openSequencerQueries())
#endif
        {
        }

        void sendMessageNow (const juce::MidiMessage& message) override
        {
            device->sendMessageNow (message);
        }

        MidiPorts::Connection getConnection() override
        {
#if JUCE_LINUX && JUCE_ALSA
            // Asked afresh on each call and not remembered, so the answer can change while the
            // output stays open.
            return checkSequencerConnection (identifier, *sequencer);
#else
            return MidiPorts::Connection::connected;
#endif
        }

    private:
        std::unique_ptr<juce::MidiOutput> device;
#if JUCE_LINUX && JUCE_ALSA
        juce::String identifier;
        std::unique_ptr<SequencerQueries> sequencer;
#endif
    };
} // namespace

juce::Array<juce::MidiDeviceInfo> JuceMidiPorts::getMidiOutputDevices()
{
    auto devices = juce::MidiOutput::getAvailableDevices();

#if JUCE_LINUX
    // JUCE reads ALSA's UTF-8 port names as Latin-1; the names shown and looked up are the real ones.
    for (auto& device : devices)
        device.name = decodeUtf8ReadAsLatin1 (device.name);
#endif

    return devices;
}

std::unique_ptr<MidiPorts::Watch> JuceMidiPorts::watchMidiOutputs (std::function<void()> onChange)
{
    return MidiOutputWatcher::create (std::move (onChange));
}

std::unique_ptr<MidiPorts::Output> JuceMidiPorts::openMidiOutput (const juce::MidiDeviceInfo& device)
{
    // Only the identifier counts here, so a device whose name was decoded or stripped of its
    // number still opens.
    if (auto output = juce::MidiOutput::openDevice (device.identifier))
        return std::make_unique<JuceOutput> (std::move (output), device.identifier);

    return nullptr;
}

JuceMidiPorts& JuceMidiPorts::getInstance()
{
    // Built on the first call; C++ makes that initialisation thread-safe.
    static JuceMidiPorts instance;
    return instance;
}
} // namespace KAVO_Plumeda
