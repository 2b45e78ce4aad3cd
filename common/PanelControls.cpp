/*
 * Describes a combo box to screen readers and lets Space stand in for Return on a control. The
 * accessibility handler keeps only a reference to its box and asks it for text, popup state and
 * tooltip at each query, so there is no copy to update but the box must outlive it.
 */
#include "PanelControls.h"

namespace KAVO_Plumeda
{
namespace
{
    class ShownTextValue final : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit ShownTextValue (juce::ComboBox& boxToRead)
            : box (boxToRead)
        {
        }

        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return box.getText(); }
        // Does nothing, in keeping with isReadOnly: a screen reader changes the choice through the
        // popup that the handler's actions open.
        void setValueAsString (const juce::String&) override {}

    private:
        juce::ComboBox& box;
    };

    // As JUCE's own handler for a combo box, but with the component's title as the title.
    class CaptionedComboBoxHandler final : public juce::AccessibilityHandler
    {
    public:
        explicit CaptionedComboBoxHandler (juce::ComboBox& boxToWrap)
            : AccessibilityHandler (boxToWrap,
                                    juce::AccessibilityRole::comboBox,
                                    juce::AccessibilityActions()
                                        .addAction (juce::AccessibilityActionType::press, [&boxToWrap]
                                                    { boxToWrap.showPopup(); })
                                        .addAction (juce::AccessibilityActionType::showMenu, [&boxToWrap]
                                                    { boxToWrap.showPopup(); }),
                                    { std::make_unique<ShownTextValue> (boxToWrap) })
            , box (boxToWrap)
        {
        }

        juce::AccessibleState getCurrentState() const override
        {
            // The with... calls return changed copies, so the result has to be carried on to the
            // return.
            const auto state = AccessibilityHandler::getCurrentState().withExpandable();
            return box.isPopupActive() ? state.withExpanded() : state.withCollapsed();
        }

        juce::String getHelp() const override { return box.getTooltip(); }

    private:
        juce::ComboBox& box;
    };
} // namespace

std::unique_ptr<juce::AccessibilityHandler> CaptionedComboBox::createAccessibilityHandler()
{
    return std::make_unique<CaptionedComboBoxHandler> (*this);
}

bool SpaceLikeReturn::keyPressed (const juce::KeyPress& key, juce::Component* control)
{
    // Modifiers count in this comparison, so Shift+Space is left alone.
    if (control == nullptr || key != juce::KeyPress (juce::KeyPress::spaceKey))
        return false;

    // Calling the control directly bypasses its key listeners, so this one is not entered again;
    // the control's answer decides whether Space is used up.
    return control->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
}
} // namespace KAVO_Plumeda
