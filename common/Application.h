#pragma once

#include "AtSpiBridge.h"
#include "SystemServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace KAVO_Plumeda
{
class MainWindow;

/** The application object: creates the one window once JUCE has started and deletes it at shutdown. */
class Application : public juce::JUCEApplication
{
public:
    /** The window's panel reaches the MIDI devices and shows its alerts through the services. */
    explicit Application (SystemServices& servicesToUse = JuceSystemServices::getInstance());
    ~Application() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

    /** The window, from initialise until shutdown; null otherwise. */
    MainWindow* getMainWindow() const noexcept { return mainWindow; }

private:
    SystemServices& services;
    MainWindow* mainWindow = nullptr;
#if PLUMEDA_HAS_ATSPI_BRIDGE
    std::unique_ptr<AtSpiBridge> accessibilityBridge;
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Application)
};
} // namespace KAVO_Plumeda
