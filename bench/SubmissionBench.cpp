// Times the real submission path: the panel's SUBMIT, JUCE's Thread::sleep for the pauses, and a
// recording MIDI output in place of a device. Prints the spacing of consecutive messages and what a
// submission costs beyond its four pauses.

#include "MainComponent.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
constexpr int kSubmissions = 20;
constexpr double kPauseMs = 100.0;
// A submission pauses after each of its four messages, the last included, so 4 * 100 = 400 ms of
// it is intended.
constexpr double kPausesPerSubmissionMs = 4 * kPauseMs;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

class RecordingServices final : public KAVO_Plumeda::MidiPorts
    , public KAVO_Plumeda::PauseAndAlerts
{
public:
    class RecordingOutput final : public Output
    {
    public:
        explicit RecordingOutput (std::vector<double>& sendTimesToUse)
            : sendTimes (sendTimesToUse) {}

        void sendMessageNow (const juce::MidiMessage&) override { sendTimes.push_back (nowMs()); }
        Connection getConnection() override { return Connection::connected; }

    private:
        // Refers to the services' own list, so the times outlive the output, which the panel
        // destroys before each alert.
        std::vector<double>& sendTimes;
    };

    // In the first submission the opening listing finds 0 starts and 0 alerts and is recorded; the
    // closing one finds 1 and 0 and is not. The alert makes the counts equal again.
    juce::Array<juce::MidiDeviceInfo> getMidiOutputDevices() override
    {
        // A submission lists the devices before it opens the port and again after the last pause;
        // it starts with the first.
        if (startTimes.size() == alertTimes.size())
            startTimes.push_back (nowMs());

        juce::Array<juce::MidiDeviceInfo> devices;
        devices.add (juce::MidiDeviceInfo ("KAVO4 MIDI 1", "24-0"));
        return devices;
    }

    // The devices never change here.
    std::unique_ptr<Watch> watchMidiOutputs (std::function<void()>) override { return nullptr; }

    std::unique_ptr<Output> openMidiOutput (const juce::MidiDeviceInfo&) override
    {
        return std::make_unique<RecordingOutput> (sendTimes);
    }

    void pause (int milliseconds) override { real.pause (milliseconds); }

    void showAlert (juce::MessageBoxIconType, const juce::String&, const juce::String&) override
    {
        alertTimes.push_back (nowMs());
    }

    std::vector<double> startTimes, sendTimes, alertTimes;

private:
    KAVO_Plumeda::JucePauseAndAlerts real;
};

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; 20 values
// give the mean of sorted entries 9 and 10.
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    RecordingServices services;
    KAVO_Plumeda::MainComponent panel (services, services);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    juce::Button* submit = nullptr;

    for (auto* child : panel.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "SUBMIT")
            submit = button;

    if (submit == nullptr || ! submit->isEnabled())
    {
        std::fprintf (stderr, "SUBMIT is not available\n");
        return 1;
    }

    // The start-up listing is not a submission.
    services.startTimes.clear();

    for (int i = 0; i < kSubmissions; ++i)
    {
        const auto alertsBefore = services.alertTimes.size();
        submit->triggerClick();

        while (services.alertTimes.size() == alertsBefore)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    if (services.sendTimes.size() != static_cast<size_t> (4 * kSubmissions) || services.startTimes.size() != static_cast<size_t> (kSubmissions))
    {
        std::fprintf (stderr, "expected %d submissions of 4 messages, saw %zu messages\n", kSubmissions, services.sendTimes.size());
        return 1;
    }

    std::vector<double> spacings, overheads;

    for (size_t submission = 0; submission < static_cast<size_t> (kSubmissions); ++submission)
    {
        for (size_t message = 1; message < 4; ++message)
            spacings.push_back (services.sendTimes[submission * 4 + message] - services.sendTimes[submission * 4 + message - 1]);

        overheads.push_back (services.alertTimes[submission] - services.startTimes[submission] - kPausesPerSubmissionMs);
    }

    double maxDeviation = 0.0;

    for (auto spacing : spacings)
        maxDeviation = std::max (maxDeviation, std::abs (spacing - kPauseMs));

    std::printf ("submissions: %d (%zu message spacings)\n", kSubmissions, spacings.size());
    std::printf ("spacing between messages: median %.3f ms, max deviation from 100 ms %.3f ms (target <= 2 ms)\n",
                 median (spacings),
                 maxDeviation);
    std::printf ("overhead beyond the four pauses: median %.3f ms, max %.3f ms (target < 5 ms)\n",
                 median (overheads),
                 *std::max_element (overheads.begin(), overheads.end()));
    return 0;
}
