#pragma once

#include "MidiOutputWatcher.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace KAVO_Plumeda
{
/** What the setup panel needs from outside its window: the MIDI output devices, a pause between
    messages and a modal alert. The program uses JuceSystemServices; tests hand the panel a
    scripted implementation instead. */
class SystemServices
{
public:
    /** Whether what an opened output sends reaches the device's port. */
    enum class Connection
    {
        connected,
        notConnected, // for a reason the system does not tell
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

    virtual ~SystemServices() = default;

    /** The MIDI output devices present now, in the toolkit's order. */
    virtual juce::Array<juce::MidiDeviceInfo> getMidiOutputDevices() = 0;

    /** A watch that calls onChange on the message thread, soon after the list of MIDI output
        devices has changed (a burst of changes gives one call), until it is deleted. */
    virtual std::unique_ptr<MidiOutputWatcher> watchMidiOutputs (std::function<void()> onChange) = 0;

    /** Opens the given device; null if it cannot be opened. */
    virtual std::unique_ptr<Output> openMidiOutput (const juce::MidiDeviceInfo& device) = 0;

    /** Blocks the calling thread for the given time. */
    virtual void pause (int milliseconds) = 0;

    /** Shows a modal alert and returns once the user has dismissed it (with its button, Return
        or Escape); the keyboard focus is then back where it was, if that control can still take
        it, and nowhere otherwise. */
    virtual void showAlert (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) = 0;
};

/** The real thing: JUCE's MidiOutput, Thread::sleep and AlertWindow, and a MidiOutputWatcher. */
class JuceSystemServices final : public SystemServices
{
public:
    juce::Array<juce::MidiDeviceInfo> getMidiOutputDevices() override;
    std::unique_ptr<MidiOutputWatcher> watchMidiOutputs (std::function<void()> onChange) override;
    std::unique_ptr<Output> openMidiOutput (const juce::MidiDeviceInfo& device) override;
    void pause (int milliseconds) override;
    void showAlert (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) override;

    /** The one instance the program uses; it keeps no state. */
    static JuceSystemServices& getInstance();
};

/** A device name that JUCE read byte by byte as Latin-1 (as it reads ALSA's names), decoded as the
    UTF-8 it is. A name cut short inside a character gives its well-formed part; a name whose bytes
    are otherwise not valid UTF-8 is returned as it is. */
juce::String decodeUtf8ReadAsLatin1 (const juce::String& name);
} // namespace KAVO_Plumeda
