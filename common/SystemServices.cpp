#include "SystemServices.h"

#include <algorithm>
#include <string>

#if JUCE_LINUX && JUCE_ALSA
    #include <alsa/asoundlib.h>
    #include <unistd.h>
#endif

namespace KAVO_Plumeda
{
namespace
{
#if JUCE_LINUX && JUCE_ALSA
    /** Looks, with a sequencer client of the program's own, at whether this process is connected to
        a device's port. JUCE's ALSA output ignores the result of its connection: when the device is
        held by another program the connection fails, and the messages go to nobody. */
    class SequencerConnectionCheck
    {
    public:
        explicit SequencerConnectionCheck (const juce::String& identifier)
        {
            // JUCE names an ALSA port "client-port".
            const auto client = identifier.upToFirstOccurrenceOf ("-", false, false);
            const auto port = identifier.fromFirstOccurrenceOf ("-", false, false);
            const auto isByte = [] (const juce::String& text)
            { return text.isNotEmpty() && text.length() < 4 && text.containsOnly ("0123456789") && text.getIntValue() < 256; };

            if (! isByte (client) || ! isByte (port) || snd_seq_open (&seq, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0)
                return;

            auto* app = juce::JUCEApplicationBase::getInstance();
            const auto name = (app != nullptr ? app->getApplicationName() : juce::String ("JUCE")) + " connection check";
            snd_seq_set_client_name (seq, name.toRawUTF8());
            destination.client = static_cast<unsigned char> (client.getIntValue());
            destination.port = static_cast<unsigned char> (port.getIntValue());
        }

        ~SequencerConnectionCheck()
        {
            if (seq != nullptr)
                snd_seq_close (seq);
        }

        /** Without a client of its own it cannot look, and goes by JUCE having opened the port. */
        SystemServices::Connection check()
        {
            if (seq == nullptr || isConnectedFromThisProcess())
                return SystemServices::Connection::connected;

            return findOutWhyNotConnected();
        }

    private:
        bool isConnectedFromThisProcess()
        {
            snd_seq_query_subscribe_t* query = nullptr;
            snd_seq_client_info_t* client = nullptr;
            snd_seq_query_subscribe_alloca (&query);
            snd_seq_client_info_alloca (&client);

            // The ports that write to the device's port.
            snd_seq_query_subscribe_set_root (query, &destination);
            snd_seq_query_subscribe_set_type (query, SND_SEQ_QUERY_SUBS_WRITE);
            snd_seq_query_subscribe_set_index (query, 0);

            while (snd_seq_query_port_subscribers (seq, query) >= 0)
            {
                const auto* sender = snd_seq_query_subscribe_get_addr (query);

                if (snd_seq_get_any_client_info (seq, sender->client, client) >= 0 && snd_seq_client_info_get_pid (client) == getpid())
                    return true;

                snd_seq_query_subscribe_set_index (query, snd_seq_query_subscribe_get_index (query) + 1);
            }

            return false;
        }

        // Makes the same connection from a port of its own, only to learn why it fails.
        SystemServices::Connection findOutWhyNotConnected()
        {
            const auto port = snd_seq_create_simple_port (seq, "connection check", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_NO_EXPORT, SND_SEQ_PORT_TYPE_APPLICATION);

            if (port < 0)
                return SystemServices::Connection::notConnected;

            const auto result = snd_seq_connect_to (seq, port, destination.client, destination.port);

            if (result == 0)
                snd_seq_disconnect_to (seq, port, destination.client, destination.port);

            snd_seq_delete_simple_port (seq, port);

            // The device's driver could not open it: another program has it.
            return result == -EBUSY ? SystemServices::Connection::heldByAnotherProgram : SystemServices::Connection::notConnected;
        }

        snd_seq_t* seq = nullptr;
        snd_seq_addr_t destination {};
    };
#endif

    class JuceOutput final : public SystemServices::Output
    {
    public:
        JuceOutput (std::unique_ptr<juce::MidiOutput> deviceToUse, [[maybe_unused]] const juce::String& identifier)
            : device (std::move (deviceToUse))
#if JUCE_LINUX && JUCE_ALSA
            , connectionCheck (identifier)
#endif
        {
        }

        void sendMessageNow (const juce::MidiMessage& message) override
        {
            device->sendMessageNow (message);
        }

        SystemServices::Connection getConnection() override
        {
#if JUCE_LINUX && JUCE_ALSA
            return connectionCheck.check();
#else
            return SystemServices::Connection::connected;
#endif
        }

    private:
        std::unique_ptr<juce::MidiOutput> device;
#if JUCE_LINUX && JUCE_ALSA
        SequencerConnectionCheck connectionCheck;
#endif
    };

    struct Utf8Scan
    {
        size_t wellFormedBytes; // the leading bytes that are well-formed UTF-8
        bool cutInsideCharacter; // the rest is the start of a character that the end cut short
    };

    // Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing above U+10FFFF.
    Utf8Scan scanUtf8 (const std::string& bytes)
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
                return { i, false };

            const auto available = std::min (length, bytes.size() - i);

            for (size_t k = 1; k < available; ++k)
            {
                const auto low = k == 1 ? secondLow : 0x80u;
                const auto high = k == 1 ? secondHigh : 0xbfu;

                if (byteAt (i + k) < low || byteAt (i + k) > high)
                    return { i, false };
            }

            if (available < length)
                return { i, true };

            i += length;
        }

        return { bytes.size(), false };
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

    if (plainAscii)
        return name;

    // ALSA's names are cut at a fixed number of bytes, which can fall inside a character.
    const auto scan = scanUtf8 (bytes);

    if (scan.wellFormedBytes < bytes.size() && ! scan.cutInsideCharacter)
        return name;

    return juce::String::fromUTF8 (bytes.data(), static_cast<int> (scan.wellFormedBytes));
}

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

std::unique_ptr<MidiOutputWatcher> JuceSystemServices::watchMidiOutputs (std::function<void()> onChange)
{
    return MidiOutputWatcher::create (std::move (onChange));
}

std::unique_ptr<SystemServices::Output> JuceSystemServices::openMidiOutput (const juce::MidiDeviceInfo& device)
{
    if (auto output = juce::MidiOutput::openDevice (device.identifier))
        return std::make_unique<JuceOutput> (std::move (output), device.identifier);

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

    // A control disabled meanwhile cannot take it: JUCE would hand it to the window's first control.
    if (focused != nullptr && focused->isShowing() && focused->getWantsKeyboardFocus() && focused->isEnabled())
        focused->grabKeyboardFocus();
}

JuceSystemServices& JuceSystemServices::getInstance()
{
    static JuceSystemServices instance;
    return instance;
}
} // namespace KAVO_Plumeda
