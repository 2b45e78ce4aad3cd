// Before X11's headers, whose macros (None, Bool) break GoogleTest's.
#include <gtest/gtest.h>

// JUCE declares its X11 types and its loader of libX11 only when asked to.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "TestSupport.h"
#include "X11WindowFixes.h"

namespace KAVO_Plumeda::Testing
{
namespace
{
    // Reports to the owner by reference, so the ScriptedServices must outlive every output it
    // hands out. The constructor and destructor keep its openOutputs count in balance.
    class RecordingOutput final : public MidiPorts::Output
    {
    public:
        RecordingOutput (ScriptedServices& ownerToUse, juce::String identifierToUse)
            : owner (ownerToUse), identifier (std::move (identifierToUse))
        {
            ++owner.openOutputs;
        }

        ~RecordingOutput() override
        {
            --owner.openOutputs;
            // Logged on destruction, so the entry's place in the log shows when the caller let go
            // of the output.
            owner.log.add ("close " + identifier);
        }

        void sendMessageNow (const juce::MidiMessage& message) override
        {
            owner.log.add ("send " + toHex (message));

            // Runs after the message is logged, so the hook can, for example, change an entry in
            // connections that the next getConnection() will then report.
            if (owner.afterSend != nullptr)
                owner.afterSend();
        }

        MidiPorts::Connection getConnection() override
        {
            owner.log.add ("connected? " + identifier);
            // Uses find() because operator[] would insert an entry for an identifier no test had
            // scripted.
            const auto found = owner.connections.find (identifier);
            return found != owner.connections.end() ? found->second : MidiPorts::Connection::connected;
        }

    private:
        ScriptedServices& owner;
        juce::String identifier;
    };

    juce::String iconName (juce::MessageBoxIconType icon)
    {
        switch (icon)
        {
            case juce::MessageBoxIconType::NoIcon:
                return "none";
            case juce::MessageBoxIconType::QuestionIcon:
                return "question";
            case juce::MessageBoxIconType::WarningIcon:
                return "warning";
            case juce::MessageBoxIconType::InfoIcon:
                return "info";
        }

        return "?";
    }
} // namespace

// Replaces the list without notifying anyone; a watching panel hears of it only through
// announceDeviceChange().
void ScriptedServices::setDevices (std::initializer_list<const char*> names)
{
    devices.clear();

    for (auto* name : names)
        devices.add ({ name, "dev" + juce::String (devices.size()) });
}

void ScriptedServices::setDevices (std::initializer_list<std::pair<const char*, const char*>> namesAndIdentifiers)
{
    devices.clear();

    for (const auto& [name, identifier] : namesAndIdentifiers)
        devices.add ({ name, identifier });
}

void ScriptedServices::announceDeviceChange()
{
    if (onDevicesChanged != nullptr)
        onDevicesChanged();
}

juce::Array<juce::MidiDeviceInfo> ScriptedServices::getMidiOutputDevices()
{
    log.add ("enumerate");
    return devices;
}

std::unique_ptr<MidiPorts::Watch> ScriptedServices::watchMidiOutputs (std::function<void()> onChange)
{
    // Tells the panel of changes until the panel deletes it.
    class ScriptedWatch final : public Watch
    {
    public:
        explicit ScriptedWatch (std::function<void()>& slotToUse)
            : slot (slotToUse) {}

        // Emptying the slot makes isWatched() false and announceDeviceChange() a no-op. The slot
        // is a member of the services, which must therefore outlive the watch. There is one slot,
        // so keep one watch at a time.
        ~ScriptedWatch() override { slot = nullptr; }

    private:
        std::function<void()>& slot;
    };

    onDevicesChanged = std::move (onChange);
    return std::make_unique<ScriptedWatch> (onDevicesChanged);
}

std::unique_ptr<MidiPorts::Output> ScriptedServices::openMidiOutput (const juce::MidiDeviceInfo& device)
{
    // Logged before the failure check: a refused open leaves an "open" entry with no matching
    // "close", and openOutputs stays unchanged.
    log.add ("open " + device.identifier);

    if (identifiersThatFailToOpen.contains (device.identifier))
        return nullptr;

    return std::make_unique<RecordingOutput> (*this, device.identifier);
}

// Only logs and does not sleep, so a test can check the requested delays without waiting for them.
void ScriptedServices::pause (int milliseconds)
{
    log.add ("pause " + juce::String (milliseconds));
}

void ScriptedServices::showAlert (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
{
    // Taken before whileAlertShown runs, so the hook cannot alter the count.
    outputsOpenAtLastAlert = openOutputs;
    log.add ("alert " + iconName (icon) + "|" + title + "|" + message);

    if (whileAlertShown != nullptr)
        whileAlertShown();
}

void JuceTest::pumpMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}

DesktopTest::DesktopTest()
{
    // JUCE takes a non-null createInstance to mean it runs in an application. The function returns
    // null, so no application object comes of it.
    if (juce::JUCEApplicationBase::createInstance == nullptr)
        juce::JUCEApplicationBase::createInstance = []
        { return static_cast<juce::JUCEApplicationBase*> (nullptr); };

#if JUCE_LINUX
    applyX11WindowFixes();
#endif
}

void DesktopTest::syncWithXServer()
{
#if JUCE_LINUX
    // With no display the round trip is skipped, but messages are still pumped.
    if (auto* display = juce::XWindowSystem::getInstance()->getDisplay())
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        // False keeps the received events in the queue, for pumpMessages() to deliver once the
        // lock is released.
        juce::X11Symbols::getInstance()->xSync (display, False);
    }
#endif

    pumpMessages();
}

DesktopTest::~DesktopTest()
{
    // Later tests in the same process that use plain JuceTest must not appear to run in an
    // application.
    juce::JUCEApplicationBase::createInstance = nullptr;
}

juce::Component& PanelWidgets::child (int index) const
{
    auto* component = panel.getChildComponent (index);
    // An exception fails the one test with a message, where dereferencing null would bring down
    // the whole run.
    if (component == nullptr)
        throw std::runtime_error ("the panel has no child " + std::to_string (index));

    return *component;
}

juce::Label& PanelWidgets::label (int index) const
{
    // Casting to a reference throws std::bad_cast if the child is of another type, so a panel
    // whose order no longer matches ChildIndex fails here.
    return dynamic_cast<juce::Label&> (child (index));
}

juce::ComboBox& PanelWidgets::box (int index) const
{
    return dynamic_cast<juce::ComboBox&> (child (index));
}

juce::TextButton& PanelWidgets::button (int index) const
{
    return dynamic_cast<juce::TextButton&> (child (index));
}

std::vector<int> PanelWidgets::channelIds() const
{
    std::vector<int> ids;

    // Channels count from 0 here, so 0 is CH1's box; a box with nothing selected yields 0.
    for (int channel = 0; channel < 4; ++channel)
        ids.push_back (channelBox (channel).getSelectedId());

    return ids;
}

juce::StringArray PanelWidgets::items (const juce::ComboBox& comboBox) const
{
    juce::StringArray result;

    for (int i = 0; i < comboBox.getNumItems(); ++i)
        result.add (juce::String (comboBox.getItemId (i)) + ":" + comboBox.getItemText (i));

    return result;
}

std::string testNameOf (const char* description)
{
    // GoogleTest rejects spaces and punctuation in parameterised names: "due only later" becomes
    // "dueonlylater". Descriptions within a suite must still differ once stripped.
    return juce::String (description).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").toStdString();
}

juce::String toHex (const juce::MidiMessage& message)
{
    // toHexString puts a space between bytes and writes lower case, so bytes 0x90 0x3c 0x64 become
    // "90 3C 64".
    return juce::String::toHexString (message.getRawData(), message.getRawDataSize()).toUpperCase();
}
} // namespace KAVO_Plumeda::Testing
