#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KAVO_Plumeda
{
/** A combo box that screen readers name by its title, which the panel sets to the text of the
    label that captions it, and whose value is the text it shows. JUCE 7's own combo box gives
    the shown text as its title as well, so a screen reader would read "PHONO" where the user
    needs "CH1, PHONO". Everything else, its role, actions and states included, is as JUCE's. */
class CaptionedComboBox final : public juce::ComboBox
{
public:
    using juce::ComboBox::ComboBox;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};

/** Makes Space on a control do what Return does there: open a combo box's list, press a button.
    JUCE 7 gives both controls Return, and neither Space. */
class SpaceLikeReturn final : public juce::KeyListener
{
public:
    bool keyPressed (const juce::KeyPress& key, juce::Component* control) override;
};
} // namespace KAVO_Plumeda
