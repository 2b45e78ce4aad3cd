#include "MainComponent.h"

#include "Submission.h"

namespace KAVO_Plumeda
{
namespace
{
    constexpr int kNumPresets = 2;
    constexpr int kNumChModes = 2;

    // Wire values (0 PHONO, 1 CD/LINE) per preset and channel; a channel box's item id is the value + 1.
    constexpr int kPresets[kNumPresets][kNumChannels] { { 0, 0, 0, 0 },
                                                        { 1, 1, 1, 1 } };
    constexpr const char* kPresetNames[kNumPresets] { "PLUMEDA SCRATCH VINYL MODE", "PLUMEDA SCRATCH CD MODE" };
    constexpr const char* kChModeNames[kNumChModes] { "PHONO", "CD/LINE" };
    constexpr const char* kCustomName = "CUSTOM";

    constexpr const char* kSuccessTitle = "Succeed";
    constexpr const char* kSuccessMessage = "Submission completed.";
    constexpr const char* kErrorTitle = "Error";
    constexpr const char* kErrorMessageFailedToOpen = "Failed to open the MIDI port.\nPlease make sure KAVO4 is connected to your computer.";
    constexpr const char* kErrorMessagePortInUse = "The MIDI port is in use by another program or does not answer.\nPlease close that program and press SUBMIT again.";
    constexpr const char* kErrorMessageNotSent = "The mixer did not get the settings: the MIDI port could not be connected.\nPlease press SUBMIT again.";
    constexpr const char* kErrorMessageNotSentPortHeld = "The mixer did not get the settings: another program holds its MIDI port.\nPlease close that program and press SUBMIT again.";
    constexpr const char* kErrorMessageConnectionLost = "The connection to the MIDI port was lost while the settings were being sent.\n"
                                                        "The mixer may have only part of them. Please press SUBMIT again.";
    constexpr const char* kErrorMessageNoChannelMode = "Please choose PHONO or CD/LINE for every channel.";
    constexpr const char* kErrorMessagePortLost = "The MIDI port went away while the settings were being sent.\n"
                                                  "The mixer may have only part of them. Please connect KAVO4 and press SUBMIT again.";

    constexpr const char* kNoChoicesText = "(no choices)";
    constexpr const char* kNoPortsText = "(No MIDI output devices)";

    // How often a change of the devices that came while the port box's pop-up was open looks again.
    constexpr int kPopupCheckMs = 100;

    constexpr int kPanelWidth = 320;
    constexpr int kPanelHeight = 360;
    constexpr float kLabelFontHeight = 15.0f;

    const juce::Colour kPanelBackground { 0xff303030 };
    const juce::Colour kLabelText { 0xffffffff };
    const juce::Colour kLabelEditorText { 0xff000000 };
    const juce::Colour kLabelEditorBackground { 0x00000000 };
    const juce::Colour kSubmitButtonColour { 0xffbbbbff };

    // The alert's text for each outcome but success.
    const char* errorMessageFor (Submission::Outcome outcome)
    {
        switch (outcome)
        {
            case Submission::Outcome::delivered:
                return nullptr;
            case Submission::Outcome::noChannelMode:
                return kErrorMessageNoChannelMode;
            case Submission::Outcome::notFound:
                return kErrorMessageFailedToOpen;
            case Submission::Outcome::notOpened:
                return kErrorMessagePortInUse;
            case Submission::Outcome::notConnected:
                return kErrorMessageNotSent;
            case Submission::Outcome::notConnectedPortHeld:
                return kErrorMessageNotSentPortHeld;
            case Submission::Outcome::portLost:
                return kErrorMessagePortLost;
            case Submission::Outcome::connectionLost:
                return kErrorMessageConnectionLost;
        }

        return nullptr;
    }
} // namespace

MainComponent::MainComponent()
    : MainComponent (JuceMidiPorts::getInstance(), JucePauseAndAlerts::getInstance())
{
}

MainComponent::MainComponent (MidiPorts& portsToUse, PauseAndAlerts& pauseAndAlertsToUse)
    : ports (portsToUse), pauseAndAlerts (pauseAndAlertsToUse)
{
    addLabel (presetLabel, "PRESET");
    addComboBox (presetBox, kNoChoicesText);
    addLabel (channelSettingLabel, "CHANNEL SETTING");
    addLabel (ch1Label, "CH1");
    addLabel (ch2Label, "CH2");
    addLabel (ch3Label, "CH3");
    addLabel (ch4Label, "CH4");
    addComboBox (ch1Box, kNoChoicesText);
    addComboBox (ch2Box, kNoChoicesText);
    addComboBox (ch3Box, kNoChoicesText);
    addComboBox (ch4Box, kNoChoicesText);
    addLabel (midiPortLabel, "KAVO4 MIDI PORT");
    addComboBox (midiPortBox, kNoPortsText);

    submitButton = new juce::TextButton ("new button", {});
    addAndMakeVisible (submitButton);
    submitButton->setButtonText ("SUBMIT");
    submitButton->setConnectedEdges (juce::Button::ConnectedOnLeft);
    submitButton->addListener (this);
    submitButton->setColour (juce::TextButton::buttonColourId, kSubmitButtonColour);

    quitButton = new juce::TextButton ("new button", {});
    addAndMakeVisible (quitButton);
    quitButton->setButtonText ("QUIT");
    quitButton->setConnectedEdges (juce::Button::ConnectedOnRight);
    quitButton->addListener (this);

    setUpKeyboardAndScreenReaders();

    for (int preset = 0; preset < kNumPresets; ++preset)
        presetBox->addItem (kPresetNames[preset], preset + 1);

    // Watching starts before the first listing, so that no change falls between the two.
    outputWatcher = ports.watchMidiOutputs ([this]
                                            { midiOutputsChanged(); });
    fillPortBox();

    channelBoxes.addArray ({ ch1Box, ch2Box, ch3Box, ch4Box });

    for (auto* box : channelBoxes)
        for (int mode = 0; mode < kNumChModes; ++mode)
            box->addItem (kChModeNames[mode], mode + 1);

    // Delivered by the message loop before any user input, so all channels show PHONO by then.
    presetBox->setSelectedId (1, juce::sendNotificationAsync);

    setSize (kPanelWidth, kPanelHeight);
}

MainComponent::~MainComponent()
{
    outputWatcher.reset();

    juce::deleteAndZero (presetLabel);
    juce::deleteAndZero (presetBox);
    juce::deleteAndZero (channelSettingLabel);
    juce::deleteAndZero (ch1Label);
    juce::deleteAndZero (ch2Label);
    juce::deleteAndZero (ch3Label);
    juce::deleteAndZero (ch4Label);
    juce::deleteAndZero (ch1Box);
    juce::deleteAndZero (ch2Box);
    juce::deleteAndZero (ch3Box);
    juce::deleteAndZero (ch4Box);
    juce::deleteAndZero (midiPortLabel);
    juce::deleteAndZero (midiPortBox);
    juce::deleteAndZero (submitButton);
    juce::deleteAndZero (quitButton);
    setLookAndFeel (nullptr);

    // The boxes were deleted through their own members; the list never owned them.
    channelBoxes.clear();
}

void MainComponent::addLabel (juce::Label*& label, const juce::String& text)
{
    label = new juce::Label ("new label", text);
    addAndMakeVisible (label);
#if JUCE_MAJOR_VERSION >= 8
    label->setFont (juce::Font (juce::FontOptions (kLabelFontHeight, juce::Font::plain)));
#else
    label->setFont (juce::Font (kLabelFontHeight, juce::Font::plain));
#endif
    label->setJustificationType (juce::Justification::centredLeft);
    label->setEditable (false, false, false);
    label->setColour (juce::Label::textColourId, kLabelText);
    label->setColour (juce::TextEditor::textColourId, kLabelEditorText);
    label->setColour (juce::TextEditor::backgroundColourId, kLabelEditorBackground);
}

void MainComponent::addComboBox (juce::ComboBox*& box, const juce::String& textWhenNoChoices)
{
    box = new CaptionedComboBox ("new combo box");
    addAndMakeVisible (box);
    box->setEditableText (false);
    box->setJustificationType (juce::Justification::centredLeft);
    box->setTextWhenNothingSelected ({});
    box->setTextWhenNoChoicesAvailable (textWhenNoChoices);
    box->addListener (this);
}

void MainComponent::setUpKeyboardAndScreenReaders()
{
    // Screen readers name each box by the label that captions it; the labels stay where they are.
    presetBox->setTitle (presetLabel->getText());
    ch1Box->setTitle (ch1Label->getText());
    ch2Box->setTitle (ch2Label->getText());
    ch3Box->setTitle (ch3Label->getText());
    ch4Box->setTitle (ch4Label->getText());
    midiPortBox->setTitle (midiPortLabel->getText());

    // Tab goes in reading order, whatever the geometry; JUCE skips a disabled SUBMIT.
    int focusOrder = 0;

    for (auto* control : std::initializer_list<juce::Component*> { presetBox, ch1Box, ch2Box, ch3Box, ch4Box, midiPortBox, quitButton, submitButton })
    {
        control->setExplicitFocusOrder (++focusOrder);
        control->addKeyListener (&spaceLikeReturn);
    }

    setLookAndFeel (&lookAndFeel);
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (kPanelBackground);
}

void MainComponent::resized()
{
    // Fixed rectangles, whatever the panel's size.
    presetLabel->setBounds (16, 16, 150, 24);
    presetBox->setBounds (32, 40, 272, 24);
    channelSettingLabel->setBounds (16, 80, 150, 24);
    ch1Label->setBounds (64, 112, 32, 24);
    ch2Label->setBounds (64, 144, 32, 24);
    ch3Label->setBounds (64, 176, 32, 24);
    ch4Label->setBounds (64, 208, 32, 24);
    ch1Box->setBounds (152, 112, 152, 24);
    ch2Box->setBounds (152, 144, 152, 24);
    ch3Box->setBounds (152, 176, 152, 24);
    ch4Box->setBounds (152, 208, 152, 24);
    midiPortLabel->setBounds (16, 256, 150, 24);
    midiPortBox->setBounds (32, 280, 272, 24);
    submitButton->setBounds (200, 320, 102, 24);
    quitButton->setBounds (144, 320, 56, 24);
}

void MainComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box == presetBox)
        applySelectedPreset();
    else if (box == ch1Box || box == ch2Box || box == ch3Box || box == ch4Box)
        presetBox->setText (kCustomName, juce::dontSendNotification);
    else if (box == midiPortBox)
    {
        notePortPick();
        updateSubmitButton();
    }
}

void MainComponent::buttonClicked (juce::Button* button)
{
    if (button == submitButton)
        submit();
    else if (button == quitButton)
        juce::JUCEApplication::quit();
}

void MainComponent::fillPortBox()
{
    // A pick whose notification has not arrived yet must not be taken for the program's own choice.
    notePortPick();

    portChoice.devicesListed (ports.getMidiOutputDevices());
    const auto& items = portChoice.getItems();

    auto sameItems = static_cast<int> (items.size()) == midiPortBox->getNumItems();

    for (int i = 0; sameItems && i < midiPortBox->getNumItems(); ++i)
        sameItems = items[static_cast<size_t> (i)] == PortChoice::Item { midiPortBox->getItemId (i), midiPortBox->getItemText (i) };

    if (! sameItems)
    {
        midiPortBox->clear (juce::dontSendNotification);

        for (const auto& item : items)
            midiPortBox->addItem (item.name, item.id);
    }

    midiPortBox->setSelectedId (portChoice.getChosenId(), juce::sendNotificationAsync);

    updateSubmitButton();
}

void MainComponent::notePortPick()
{
    const auto id = midiPortBox->getSelectedId();

    if (id > 0 && id != portChoice.getChosenId())
        portChoice.pick (id);
}

void MainComponent::midiOutputsChanged()
{
    // The open pop-up's items are the old list's: refilling now could turn the user's pick into
    // another port. The change waits until the pop-up has gone.
    if (midiPortBox->isPopupActive())
    {
        startTimer (kPopupCheckMs);
        return;
    }

    stopTimer();
    fillPortBox();
}

void MainComponent::timerCallback()
{
    midiOutputsChanged();
}

void MainComponent::updateSubmitButton()
{
    const auto portChosen = midiPortBox->getSelectedId() > 0;

    // A disabled SUBMIT cannot keep the keyboard focus: it goes to the port box, where the missing
    // port is to be found. With the window inactive it goes there once the window is active again;
    // JUCE would give it to the first control instead.
    if (! portChosen && submitButton->isEnabled())
    {
        auto* peer = getPeer();

        if (submitButton->hasKeyboardFocus (false))
            midiPortBox->grabKeyboardFocus();
        else if (peer != nullptr && ! hasKeyboardFocus (true) && peer->getLastFocusedSubcomponent() == submitButton)
            portBoxTakesFocusBack = true;
    }

    submitButton->setEnabled (portChosen);
}

void MainComponent::focusOfChildComponentChanged (FocusChangeType cause)
{
    if (! portBoxTakesFocusBack || ! hasKeyboardFocus (true))
        return;

    portBoxTakesFocusBack = false;

    // Given by the window as it became active; a click or a key chose where it went.
    if (cause == focusChangedDirectly && ! submitButton->isEnabled())
        midiPortBox->grabKeyboardFocus();
}

void MainComponent::applySelectedPreset()
{
    // With "CUSTOM" shown there is no preset to apply (a channel change and a preset pick can
    // arrive in one turn of the message loop); the channels keep their modes.
    const auto row = presetBox->getSelectedId() - 1;

    if (! juce::isPositiveAndBelow (row, kNumPresets))
        return;

    jassert (channelBoxes.size() == kNumChannels);

    for (int channel = 0; channel < channelBoxes.size(); ++channel)
        channelBoxes[channel]->setSelectedId (kPresets[row][channel] + 1, juce::dontSendNotification);
}

void MainComponent::submit()
{
    Submission::ChannelModes modes;

    for (int channel = 0; channel < channelBoxes.size(); ++channel)
        if (const auto row = channelBoxes[channel]->getSelectedId() - 1; juce::isPositiveAndBelow (row, kNumChModes))
            modes[static_cast<size_t> (channel)] = static_cast<ChannelMode> (row);

    // The submission has closed the port by the time the user is told.
    const auto outcome = Submission (ports, pauseAndAlerts).submit (modes, portChoice);

    if (const auto* errorMessage = errorMessageFor (outcome))
        showAlert (juce::MessageBoxIconType::WarningIcon, kErrorTitle, errorMessage);
    else
        showAlert (juce::MessageBoxIconType::NoIcon, kSuccessTitle, kSuccessMessage);
}

void MainComponent::showAlert (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
{
    const auto submitHadFocus = submitButton->hasKeyboardFocus (false);

    pauseAndAlerts.showAlert (icon, title, message);

    // The devices can change while the alert is shown; a SUBMIT disabled meanwhile does not get the
    // focus back.
    if (submitHadFocus && ! submitButton->isEnabled() && isShowing() && ! hasKeyboardFocus (true))
        midiPortBox->grabKeyboardFocus();
}
} // namespace KAVO_Plumeda
