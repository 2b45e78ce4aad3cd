#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

namespace KAVO_Plumeda
{
/** The MIDI output ports as the program sees them: listed, watched and opened. The program uses
    JuceMidiPorts; tests give the panel and the submission scripted ports instead. */
class MidiPorts
{
public:
    /** Whether what an opened output sends reaches the device's port. */
    enum class Connection
    {
        connected, // seen connected, or opened where the system tells no more
        notConnected, // not seen connected, for a reason the system does not tell
        heldByAnotherProgram
    };

    /** An opened MIDI output; deleting it closes the port. */
    class Output
    {
    public:
        virtual ~Output() = default;
        virtual void sendMessageNow (const juce::MidiMessage& message) = 0;

        /** Whether the output is connected to the device's port now. Where the system's MIDI API
            tells no more than that the port was opened, an opened output is connected. */
        virtual Connection getConnection() = 0;
    };

    /** A watch of the devices; deleting it ends it. */
    class Watch
    {
    public:
        virtual ~Watch() = default;
    };

    virtual ~MidiPorts() = default;

    /** The MIDI output devices present now, in the toolkit's order. */
    virtual juce::Array<juce::MidiDeviceInfo> getMidiOutputDevices() = 0;

    /** A watch that calls onChange on the message thread, soon after the list of MIDI output
        devices has changed (a burst of changes gives one call), until it is deleted. */
    virtual std::unique_ptr<Watch> watchMidiOutputs (std::function<void()> onChange) = 0;

    /** Opens the given device; null if it cannot be opened. */
    virtual std::unique_ptr<Output> openMidiOutput (const juce::MidiDeviceInfo& device) = 0;
};

/** The real thing: JUCE's MidiOutput, a MidiOutputWatcher and, on Linux, a look at the ALSA
    sequencer's subscriptions for the connection. */
class JuceMidiPorts final : public MidiPorts
{
public:
    juce::Array<juce::MidiDeviceInfo> getMidiOutputDevices() override;
    std::unique_ptr<Watch> watchMidiOutputs (std::function<void()> onChange) override;
    std::unique_ptr<Output> openMidiOutput (const juce::MidiDeviceInfo& device) override;

    /** The one instance the program uses; it keeps no state. */
    static JuceMidiPorts& getInstance();
};
} // namespace KAVO_Plumeda
