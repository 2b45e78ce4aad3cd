#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KAVO_Plumeda
{
#if JUCE_LINUX
/** Makes every window of the program that is not resizable keep its size under an X11 window manager.

    JUCE writes min = max size hints when a window is made not resizable, but each later move or
    resize of the window (which JUCE also does by itself, e.g. when it re-creates its paint buffer
    after a few idle seconds) replaces WM_NORMAL_HINTS with the position and size alone, and the
    window manager then lets the user resize the frame. From this call on, every size JUCE writes
    for such a window comes with min = max = that size. Call it once the display is open. */
void keepX11FixedSizeHints();
#endif
} // namespace KAVO_Plumeda
