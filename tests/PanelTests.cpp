#include "TestSupport.h"

namespace KAVO_Plumeda::Testing
{
namespace
{
    enum class Kind
    {
        label,
        comboBox,
        textButton
    };

    struct WidgetCase
    {
        int index;
        Kind kind;
        const char* text; // label or button text; for a box, its text when it has no choices
    };

    // Their rectangles are in tests/panel-geometry.txt, which PanelGeometryTests.cpp checks.
    const WidgetCase kWidgets[] {
        { presetLabelIndex, Kind::label, "PRESET" },
        { presetBoxIndex, Kind::comboBox, "(no choices)" },
        { channelSettingLabelIndex, Kind::label, "CHANNEL SETTING" },
        { ch1LabelIndex, Kind::label, "CH1" },
        { ch2LabelIndex, Kind::label, "CH2" },
        { ch3LabelIndex, Kind::label, "CH3" },
        { ch4LabelIndex, Kind::label, "CH4" },
        { ch1BoxIndex, Kind::comboBox, "(no choices)" },
        { ch2BoxIndex, Kind::comboBox, "(no choices)" },
        { ch3BoxIndex, Kind::comboBox, "(no choices)" },
        { ch4BoxIndex, Kind::comboBox, "(no choices)" },
        { midiPortLabelIndex, Kind::label, "KAVO4 MIDI PORT" },
        { midiPortBoxIndex, Kind::comboBox, "(No MIDI output devices)" },
        { submitButtonIndex, Kind::textButton, "SUBMIT" },
        { quitButtonIndex, Kind::textButton, "QUIT" },
    };

    class PanelTest : public JuceTest
    {
    protected:
        ScriptedServices services;
    };

    void expectLabelSettings (const juce::Label& label)
    {
        EXPECT_EQ (label.getName(), "new label");
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), 15.0f);
        EXPECT_EQ (label.getFont().getStyleFlags(), juce::Font::plain);
        EXPECT_EQ (label.getFont().getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
        EXPECT_EQ (label.getJustificationType(), juce::Justification::centredLeft);
        EXPECT_FALSE (label.isEditableOnSingleClick());
        EXPECT_FALSE (label.isEditableOnDoubleClick());
        EXPECT_FALSE (label.doesLossOfFocusDiscardChanges());
        EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xffffffff));
        EXPECT_EQ (label.findColour (juce::TextEditor::textColourId), juce::Colour (0xff000000));
        EXPECT_EQ (label.findColour (juce::TextEditor::backgroundColourId), juce::Colour (0x00000000));
    }

    void expectComboBoxSettings (const juce::ComboBox& box, const char* textWhenNoChoices)
    {
        EXPECT_EQ (box.getName(), "new combo box");
        EXPECT_FALSE (box.isTextEditable());
        EXPECT_EQ (box.getJustificationType(), juce::Justification::centredLeft);
        EXPECT_EQ (box.getTextWhenNothingSelected(), "");
        EXPECT_EQ (box.getTextWhenNoChoicesAvailable(), textWhenNoChoices);
    }

    TEST_F (PanelTest, HasItsFifteenWidgetsWithTheirTextsPlacesAndSettings)
    {
        services.setDevices ({ "USB Keys" });
        MainComponent panel (services, services);
        PanelWidgets widgets (panel);

        EXPECT_EQ (panel.getWidth(), 320);
        EXPECT_EQ (panel.getHeight(), 360);
        ASSERT_EQ (panel.getNumChildComponents(), numChildren);

        for (const auto& expected : kWidgets)
        {
            SCOPED_TRACE (expected.text);
            EXPECT_TRUE (widgets.child (expected.index).isVisible());

            switch (expected.kind)
            {
                case Kind::label:
                    EXPECT_EQ (widgets.label (expected.index).getText(), expected.text);
                    expectLabelSettings (widgets.label (expected.index));
                    break;

                case Kind::comboBox:
                    expectComboBoxSettings (widgets.box (expected.index), expected.text);
                    break;

                case Kind::textButton:
                {
                    auto& button = widgets.button (expected.index);
                    EXPECT_EQ (button.getButtonText(), expected.text);
                    EXPECT_EQ (button.getName(), "new button");
                    EXPECT_EQ (button.getTooltip(), "");
                    break;
                }
            }
        }

        EXPECT_EQ (widgets.submitButton().getConnectedEdgeFlags(), juce::Button::ConnectedOnLeft);
        EXPECT_EQ (widgets.quitButton().getConnectedEdgeFlags(), juce::Button::ConnectedOnRight);
        EXPECT_EQ (widgets.submitButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xffbbbbff));
        EXPECT_FALSE (widgets.quitButton().isColourSpecified (juce::TextButton::buttonColourId));
    }

    int countBrightPixels (const juce::Image& image, juce::Rectangle<int> area)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.8f)
                    ++count;

        return count;
    }

    TEST_F (PanelTest, PaintsDarkBackgroundWhiteLabelsAndBlueVioletSubmit)
    {
        services.setDevices ({ "USB Keys" });
        MainComponent panel (services, services);
        PanelWidgets widgets (panel);
        pumpMessages();

        const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        ASSERT_EQ (image.getWidth(), 320);
        ASSERT_EQ (image.getHeight(), 360);

        // Spots no widget covers.
        for (auto spot : { juce::Point<int> (2, 2), juce::Point<int> (310, 100), juce::Point<int> (20, 340), juce::Point<int> (317, 357) })
            EXPECT_EQ (image.getPixelAt (spot.x, spot.y).getARGB(), 0xff303030u) << spot.toString();

        // Every label draws white text inside its own rectangle; the strip above them stays dark.
        for (const auto& expected : kWidgets)
        {
            if (expected.kind != Kind::label)
                continue;

            EXPECT_GT (countBrightPixels (image, widgets.child (expected.index).getBounds()), 10) << expected.text;
        }

        EXPECT_EQ (countBrightPixels (image, { 0, 0, 320, 16 }), 0);

        // SUBMIT's face, left of its centred text.
        const auto face = image.getPixelAt (208, 326);
        const auto expectedFace = juce::Colour (0xffbbbbff);
        EXPECT_NEAR (face.getHue(), expectedFace.getHue(), 0.02f) << face.toDisplayString (true);
        EXPECT_NEAR (face.getBrightness(), expectedFace.getBrightness(), 0.1f) << face.toDisplayString (true);
        EXPECT_GT (face.getSaturation(), 0.15f) << face.toDisplayString (true);
    }

    class DeletionCounter final : public juce::ComponentListener
    {
    public:
        void componentBeingDeleted (juce::Component& component) override
        {
            ++deletions[&component];
        }

        std::map<juce::Component*, int> deletions;
    };

    TEST_F (PanelTest, DeletesEachWidgetExactlyOnce)
    {
        auto panel = std::make_unique<MainComponent> (services, services);
        pumpMessages();

        DeletionCounter counter;
        std::vector<juce::Component*> children;

        for (int i = 0; i < panel->getNumChildComponents(); ++i)
        {
            children.push_back (panel->getChildComponent (i));
            children.back()->addComponentListener (&counter);
        }

        ASSERT_EQ (children.size(), static_cast<size_t> (numChildren));
        panel.reset();

        for (size_t i = 0; i < children.size(); ++i)
            EXPECT_EQ (counter.deletions[children[i]], 1) << "child " << i;

        EXPECT_EQ (counter.deletions.size(), children.size());
    }
} // namespace
} // namespace KAVO_Plumeda::Testing
