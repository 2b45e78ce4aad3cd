#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KAVO_Plumeda
{
class MainWindow;

/** The application object: creates the one window once JUCE has started and deletes it at shutdown. */
class Application : public juce::JUCEApplication
{
public:
    Application() = default;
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
    MainWindow* mainWindow = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Application)
};
} // namespace KAVO_Plumeda
