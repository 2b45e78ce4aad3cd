/*
 * Holds the geometry file that the test scripts read to the live panel. readGeometry turns each
 * data line into a Place: the first stands for the panel itself, the rest for its children in
 * child order. expectWidgetsAsInTheFile compares them with a constructed MainComponent, so a
 * widget moved, added or reordered in the panel needs the same change in the file.
 */
#include "TestSupport.h"

namespace KAVO_Plumeda::Testing
{
namespace
{
    struct Place
    {
        juce::String name;
        juce::Rectangle<int> bounds;
    };

    /** The lines of the file the test scripts take the panel's places from, "NAME X Y WIDTH HEIGHT",
        without its comments. */
    std::vector<Place> readGeometry()
    {
        std::vector<Place> places;
        juce::StringArray lines;
        juce::File (PLUMEDA_PANEL_GEOMETRY_FILE).readLines (lines);

        for (const auto& line : lines)
        {
            // The # must be the very first character; an indented comment is taken as data.
            if (line.trim().isEmpty() || line.startsWith ("#"))
                continue;

            const auto fields = juce::StringArray::fromTokens (line, " ", "");
            // Digits only, so a minus sign or decimal point is refused. For example, "submitButton
            // 200 320 102 24" gives a rectangle at 200, 320 that is 102 wide and 24 high.
            if (fields.size() != 5 || ! fields[1].containsOnly ("0123456789") || ! fields[2].containsOnly ("0123456789")
                || ! fields[3].containsOnly ("0123456789") || ! fields[4].containsOnly ("0123456789"))
                throw std::runtime_error ("not NAME X Y WIDTH HEIGHT: \"" + line.toStdString() + "\"");

            places.push_back ({ fields[0], { fields[1].getIntValue(), fields[2].getIntValue(), fields[3].getIntValue(), fields[4].getIntValue() } });
        }

        return places;
    }

    /** Whether the component is of the kind its name ends in. */
    bool isOfItsKind (const juce::String& name, juce::Component& component)
    {
        if (name.endsWith ("Label"))
            return dynamic_cast<juce::Label*> (&component) != nullptr;
        if (name.endsWith ("Box"))
            return dynamic_cast<juce::ComboBox*> (&component) != nullptr;
        if (name.endsWith ("Button"))
            return dynamic_cast<juce::TextButton*> (&component) != nullptr;

        // A name with none of these endings counts as a mismatch, so a new kind of widget needs
        // its own branch above.
        return false;
    }

    class PanelGeometryTest : public JuceTest
    {
    protected:
        /** Checks the panel's children against the file's widgets: as many, in the panel's order, each
            of the kind its name says and at its rectangle. */
        void expectWidgetsAsInTheFile (MainComponent& panel, const juce::String& when)
        {
            const auto places = readGeometry();
            // The panel's own line comes on top of the children: 15 widgets need 16 places.
            // Stopping here also keeps the index i + 1 below in range.
            ASSERT_EQ ((int) places.size(), 1 + panel.getNumChildComponents()) << when;

            for (int i = 0; i < panel.getNumChildComponents(); ++i)
            {
                const auto& place = places[(size_t) i + 1];
                auto& child = *panel.getChildComponent (i);
                EXPECT_TRUE (isOfItsKind (place.name, child)) << place.name << " is child " << i << when;
                EXPECT_EQ (child.getBounds(), place.bounds) << place.name << when;
            }
        }

        ScriptedServices services;
    };

    TEST_F (PanelGeometryTest, TheScriptsPlacesAreThePanelsOwn)
    {
        services.setDevices ({ "USB Keys" });
        MainComponent panel (services, services);
        const auto places = readGeometry();

        ASSERT_FALSE (places.empty());
        EXPECT_EQ (places.front().name, "panel");
        EXPECT_EQ (places.front().bounds, panel.getLocalBounds());
        EXPECT_EQ (panel.getNumChildComponents(), numChildren);
        expectWidgetsAsInTheFile (panel, "");
    }

    TEST_F (PanelGeometryTest, KeepsEveryRectangleWhateverItsSize)
    {
        MainComponent panel (services, services);

        // The last size leaves most widgets outside the panel, yet their rectangles must stay the
        // same: the layout may not scale or clamp.
        for (auto size : { juce::Point<int> (318, 338), juce::Point<int> (640, 720), juce::Point<int> (100, 50) })
        {
            panel.setSize (size.x, size.y);
            expectWidgetsAsInTheFile (panel, " at " + size.toString());
        }
    }
} // namespace
} // namespace KAVO_Plumeda::Testing
