#pragma once

#include "MidiPorts.h"
#include "PanelControls.h"
#include "PanelLookAndFeel.h"
#include "PauseAndAlerts.h"
#include "PortChoice.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace KAVO_Plumeda
{
/** The setup panel: the preset, the four channel modes, the MIDI output port, QUIT and SUBMIT.
    It is the listener of its own boxes and buttons.

    It works with the keyboard alone: Tab and Shift+Tab go through the boxes and buttons in
    reading order, the focused one is outlined, Up and Down change a box's choice, Return or Space
    opens a box's list or presses a button. Screen readers know each box by its label's text. */
class MainComponent : public juce::Component
    , public juce::ComboBox::Listener
    , public juce::Button::Listener
    , private juce::Timer
{
public:
    /** A panel that talks to the real MIDI service and shows real alerts. */
    MainComponent();

    /** A panel that reaches the MIDI devices through the given ports, and pauses and shows its
        alerts through the given ones; both must outlive it. */
    MainComponent (MidiPorts& portsToUse, PauseAndAlerts& pauseAndAlertsToUse);

    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* button) override;
    void focusOfChildComponentChanged (FocusChangeType cause) override;

private:
    void addLabel (juce::Label*& label, const juce::String& text);
    void addComboBox (juce::ComboBox*& box, const juce::String& textWhenNoChoices);
    void setUpKeyboardAndScreenReaders();
    void fillPortBox();
    void notePortPick();
    void midiOutputsChanged();
    void timerCallback() override;
    void updateSubmitButton();
    void applySelectedPreset();
    void submit();
    void showAlert (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message);

    MidiPorts& ports;
    PauseAndAlerts& pauseAndAlerts;
    std::unique_ptr<MidiPorts::Watch> outputWatcher;
    PanelLookAndFeel lookAndFeel;
    SpaceLikeReturn spaceLikeReturn;

    // What the port box offers and chooses; a choice in the box other than its own is the user's.
    PortChoice portChoice;

    // SUBMIT was disabled while the window was inactive, and JUCE would give it the focus back.
    bool portBoxTakesFocusBack = false;

    juce::Array<juce::ComboBox*> channelBoxes;
    juce::Label* presetLabel = nullptr;
    juce::ComboBox* presetBox = nullptr;
    juce::Label* channelSettingLabel = nullptr;
    juce::Label* ch1Label = nullptr;
    juce::Label* ch2Label = nullptr;
    juce::Label* ch3Label = nullptr;
    juce::Label* ch4Label = nullptr;
    juce::ComboBox* ch1Box = nullptr;
    juce::ComboBox* ch2Box = nullptr;
    juce::ComboBox* ch3Box = nullptr;
    juce::ComboBox* ch4Box = nullptr;
    juce::Label* midiPortLabel = nullptr;
    juce::ComboBox* midiPortBox = nullptr;
    juce::TextButton* submitButton = nullptr;
    juce::TextButton* quitButton = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
} // namespace KAVO_Plumeda
