#include "MidiOutputWatcher.h"

#if JUCE_LINUX && JUCE_ALSA
    #include <alsa/asoundlib.h>
    #include <poll.h>

    #include <set>
    #include <utility>
    #include <vector>
#endif

namespace KAVO_Plumeda
{
namespace
{
#if JUCE_LINUX && JUCE_ALSA
    // A burst of changes (a device brings its ports one after another) ends once the sequencer has
    // been quiet this long: long enough to take in all of a device's ports even on a slow machine
    // (seen 44 ms apart in an emulated one), short enough that the port box follows at once.
    constexpr double kQuietMs = 75.0;
    // A stream of changes that never goes quiet is still reported this often.
    constexpr double kLongestWaitMs = 500.0;
    // How often a burst is looked at while it lasts; JUCE's timers can fire a new timer's first
    // period early, so the times are measured rather than left to the timer.
    constexpr int kBurstCheckMs = 15;

    void ignoreAlsaError (const char*, int, const char*, int, const char*, ...) {}

    /** Listens to the sequencer's announcements with a client of its own, read on the message
        thread. Listing the devices through JUCE instead would open and close a sequencer client
        each time, which every other MIDI program is told about. */
    class SequencerWatcher final : public MidiOutputWatcher
        , private juce::Timer
    {
    public:
        static std::unique_ptr<MidiOutputWatcher> open (std::function<void()> onChange)
        {
            // Without a sequencer JUCE's own listing already says so on stderr; once is enough.
            snd_seq_t* seq = nullptr;
            snd_lib_error_set_handler (ignoreAlsaError);
            const auto opened = snd_seq_open (&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK);
            snd_lib_error_set_handler (nullptr);

            if (opened < 0)
                return nullptr;

            std::unique_ptr<SequencerWatcher> watcher (new SequencerWatcher (seq, std::move (onChange)));
            return watcher->subscribe() ? std::move (watcher) : nullptr;
        }

        ~SequencerWatcher() override
        {
            for (auto fd : fds)
                juce::LinuxEventLoop::unregisterFdCallback (fd);

            snd_seq_close (seq);
        }

    private:
        using Address = std::pair<int, int>; // client, port

        SequencerWatcher (snd_seq_t* seqToUse, std::function<void()> onChangeToUse)
            : seq (seqToUse), onChange (std::move (onChangeToUse))
        {
        }

        bool subscribe()
        {
            // Named after the program, as JUCE names its own client, for whoever lists the clients.
            auto* app = juce::JUCEApplicationBase::getInstance();
            const auto name = (app != nullptr ? app->getApplicationName() : juce::String ("JUCE")) + " device watch";
            snd_seq_set_client_name (seq, name.toRawUTF8());

            // Writable only by subscriptions the watcher makes itself, so it is never offered as an output.
            const auto port = snd_seq_create_simple_port (seq, "announcements", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT, SND_SEQ_PORT_TYPE_APPLICATION);

            if (port < 0 || snd_seq_connect_from (seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0)
                return false;

            // Subscribed first, so a port that comes meanwhile is announced as well as listed.
            listOutputs();

            const auto count = snd_seq_poll_descriptors_count (seq, POLLIN);

            if (count < 1)
                return false;

            std::vector<pollfd> descriptors (static_cast<size_t> (count));
            snd_seq_poll_descriptors (seq, descriptors.data(), static_cast<unsigned int> (count), POLLIN);

            for (const auto& descriptor : descriptors)
            {
                juce::LinuxEventLoop::registerFdCallback (descriptor.fd, [this] (int)
                                                          { readAnnouncements(); });
                fds.push_back (descriptor.fd);
            }

            return true;
        }

        // JUCE offers as outputs exactly the ports that others may subscribe to for writing.
        static bool isOutput (const snd_seq_port_info_t* info)
        {
            return (snd_seq_port_info_get_capability (info) & SND_SEQ_PORT_CAP_SUBS_WRITE) != 0;
        }

        bool isOutput (const Address& address) const
        {
            snd_seq_port_info_t* info = nullptr;
            snd_seq_port_info_alloca (&info);
            return snd_seq_get_any_port_info (seq, address.first, address.second, info) == 0 && isOutput (info);
        }

        void listOutputs()
        {
            snd_seq_client_info_t* client = nullptr;
            snd_seq_port_info_t* port = nullptr;
            snd_seq_client_info_alloca (&client);
            snd_seq_port_info_alloca (&port);

            outputs.clear();
            snd_seq_client_info_set_client (client, -1);

            while (snd_seq_query_next_client (seq, client) == 0)
            {
                snd_seq_port_info_set_client (port, snd_seq_client_info_get_client (client));
                snd_seq_port_info_set_port (port, -1);

                while (snd_seq_query_next_port (seq, port) == 0)
                    if (isOutput (port))
                        outputs.insert ({ snd_seq_port_info_get_client (port), snd_seq_port_info_get_port (port) });
            }
        }

        void readAnnouncements()
        {
            auto changed = false;

            for (;;)
            {
                snd_seq_event_t* event = nullptr;
                const auto result = snd_seq_event_input (seq, &event);

                if (result == -ENOSPC)
                {
                    // Announcements were lost: start again from what is there now.
                    listOutputs();
                    changed = true;
                    continue;
                }

                if (result < 0 || event == nullptr)
                    break;

                changed = takeIn (*event) || changed;
            }

            if (! changed)
                return;

            lastChangeMs = juce::Time::getMillisecondCounterHiRes();

            if (! isTimerRunning())
            {
                burstStartMs = lastChangeMs;
                startTimer (kBurstCheckMs);
            }
        }

        // Keeps the set of outputs up to date; true if it changed or an output was renamed.
        bool takeIn (const snd_seq_event_t& event)
        {
            const Address address { event.data.addr.client, event.data.addr.port };

            switch (event.type)
            {
                case SND_SEQ_EVENT_PORT_START:
                    return isOutput (address) && outputs.insert (address).second;

                case SND_SEQ_EVENT_PORT_EXIT:
                    return outputs.erase (address) > 0;

                case SND_SEQ_EVENT_PORT_CHANGE:
                {
                    const auto was = outputs.erase (address) > 0;

                    if (isOutput (address))
                    {
                        outputs.insert (address);
                        return true;
                    }

                    return was;
                }

                case SND_SEQ_EVENT_CLIENT_EXIT:
                {
                    const auto before = outputs.size();
                    outputs.erase (outputs.lower_bound ({ address.first, 0 }), outputs.lower_bound ({ address.first + 1, 0 }));
                    return outputs.size() != before;
                }

                default:
                    return false;
            }
        }

        void timerCallback() override
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();

            if (now - lastChangeMs < kQuietMs && now - burstStartMs < kLongestWaitMs)
                return;

            stopTimer();
            onChange();
        }

        snd_seq_t* seq;
        std::function<void()> onChange;
        std::vector<int> fds;
        std::set<Address> outputs;
        double burstStartMs = 0.0, lastChangeMs = 0.0;
    };
#else
    constexpr int kListEveryMs = 2000;
#endif
} // namespace

std::unique_ptr<MidiOutputWatcher> MidiOutputWatcher::create (std::function<void()> onChange)
{
#if JUCE_LINUX && JUCE_ALSA
    return SequencerWatcher::open (std::move (onChange));
#else
    return std::make_unique<ListingMidiOutputWatcher> ([]
                                                       { return juce::MidiOutput::getAvailableDevices(); },
                                                       std::move (onChange),
                                                       kListEveryMs);
#endif
}

ListingMidiOutputWatcher::ListingMidiOutputWatcher (Lister listerToUse, std::function<void()> onChangeToUse, int periodMs)
    : lister (std::move (listerToUse)), onChange (std::move (onChangeToUse)), devices (lister())
{
    startTimer (periodMs);
}

void ListingMidiOutputWatcher::timerCallback()
{
    auto now = lister();

    if (now != devices)
    {
        devices = std::move (now);
        onChange();
    }
}
} // namespace KAVO_Plumeda
