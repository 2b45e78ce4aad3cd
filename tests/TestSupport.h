#pragma once

#include "MainComponent.h"
#include "MidiPorts.h"
#include "PauseAndAlerts.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>
#include <map>

namespace KAVO_Plumeda::Testing
{
/** Ports, pause and alerts whose MIDI devices are scripted and which log, in order, every call the
    panel or a submission makes:
    "enumerate", "open <identifier>", "connected? <identifier>", "send <hex bytes>", "pause <ms>",
    "close <identifier>" and "alert <icon>|<title>|<message>" (the alert also records how many
    outputs were still open). */
class ScriptedServices final : public MidiPorts
    , public PauseAndAlerts
{
public:
    /** Devices named as given, with identifiers "dev0", "dev1", ... by position. */
    void setDevices (std::initializer_list<const char*> names);
    /** Devices with the given names and identifiers. */
    void setDevices (std::initializer_list<std::pair<const char*, const char*>> namesAndIdentifiers);

    /** Tells the watching panel that the devices have changed, as the system would from the message loop. */
    void announceDeviceChange();
    /** Whether a panel is watching the devices. */
    bool isWatched() const { return onDevicesChanged != nullptr; }

    juce::Array<juce::MidiDeviceInfo> getMidiOutputDevices() override;
    std::unique_ptr<Watch> watchMidiOutputs (std::function<void()> onChange) override;
    std::unique_ptr<Output> openMidiOutput (const juce::MidiDeviceInfo& device) override;
    void pause (int milliseconds) override;
    void showAlert (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) override;

    juce::Array<juce::MidiDeviceInfo> devices;
    juce::StringArray identifiersThatFailToOpen;
    /** How an opened output of each identifier is connected; connected if not given. */
    std::map<juce::String, Connection> connections;
    juce::StringArray log;
    int openOutputs = 0;
    int outputsOpenAtLastAlert = -1;
    /** Run after each message sent and while each alert is shown, to change the world meanwhile. */
    std::function<void()> afterSend, whileAlertShown;

private:
    std::function<void()> onDevicesChanged;
};

/** Starts JUCE for one test and runs its message loop on demand. */
class JuceTest : public ::testing::Test
{
protected:
    /** Lets the message loop deliver what is queued (asynchronous combo box notifications, clicks). */
    static void pumpMessages();

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};

/** For tests that put windows on the screen. JUCE handles the X server's errors itself only in
    an application; some of the atoms it uses are made by a window manager, and on the tests' X
    server, which has none, requests with them fail, harmlessly for JUCE but fatally for Xlib's own
    error handler. So these tests run as an application would (no application object is made),
    with the program's own mends of JUCE's X11 windowing. */
class DesktopTest : public JuceTest
{
protected:
    DesktopTest();
    ~DesktopTest() override;

    /** Waits for the X server to have handled every request made so far, and lets JUCE handle
        every event those requests brought (a change of the input focus, say) before going on. */
    static void syncWithXServer();
};

/** The panel's children, in the order the panel creates them. */
enum ChildIndex
{
    presetLabelIndex,
    presetBoxIndex,
    channelSettingLabelIndex,
    ch1LabelIndex,
    ch2LabelIndex,
    ch3LabelIndex,
    ch4LabelIndex,
    ch1BoxIndex,
    ch2BoxIndex,
    ch3BoxIndex,
    ch4BoxIndex,
    midiPortLabelIndex,
    midiPortBoxIndex,
    submitButtonIndex,
    quitButtonIndex,
    numChildren
};

/** Typed access to a panel's widgets, as a user sees them. */
struct PanelWidgets
{
    explicit PanelWidgets (juce::Component& panelToUse)
        : panel (panelToUse) {}

    juce::Component& child (int index) const;
    juce::Label& label (int index) const;
    juce::ComboBox& box (int index) const;
    juce::TextButton& button (int index) const;

    juce::ComboBox& presetBox() const { return box (presetBoxIndex); }
    juce::ComboBox& channelBox (int channel) const { return box (ch1BoxIndex + channel); }
    juce::ComboBox& portBox() const { return box (midiPortBoxIndex); }
    juce::TextButton& submitButton() const { return button (submitButtonIndex); }
    juce::TextButton& quitButton() const { return button (quitButtonIndex); }

    /** The four channel boxes' selected ids, CH1 first. */
    std::vector<int> channelIds() const;
    /** The texts of a box's items with their ids, as "id:text". */
    juce::StringArray items (const juce::ComboBox& box) const;

    juce::Component& panel;
};

/** A test name for a case's description: its letters and digits. */
std::string testNameOf (const char* description);

/** "F0 42 ..." for a message's raw bytes. */
juce::String toHex (const juce::MidiMessage& message);
} // namespace KAVO_Plumeda::Testing

namespace juce
{
/** Readable failure messages for lists of texts. */
inline void PrintTo (const StringArray& strings, std::ostream* out)
{
    *out << "{ \"" << strings.joinIntoString ("\", \"") << "\" }";
}
} // namespace juce
