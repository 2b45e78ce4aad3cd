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
    with a native title bar, to where it is and at the size it has, is not sent (where is within one
    of JUCE's units: at a scale of 2 JUCE cannot say that a window is at an odd device pixel).

    Input left waiting: JUCE reads X events when the X connection becomes readable, but any Xlib
    call that waits for a reply (JUCE's check for a finished paint at each frame after a repaint,
    among many) reads whatever events have arrived into Xlib's queue, and the connection is then
    no longer readable. Such an event waited for the next X traffic: a click made as the pointer
    arrived on a button could be handled seconds later. From this call on, each event Xlib queues
    wakes the message loop, which hands whatever is queued to JUCE at once.

    The window manager's ping: JUCE answers _NET_WM_PING but leaves it out of WM_PROTOCOLS, and
    sends the answer to the root window with no event mask, which delivers it to no one. From this
    call on, the window offers the ping and its answer reaches the window manager, which can then
    tell the user that the program hangs.

    Focus after a pop-up: JUCE gives the X input focus to a pop-up menu that is clicked. Under
    sway's Xwayland the focus then ended on no window once the menu closed, while sway still showed
    the window focused, and no key reached it. From this call on, a pop-up never takes the focus
    (the keys reach an open menu through the window that has it, as when the menu is opened with
    the keys).

    Where the window is: JUCE learns it from ConfigureNotify alone, which weston does not send when
    it moves the window's frame; pop-ups then opened where the window had been. From this call on,
    a pointer or key event that shows its window elsewhere than the last one did makes JUCE read
    its windows' places from the X server before the event's pop-up is placed.

    The desktop's scale: JUCE applies it only where the root window has _NET_WORKAREA, which the X
    servers of sway and KWin under Wayland lack. This call applies the scale the desktop gives X11
    programs (Gdk/WindowScalingFactor through XSETTINGS, else Xft.dpi against 96 dpi) where JUCE
    found none; call it before the first window is made.

    Call it once the display is open. */
void applyX11WindowFixes();
#endif
} // namespace KAVO_Plumeda
