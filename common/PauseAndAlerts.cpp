#include "PauseAndAlerts.h"

namespace KAVO_Plumeda
{
void JucePauseAndAlerts::pause (int milliseconds)
{
    juce::Thread::sleep (milliseconds);
}

void JucePauseAndAlerts::showAlert (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
{
    // The keyboard focus goes back where it was once the alert is gone. A window notes its focused
    // control when it loses the input focus, and gives the focus back to that control when it
    // gains it again; but the alert can take JUCE's keyboard focus before the window hears that it
    // has lost the input focus (on X11 it does whenever the alert is on the screen at once), and
    // the window would then give the focus back to whatever it noted before. So the window is told
    // first, and the control is given the focus again as soon as the alert has gone.
    const juce::Component::SafePointer<juce::Component> focused (juce::Component::getCurrentlyFocusedComponent());

    if (focused != nullptr)
        if (auto* peer = focused->getPeer())
            peer->handleFocusLoss();

    juce::AlertWindow::showMessageBox (icon, title, message, {});

    // A control disabled meanwhile cannot take it: JUCE would hand it to the window's first control.
    if (focused != nullptr && focused->isShowing() && focused->getWantsKeyboardFocus() && focused->isEnabled())
        focused->grabKeyboardFocus();
}

JucePauseAndAlerts& JucePauseAndAlerts::getInstance()
{
    static JucePauseAndAlerts instance;
    return instance;
}
} // namespace KAVO_Plumeda
