#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KAVO_Plumeda
{
#if JUCE_LINUX
/** Mends what JUCE 7 and 8 get wrong for the program's window under an X11 window manager.

    Fixed size: JUCE writes min = max size hints when a window is made not resizable, but each later
    move or resize of the window (which JUCE also does by itself, when it re-creates its paint buffer
    after a few idle seconds) replaces WM_NORMAL_HINTS with the position and size alone, and the
    window manager then lets the user resize the frame. From this call on, every size JUCE writes for
    such a window comes with min = max = that size.

    Pop-up menus: that same re-creation of the paint buffer moves the window onto the place where it
    already is. The window manager answers with a ConfigureNotify, which JUCE takes for a drag of the
    native title bar and so closes any open pop-up menu: the first click on a combo box after an idle
    spell opened its menu and closed it again at once. From this call on, such a move of a window
    with a native title bar, to exactly where it is and at the size it has, is not sent.

    Input left waiting: JUCE reads X events when the X connection becomes readable, but any Xlib
    call that waits for a reply (JUCE's check for a finished paint at each frame after a repaint,
    among many) reads whatever events have arrived into Xlib's queue, and the connection is then
    no longer readable. Such an event waited for the next X traffic: a click made as the pointer
    arrived on a button could be handled seconds later. From this call on, each event Xlib queues
    wakes the message loop, which hands whatever is queued to JUCE at once.

    Call it once the display is open. */
void applyX11WindowFixes();
#endif
} // namespace KAVO_Plumeda
