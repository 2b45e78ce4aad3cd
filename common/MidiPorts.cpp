#include "MidiPorts.h"

#include "MidiOutputWatcher.h"
#include "PortNames.h"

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
        MidiPorts::Connection check()
        {
            if (seq == nullptr || isConnectedFromThisProcess())
                return MidiPorts::Connection::connected;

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
        MidiPorts::Connection findOutWhyNotConnected()
        {
            const auto port = snd_seq_create_simple_port (seq, "connection check", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_NO_EXPORT, SND_SEQ_PORT_TYPE_APPLICATION);

            if (port < 0)
                return MidiPorts::Connection::notConnected;

            const auto result = snd_seq_connect_to (seq, port, destination.client, destination.port);

            if (result == 0)
                snd_seq_disconnect_to (seq, port, destination.client, destination.port);

            snd_seq_delete_simple_port (seq, port);

            // The device's driver could not open it: another program has it.
            return result == -EBUSY ? MidiPorts::Connection::heldByAnotherProgram : MidiPorts::Connection::notConnected;
        }

        snd_seq_t* seq = nullptr;
        snd_seq_addr_t destination {};
    };
#endif

    class JuceOutput final : public MidiPorts::Output
    {
    public:
        JuceOutput (std::unique_ptr<juce::MidiOutput> deviceToUse, [[maybe_unused]] const juce::String& identifierToUse)
            : device (std::move (deviceToUse))
#if JUCE_LINUX && JUCE_ALSA
            , connectionCheck (identifierToUse)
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
            return connectionCheck.check();
#else
            return MidiPorts::Connection::connected;
#endif
        }

    private:
        std::unique_ptr<juce::MidiOutput> device;
#if JUCE_LINUX && JUCE_ALSA
        SequencerConnectionCheck connectionCheck;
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
    if (auto output = juce::MidiOutput::openDevice (device.identifier))
        return std::make_unique<JuceOutput> (std::move (output), device.identifier);

    return nullptr;
}

JuceMidiPorts& JuceMidiPorts::getInstance()
{
    static JuceMidiPorts instance;
    return instance;
}
} // namespace KAVO_Plumeda
