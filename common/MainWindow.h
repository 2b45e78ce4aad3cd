#pragma once

#include "MidiPorts.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace KAVO_Plumeda
{
/** The program's one top-level window; its whole client area is the setup panel. */
class MainWindow : public juce::DocumentWindow
{
public:
    /** The panel reaches the MIDI devices through the given ports. */
    explicit MainWindow (MidiPorts& ports = JuceMidiPorts::getInstance());
    ~MainWindow() override;

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
} // namespace KAVO_Plumeda
