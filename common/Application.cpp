#include "Application.h"

#include "MainWindow.h"
#include "X11WindowFixes.h"

#include <PlumedaIcon.h>
#include <iostream>

namespace KAVO_Plumeda
{
static const char* const kNoDisplayMessage = JUCE_APPLICATION_NAME_STRING ": no display found; it needs a desktop session (on X11, set DISPLAY).";

Application::Application (SystemServices& servicesToUse)
    : services (servicesToUse)
{
}

Application::~Application() = default;

void Application::initialise (const juce::String&)
{
    // Without a display JUCE has no screen to centre the window on and would crash building it.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cerr << kNoDisplayMessage << std::endl;
        setApplicationReturnValue (1);
        quit();
        return;
    }

#if JUCE_LINUX
    applyX11WindowFixes();
#endif
#if PLUMEDA_HAS_ATSPI_BRIDGE
    accessibilityBridge = std::make_unique<AtSpiBridge>();
#endif

    mainWindow = new MainWindow (services);
    mainWindow->setVisible (true);

    if (auto* peer = mainWindow->getPeer())
        peer->toFront (true);

    mainWindow->setUsingNativeTitleBar (true);

    // Windows and macOS take the icon from the executable; X11 desktops from the window itself.
    if (auto* peer = mainWindow->getPeer())
        peer->setIcon (juce::ImageCache::getFromMemory (PlumedaIcon::icon256_png, PlumedaIcon::icon256_pngSize));
}

void Application::shutdown()
{
    delete mainWindow;
    mainWindow = nullptr;
#if PLUMEDA_HAS_ATSPI_BRIDGE
    accessibilityBridge.reset();
#endif
}

const juce::String Application::getApplicationName()
{
    return JUCE_APPLICATION_NAME_STRING;
}

const juce::String Application::getApplicationVersion()
{
    return JUCE_APPLICATION_VERSION_STRING;
}

bool Application::moreThanOneInstanceAllowed()
{
    return true;
}

void Application::anotherInstanceStarted (const juce::String&)
{
}
} // namespace KAVO_Plumeda
