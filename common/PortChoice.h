#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <optional>
#include <vector>

namespace KAVO_Plumeda
{
/** Whether JUCE's listing of MIDI devices numbers the second and later devices of one name. */
#if JUCE_WINDOWS
constexpr bool kJuceNumbersDuplicateNames = true;
#else
constexpr bool kJuceNumbersDuplicateNames = false;
#endif

/** Which MIDI output ports the port box offers and which one it chooses, from one listing of the
    devices to the next.

    The choice is a device: its identifier, and its name for when it comes back under another
    identifier (a USB device plugged in again gets a new number). While that device is listed the
    choice stays on it, whatever else comes or goes; two ports of the same name are two devices.
    Until the user picks a port, the mixer's first port is chosen whenever one is listed; the first
    port offered stands in only while nothing has been wanted yet. */
class PortChoice
{
public:
    /** listingNumbersDuplicates: the listings come from JUCE's Windows MIDI code (the default on
        Windows), which numbers the second and later devices of one name; the choice goes by the
        names without those numbers (withoutDuplicateNumbers), so a second mixer is offered and
        chosen as on other systems. */
    explicit PortChoice (bool listingNumbersDuplicates = kJuceNumbersDuplicateNames);

    struct Item
    {
        int id; // the device's position in the listing, plus 1
        juce::String name;

        bool operator== (const Item& other) const { return id == other.id && name == other.name; }
        bool operator!= (const Item& other) const { return ! operator== (other); }
    };

    /** Takes in the devices listed now, in the system's order. */
    void devicesListed (const juce::Array<juce::MidiDeviceInfo>& devices);

    /** The user picked the item with this id of the last listing. */
    void pick (int itemId);

    /** The ports offered by the last listing. */
    const std::vector<Item>& getItems() const noexcept { return items; }

    /** The id of the chosen item, 0 while none is chosen. */
    int getChosenId() const noexcept { return chosenId; }

    /** The chosen device among the devices listed now: the same device if it is there, otherwise
        the first of its name that is not one of the other devices known to bear that name. */
    std::optional<juce::MidiDeviceInfo> findChosenIn (const juce::Array<juce::MidiDeviceInfo>& devices) const;

private:
    int indexOfWantedIn (const juce::Array<juce::MidiDeviceInfo>& devices) const;
    void want (const juce::MidiDeviceInfo& device, const juce::Array<juce::MidiDeviceInfo>& devices);

    juce::Array<juce::MidiDeviceInfo> asNamed (const juce::Array<juce::MidiDeviceInfo>& devices) const;

    bool listingNumbersDuplicates;
    juce::Array<juce::MidiDeviceInfo> listed;
    std::vector<Item> items;
    juce::MidiDeviceInfo wanted; // an empty name: nothing wanted yet
    juce::StringArray otherDevicesOfWantedName;
    bool pickedByHand = false;
    int chosenId = 0;
};

/** The devices as the system names them. JUCE's Windows listing tells the second and later devices
    of one name apart by appending "-2", "-3", ... to their names ("KAVO4 MIDI 1-2"); a name that is an
    earlier device's name and such a number loses the number. The identifiers are left as they are. */
juce::Array<juce::MidiDeviceInfo> withoutDuplicateNumbers (const juce::Array<juce::MidiDeviceInfo>& devices);
} // namespace KAVO_Plumeda
