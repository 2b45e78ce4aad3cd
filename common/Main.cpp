#include "Application.h"

// JUCE's entry for each platform (main, WinMain, ...): it creates the application object, runs the
// message loop and deletes the object when it shuts down.
START_JUCE_APPLICATION (KAVO_Plumeda::Application)
