#include "SystemServices.h"

namespace KAVO_Plumeda
{
namespace
{
    class JuceOutput final : public SystemServices::Output
    {
    public:
        explicit JuceOutput (std::unique_ptr<juce::MidiOutput> deviceToUse)
            : device (std::move (deviceToUse))
        {
        }

        void sendMessageNow (const juce::MidiMessage& message) override
        {
            device->sendMessageNow (message);
        }

    private:
        std::unique_ptr<juce::MidiOutput> device;
    };
} // namespace

juce::Array<juce::MidiDeviceInfo> JuceSystemServices::getMidiOutputDevices()
{
    return juce::MidiOutput::getAvailableDevices();
}

std::unique_ptr<SystemServices::Output> JuceSystemServices::openMidiOutput (const juce::MidiDeviceInfo& device)
{
    if (auto output = juce::MidiOutput::openDevice (device.identifier))
        return std::make_unique<JuceOutput> (std::move (output));

    return nullptr;
}

void JuceSystemServices::pause (int milliseconds)
{
    juce::Thread::sleep (milliseconds);
}

void JuceSystemServices::showAlert (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBox (icon, title, message, {});
}

JuceSystemServices& JuceSystemServices::getInstance()
{
    static JuceSystemServices instance;
    return instance;
}
} // namespace KAVO_Plumeda
