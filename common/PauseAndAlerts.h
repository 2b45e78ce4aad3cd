#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KAVO_Plumeda
{
/** The pause between two messages of a submission. */
class Pause
{
public:
    virtual ~Pause() = default;

    /** Blocks the calling thread for the given time. */
    virtual void pause (int milliseconds) = 0;
};

/** What holds the panel's thread: the pause, and the modal alert that tells the outcome. The program
    uses JucePauseAndAlerts; tests give the panel scripted ones instead. */
class PauseAndAlerts : public Pause
{
public:
    /** Shows a modal alert and returns once the user has dismissed it (with its button, Return
        or Escape); the keyboard focus is then back where it was, if that control can still take
        it, and nowhere otherwise. */
    virtual void showAlert (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) = 0;
};

/** The real thing: Thread::sleep and JUCE's AlertWindow. */
class JucePauseAndAlerts final : public PauseAndAlerts
{
public:
    void pause (int milliseconds) override;
    void showAlert (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) override;

    /** The one instance the program uses; it keeps no state. */
    static JucePauseAndAlerts& getInstance();
};
} // namespace KAVO_Plumeda
