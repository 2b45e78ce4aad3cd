#include "SequencerConnectionCheck.h"

#include <alsa/asoundlib.h>
#include <cerrno>
#include <optional>
#include <unistd.h>

namespace KAVO_Plumeda
{
namespace
{
    class AlsaSequencerQueries final : public SequencerQueries
    {
    public:
        AlsaSequencerQueries()
        {
            if (snd_seq_open (&seq, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0)
            {
                seq = nullptr;
                return;
            }

            auto* app = juce::JUCEApplicationBase::getInstance();
            const auto name = (app != nullptr ? app->getApplicationName() : juce::String ("JUCE")) + " connection check";
            snd_seq_set_client_name (seq, name.toRawUTF8());
        }

        ~AlsaSequencerQueries() override
        {
            if (seq != nullptr)
                snd_seq_close (seq);
        }

        bool isOpen() override { return seq != nullptr; }

        bool isWrittenToFromThisProcess (Address port) override
        {
            snd_seq_query_subscribe_t* query = nullptr;
            snd_seq_client_info_t* client = nullptr;
            snd_seq_query_subscribe_alloca (&query);
            snd_seq_client_info_alloca (&client);

            const auto root = toAlsa (port);
            snd_seq_query_subscribe_set_root (query, &root);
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

        int tryToConnect (Address port) override
        {
            const auto own = snd_seq_create_simple_port (seq, "connection check", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_NO_EXPORT, SND_SEQ_PORT_TYPE_APPLICATION);

            if (own < 0)
                return own;

            const auto result = snd_seq_connect_to (seq, own, port.client, port.port);

            if (result == 0)
                snd_seq_disconnect_to (seq, own, port.client, port.port);

            snd_seq_delete_simple_port (seq, own);
            return result;
        }

    private:
        static snd_seq_addr_t toAlsa (Address port)
        {
            snd_seq_addr_t address {};
            address.client = static_cast<unsigned char> (port.client);
            address.port = static_cast<unsigned char> (port.port);
            return address;
        }

        snd_seq_t* seq = nullptr;
    };

    // The port that JUCE's identifier of an ALSA output names ("client-port"), if it names one.
    std::optional<SequencerQueries::Address> sequencerAddressOf (const juce::String& identifier)
    {
        const auto client = identifier.upToFirstOccurrenceOf ("-", false, false);
        const auto port = identifier.fromFirstOccurrenceOf ("-", false, false);
        const auto isByte = [] (const juce::String& text)
        { return text.isNotEmpty() && text.length() < 4 && text.containsOnly ("0123456789") && text.getIntValue() < 256; };

        if (! isByte (client) || ! isByte (port))
            return std::nullopt;

        return SequencerQueries::Address { client.getIntValue(), port.getIntValue() };
    }

    // What a refused connection to a device's port says, from the error code it was refused with.
    MidiPorts::Connection connectionRefusedWith (int errorCode)
    {
        // What each layer answers a connection to a port whose device another program holds:
        // - The sequencer (check_and_subscribe_port, sound/core/seq/seq_ports.c) refuses one to a
        //   port that another client holds with an exclusive connection with EBUSY: a user-space
        //   client's port, or a kernel client's, held so.
        // - The first connection to write to a kernel client's port opens the raw MIDI device behind
        //   it (snd-seq-midi's midisynth_use, the sequencer's side of every ALSA MIDI card, USB ones
        //   of snd-usb-audio too), and the sequencer passes that open's refusal on. An output of a raw
        //   MIDI device has one opener at a time: when another program holds it (amidi, JACK with raw
        //   MIDI), the kernel's own open (snd_rawmidi_kernel_open) fails with EAGAIN. Only the open of
        //   the device file turns that into EBUSY, for a non-blocking open, or waits for a blocking
        //   one. So a held USB mixer gives EAGAIN (seen on Debian's 6.1 kernel, with aconnect too).
        // Other refusals tell no such cause: a port or client not there (EINVAL, ENOENT), a USB
        // device going away (snd-usb-audio's open: ENODEV), a port that takes no connection (EPERM),
        // no memory. Made now (0), JUCE's own connection was refused for a reason gone since.
        if (errorCode == -EBUSY || errorCode == -EAGAIN)
            return MidiPorts::Connection::heldByAnotherProgram;

        return MidiPorts::Connection::notConnected;
    }
} // namespace

std::unique_ptr<SequencerQueries> openSequencerQueries()
{
    return std::make_unique<AlsaSequencerQueries>();
}

MidiPorts::Connection checkSequencerConnection (const juce::String& identifier, SequencerQueries& sequencer)
{
    const auto port = sequencerAddressOf (identifier);

    // Without its own client, or with no port to look at, the check cannot see a connection; the
    // program does not tell of a success it has not seen.
    if (! port.has_value() || ! sequencer.isOpen())
        return MidiPorts::Connection::notConnected;

    if (sequencer.isWrittenToFromThisProcess (*port))
        return MidiPorts::Connection::connected;

    return connectionRefusedWith (sequencer.tryToConnect (*port));
}
} // namespace KAVO_Plumeda
