// The floor for a JUCE program: the program's application and window with nothing in the window.
// Built with the program's JUCE modules, flags and definitions, so that bench/startup.sh measures
// what the panel and the program's own start-up add to it.

#include <juce_gui_basics/juce_gui_basics.h>

namespace KAVO_Plumeda
{
namespace
{
    constexpr const char* kBaselineTitle = "Plumeda Baseline";
    const juce::Colour kWindowBackground { 0xffeeeeee };
    constexpr int kWidth = 320;
    constexpr int kHeight = 360;
} // namespace

class BaselineWindow final : public juce::DocumentWindow
{
public:
    BaselineWindow()
        : DocumentWindow (kBaselineTitle,
                          kWindowBackground,
                          DocumentWindow::minimiseButton | DocumentWindow::closeButton,
                          true)
    {
        setResizable (false, false);
        setTitleBarHeight (20);
        centreWithSize (kWidth, kHeight);
    }

    void closeButtonPressed() override
    {
        if (auto* app = juce::JUCEApplication::getInstance())
            app->systemRequestedQuit();
    }
};

class BaselineApplication final : public juce::JUCEApplication
{
public:
    void initialise (const juce::String&) override
    {
        // The program's own order: shown, brought to the front, then given the native title bar.
        window = std::make_unique<BaselineWindow>();
        window->setVisible (true);

        if (auto* peer = window->getPeer())
            peer->toFront (true);

        window->setUsingNativeTitleBar (true);
    }

    void shutdown() override { window = nullptr; }

    const juce::String getApplicationName() override { return kBaselineTitle; }
    const juce::String getApplicationVersion() override { return "0.2.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

private:
    std::unique_ptr<BaselineWindow> window;
};
} // namespace KAVO_Plumeda

START_JUCE_APPLICATION (KAVO_Plumeda::BaselineApplication)
