#pragma once

#include "SystemServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace KAVO_Plumeda
{
/** The program's one top-level window; its whole client area is the setup panel. */
class MainWindow : public juce::DocumentWindow
{
public:
    /** The panel reaches the MIDI devices and shows its alerts through the services. */
    explicit MainWindow (SystemServices& services = JuceSystemServices::getInstance());
    ~MainWindow() override;

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
} // namespace KAVO_Plumeda
