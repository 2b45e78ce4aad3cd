#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KAVO_Plumeda
{
/** The setup panel's look: JUCE's own, plus what a keyboard user needs.

    The box or button that has the keyboard focus is outlined. The outline's outer ring contrasts
    at least 3:1 with the dark panel; where that ring would not also contrast 3:1 with the
    control's fill (SUBMIT's light face), a dark inner ring lies between the two. Without the
    focus every pixel is as JUCE draws it.

    In a pop-up list longer than the screen, the row that the arrow keys highlight is scrolled
    into view. */
class PanelLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    void drawComboBox (juce::Graphics& g,
                       int width,
                       int height,
                       bool isButtonDown,
                       int buttonX,
                       int buttonY,
                       int buttonW,
                       int buttonH,
                       juce::ComboBox& box) override;

    void drawButtonBackground (juce::Graphics& g,
                               juce::Button& button,
                               const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;

    void preparePopupMenuWindow (juce::Component& menuWindow) override;

private:
    /** JUCE 7.0.5's pop-up menu moves its highlight on Up and Down without scrolling, so in a
        list taller than the screen the highlighted row could leave the visible part. (The menu's
        own way to bring a row into view, which its accessibility "focus" action uses, goes wrong
        for a combo box's list: that list opens cut short so that its ticked row lies over the box,
        and the menu then measures the row against its full size.) After the menu has moved the
        highlight, this scrolls the menu as the mouse wheel does, a small step at a time, until
        the highlighted row is in view and clear of the menu's scroll arrows. */
    class HighlightedRowKeeper final : public juce::KeyListener
    {
    public:
        bool keyPressed (const juce::KeyPress& key, juce::Component* menuWindow) override;

    private:
        static juce::Component* findHighlightedRow (juce::Component& menuWindow);
        static void scrollIntoView (juce::Component& menuWindow, juce::Component& row);

        // The height of the arrows a scrolling menu draws over its first and last rows.
        static constexpr int kScrollArrowHeight = 24;
        // About 12 pixels a step, and steps enough for lists of thousands of rows.
        static constexpr float kWheelStep = 0.05f;
        static constexpr int kMaxScrollSteps = 10000;
    };

    HighlightedRowKeeper highlightedRowKeeper;
};
} // namespace KAVO_Plumeda
