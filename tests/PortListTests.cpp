/*
 * Checks which MIDI ports the panel's port box offers, which one it chooses, and how that choice
 * follows devices that come, go or are renamed. The panel tests share one path: a ScriptedServices
 * gets a device list, a MainComponent is built on it, and PanelWidgets reads the box and the
 * submit button. An item's id is the device's 1-based position in the full list, hidden devices
 * included, so ids can have gaps and 0 means no choice. Device lists are set before the panel is
 * built or a change is announced, and queued messages have to run before later results are
 * checked. The last tests work without a panel, on the listing watcher and on the decoding of port
 * names.
 */
#include "MidiOutputWatcher.h"
#include "PortNames.h"
#include "TestSupport.h"

namespace KAVO_Plumeda::Testing
{
namespace
{
    // The cases list this device first, so it takes id 1 although no case expects it to be
    // offered; the ids of the devices after it start at 2.
    constexpr const char* kSynth = "Microsoft GS Wavetable SW Synth";

    // One start-up situation: the devices in the order the system lists them, and what the box
    // must make of them.
    struct PortListCase
    {
        const char* description;
        std::vector<const char*> devices;
        std::vector<const char*> items; // "id:text"
        // The 1-based position in devices, not in items: 4 means devices[3]. 0 means nothing is
        // chosen and submit is disabled.
        int defaultId;
    };

    // GoogleTest finds this through the namespace of its argument and uses it to print the
    // parameter; without it a failure would show the raw bytes of the struct. It has to stay in
    // the same namespace as PortListCase.
    void PrintTo (const PortListCase& testCase, std::ostream* out)
    {
        *out << testCase.description;
    }

    class PortListTest : public JuceTest
        , public ::testing::WithParamInterface<PortListCase>
    {
    };

    // Builds the panel on the case's list and compares box and button twice, once before any
    // message has run and once after, so a choice that only arrives late, or that a queued message
    // overturns, fails.
    TEST_P (PortListTest, OffersAndChoosesByTheNamingRules)
    {
        const auto& expected = GetParam();
        ScriptedServices services;

        // The identifiers dev0, dev1 and so on follow the position, so two devices with the same
        // name still differ.
        for (int i = 0; i < static_cast<int> (expected.devices.size()); ++i)
            services.devices.add ({ expected.devices[static_cast<size_t> (i)], "dev" + juce::String (i) });

        // The devices must be in place by now, because the first round of checks expects the
        // choice to be made already when the constructor returns.
        MainComponent panel (services, services);
        PanelWidgets widgets (panel);
        auto& portBox = widgets.portBox();

        juce::StringArray expectedItems;
        for (auto* item : expected.items)
            expectedItems.add (item);

        // Chosen in the constructor, and unchanged once the queued notification has been delivered.
        for (const auto* when : { "before the message loop", "after the message loop" })
        {
            // Both rounds run the same lines, so the trace is what tells in a failure which round
            // it was.
            SCOPED_TRACE (when);
            EXPECT_EQ (widgets.items (portBox), expectedItems);
            EXPECT_EQ (portBox.getSelectedId(), expected.defaultId);
            // Turns the id back into an index: id 4 reads devices[3]. The test for a positive id
            // keeps 0 from becoming index -1.
            EXPECT_EQ (portBox.getText(), expected.defaultId > 0 ? expected.devices[static_cast<size_t> (expected.defaultId - 1)] : "");
            EXPECT_EQ (widgets.submitButton().isEnabled(), expected.defaultId > 0);
            pumpMessages();
        }

        // One listing and nothing else: neither building the panel nor running the messages may
        // list the devices again or open one.
        EXPECT_EQ (services.log, juce::StringArray { "enumerate" });
    }

    // In the first case five devices take ids 1 to 5; the synth (1) and "KAVO4 MIDI 2" (3) are not
    // offered, which leaves 2, 4 and 5, and 4 is preferred to 2 although it comes later. The cases
    // also fix the edges of the rules: letter case counts, the last character must be the 1 itself
    // with no blank after it, and the earliest of equal candidates wins. GoogleTest needs distinct
    // test names within a suite, so descriptions have to stay distinct after testNameOf.
    INSTANTIATE_TEST_SUITE_P (
        DeviceLists,
        PortListTest,
        ::testing::Values (
            PortListCase { "five entries: KAVO4 first port chosen", { kSynth, "KAVO8 MIDI 1", "KAVO4 MIDI 2", "KAVO4 MIDI 1", "USB Keys" }, { "2:KAVO8 MIDI 1", "4:KAVO4 MIDI 1", "5:USB Keys" }, 4 },
            PortListCase { "no KAVO4 first port: KAVO8 chosen", { kSynth, "KAVO8 MIDI 1", "KAVO4 MIDI 2", "KAVO4 MIDI 3", "USB Keys" }, { "2:KAVO8 MIDI 1", "5:USB Keys" }, 2 },
            PortListCase { "no first ports: first item chosen", { kSynth, "KAVO8 MIDI 2", "KAVO4 MIDI 2", "KAVO4 MIDI 3", "USB Keys" }, { "5:USB Keys" }, 5 },
            PortListCase { "no devices", {}, {}, 0 },
            PortListCase { "only the Windows synth", { kSynth }, {}, 0 },
            PortListCase { "family names not ending in 1", { "KAVO4 MIDI 2", "KAVO8 MIDI 3", "KAVOX" }, {}, 0 },
            PortListCase { "KAVO4 inside another name", { "USB Keys", "My KAVO4 Port 1" }, { "1:USB Keys", "2:My KAVO4 Port 1" }, 2 },
            PortListCase { "names ending in 11 and 21", { "USB Keys", "KAVO8 MIDI 21", "KAVO4 MIDI 11" }, { "1:USB Keys", "2:KAVO8 MIDI 21", "3:KAVO4 MIDI 11" }, 3 },
            PortListCase { "several KAVO4 candidates: the earliest", { "KAVO4 A 1", "KAVO4 B 1" }, { "1:KAVO4 A 1", "2:KAVO4 B 1" }, 1 },
            PortListCase { "KAVO8 before KAVO4", { "KAVO8 MIDI 1", "KAVO4 MIDI 1" }, { "1:KAVO8 MIDI 1", "2:KAVO4 MIDI 1" }, 2 },
            PortListCase { "family port of neither model: only as first item", { "USB Keys", "KAVO MIDI 1" }, { "1:USB Keys", "2:KAVO MIDI 1" }, 1 },
            PortListCase { "letter case counts", { "kavo4 midi 2", "Kavo8 MIDI 1", "USB kavo4 1" }, { "1:kavo4 midi 2", "2:Kavo8 MIDI 1", "3:USB kavo4 1" }, 1 },
            PortListCase { "duplicate names: both offered, the first chosen", { "KAVO4 MIDI 1", "KAVO4 MIDI 1" }, { "1:KAVO4 MIDI 1", "2:KAVO4 MIDI 1" }, 1 },
            PortListCase { "an empty name keeps later ids", { "", "KAVO4 MIDI 1" }, { "2:KAVO4 MIDI 1" }, 2 },
            PortListCase { "a blank after the final 1", { "KAVO4 MIDI 1 ", "USB Keys" }, { "2:USB Keys" }, 2 }),
        [] (const auto& testInfo)
        { return testNameOf (testInfo.param.description); });

    // Picking an item is not sending: the log must still hold nothing but the listing made at
    // start-up.
    TEST_F (JuceTest, ChoosingAnotherPortKeepsSubmitEnabledAndSendsNothing)
    {
        ScriptedServices services;
        services.setDevices ({ "KAVO4 MIDI 1", "USB Keys" });
        MainComponent panel (services, services);
        PanelWidgets widgets (panel);
        pumpMessages();

        // The notification is asynchronous, as for a user's pick, so the panel hears of it in the
        // pumpMessages that follows.
        widgets.portBox().setSelectedId (2, juce::sendNotificationAsync);
        pumpMessages();

        EXPECT_EQ (widgets.portBox().getText(), "USB Keys");
        EXPECT_TRUE (widgets.submitButton().isEnabled());
        EXPECT_EQ (services.log, juce::StringArray { "enumerate" });
    }

    using Devices = std::vector<std::pair<const char*, const char*>>;

    /** One step of a run: the start-up list, a later list, a pick by hand of the item with the
        given id, or such a pick with a later list announced before the pick is heard of; then what
        the port box must offer ("id:text") and choose (0: nothing). */
    struct FollowStep
    {
        // Decides what the test does before it checks: replace the list, pick an item, or pick and
        // then replace the list with no messages run in between.
        enum Kind
        {
            list,
            pick,
            pickAsTheDevicesChange
        };

        Kind kind;
        // The complete list after the step, not a difference. It stays empty for a plain pick,
        // where the test leaves the current list alone.
        Devices devices;
        // Counts in the list the box shows before the step's change. It is 0 and not read when the
        // step is only a list.
        int pickId;
        std::vector<const char*> items;
        // Counts in the list after the step's change, so the same port can have another number
        // than in pickId: a pick of 2 becomes 3 when a new device is listed first.
        int chosenId;
    };

    // As a first step this is the list the panel is built on; as a later one it replaces the list
    // and is announced.
    FollowStep devicesAre (Devices devices, std::vector<const char*> items, int chosenId)
    {
        return { FollowStep::list, std::move (devices), 0, std::move (items), chosenId };
    }

    // The items are given again although the list does not change, because the test compares the
    // whole box after each step.
    FollowStep userPicks (int id, std::vector<const char*> items, int chosenId)
    {
        return { FollowStep::pick, {}, id, std::move (items), chosenId };
    }

    // Here id refers to the old list, while items and chosenId describe the new one.
    FollowStep userPicksAsDevicesChange (int id, Devices devices, std::vector<const char*> items, int chosenId)
    {
        return { FollowStep::pickAsTheDevicesChange, std::move (devices), id, std::move (items), chosenId };
    }

    // A sequence of steps run on one panel, so each step starts from the choice and the memory the
    // earlier ones left. The first step must exist and should come from devicesAre, since its
    // devices are installed before the panel is built.
    struct FollowCase
    {
        const char* description;
        std::vector<FollowStep> steps;
    };

    void PrintTo (const FollowCase& testCase, std::ostream* out)
    {
        *out << testCase.description;
    }

    class PortFollowTest : public JuceTest
        , public ::testing::WithParamInterface<FollowCase>
    {
    protected:
        // Replaces the whole list without telling anyone. The panel learns of it through
        // announceDeviceChange, which the caller has to send afterwards.
        static void setDevices (ScriptedServices& services, const Devices& devices)
        {
            services.devices.clear();

            for (const auto& [name, identifier] : devices)
                services.devices.add ({ name, identifier });
        }
    };

    // Plays the steps in order and, after each, compares the items, the choice and the button,
    // then submits to see which device is really opened. Comparing the text alone would not tell
    // two ports of the same name apart.
    TEST_P (PortFollowTest, ChoosesByTheRulesAfterEveryChange)
    {
        const auto& steps = GetParam().steps;
        ScriptedServices services;
        setDevices (services, steps.front().devices);
        MainComponent panel (services, services);
        PanelWidgets widgets (panel);
        auto& portBox = widgets.portBox();

        for (size_t i = 0; i < steps.size(); ++i)
        {
            const auto& step = steps[i];
            SCOPED_TRACE ("step " + std::to_string (i + 1));

            // The box shows a pick at once, and tells of it from the message loop.
            if (step.kind != FollowStep::list)
                portBox.setSelectedId (step.pickId, juce::sendNotificationAsync);

            // The first list was there when the panel was built, so it is not announced. For the
            // combined step no messages have run since the pick above, so the panel meets the
            // change with the pick's notification still queued.
            if (i > 0 && step.kind != FollowStep::pick)
            {
                setDevices (services, step.devices);
                services.announceDeviceChange();
            }

            pumpMessages();

            juce::StringArray expectedItems;
            for (auto* item : step.items)
                expectedItems.add (item);

            EXPECT_EQ (widgets.items (portBox), expectedItems);
            EXPECT_EQ (portBox.getSelectedId(), step.chosenId);
            EXPECT_EQ (widgets.submitButton().isEnabled(), step.chosenId > 0);

            // SUBMIT opens the device chosen, or does nothing while none is chosen.
            services.log.clear();
            // triggerClick only posts the click, so the messages have to run before the log can be
            // read. The log was emptied just before, which leaves in it what this click caused.
            widgets.submitButton().triggerClick();
            pumpMessages();

            if (step.chosenId == 0)
            {
                EXPECT_EQ (portBox.getText(), "");
                EXPECT_EQ (services.log, juce::StringArray());
            }
            else
            {
                // The open is the second entry after the log was emptied. With chosenId 2 and
                // identifiers 20-0 and 24-0 it must read "open 24-0". A shorter log gives an empty
                // string for index 1 and fails here rather than reading out of bounds.
                EXPECT_EQ (services.log[1], "open " + services.devices[step.chosenId - 1].identifier);
            }
        }
    }

    // The identifiers tell a device from its namesake. In the replug case the port returns as 28-0
    // instead of 24-0 and is chosen again by its name. In the duplicates case 24-0 is chosen first
    // and found again at id 3, then 28-0 is picked by hand and followed to id 2; when only 24-0 is
    // left nothing is chosen, although the name is the same. A port that merely stood in also
    // keeps its place: "USB Keys" stays chosen when "Synth B" is listed before it.
    INSTANTIATE_TEST_SUITE_P (
        DeviceChanges,
        PortFollowTest,
        ::testing::Values (
            FollowCase { "mixer plugged in after start-up",
                         { devicesAre ({}, {}, 0),
                           devicesAre ({ { "KAVO4 MIDI 2", "24-1" }, { "KAVO4 MIDI 1", "24-0" } }, { "2:KAVO4 MIDI 1" }, 2) } },
            FollowCase { "unplugged with another port there, replugged under a new identifier",
                         { devicesAre ({ { "USB Keys", "20-0" }, { "KAVO4 MIDI 1", "24-0" } }, { "1:USB Keys", "2:KAVO4 MIDI 1" }, 2),
                           devicesAre ({ { "USB Keys", "20-0" } }, { "1:USB Keys" }, 0),
                           devicesAre ({ { "USB Keys", "20-0" }, { "KAVO4 MIDI 1", "28-0" } }, { "1:USB Keys", "2:KAVO4 MIDI 1" }, 2) } },
            FollowCase { "KAVO8 and then KAVO4 replace a first-port stand-in, which does not come back",
                         { devicesAre ({ { "USB Keys", "20-0" }, { "KAVO8 MIDI 2", "24-1" } }, { "1:USB Keys" }, 1),
                           devicesAre ({ { "USB Keys", "20-0" }, { "KAVO8 MIDI 1", "24-0" } }, { "1:USB Keys", "2:KAVO8 MIDI 1" }, 2),
                           devicesAre ({ { "KAVO4 MIDI 1", "28-0" }, { "USB Keys", "20-0" }, { "KAVO8 MIDI 1", "24-0" } }, { "1:KAVO4 MIDI 1", "2:USB Keys", "3:KAVO8 MIDI 1" }, 1),
                           devicesAre ({ { "USB Keys", "20-0" } }, { "1:USB Keys" }, 0) } },
            FollowCase { "the KAVO4 unplugged while a KAVO8 first port is there: the start-up rule takes the KAVO8",
                         { devicesAre ({ { "KAVO8 MIDI 1", "22-0" }, { "KAVO4 MIDI 1", "24-0" } }, { "1:KAVO8 MIDI 1", "2:KAVO4 MIDI 1" }, 2),
                           devicesAre ({ { "KAVO8 MIDI 1", "22-0" } }, { "1:KAVO8 MIDI 1" }, 1),
                           devicesAre ({ { "KAVO8 MIDI 1", "22-0" }, { "KAVO4 MIDI 1", "28-0" } }, { "1:KAVO8 MIDI 1", "2:KAVO4 MIDI 1" }, 2) } },
            FollowCase { "a hand pick is kept when a KAVO4 comes, and waits while it is gone",
                         { devicesAre ({ { "USB Keys", "20-0" }, { "Synth B", "21-0" } }, { "1:USB Keys", "2:Synth B" }, 1),
                           userPicks (2, { "1:USB Keys", "2:Synth B" }, 2),
                           devicesAre ({ { "USB Keys", "20-0" }, { "Synth B", "21-0" }, { "KAVO4 MIDI 1", "24-0" } }, { "1:USB Keys", "2:Synth B", "3:KAVO4 MIDI 1" }, 2),
                           devicesAre ({ { "USB Keys", "20-0" }, { "KAVO4 MIDI 1", "24-0" } }, { "1:USB Keys", "2:KAVO4 MIDI 1" }, 0),
                           devicesAre ({ { "Synth B", "29-0" }, { "KAVO4 MIDI 1", "24-0" } }, { "1:Synth B", "2:KAVO4 MIDI 1" }, 1) } },
            FollowCase { "a hand pick not heard of yet when a KAVO4 comes is kept",
                         { devicesAre ({ { "USB Keys", "20-0" }, { "Synth B", "21-0" } }, { "1:USB Keys", "2:Synth B" }, 1),
                           userPicksAsDevicesChange (2, { { "KAVO4 MIDI 1", "24-0" }, { "USB Keys", "20-0" }, { "Synth B", "21-0" } }, { "1:KAVO4 MIDI 1", "2:USB Keys", "3:Synth B" }, 3) } },
            FollowCase { "a hand pick of another port stays when the mixer goes and comes",
                         { devicesAre ({ { "USB Keys", "20-0" }, { "KAVO4 MIDI 1", "24-0" } }, { "1:USB Keys", "2:KAVO4 MIDI 1" }, 2),
                           userPicks (1, { "1:USB Keys", "2:KAVO4 MIDI 1" }, 1),
                           devicesAre ({ { "USB Keys", "20-0" } }, { "1:USB Keys" }, 1),
                           devicesAre ({ { "USB Keys", "20-0" }, { "KAVO4 MIDI 1", "28-0" } }, { "1:USB Keys", "2:KAVO4 MIDI 1" }, 1) } },
            FollowCase { "duplicates: the chosen device, wherever it is listed",
                         { devicesAre ({ { "USB Keys", "20-0" }, { "KAVO4 MIDI 1", "24-0" } }, { "1:USB Keys", "2:KAVO4 MIDI 1" }, 2),
                           devicesAre ({ { "KAVO4 MIDI 1", "28-0" }, { "USB Keys", "20-0" }, { "KAVO4 MIDI 1", "24-0" } }, { "1:KAVO4 MIDI 1", "2:USB Keys", "3:KAVO4 MIDI 1" }, 3),
                           userPicks (1, { "1:KAVO4 MIDI 1", "2:USB Keys", "3:KAVO4 MIDI 1" }, 1),
                           devicesAre ({ { "KAVO4 MIDI 1", "24-0" }, { "KAVO4 MIDI 1", "28-0" } }, { "1:KAVO4 MIDI 1", "2:KAVO4 MIDI 1" }, 2),
                           devicesAre ({ { "KAVO4 MIDI 1", "24-0" } }, { "1:KAVO4 MIDI 1" }, 0) } },
            FollowCase { "a rename: other ports follow, a renamed wanted port is not the wanted one",
                         { devicesAre ({ { "USB Keys", "20-0" }, { "KAVO4 MIDI 1", "24-0" } }, { "1:USB Keys", "2:KAVO4 MIDI 1" }, 2),
                           devicesAre ({ { "USB Keys II", "20-0" }, { "KAVO4 MIDI 1", "24-0" } }, { "1:USB Keys II", "2:KAVO4 MIDI 1" }, 2),
                           userPicks (1, { "1:USB Keys II", "2:KAVO4 MIDI 1" }, 1),
                           devicesAre ({ { "USB Keys III", "20-0" }, { "KAVO4 MIDI 1", "24-0" } }, { "1:USB Keys III", "2:KAVO4 MIDI 1" }, 0) } },
            FollowCase { "nothing wanted yet: the first port offered stands in once one comes",
                         { devicesAre ({ { "KAVO4 MIDI 2", "24-1" } }, {}, 0),
                           devicesAre ({ { "KAVO4 MIDI 2", "24-1" }, { "USB Keys", "20-0" } }, { "2:USB Keys" }, 2),
                           devicesAre ({ { "Synth B", "21-0" }, { "USB Keys", "20-0" } }, { "1:Synth B", "2:USB Keys" }, 2) } }),
        [] (const auto& testInfo)
        { return testNameOf (testInfo.param.description); });

    // For tests that act at moments the step tables cannot express, such as during a pop-up or an
    // alert. The panel does not exist until start is called, so a test can look at the services
    // before that.
    class PortFollowFixture : public JuceTest
    {
    protected:
        // Sets the devices, builds the panel and then the widgets on it, and runs the start-up
        // messages, so that the test begins with an empty queue.
        void start (std::initializer_list<std::pair<const char*, const char*>> devices)
        {
            services.setDevices (devices);
            panel = std::make_unique<MainComponent> (services, services);
            widgets = std::make_unique<PanelWidgets> (*panel);
            pumpMessages();
        }

        // Declared first so that it is destroyed last: members go in reverse order, the widgets
        // before the panel and the panel before the services it was given.
        ScriptedServices services;
        std::unique_ptr<MainComponent> panel;
        std::unique_ptr<PanelWidgets> widgets;
    };

    /** Opens the box's pop-up inside the panel rather than in a window of its own, so that no
        window manager is needed; the pop-up is the same and takes the same keys. */
    struct PopupInPanel : juce::LookAndFeel_V4
    {
        juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label) override
        {
            // Keeps all the standard options and adds only the parent, the component that holds
            // the box.
            return LookAndFeel_V4::getOptionsForComboBoxPopupMenu (box, label).withParentComponent (box.getParentComponent());
        }
    };

    class PortPopupTest : public PortFollowFixture
    {
    protected:
        // popupInPanel belongs to this class and is destroyed before the panel in the base class,
        // so the box has to let go of it here. The widgets are null if a test ends before start.
        ~PortPopupTest() override
        {
            if (widgets != nullptr)
                widgets->portBox().setLookAndFeel (nullptr);
        }

        // Opens the menu and returns at once; the menu is then the current modal component, to
        // which the tests send their keys. The result is null if no menu came up, so callers check
        // it before use.
        juce::Component* openPortPopup()
        {
            // Has to come before showPopup, which asks the look-and-feel where the menu goes.
            widgets->portBox().setLookAndFeel (&popupInPanel);
            widgets->portBox().showPopup();
            return juce::Component::getCurrentlyModalComponent();
        }

        PopupInPanel popupInPanel;
    };

    // The pop-up's items are those of the list it was opened on: a pick from it must mean that port.
    TEST_F (PortPopupTest, ChangeWhileThePopupIsOpenWaitsAndKeepsThePickFromIt)
    {
        start ({ { "USB Keys", "20-0" }, { "Synth B", "21-0" } });
        auto& portBox = widgets->portBox();
        ASSERT_EQ (portBox.getText(), "USB Keys");

        auto* menu = openPortPopup();
        ASSERT_NE (menu, nullptr);

        // The new device goes first on purpose, which shifts the ids: 2 is "Synth B" in the open
        // menu but "USB Keys" in the new list. A pick read against the new list would choose the
        // wrong port.
        services.setDevices ({ { "KAVO4 MIDI 1", "24-0" }, { "USB Keys", "20-0" }, { "Synth B", "21-0" } });
        services.announceDeviceChange();
        pumpMessages();
        // The messages have run, yet the box must still show the old items, because the menu is
        // open.
        EXPECT_EQ (widgets->items (portBox), (juce::StringArray { "1:USB Keys", "2:Synth B" }));

        // The user moves down from the ticked item and picks "Synth B".
        menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        // Longer than pumpMessages, since the held-back change is applied by a timer that looks
        // every 100 ms; 400 ms leaves room for several looks.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (400);

        EXPECT_FALSE (portBox.isPopupActive());
        EXPECT_EQ (widgets->items (portBox), (juce::StringArray { "1:KAVO4 MIDI 1", "2:USB Keys", "3:Synth B" }));
        EXPECT_EQ (portBox.getText(), "Synth B");
        EXPECT_TRUE (widgets->submitButton().isEnabled());
    }

    // Escape closes the menu without a pick, so "USB Keys" is still only the start-up choice and
    // the newly listed KAVO4 port replaces it. A hand pick would have stayed.
    TEST_F (PortPopupTest, ChangeWhileThePopupIsOpenAppliesOnceItClosesUnchanged)
    {
        start ({ { "USB Keys", "20-0" } });
        auto& portBox = widgets->portBox();

        auto* menu = openPortPopup();
        ASSERT_NE (menu, nullptr);

        services.setDevices ({ { "USB Keys", "20-0" }, { "KAVO4 MIDI 1", "24-0" } });
        services.announceDeviceChange();
        menu->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (400);

        EXPECT_EQ (widgets->items (portBox), (juce::StringArray { "1:USB Keys", "2:KAVO4 MIDI 1" }));
        EXPECT_EQ (portBox.getText(), "KAVO4 MIDI 1");
    }

    /** Runs the message loop until the condition holds, for at most five seconds. */
    bool runUntil (std::function<bool()> condition)
    {
        // 500 turns of 10 ms make the five seconds. The condition is tested before each turn, so
        // one that already holds costs no waiting.
        for (int turn = 0; turn < 500 && ! condition(); ++turn)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        // Asked once more, so that a condition met during the last turn still counts.
        return condition();
    }

    // The pop-up's wait ends with the change it held back: the devices are not listed again and again.
    TEST_F (PortPopupTest, ChangeWhileThePopupIsOpenIsListedOnce)
    {
        start ({ { "USB Keys", "20-0" } });
        auto* menu = openPortPopup();
        ASSERT_NE (menu, nullptr);

        services.setDevices ({ { "USB Keys", "20-0" }, { "KAVO4 MIDI 1", "24-0" } });
        services.announceDeviceChange();
        menu->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        // Two items show that the held-back change has been applied. The log may be emptied only
        // after that, or the one listing that is expected would be counted as a repeated one.
        ASSERT_TRUE (runUntil ([this]
                               { return widgets->portBox().getNumItems() == 2; }));
        services.log.clear();

        // The wait looks every 100 ms. JUCE calls its timers in the order they are due, so by the
        // time a timer started now for three of those periods is called, a wait still looking
        // would have looked again.
        auto later = false;
        juce::Timer::callAfterDelay (300, [&later]
                                     { later = true; });
        ASSERT_TRUE (runUntil ([&later]
                               { return later; }));

        EXPECT_EQ (services.log, juce::StringArray());
        EXPECT_EQ (widgets->portBox().getText(), "KAVO4 MIDI 1");
    }

    // An alert runs a modal loop in which changes arrive: the box follows them, the pick stays.
    TEST_F (PortFollowFixture, ChangeWhileAnAlertIsShownKeepsThePick)
    {
        start ({ { "USB Keys", "20-0" }, { "Synth B", "21-0" } });
        widgets->portBox().setSelectedId (2, juce::sendNotificationAsync);
        pumpMessages();

        // Changes the devices in the middle of the submission, while the alert is up. "USB Keys"
        // disappears and "Synth B", picked by hand, must stay chosen.
        services.whileAlertShown = [this]
        {
            services.setDevices ({ { "KAVO4 MIDI 1", "24-0" }, { "Synth B", "21-0" } });
            services.announceDeviceChange();
        };
        widgets->submitButton().triggerClick();
        pumpMessages();
        services.whileAlertShown = nullptr;

        // Shows that the submission got as far as its alert; without it the checks below could
        // pass with no change made.
        ASSERT_TRUE (services.log.contains ("alert none|Succeed|Submission completed."));
        EXPECT_EQ (widgets->items (widgets->portBox()), (juce::StringArray { "1:KAVO4 MIDI 1", "2:Synth B" }));
        EXPECT_EQ (widgets->portBox().getText(), "Synth B");
        // The submission must have closed its output even though the device list changed before it
        // ended.
        EXPECT_EQ (services.openOutputs, 0);
    }

    // Watching has to begin with an empty device list too, or a device plugged in later would go
    // unnoticed, and it has to end with the panel, which could no longer receive a report.
    TEST_F (PortFollowFixture, WatchesFromConstructionUntilDeleted)
    {
        EXPECT_FALSE (services.isWatched());
        start ({});
        EXPECT_TRUE (services.isWatched());

        panel.reset();
        EXPECT_FALSE (services.isWatched());
    }

    // Where the system cannot tell of changes, the devices are listed again and again: only a
    // difference is reported, once.
    TEST_F (JuceTest, ListingWatcherReportsEachDifferenceOnce)
    {
        // Declared before the watcher, like the counters, because its callbacks refer to them and
        // they have to outlive it.
        juce::Array<juce::MidiDeviceInfo> devices;
        devices.add ({ "USB Keys", "20-0" });
        int listings = 0, reports = 0;
        // Takes the function that lists, the one that reports and the interval in milliseconds; 10
        // keeps the test short.
        ListingMidiOutputWatcher watcher ([&]
                                          { ++listings; return devices; },
                                          [&]
                                          { ++reports; },
                                          10);
        // Runs the message loop until that many further listings were made, for at most 200 turns
        // of 10 ms. A failed ASSERT leaves only this lambda, so the test fails but goes on.
        const auto runUntilListed = [&] (int times)
        {
            const auto target = listings + times;
            for (int i = 0; i < 200 && listings < target; ++i)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            ASSERT_GE (listings, target);
        };

        // Several listings per stage, not one: the first can find a difference, the following ones
        // show that it is not reported again.
        runUntilListed (3);
        // The devices present from the start are the basis for comparison and no report.
        EXPECT_EQ (reports, 0);

        devices.add ({ "KAVO4 MIDI 1", "24-0" });
        runUntilListed (3);
        EXPECT_EQ (reports, 1);

        // The identifier stays 24-0, so this passes only if names are compared as well.
        devices.getReference (1).name = "KAVO4 MIDI 1 renamed";
        runUntilListed (3);
        EXPECT_EQ (reports, 2);

        // A device that goes counts as a difference too. The count runs on through the test, hence
        // 3.
        devices.remove (0);
        runUntilListed (3);
        EXPECT_EQ (reports, 3);
    }

#if JUCE_LINUX
    // This machine may have no sequencer at all, and then the watch cannot follow its announcements.
    TEST_F (JuceTest, WithoutTheSequencerTheWatchListsTheDevicesInsteadAndSaysSoOnce)
    {
        // With a sequencer present the fallback tested here is not what create would have to
        // return.
        if (juce::File ("/dev/snd/seq").exists())
            GTEST_SKIP() << "this machine has a sequencer";

        ::testing::internal::CaptureStderr();
        // Both watches are made under one capture, so the text holds whatever either of them says.
        auto first = MidiOutputWatcher::create ([] {});
        auto second = MidiOutputWatcher::create ([] {});
        // Ends the capture. The text is split into lines below, so a second message would make a
        // second element and fail the comparison.
        const juce::String told (::testing::internal::GetCapturedStderr());

        // The cast gives null for any other kind of watcher, which is how the test tells that the
        // fallback was taken.
        EXPECT_NE (dynamic_cast<ListingMidiOutputWatcher*> (first.get()), nullptr);
        EXPECT_NE (dynamic_cast<ListingMidiOutputWatcher*> (second.get()), nullptr);
        // The process's first watch says so (CTest runs each test in a process of its own), the second not again.
        EXPECT_EQ (juce::StringArray::fromLines (told.trimEnd()),
                   juce::StringArray { "JUCE: cannot follow the ALSA sequencer's announcements; listing the MIDI devices every 2 s instead" });
    }
#endif

    struct DecodingCase
    {
        const char* description;
        // The input, one character per byte, so each is at most 0xFF in the cases built with
        // readAsLatin1.
        juce::String asJuceReadsIt;
        juce::String shown;
    };

    void PrintTo (const DecodingCase& testCase, std::ostream* out)
    {
        *out << testCase.description;
    }

    // Needs no JuceTest base, unlike the other suites: decoding is a plain function call with no
    // panel and no messages.
    class PortNameDecodingTest : public ::testing::TestWithParam<DecodingCase>
    {
    };

    // JUCE reads ALSA's names byte by byte: each byte of the UTF-8 becomes one character.
    juce::String readAsLatin1 (const char* utf8)
    {
        juce::String result;

        // The step through unsigned char matters where char is signed: the byte 0xC3 would be -61
        // and widen to a huge code, while this way it becomes 195. A zero byte ends the loop, so
        // names cannot contain one.
        for (auto* byte = utf8; *byte != 0; ++byte)
            result += juce::String::charToString (static_cast<juce::juce_wchar> (static_cast<unsigned char> (*byte)));

        return result;
    }

    TEST_P (PortNameDecodingTest, ShowsTheNameAsItsBytesMeanIt)
    {
        EXPECT_EQ (decodeUtf8ReadAsLatin1 (GetParam().asJuceReadsIt), GetParam().shown);
    }

    // The text is decoded as a whole or not at all. One exception: a last character that was cut
    // short is dropped, so "Deck " with two bytes of a three-byte character gives "Deck ". A bad
    // byte earlier on leaves even such a cut end untouched. When adding cases, note that a hex
    // escape takes in every hex digit that follows it, so the next character must not be a digit
    // or a letter from a to f. Expected non-ASCII text goes through CharPointer_UTF8, since
    // juce::String takes a plain char pointer as ASCII.
    INSTANTIATE_TEST_SUITE_P (
        Names,
        PortNameDecodingTest,
        ::testing::Values (
            DecodingCase { "ASCII stays", "KAVO4 MIDI 1", "KAVO4 MIDI 1" },
            DecodingCase { "empty stays", "", "" },
            DecodingCase { "two-byte UTF-8", readAsLatin1 ("Caf\xc3\xa9 Noir 1"), juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 Noir 1")) },
            DecodingCase { "three- and four-byte UTF-8", readAsLatin1 ("\xe2\x99\xaa Deck \xf0\x9f\x8e\xa7 1"), juce::String (juce::CharPointer_UTF8 ("\xe2\x99\xaa Deck \xf0\x9f\x8e\xa7 1")) },
            DecodingCase { "a KAVO4 name that ends in 1 once decoded", readAsLatin1 ("KAVO4 M\xc3\xbcnchen \xc2\xb9"), juce::String (juce::CharPointer_UTF8 ("KAVO4 M\xc3\xbcnchen \xc2\xb9")) },
            DecodingCase { "a KAVO4 name whose last byte is not its last character", readAsLatin1 ("KAVO4 MIDI \xe2\x91\xa0"), juce::String (juce::CharPointer_UTF8 ("KAVO4 MIDI \xe2\x91\xa0")) },
            DecodingCase { "Latin-1 that is not UTF-8 stays", readAsLatin1 ("Caf\xe9 Noir 1"), readAsLatin1 ("Caf\xe9 Noir 1") },
            DecodingCase { "cut inside a three-byte character: the part before it", readAsLatin1 ("Deck \xe2\x99"), "Deck " },
            DecodingCase { "cut after a four-byte character's lead byte", readAsLatin1 ("Deck 1\xf0"), "Deck 1" },
            DecodingCase { "cut inside a character after a whole one", readAsLatin1 ("Caf\xc3\xa9 \xf0\x9f\x8e"), juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 ")) },
            DecodingCase { "a bad continuation at the end stays", readAsLatin1 ("Caf\xc3\xa9 \xe2\x41"), readAsLatin1 ("Caf\xc3\xa9 \xe2\x41") },
            DecodingCase { "a cut character after Latin-1 stays", readAsLatin1 ("Caf\xe9 \xe2\x99"), readAsLatin1 ("Caf\xe9 \xe2\x99") },
            DecodingCase { "a cut surrogate stays", readAsLatin1 ("Deck \xed\xa0"), readAsLatin1 ("Deck \xed\xa0") },
            DecodingCase { "an overlong form stays", readAsLatin1 ("Deck \xc0\xb1"), readAsLatin1 ("Deck \xc0\xb1") },
            DecodingCase { "an encoded surrogate stays", readAsLatin1 ("Deck \xed\xa0\x80 1"), readAsLatin1 ("Deck \xed\xa0\x80 1") },
            DecodingCase { "a character beyond Latin-1 means it was not read byte by byte", juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xe2\x82\xac 1")), juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xe2\x82\xac 1")) }),
        [] (const auto& testInfo)
        { return testNameOf (testInfo.param.description); });
} // namespace
} // namespace KAVO_Plumeda::Testing
