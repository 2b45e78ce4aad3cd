#include "Application.h"

// The program as shipped, but its one MIDI port ("KAVO4 MIDI 1") cannot be opened: SUBMIT is
// enabled and ends in the "Error" alert, as when the mixer goes away just as SUBMIT is pressed.
// The machines the tests run on have no sound devices.
namespace KAVO_Plumeda
{
namespace
{
    class UnopenablePort final : public MidiPorts
    {
    public:
        juce::Array<juce::MidiDeviceInfo> getMidiOutputDevices() override
        {
            return { juce::MidiDeviceInfo ("KAVO4 MIDI 1", "kavo4") };
        }

        std::unique_ptr<Watch> watchMidiOutputs (std::function<void()>) override
        {
            // The one port never changes.
            return std::make_unique<Watch>();
        }

        std::unique_ptr<Output> openMidiOutput (const juce::MidiDeviceInfo&) override { return nullptr; }
    };

    UnopenablePort unopenablePort;

    class UnopenablePortApplication final : public Application
    {
    public:
        UnopenablePortApplication()
            : Application (unopenablePort)
        {
        }
    };
} // namespace
} // namespace KAVO_Plumeda

START_JUCE_APPLICATION (KAVO_Plumeda::UnopenablePortApplication)
