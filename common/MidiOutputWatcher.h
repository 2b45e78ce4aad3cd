#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

namespace KAVO_Plumeda
{
/** Tells the message thread when the MIDI output devices have changed. On Linux it listens to the
    ALSA sequencer's announcements through a client of its own; elsewhere it lists the devices every
    two seconds and compares. Create and delete it on the message thread. */
class MidiOutputWatcher
{
public:
    virtual ~MidiOutputWatcher() = default;

    /** A watcher that calls onChange after a change (a burst of changes gives one call), or null
        where changes cannot be watched (on Linux: no sequencer). */
    static std::unique_ptr<MidiOutputWatcher> create (std::function<void()> onChange);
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
