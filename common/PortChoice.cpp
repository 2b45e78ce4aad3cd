/*
 * Keeps the port choice steady while devices come and go. Each listing passes through
 * devicesListed, which rebuilds the offered items, settles which device is wanted and looks up its
 * position; pick replaces the wanted device by the user's. findChosenIn applies the same lookup to
 * a newer listing without changing any state. Ids are listing positions plus 1, so pick must
 * follow the listing its id came from.
 */
#include "PortChoice.h"

namespace KAVO_Plumeda
{
namespace
{
    // Port names: a software synth Windows always lists, and the KAVO family whose first port ends in "1".
    constexpr const char* kExcludedPortName = "Microsoft GS Wavetable SW Synth";
    constexpr const char* kFamilyPrefix = "KAVO";
    constexpr const char* kFirstPortEnding = "1";
    constexpr const char* kDefaultPortNeedles[] { "KAVO4", "KAVO8" };

    bool isOfferedPortName (const juce::String& name)
    {
        if (name.isEmpty() || name == kExcludedPortName)
            return false;

        // "KAVO4 MIDI 1" is offered, "KAVO4 MIDI 2" is not.
        if (name.startsWith (kFamilyPrefix))
            return name.endsWith (kFirstPortEnding);

        return true;
    }

    // The position of the mixer's first port, a KAVO4 before a KAVO8; -1 if there is none.
    int findMixerPort (const juce::Array<juce::MidiDeviceInfo>& devices)
    {
        // The needles form the outer loop, so a KAVO4 listed last still beats a KAVO8 listed
        // first.
        for (auto* needle : kDefaultPortNeedles)
            for (int i = 0; i < devices.size(); ++i)
                if (devices[i].name.contains (needle) && devices[i].name.endsWith (kFirstPortEnding))
                    return i;

        return -1;
    }
} // namespace

PortChoice::PortChoice (bool listingNumbersDuplicatesToUse)
    : listingNumbersDuplicates (listingNumbersDuplicatesToUse)
{
}

juce::Array<juce::MidiDeviceInfo> PortChoice::asNamed (const juce::Array<juce::MidiDeviceInfo>& devices) const
{
    return listingNumbersDuplicates ? withoutDuplicateNumbers (devices) : devices;
}

void PortChoice::devicesListed (const juce::Array<juce::MidiDeviceInfo>& devicesAsListed)
{
    const auto devices = asNamed (devicesAsListed);
    listed = devices;
    items.clear();

    for (int i = 0; i < devices.size(); ++i)
        if (isOfferedPortName (devices[i].name))
            items.push_back ({ i + 1, devices[i].name });

    if (! pickedByHand)
    {
        const auto mixer = findMixerPort (devices);

        if (mixer >= 0)
        {
            // A mixer port already chosen stays chosen while it is there, even behind another of its name.
            if (wanted.name != devices[mixer].name || ! devices.contains (wanted))
                want (devices[mixer], devices);
        }
        else if (wanted.name.isEmpty() && ! items.empty())
        {
            // An id is a position in the whole listing, not in items: if the first device is left
            // out, the front item has id 2 and is devices[1].
            want (devices[items.front().id - 1], devices);
        }
    }

    const auto index = indexOfWantedIn (devices);

    // Back under another identifier, the device is known by that one from now on.
    if (index >= 0)
        want (devices[index], devices);

    // A wanted device that is absent gives -1 and so id 0; wanted itself is kept, so the device is
    // chosen again when it returns.
    chosenId = index + 1;
}

void PortChoice::pick (int itemId)
{
    const auto index = itemId - 1;

    // The range check comes first, as id 0 would give index -1.
    if (! juce::isPositiveAndBelow (index, listed.size()) || ! isOfferedPortName (listed[index].name))
        return;

    want (listed[index], listed);
    pickedByHand = true;
    chosenId = itemId;
}

std::optional<juce::MidiDeviceInfo> PortChoice::findChosenIn (const juce::Array<juce::MidiDeviceInfo>& devicesAsListed) const
{
    const auto devices = asNamed (devicesAsListed);
    const auto index = indexOfWantedIn (devices);

    if (index < 0)
        return std::nullopt;

    return devices[index];
}

int PortChoice::indexOfWantedIn (const juce::Array<juce::MidiDeviceInfo>& devices) const
{
    if (wanted.name.isEmpty())
        return -1;

    const auto same = devices.indexOf (wanted);

    if (same >= 0)
        return same;

    // Say A and B share a name and A was picked by hand. If A goes, B is passed over and nothing
    // is chosen; if A returns as C, C is taken.
    for (int i = 0; i < devices.size(); ++i)
        if (devices[i].name == wanted.name && ! otherDevicesOfWantedName.contains (devices[i].identifier))
            return i;

    return -1;
}

void PortChoice::want (const juce::MidiDeviceInfo& device, const juce::Array<juce::MidiDeviceInfo>& devices)
{
    wanted = device;
    otherDevicesOfWantedName.clear();

    for (const auto& other : devices)
        if (other.name == device.name && other.identifier != device.identifier)
            otherDevicesOfWantedName.add (other.identifier);
}
juce::Array<juce::MidiDeviceInfo> withoutDuplicateNumbers (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    // Names are changed in the copy and compared in the original, so an earlier renaming cannot
    // hide a base name.
    auto named = devices;

    for (int i = 1; i < named.size(); ++i)
    {
        const auto& name = devices[i].name;
        const auto dash = name.lastIndexOfChar ('-');
        const auto number = name.substring (dash + 1);

        // JUCE's numbers start at 2 and keep the first device's name as it is.
        if (dash <= 0 || ! number.containsOnly ("0123456789") || number.startsWithChar ('0') || number.getIntValue() < 2)
            continue;

        // "KAVO4 MIDI 1-2" splits into "KAVO4 MIDI 1" and 2. The number goes only if an earlier
        // device has exactly that base name, so a lone "Synth-2" stays whole.
        const auto base = name.substring (0, dash);

        for (int j = 0; j < i; ++j)
            if (devices[j].name == base)
                named.getReference (i).name = base;
    }

    return named;
}
} // namespace KAVO_Plumeda
