/*
 * Runs an `AnnouncementBook` through scripted sequences of sequencer announcements, with both the
 * clock and the sequencer's outputs in the test's hands. Each step sets the time, changes the
 * outputs if its kind calls for it, makes one call on the book, and then compares the outputs the
 * book holds and whether a change is pending. State carries over from step to step within a case,
 * so the order of the steps matters and their times rise. The cases pin down two limits: a burst
 * is reported after 75 ms of quiet, or 500 ms after it began.
 */
#include "MidiOutputWatcher.h"
#include "TestSupport.h"

namespace KAVO_Plumeda::Testing
{
namespace
{
    using Address = AnnouncementBook::Address;
    using Addresses = std::set<Address>;
    using Announcement = AnnouncementBook::Announcement;

    /** One step at a time on the book's clock: the sequencer's outputs become `system`, then the
        book takes an announcement, learns that announcements were lost, or is asked whether the
        burst is to be reported now. Then what the book must hold, and whether a change waits. */
    struct BookStep
    {
        // Selects the call the test makes: `take`, `announcementsLost` or `reportDue`.
        enum Kind
        {
            announce,
            lose,
            look
        };

        // Absolute time on the fake clock, not the gap since the previous step.
        double atMs;
        Kind kind;
        // Becomes the sequencer's outputs before the call. A look does not read it and leaves the
        // outputs as the last step set them.
        Addresses system;
        Announcement announcement;
        Address address;
        bool reported; // for a look: whether the burst was due
        Addresses outputs;
        bool pending;
    };

    // `system` and `outputs` are separate so that a case can state both what the sequencer has and
    // what the book should hold. `reported` is only read for a look, hence the fixed false.
    BookStep announced (double atMs, Announcement announcement, Address address, Addresses system, Addresses outputs, bool pending)
    {
        return { atMs, BookStep::announce, std::move (system), announcement, address, false, std::move (outputs), pending };
    }

    // After a loss the book must hold exactly the outputs it was handed, with a change pending, so
    // `system` fills both fields. The announcement and address are fillers that this kind of step
    // does not read.
    BookStep lost (double atMs, Addresses system)
    {
        return { atMs, BookStep::lose, system, Announcement::portStart, {}, false, system, true };
    }

    // `reported` is the answer expected from `reportDue`, while `pending` is the state expected
    // after it: at 75 ms in the first case they are true and false.
    BookStep looked (double atMs, bool reported, Addresses outputs, bool pending)
    {
        return { atMs, BookStep::look, {}, Announcement::portStart, {}, reported, std::move (outputs), pending };
    }

    struct BookCase
    {
        // Also the source of the test's name, and GoogleTest rejects duplicate names within a
        // suite, so each description has to give a different one.
        const char* description;
        Addresses atStart;
        std::vector<BookStep> steps;
    };

    void PrintTo (const BookCase& testCase, std::ostream* out)
    {
        *out << testCase.description;
    }

    // Empty, but TEST_P needs a fixture class that carries the parameter type.
    class AnnouncementBookTest : public ::testing::TestWithParam<BookCase>
    {
    };

    TEST_P (AnnouncementBookTest, KeepsTheOutputsAndReportsEachBurstOnce)
    {
        double now = 0.0;
        Addresses system = GetParam().atStart;
        // Both callbacks capture locals by reference, so the book sees the current step's time and
        // outputs whenever it calls them. The second tells whether an address is an output at
        // present; through it a PORT_START of b0, while the sequencer has only a0, can leave the
        // book unchanged.
        AnnouncementBook book ([&now]
                               { return now; },
                               [&system] (Address address)
                               { return system.count (address) > 0; });
        // Outputs present at the start are the baseline, not a change, so nothing waits to be
        // reported.
        book.start (system);
        EXPECT_FALSE (book.isChangePending());

        int number = 0;

        for (const auto& step : GetParam().steps)
        {
            SCOPED_TRACE ("step " + std::to_string (++number) + " at " + std::to_string (step.atMs) + " ms");
            // Set before the call below, because the book reads the time through the first
            // callback.
            now = step.atMs;

            switch (step.kind)
            {
                case BookStep::announce:
                    // The sequencer changes first and the announcement follows, so a lookup made
                    // during `take` meets the new state.
                    system = step.system;
                    book.take (step.announcement, step.address);
                    break;
                case BookStep::lose:
                    system = step.system;
                    // The book gets the complete list here, since the announcements that would
                    // have led to it are gone.
                    book.announcementsLost (system);
                    break;
                case BookStep::look:
                    // Asking has an effect: once the answer is true nothing is pending, and
                    // another look, as at 200 ms in the first case, gets false. It must therefore
                    // be called just once per step.
                    EXPECT_EQ (book.reportDue(), step.reported);
                    break;
            }

            EXPECT_EQ (book.getOutputs(), step.outputs);
            EXPECT_EQ (book.isChangePending(), step.pending);
        }
    }

    // a0 and a1 share client 20 and differ in the port, so one CLIENT_EXIT has to remove both; b0
    // and c0 belong to other clients.
    const Address a0 { 20, 0 }, a1 { 20, 1 }, b0 { 24, 0 }, c0 { 28, 0 };

    // Looks sit on both sides of each limit. With changes at 0 and 60 ms the quiet ends at 60 + 75
    // = 135, so 134 is too early. In the last case changes come every 60 ms, so quiet is never
    // reached; the one at 480 would wait until 555, but the burst began at 0 and is due at 500.
    // The change at 540 starts a new burst, due at 615. A port that comes and goes within a burst
    // still leaves a change pending, even with the outputs back where they began.
    INSTANTIATE_TEST_SUITE_P (
        Announcements,
        AnnouncementBookTest,
        ::testing::Values (
            BookCase { "PORT_START of an output: reported once the sequencer has been quiet for 75 ms",
                       {},
                       { announced (0, Announcement::portStart, b0, { b0 }, { b0 }, true),
                         looked (74, false, { b0 }, true),
                         looked (75, true, { b0 }, false),
                         looked (200, false, { b0 }, false) } },
            BookCase { "PORT_START of a port that takes no messages, or of one already known: nothing",
                       { a0 },
                       { announced (0, Announcement::portStart, b0, { a0 }, { a0 }, false),
                         announced (10, Announcement::portStart, a0, { a0 }, { a0 }, false),
                         looked (100, false, { a0 }, false) } },
            BookCase { "PORT_EXIT of an output, then of a port that was none",
                       { a0, b0 },
                       { announced (0, Announcement::portExit, b0, { a0 }, { a0 }, true),
                         looked (75, true, { a0 }, false),
                         announced (100, Announcement::portExit, c0, { a0 }, { a0 }, false) } },
            BookCase { "PORT_CHANGE: a renamed output, a port that became one, one that stopped being one, and a port that is none",
                       { a0 },
                       { announced (0, Announcement::portChange, a0, { a0 }, { a0 }, true),
                         looked (80, true, { a0 }, false),
                         announced (100, Announcement::portChange, b0, { a0, b0 }, { a0, b0 }, true),
                         looked (180, true, { a0, b0 }, false),
                         announced (200, Announcement::portChange, a0, { b0 }, { b0 }, true),
                         looked (280, true, { b0 }, false),
                         announced (300, Announcement::portChange, c0, { b0 }, { b0 }, false) } },
            BookCase { "CLIENT_EXIT takes all the client's outputs; a client without any changes nothing",
                       { a0, a1, b0 },
                       { announced (0, Announcement::clientExit, { 20, 0 }, { b0 }, { b0 }, true),
                         looked (75, true, { b0 }, false),
                         announced (100, Announcement::clientExit, { 28, 0 }, { b0 }, { b0 }, false) } },
            BookCase { "ENOSPC: announcements lost, the outputs listed again and reported",
                       { a0 },
                       { lost (0, { b0, c0 }),
                         looked (75, true, { b0, c0 }, false) } },
            BookCase { "a burst: a device's ports one after another, reported 75 ms after the last",
                       {},
                       { announced (0, Announcement::portStart, a0, { a0 }, { a0 }, true),
                         looked (50, false, { a0 }, true),
                         announced (60, Announcement::portStart, a1, { a0, a1 }, { a0, a1 }, true),
                         looked (134, false, { a0, a1 }, true),
                         looked (135, true, { a0, a1 }, false) } },
            BookCase { "a burst that never goes quiet is reported after 500 ms, and the next change starts a new one",
                       {},
                       { announced (0, Announcement::portStart, a0, { a0 }, { a0 }, true),
                         announced (60, Announcement::portExit, a0, {}, {}, true),
                         announced (120, Announcement::portStart, a0, { a0 }, { a0 }, true),
                         announced (180, Announcement::portExit, a0, {}, {}, true),
                         announced (240, Announcement::portStart, a0, { a0 }, { a0 }, true),
                         announced (300, Announcement::portExit, a0, {}, {}, true),
                         announced (360, Announcement::portStart, a0, { a0 }, { a0 }, true),
                         announced (420, Announcement::portExit, a0, {}, {}, true),
                         announced (480, Announcement::portStart, a0, { a0 }, { a0 }, true),
                         looked (499, false, { a0 }, true),
                         looked (500, true, { a0 }, false),
                         announced (540, Announcement::portExit, a0, {}, {}, true),
                         looked (600, false, {}, true),
                         looked (615, true, {}, false) } }),
        [] (const auto& testInfo)
        { return testNameOf (testInfo.param.description); });
} // namespace
} // namespace KAVO_Plumeda::Testing
