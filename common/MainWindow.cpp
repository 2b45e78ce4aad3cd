#include "MainWindow.h"

#include "MainComponent.h"

namespace KAVO_Plumeda
{
static const juce::Colour kWindowBackground { 0xffeeeeee };

MainWindow::MainWindow (SystemServices& services)
    : DocumentWindow (JUCE_APPLICATION_NAME_STRING,
                      kWindowBackground,
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton,
                      true)
{
    setResizable (false, false);
    // The window passes the keyboard focus on to its first control (the preset box) rather than
    // keeping it itself, so that the first key the user presses reaches a control.
    setWantsKeyboardFocus (false);
    setTitleBarHeight (20);
    auto* panel = new MainComponent (services);
    setContentOwned (panel, true);
    // The window is as large as the panel it shows: with the native title bar, which the application
    // switches to once the window is shown, the panel fills the whole window.
    centreWithSize (panel->getWidth(), panel->getHeight());
}

MainWindow::~MainWindow() = default;

void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}
} // namespace KAVO_Plumeda
