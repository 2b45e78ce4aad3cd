#include "Application.h"
#include "MidiOutputWatcher.h"

// The program as shipped, but its one MIDI port ("KAVO4 MIDI 1") cannot be opened: SUBMIT is
// enabled and ends in the "Error" alert, as when the mixer goes away just as SUBMIT is pressed.
// The machines the tests run on have no sound devices.
namespace KAVO_Plumeda
{
namespace
{
    class UnopenablePort final : public SystemServices
    {
    public:
        juce::Array<juce::MidiDeviceInfo> getMidiOutputDevices() override
        {
            return { juce::MidiDeviceInfo ("KAVO4 MIDI 1", "kavo4") };
        }

        std::unique_ptr<MidiOutputWatcher> watchMidiOutputs (std::function<void()>) override
        {
            // The one port never changes.
            struct NoChanges final : MidiOutputWatcher
            {
            };
            return std::make_unique<NoChanges>();
        }

        std::unique_ptr<Output> openMidiOutput (const juce::MidiDeviceInfo&) override { return nullptr; }
        void pause (int milliseconds) override { JuceSystemServices::getInstance().pause (milliseconds); }

        void showAlert (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) override
        {
            JuceSystemServices::getInstance().showAlert (icon, title, message);
        }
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
