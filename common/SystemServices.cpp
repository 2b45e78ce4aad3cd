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
    // The keyboard focus goes back where it was once the alert is gone. A window notes its focused
    // control when it loses the input focus, and gives the focus back to that control when it
    // gains it again; but the alert can take JUCE's keyboard focus before the window hears that it
    // has lost the input focus (on X11 it does whenever the alert is on the screen at once), and
    // the window would then give the focus back to whatever it noted before. So the window is told
    // first, and the control is given the focus again as soon as the alert has gone.
    const juce::Component::SafePointer<juce::Component> focused (juce::Component::getCurrentlyFocusedComponent());

    if (focused != nullptr)
        if (auto* peer = focused->getPeer())
            peer->handleFocusLoss();

    juce::AlertWindow::showMessageBox (icon, title, message, {});

    if (focused != nullptr && focused->isShowing())
        focused->grabKeyboardFocus();
}

JuceSystemServices& JuceSystemServices::getInstance()
{
    static JuceSystemServices instance;
    return instance;
}
} // namespace KAVO_Plumeda
