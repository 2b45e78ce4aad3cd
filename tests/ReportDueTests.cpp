/*
 * Checks when AnnouncementBook calls a burst of lost announcements due, on a clock the test moves
 * by hand. Each case enters its changes, asks how long is left, and then looks just before that
 * moment and exactly at it. A burst is due after 75 ms without a change or 500 ms after its first
 * change, whichever comes sooner.
 */
#include "MidiOutputWatcher.h"
#include "TestSupport.h"

namespace KAVO_Plumeda::Testing
{
namespace
{
    /** Changes at the given times on the book's clock, then a look at when the burst is due. */
    struct DueCase
    {
        const char* description;
        std::vector<double> changesAtMs;
        double lookAtMs;
        int dueInMs;
    };

    void PrintTo (const DueCase& testCase, std::ostream* out)
    {
        *out << testCase.description;
    }

    class ReportDueTest : public ::testing::TestWithParam<DueCase>
    {
    };

    // The watcher's timer is set for the time the book gives: reportDue must be true then, and not before.
    TEST_P (ReportDueTest, TellsWhenTheBurstIsToBeReported)
    {
        const auto& testCase = GetParam();
        auto nowMs = 0.0;
        // The clock reads nowMs by reference, so assigning to nowMs moves the book's time without
        // waiting.
        AnnouncementBook book ([&nowMs]
                               { return nowMs; },
                               [] (AnnouncementBook::Address)
                               { return true; });

        for (auto atMs : testCase.changesAtMs)
        {
            nowMs = atMs;
            book.announcementsLost ({});
        }

        nowMs = testCase.lookAtMs;
        ASSERT_EQ (book.msUntilReportDue(), testCase.dueInMs);

        if (testCase.dueInMs > 0)
        {
            nowMs = testCase.lookAtMs + testCase.dueInMs - 1.0;
            EXPECT_FALSE (book.reportDue());
        }

        nowMs = testCase.lookAtMs + testCase.dueInMs;
        EXPECT_TRUE (book.reportDue());
    }

    // In the last case quiet would be reached at 450 + 75 = 525, but the limit from the first
    // change is 500, so 40 ms remain at 460. At 74.5 the remaining half millisecond is rounded up
    // to 1, since rounding down would report too early.
    INSTANTIATE_TEST_SUITE_P (
        Bursts,
        ReportDueTest,
        ::testing::Values (
            DueCase { "one change: due once the sequencer has been quiet 75 ms", { 0.0 }, 10.0, 65 },
            DueCase { "looked at right after the change", { 100.0 }, 100.0, 75 },
            DueCase { "a later change: quiet counted from it", { 0.0, 40.0 }, 50.0, 65 },
            DueCase { "part of a millisecond left: a whole one", { 0.0 }, 74.5, 1 },
            DueCase { "quiet long enough already: now", { 0.0 }, 90.0, 0 },
            DueCase { "changes that never go quiet: due 500 ms after the first", { 0.0, 50.0, 100.0, 150.0, 200.0, 250.0, 300.0, 350.0, 400.0, 450.0 }, 460.0, 40 }),
        [] (const auto& testInfo)
        { return testNameOf (testInfo.param.description); });
} // namespace
} // namespace KAVO_Plumeda::Testing
