#include "SystemServices.h"

#include "MidiOutputWatcher.h"

#include <string>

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

    // Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing above U+10FFFF.
    bool isWellFormedUtf8 (const std::string& bytes)
    {
        const auto byteAt = [&bytes] (size_t index)
        { return static_cast<unsigned int> (static_cast<unsigned char> (bytes[index])); };

        for (size_t i = 0; i < bytes.size();)
        {
            const auto lead = byteAt (i);
            size_t length = 1;
            unsigned int secondLow = 0x80, secondHigh = 0xbf;

            if (lead >= 0xc2 && lead <= 0xdf)
                length = 2;
            else if (lead >= 0xe0 && lead <= 0xef)
            {
                length = 3;
                secondLow = lead == 0xe0 ? 0xa0 : 0x80;
                secondHigh = lead == 0xed ? 0x9f : 0xbf;
            }
            else if (lead >= 0xf0 && lead <= 0xf4)
            {
                length = 4;
                secondLow = lead == 0xf0 ? 0x90 : 0x80;
                secondHigh = lead == 0xf4 ? 0x8f : 0xbf;
            }
            else if (lead >= 0x80)
                return false;

            if (i + length > bytes.size())
                return false;

            for (size_t k = 1; k < length; ++k)
            {
                const auto low = k == 1 ? secondLow : 0x80u;
                const auto high = k == 1 ? secondHigh : 0xbfu;

                if (byteAt (i + k) < low || byteAt (i + k) > high)
                    return false;
            }

            i += length;
        }

        return true;
    }
} // namespace

juce::String decodeUtf8ReadAsLatin1 (const juce::String& name)
{
    std::string bytes;
    auto plainAscii = true;

    for (auto character : name)
    {
        // Not a byte-wise reading: leave it as it is.
        if (character > 0xff)
            return name;

        plainAscii = plainAscii && character < 0x80;
        bytes.push_back (static_cast<char> (character));
    }

    if (plainAscii || ! isWellFormedUtf8 (bytes))
        return name;

    return juce::String::fromUTF8 (bytes.data(), static_cast<int> (bytes.size()));
}

JuceSystemServices::JuceSystemServices() = default;

JuceSystemServices::~JuceSystemServices() = default;

juce::Array<juce::MidiDeviceInfo> JuceSystemServices::getMidiOutputDevices()
{
    auto devices = juce::MidiOutput::getAvailableDevices();

#if JUCE_LINUX
    // JUCE reads ALSA's UTF-8 port names as Latin-1; the names shown and looked up are the real ones.
    for (auto& device : devices)
        device.name = decodeUtf8ReadAsLatin1 (device.name);
#endif

    return devices;
}

void JuceSystemServices::watchMidiOutputs (std::function<void()> onChange)
{
    watcher.reset();

    if (onChange != nullptr)
        watcher = MidiOutputWatcher::create (std::move (onChange));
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
