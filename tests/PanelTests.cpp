/*
 * Checks the panel as built: its widgets' kinds, texts, places and settings, how it paints, and
 * that its children are deleted with it. The kWidgets table is the shared reference; the settings,
 * resizing and painting tests walk it and look up each child by index. Each test builds its own
 * MainComponent on the fixture's ScriptedServices, which serve as both constructor arguments and
 * outlive the panel because they belong to the fixture.
 */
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
        // Position among the panel's children, so the order in which the panel adds them matters.
        int index;
        Kind kind;
        const char* text; // label or button text; for a box, its text when it has no choices
        juce::Rectangle<int> bounds;
    };

    // The rectangles are in panel coordinates. The channel rows lie 32 apart (112, 144, 176, 208),
    // and all boxes end at x = 304, as 32 + 272 and 152 + 152 show. QUIT ends at 144 + 56 = 200,
    // where SUBMIT begins, so moving one button means moving the other to keep them joined.
    const WidgetCase kWidgets[] {
        { presetLabelIndex, Kind::label, "PRESET", { 16, 16, 150, 24 } },
        { presetBoxIndex, Kind::comboBox, "(no choices)", { 32, 40, 272, 24 } },
        { channelSettingLabelIndex, Kind::label, "CHANNEL SETTING", { 16, 80, 150, 24 } },
        { ch1LabelIndex, Kind::label, "CH1", { 64, 112, 32, 24 } },
        { ch2LabelIndex, Kind::label, "CH2", { 64, 144, 32, 24 } },
        { ch3LabelIndex, Kind::label, "CH3", { 64, 176, 32, 24 } },
        { ch4LabelIndex, Kind::label, "CH4", { 64, 208, 32, 24 } },
        { ch1BoxIndex, Kind::comboBox, "(no choices)", { 152, 112, 152, 24 } },
        { ch2BoxIndex, Kind::comboBox, "(no choices)", { 152, 144, 152, 24 } },
        { ch3BoxIndex, Kind::comboBox, "(no choices)", { 152, 176, 152, 24 } },
        { ch4BoxIndex, Kind::comboBox, "(no choices)", { 152, 208, 152, 24 } },
        { midiPortLabelIndex, Kind::label, "KAVO4 MIDI PORT", { 16, 256, 150, 24 } },
        { midiPortBoxIndex, Kind::comboBox, "(No MIDI output devices)", { 32, 280, 272, 24 } },
        { submitButtonIndex, Kind::textButton, "SUBMIT", { 200, 320, 102, 24 } },
        { quitButtonIndex, Kind::textButton, "QUIT", { 144, 320, 56, 24 } },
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
        // Colours are written as alpha, red, green, blue, so the last one is fully transparent.
        // The two TextEditor colours are looked up on the label itself, although no editor is
        // open.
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
        // This reads the stored setting, not the text on show, so it holds for the MIDI port box
        // even when a device is present.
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
            // Adds the widget's text to any failure below, including those inside the two settings
            // helpers, which don't know which widget they were given.
            SCOPED_TRACE (expected.text);
            auto& child = widgets.child (expected.index);
            EXPECT_EQ (child.getBounds(), expected.bounds);
            EXPECT_TRUE (child.isVisible());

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

        // The flags are compared as a whole, so an additional connected edge fails too. SUBMIT
        // joins on its left and QUIT on its right because QUIT stands to the left of SUBMIT.
        EXPECT_EQ (widgets.submitButton().getConnectedEdgeFlags(), juce::Button::ConnectedOnLeft);
        EXPECT_EQ (widgets.quitButton().getConnectedEdgeFlags(), juce::Button::ConnectedOnRight);
        EXPECT_EQ (widgets.submitButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xffbbbbff));
        // findColour would return the look and feel's colour here; isColourSpecified tells whether
        // the button has one of its own.
        EXPECT_FALSE (widgets.quitButton().isColourSpecified (juce::TextButton::buttonColourId));
    }

    TEST_F (PanelTest, KeepsEveryRectangleWhateverItsSize)
    {
        MainComponent panel (services, services);
        PanelWidgets widgets (panel);

        // The same panel goes through all sizes in turn, so a layout that scaled from the previous
        // size would show up as well.
        for (auto size : { juce::Point<int> (318, 338), juce::Point<int> (640, 720), juce::Point<int> (100, 50) })
        {
            panel.setSize (size.x, size.y);

            for (const auto& expected : kWidgets)
                EXPECT_EQ (widgets.child (expected.index).getBounds(), expected.bounds) << expected.text << " at " << size.x << "x" << size.y;
        }
    }

    // Counts the pixels that are nearly white or strongly coloured. Brightness is the largest
    // channel divided by 255: the background 0x303030 gives 48 / 255, about 0.19, and white gives
    // 1. SUBMIT's 0xbbbbff also gives 1, so the area must not take in that button. The right and
    // bottom edges are exclusive, and the area must lie within the image.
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
        pumpMessages();

        // At scale 1 one image pixel is one panel unit, so the table's rectangles can be used as
        // pixel coordinates.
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

            // A label that drew nothing would leave only background and count 0; the low limit
            // allows for short texts such as CH1 and for softened glyph edges.
            EXPECT_GT (countBrightPixels (image, expected.bounds), 10) << expected.text;
        }

        EXPECT_EQ (countBrightPixels (image, { 0, 0, 320, 16 }), 0);

        // SUBMIT's face, left of its centred text.
        const auto face = image.getPixelAt (208, 326);
        // The spot is 8 to the right of and 6 below SUBMIT's corner at 200, 320. The look and feel
        // may shade the base colour, so hue is held closely and brightness more loosely.
        // Saturation has just a lower limit: the base colour has (255 - 187) / 255, about 0.27,
        // and a grey face would fail.
        const auto expectedFace = juce::Colour (0xffbbbbff);
        EXPECT_NEAR (face.getHue(), expectedFace.getHue(), 0.02f) << face.toDisplayString (true);
        EXPECT_NEAR (face.getBrightness(), expectedFace.getBrightness(), 0.1f) << face.toDisplayString (true);
        EXPECT_GT (face.getSaturation(), 0.15f) << face.toDisplayString (true);
    }

    // Counts by address the deletions reported to it. The pointers serve as map keys, so they may
    // be compared after the components are gone but not dereferenced.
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
        // The children report from their destructors, so the counter must still be alive here.
        panel.reset();

        // Looking up a child that never reported inserts a 0, which then fails against 1.
        for (size_t i = 0; i < children.size(); ++i)
            EXPECT_EQ (counter.deletions[children[i]], 1) << "child " << i;

        EXPECT_EQ (counter.deletions.size(), children.size());
    }
} // namespace
} // namespace KAVO_Plumeda::Testing
