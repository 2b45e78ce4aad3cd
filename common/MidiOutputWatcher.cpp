#include "MidiOutputWatcher.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#if JUCE_LINUX && JUCE_ALSA
    #include <alsa/asoundlib.h>
    #include <poll.h>

    #include <vector>
#endif

namespace KAVO_Plumeda
{
namespace
{
    // A burst of changes (a device brings its ports one after another) ends once the sequencer has
    // been quiet this long: long enough to take in all of a device's ports even on a slow machine
    // (seen 44 ms apart in an emulated one), short enough that the port box follows at once.
    constexpr double kQuietMs = 75.0;
    // A stream of changes that never goes quiet is still reported this often.
    constexpr double kLongestWaitMs = 500.0;

    constexpr int kListEveryMs = 2000;

#if JUCE_LINUX && JUCE_ALSA
    // Events read at a time: a client that floods the watcher's port cannot hold the message thread.
    constexpr int kMaxEventsPerRead = 32;

    /** While it lives, ALSA's library tells nothing on stderr (a missing sequencer, say). */
    class QuietAlsaErrors
    {
    public:
        QuietAlsaErrors() { snd_lib_error_set_handler (ignore); }
        ~QuietAlsaErrors() { snd_lib_error_set_handler (nullptr); }

    private:
        static void ignore (const char*, int, const char*, int, const char*, ...) {}
    };

    /** Listens to the sequencer's announcements with a client of its own, read on the message
        thread. Listing the devices through JUCE instead would open and close a sequencer client
        each time, which every other MIDI program is told about. */
    class SequencerWatcher final : public MidiOutputWatcher
        , private juce::Timer
        , private juce::AsyncUpdater
    {
    public:
        static std::unique_ptr<MidiOutputWatcher> open (std::function<void()> onChange)
        {
            // Without a sequencer JUCE's own listing already says so on stderr; once is enough.
            snd_seq_t* seq = nullptr;

            if (QuietAlsaErrors quiet; snd_seq_open (&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0)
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
        SequencerWatcher (snd_seq_t* seqToUse, std::function<void()> onChangeToUse)
            : seq (seqToUse)
            , onChange (std::move (onChangeToUse))
            , book ([]
                    { return juce::Time::getMillisecondCounterHiRes(); },
                    [this] (AnnouncementBook::Address address)
                    { return isOutput (address); })
        {
        }

        bool subscribe()
        {
            // Named after the program, as JUCE names its own client, for whoever lists the clients.
            snd_seq_set_client_name (seq, JUCE_APPLICATION_NAME_STRING " device watch");

            // The port must be writable to get the announcements, and so any client can send to it:
            // the sequencer passes on only the kinds of event announced, and only those from the
            // announcer are taken.
            for (auto type : { SND_SEQ_EVENT_PORT_START, SND_SEQ_EVENT_PORT_EXIT, SND_SEQ_EVENT_PORT_CHANGE, SND_SEQ_EVENT_CLIENT_EXIT })
                snd_seq_set_client_event_filter (seq, type);

            // Writable only by subscriptions the watcher makes itself, so it is never offered as an output.
            const auto port = snd_seq_create_simple_port (seq, "announcements", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT, SND_SEQ_PORT_TYPE_APPLICATION);

            if (port < 0 || snd_seq_connect_from (seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0)
                return false;

            // Subscribed first, so a port that comes meanwhile is announced as well as listed.
            book.start (listOutputs());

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

        bool isOutput (const AnnouncementBook::Address& address) const
        {
            snd_seq_port_info_t* info = nullptr;
            snd_seq_port_info_alloca (&info);
            return snd_seq_get_any_port_info (seq, address.first, address.second, info) == 0 && isOutput (info);
        }

        std::set<AnnouncementBook::Address> listOutputs() const
        {
            std::set<AnnouncementBook::Address> outputs;
            snd_seq_client_info_t* client = nullptr;
            snd_seq_port_info_t* port = nullptr;
            snd_seq_client_info_alloca (&client);
            snd_seq_port_info_alloca (&port);

            snd_seq_client_info_set_client (client, -1);

            while (snd_seq_query_next_client (seq, client) == 0)
            {
                snd_seq_port_info_set_client (port, snd_seq_client_info_get_client (client));
                snd_seq_port_info_set_port (port, -1);

                while (snd_seq_query_next_port (seq, port) == 0)
                    if (isOutput (port))
                        outputs.insert ({ snd_seq_port_info_get_client (port), snd_seq_port_info_get_port (port) });
            }

            return outputs;
        }

        void readAnnouncements()
        {
            for (int read = 0; read < kMaxEventsPerRead; ++read)
            {
                snd_seq_event_t* event = nullptr;
                const auto result = snd_seq_event_input (seq, &event);

                if (result == -ENOSPC)
                {
                    book.announcementsLost (listOutputs());
                    continue;
                }

                if (result < 0 || event == nullptr)
                    break;

                if (event->source.client != SND_SEQ_CLIENT_SYSTEM || event->source.port != SND_SEQ_PORT_SYSTEM_ANNOUNCE)
                    continue;

                if (const auto announcement = toAnnouncement (event->type))
                    book.take (*announcement, { event->data.addr.client, event->data.addr.port });
            }

            // Events read from the sequencer but not taken yet wake no poll: they are read next turn.
            if (snd_seq_event_input_pending (seq, 0) > 0)
                triggerAsyncUpdate();

            if (book.isChangePending())
                startTimer (book.msUntilReportDue());
        }

        static std::optional<AnnouncementBook::Announcement> toAnnouncement (int type)
        {
            switch (type)
            {
                case SND_SEQ_EVENT_PORT_START:
                    return AnnouncementBook::Announcement::portStart;
                case SND_SEQ_EVENT_PORT_EXIT:
                    return AnnouncementBook::Announcement::portExit;
                case SND_SEQ_EVENT_PORT_CHANGE:
                    return AnnouncementBook::Announcement::portChange;
                case SND_SEQ_EVENT_CLIENT_EXIT:
                    return AnnouncementBook::Announcement::clientExit;
                default:
                    return std::nullopt;
            }
        }

        void handleAsyncUpdate() override
        {
            readAnnouncements();
        }

        void timerCallback() override
        {
            if (! book.reportDue())
            {
                startTimer (book.msUntilReportDue());
                return;
            }

            stopTimer();
            onChange();
        }

        snd_seq_t* seq;
        std::function<void()> onChange;
        std::vector<int> fds;
        AnnouncementBook book;
    };

    // Lists through JUCE; a missing sequencer is not told on stderr every time.
    juce::Array<juce::MidiDeviceInfo> listQuietly()
    {
        QuietAlsaErrors quiet;
        return juce::MidiOutput::getAvailableDevices();
    }
#else
    juce::Array<juce::MidiDeviceInfo> listQuietly()
    {
        return juce::MidiOutput::getAvailableDevices();
    }
#endif
} // namespace

std::unique_ptr<MidiOutputWatcher> MidiOutputWatcher::create (std::function<void()> onChange)
{
#if JUCE_LINUX && JUCE_ALSA
    if (auto watcher = SequencerWatcher::open (onChange))
        return watcher;

    static auto told = false;

    if (! told)
    {
        told = true;
        std::fprintf (stderr, JUCE_APPLICATION_NAME_STRING ": cannot follow the ALSA sequencer's announcements; listing the MIDI devices every %d s instead\n", kListEveryMs / 1000);
    }
#endif

    return std::make_unique<ListingMidiOutputWatcher> (listQuietly, std::move (onChange), kListEveryMs);
}

AnnouncementBook::AnnouncementBook (std::function<double()> clockMsToUse, std::function<bool (Address)> isOutputToUse)
    : clockMs (std::move (clockMsToUse)), isOutput (std::move (isOutputToUse))
{
}

void AnnouncementBook::start (std::set<Address> outputsNow)
{
    outputs = std::move (outputsNow);
}

void AnnouncementBook::take (Announcement announcement, Address address)
{
    if (apply (announcement, address))
        noteChange();
}

void AnnouncementBook::announcementsLost (std::set<Address> outputsNow)
{
    outputs = std::move (outputsNow);
    noteChange();
}

bool AnnouncementBook::reportDue()
{
    if (! changePending)
        return false;

    const auto now = clockMs();

    if (now - lastChangeMs < kQuietMs && now - burstStartMs < kLongestWaitMs)
        return false;

    changePending = false;
    return true;
}

int AnnouncementBook::msUntilReportDue() const
{
    const auto dueMs = std::min (lastChangeMs + kQuietMs, burstStartMs + kLongestWaitMs);
    return std::max (0, static_cast<int> (std::ceil (dueMs - clockMs())));
}

bool AnnouncementBook::apply (Announcement announcement, Address address)
{
    switch (announcement)
    {
        case Announcement::portStart:
            return isOutput (address) && outputs.insert (address).second;

        case Announcement::portExit:
            return outputs.erase (address) > 0;

        case Announcement::portChange:
        {
            // A rename is a change too: the box shows names.
            const auto was = outputs.erase (address) > 0;

            if (isOutput (address))
            {
                outputs.insert (address);
                return true;
            }

            return was;
        }

        case Announcement::clientExit:
        {
            const auto before = outputs.size();
            outputs.erase (outputs.lower_bound ({ address.first, 0 }), outputs.lower_bound ({ address.first + 1, 0 }));
            return outputs.size() != before;
        }
    }

    return false;
}

void AnnouncementBook::noteChange()
{
    lastChangeMs = clockMs();

    if (! changePending)
        burstStartMs = lastChangeMs;

    changePending = true;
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
