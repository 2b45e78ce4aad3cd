#include "MainWindow.h"

#include "MainComponent.h"

namespace KAVO_Plumeda
{
static const juce::Colour kWindowBackground { 0xffeeeeee };
constexpr int kWidth = 320;
constexpr int kHeight = 360;

MainWindow::MainWindow()
    : DocumentWindow ("Plumeda Varez for KAVO4",
                      kWindowBackground,
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton,
                      true)
{
    setResizable (false, false);
    // The window passes the keyboard focus on to its first control (the preset box) rather than
    // keeping it itself, so that the first key the user presses reaches a control.
    setWantsKeyboardFocus (false);
    setTitleBarHeight (20);
    setContentOwned (new MainComponent(), true);
    centreWithSize (kWidth, kHeight);
}

MainWindow::~MainWindow() = default;

void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}
} // namespace KAVO_Plumeda
