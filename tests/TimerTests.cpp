#include "TestSupport.h"

#include <functional>

namespace KAVO_Plumeda::Testing
{
namespace
{
    // The patched timer thread sleeps for as long as no timer is due; the time it slept must not be
    // taken off the first period of a timer started meanwhile.
    constexpr int kIdleMs = 600;
    constexpr int kPeriodMs = 500;
    // The millisecond counter the timers count with is read in whole milliseconds.
    constexpr double kToleranceMs = 2.0;

    /** A timer that notes when it first fires. */
    class FirstFiring final : public juce::Timer
    {
    public:
        void timerCallback() override
        {
            if (firedAtMs < 0.0)
                firedAtMs = juce::Time::getMillisecondCounterHiRes();

            stopTimer();
        }

        double firedAtMs = -1.0;
    };

    /** How the timer under test is started after the idle spell: its start is measured from there. */
    struct TimerCase
    {
        const char* description;
        // Run before the idle spell, with the timer under test and another timer, both stopped.
        std::function<void (juce::Timer& timer, juce::Timer& other)> beforeIdle;
    };

    void PrintTo (const TimerCase& testCase, std::ostream* out)
    {
        *out << testCase.description;
    }

    class TimerFirstPeriodTest : public JuceTest
        , public ::testing::WithParamInterface<TimerCase>
    {
    protected:
        static void runUntil (const std::function<bool()>& done)
        {
            while (! done())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
    };

    TEST_P (TimerFirstPeriodTest, FiresAfterItsWholePeriod)
    {
        // A first timer that has fired and stopped: the timer thread is running, with no timer due.
        FirstFiring starter;
        starter.startTimer (1);
        runUntil ([&starter]
                  { return starter.firedAtMs >= 0.0; });

        FirstFiring timer, other;
        GetParam().beforeIdle (timer, other);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (kIdleMs);

        const auto startedAtMs = juce::Time::getMillisecondCounterHiRes();
        timer.startTimer (kPeriodMs);
        runUntil ([&timer]
                  { return timer.firedAtMs >= 0.0; });

        EXPECT_GE (timer.firedAtMs - startedAtMs, kPeriodMs - kToleranceMs);
        other.stopTimer();
    }

    INSTANTIATE_TEST_SUITE_P (
        IdleSpells,
        TimerFirstPeriodTest,
        ::testing::Values (
            TimerCase { "started with no timer running",
                        [] (juce::Timer&, juce::Timer&) {} },
            TimerCase { "started while another timer is due only later",
                        [] (juce::Timer&, juce::Timer& other)
                        { other.startTimer (60 * 1000); } },
            TimerCase { "restarted with a shorter period while it was due only later",
                        [] (juce::Timer& timer, juce::Timer&)
                        { timer.startTimer (60 * 1000); } }),
        [] (const auto& testInfo)
        { return testNameOf (testInfo.param.description); });
} // namespace
} // namespace KAVO_Plumeda::Testing
