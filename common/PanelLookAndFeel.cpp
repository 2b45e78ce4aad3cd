/*
 * Draws a focus ring over JUCE's own boxes and buttons, and keeps the highlighted row of a
 * scrolling pop-up menu in view. Both draw methods let JUCE paint first and then add the ring on
 * top, using the fill colour to decide whether a second, inner ring is needed. For menus, a key
 * listener is attached as each window is prepared; it takes over Up and Down, lets the menu handle
 * the key, then finds the highlighted row and scrolls to it. That listener is a member of the look
 * and feel, so the look and feel must outlive the menus it prepares.
 */
#include "PanelLookAndFeel.h"

#include <cmath>

namespace KAVO_Plumeda
{
namespace
{
    // A light blue, akin to the accent of JUCE's dark scheme, bright enough to stand out on the panel's 0xff303030
    // and on the dark faces of the boxes and of QUIT.
    const juce::Colour kFocusOutline { 0xff6ad4ff };
    // Between the outline and a light face, such as SUBMIT's: the panel's own grey.
    const juce::Colour kFocusOutlineInner { 0xff303030 };

    constexpr float kOutlineThickness = 2.0f;
    constexpr float kInnerThickness = 1.0f;
    constexpr double kMinimumContrast = 3.0;

    // JUCE's own corner sizes for these controls (LookAndFeel_V4).
    constexpr float kComboBoxCornerSize = 3.0f;
    constexpr float kButtonCornerSize = 6.0f;

    // Relative luminance as WCAG defines it, from 0 for black to 1 for white. Alpha is ignored, so
    // a translucent colour counts as if it were opaque.
    double relativeLuminance (juce::Colour colour)
    {
        const auto linear = [] (juce::uint8 component)
        {
            // Undoes the sRGB transfer curve, because the weights below hold only for linear
            // light.
            const auto c = component / 255.0;
            return c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
        };

        return 0.2126 * linear (colour.getRed()) + 0.7152 * linear (colour.getGreen()) + 0.0722 * linear (colour.getBlue());
    }

    double contrastRatio (juce::Colour a, juce::Colour b)
    {
        const auto la = relativeLuminance (a);
        const auto lb = relativeLuminance (b);
        // The lighter colour goes on top, so the order of the arguments does not matter and the
        // result runs from 1 to 21. Adding 0.05 also keeps black from dividing by zero.
        return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
    }

    struct RoundedCorners
    {
        bool topLeft = true, topRight = true, bottomLeft = true, bottomRight = true;
    };

    // Strokes a ring whose outer edge lies inset pixels inside the bounds. With inset 2 and
    // thickness 1 the path runs 2.5 pixels in, so the stroke covers pixels 2 to 3, directly inside
    // an outer ring of thickness 2.
    void strokeRing (juce::Graphics& g, juce::Rectangle<float> bounds, float inset, float thickness, float cornerSize, RoundedCorners corners, juce::Colour colour)
    {
        // The stroke is centred on the path: this puts the ring on whole pixels along the edges.
        const auto edge = inset + thickness * 0.5f;
        const auto area = bounds.reduced (edge);
        // The radius shrinks with the distance from the edge to keep the rings concentric: a
        // corner size of 6 gives 5 for the outer ring and 3.5 for the inner. It is held at 0 so
        // that a deep inset cannot make it negative.
        const auto radius = juce::jmax (0.0f, cornerSize - edge);

        juce::Path ring;
        ring.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), radius, radius, corners.topLeft, corners.topRight, corners.bottomLeft, corners.bottomRight);
        g.setColour (colour);
        g.strokePath (ring, juce::PathStrokeType (thickness));
    }

    void drawFocusOutline (juce::Graphics& g, juce::Rectangle<float> bounds, float cornerSize, RoundedCorners corners, juce::Colour fill)
    {
        strokeRing (g, bounds, 0.0f, kOutlineThickness, cornerSize, corners, kFocusOutline);

        // On a white fill the outline reaches only about 1.7:1, so the inner ring is added; on the
        // panel's grey it reaches about 7.8:1 and stands alone.
        if (contrastRatio (kFocusOutline, fill) < kMinimumContrast)
            strokeRing (g, bounds, kOutlineThickness, kInnerThickness, cornerSize, corners, kFocusOutlineInner);
    }
} // namespace

void PanelLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    LookAndFeel_V4::drawComboBox (g, width, height, isButtonDown, buttonX, buttonY, buttonW, buttonH, box);

    // Passing false means that focus on a child of the box does not count. The empty braces leave
    // all four corners round.
    if (box.hasKeyboardFocus (false))
        drawFocusOutline (g, juce::Rectangle<int> (width, height).toFloat(), kComboBoxCornerSize, {}, box.findColour (juce::ComboBox::backgroundColourId));
}

void PanelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    LookAndFeel_V4::drawButtonBackground (g, button, backgroundColour, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    if (! button.hasKeyboardFocus (false))
        return;

    // Square where the button is joined to a neighbour, as JUCE draws its face.
    const auto flatOnLeft = button.isConnectedOnLeft();
    const auto flatOnRight = button.isConnectedOnRight();
    const auto flatOnTop = button.isConnectedOnTop();
    const auto flatOnBottom = button.isConnectedOnBottom();
    // A corner is round only if neither side that meets there is joined: a button joined on its
    // left alone gets square left corners and round right ones.
    const RoundedCorners corners { ! (flatOnLeft || flatOnTop),
                                   ! (flatOnRight || flatOnTop),
                                   ! (flatOnLeft || flatOnBottom),
                                   ! (flatOnRight || flatOnBottom) };

    drawFocusOutline (g, button.getLocalBounds().toFloat(), kButtonCornerSize, corners, backgroundColour);
}

void PanelLookAndFeel::preparePopupMenuWindow (juce::Component& menuWindow)
{
    LookAndFeel_V4::preparePopupMenuWindow (menuWindow);
    menuWindow.addKeyListener (&highlightedRowKeeper);
}

// Key listeners are asked before the component's own keyPressed, so this calls the menu's handler
// itself and returns true; returning false after that would move the highlight twice.
bool PanelLookAndFeel::HighlightedRowKeeper::keyPressed (const juce::KeyPress& key, juce::Component* menuWindow)
{
    if (menuWindow == nullptr || ! (key.isKeyCode (juce::KeyPress::upKey) || key.isKeyCode (juce::KeyPress::downKey)))
        return false;

    // The menu moves its highlight as it always does, then the highlighted row is scrolled into view.
    const juce::Component::SafePointer<juce::Component> menu (menuWindow);
    menuWindow->keyPressed (key);

    // Handling the key may delete the menu, so the raw pointer is not used again after the call.
    if (menu != nullptr)
        if (auto* row = findHighlightedRow (*menu))
            scrollIntoView (*menu, *row);

    return true;
}

juce::Component* PanelLookAndFeel::HighlightedRowKeeper::findHighlightedRow (juce::Component& menuWindow)
{
    // The menu gives the accessibility focus to the row it highlights.
    for (auto* row : menuWindow.getChildren())
        if (auto* handler = row->getAccessibilityHandler(); handler != nullptr && handler->hasFocus (false))
            return row;

    return nullptr;
}

void PanelLookAndFeel::HighlightedRowKeeper::scrollIntoView (juce::Component& menuWindow, juce::Component& row)
{
    // The wheel handler requires a mouse event, so one is made up with the menu as its source.
    const auto event = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                                         {},
                                         juce::ModifierKeys::currentModifiers,
                                         juce::MouseInputSource::defaultPressure,
                                         juce::MouseInputSource::defaultOrientation,
                                         juce::MouseInputSource::defaultRotation,
                                         juce::MouseInputSource::defaultTiltX,
                                         juce::MouseInputSource::defaultTiltY,
                                         &menuWindow,
                                         &menuWindow,
                                         juce::Time::getCurrentTime(),
                                         {},
                                         juce::Time::getCurrentTime(),
                                         0,
                                         false);

    // Positions are read afresh on each pass, since a step can move the row and resize the menu.
    // In a menu 600 high, a row ending at 590 is past the limit of 576; at about 12 pixels a step,
    // two steps bring it to about 566.
    for (int step = 0; step < kMaxScrollSteps; ++step)
    {
        float wheelDelta = 0.0f;

        if (row.getY() < kScrollArrowHeight)
            wheelDelta = kWheelStep;
        else if (row.getBottom() > menuWindow.getHeight() - kScrollArrowHeight)
            wheelDelta = -kWheelStep;
        else
            return;

        // Both bounds are compared because a step may change the menu window while the row keeps
        // its place within it; only when neither changes has scrolling ended.
        const auto rowBefore = row.getBounds();
        const auto menuBefore = menuWindow.getBounds();
        menuWindow.mouseWheelMove (event, { 0.0f, wheelDelta, false, false, false });

        // At either end of the list the menu scrolls no further.
        if (row.getBounds() == rowBefore && menuWindow.getBounds() == menuBefore)
            return;
    }
}
} // namespace KAVO_Plumeda
