#pragma once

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
} // namespace KAVO_Plumeda
