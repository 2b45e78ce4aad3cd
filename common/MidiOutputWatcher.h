#pragma once

#include "MidiPorts.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>
#include <set>
#include <utility>

namespace KAVO_Plumeda
{
/** Tells the message thread when the MIDI output devices have changed. On Linux it listens to the
    ALSA sequencer's announcements through a client of its own; elsewhere it lists the devices every
    two seconds and compares. Create and delete it on the message thread. */
class MidiOutputWatcher : public MidiPorts::Watch
{
public:
    /** A watcher that calls onChange after a change (a burst of changes gives one call). On Linux,
        where the sequencer's announcements cannot be followed, it lists the devices every two
        seconds instead and says so once on stderr. */
    static std::unique_ptr<MidiOutputWatcher> create (std::function<void()> onChange);
};

/** The sequencer watcher's reckoning, apart from the sequencer: which ports are outputs, which
    announcements change them, and when a burst of changes is over and to be reported. Its clock
    and its view of a port are given, so that it can be run by a test. */
class AnnouncementBook
{
public:
    using Address = std::pair<int, int>; // client, port

    enum class Announcement
    {
        portStart,
        portExit,
        portChange,
        clientExit
    };

    /** clockMs gives the time in milliseconds; isOutput tells whether a port is an output now. */
    AnnouncementBook (std::function<double()> clockMs, std::function<bool (Address)> isOutput);

    /** The outputs there when the watch starts. */
    void start (std::set<Address> outputsNow);

    /** Takes in one announcement of the sequencer; a change of the outputs, or a rename of one,
        is to be reported. */
    void take (Announcement announcement, Address address);

    /** Announcements were lost: the outputs there now are taken in, and reported as a change. */
    void announcementsLost (std::set<Address> outputsNow);

    /** Whether a change waits to be reported: the watcher looks at reportDue every so often while it does. */
    bool isChangePending() const noexcept { return changePending; }

    /** True, once per burst, when the burst of changes is to be reported: the sequencer has been
        quiet for a while, or the burst has gone on too long to wait any more. */
    bool reportDue();

    const std::set<Address>& getOutputs() const noexcept { return outputs; }

private:
    bool apply (Announcement announcement, Address address);
    void noteChange();

    std::function<double()> clockMs;
    std::function<bool (Address)> isOutput;
    std::set<Address> outputs;
    bool changePending = false;
    double burstStartMs = 0.0, lastChangeMs = 0.0;
};

/** For systems that cannot tell: lists the devices every so often and reports a difference. */
class ListingMidiOutputWatcher final : public MidiOutputWatcher
    , private juce::Timer
{
public:
    using Lister = std::function<juce::Array<juce::MidiDeviceInfo>()>;

    ListingMidiOutputWatcher (Lister listerToUse, std::function<void()> onChangeToUse, int periodMs);

private:
    void timerCallback() override;

    Lister lister;
    std::function<void()> onChange;
    juce::Array<juce::MidiDeviceInfo> devices;
};
} // namespace KAVO_Plumeda
