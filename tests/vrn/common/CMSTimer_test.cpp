// The stopwatch on a fake counter.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "vrn/common/CMSTimer.h"

namespace {

// One step of a scenario on a counter at 1000 counts per second that moves only
// when told: move it, work the stopwatch, or read it.
struct Step {
    enum Op { kAdvance, kStart, kStop, kReset, kTime, kLap } op;
    double value = 0;  // milliseconds to advance, or the seconds read
};

Step Advance(double ms) {
    return {Step::kAdvance, ms};
}
Step Time(double seconds) {
    return {Step::kTime, seconds};
}
Step Lap(double seconds) {
    return {Step::kLap, seconds};
}
const Step kStart{Step::kStart}, kStop{Step::kStop}, kReset{Step::kReset};

TEST(CMSTimer, Scenarios) {
    const struct {
        const char* what;
        std::vector<Step> steps;
    } scenarios[] = {
        {"runs from construction; a start while running does nothing",
         {Time(0), Advance(1500), Time(1.5), kStart, Time(1.5)}},
        {"pause and resume keep the accumulated time",
         {Advance(2000), kStop, Advance(1000), Time(2), kStart, Time(2), Advance(500), Time(2.5)}},
        {"a second stop keeps the first stop time",
         {Advance(2000), kStop, Advance(3000), kStop, Advance(1000), Time(2), kStart, Time(2), Advance(250),
          Time(2.25)}},
        {"lap time", {Advance(100), Lap(0.1), Advance(250), Lap(0.25), Lap(0), Time(0.35)}},
        // The lap goes on from where the stop left it, without the stopped time.
        {"lap time while stopped",
         {Advance(400), kStop, Advance(1000), Lap(0.4), Advance(1000), Lap(0), kStart, Advance(300),
          Lap(0.3)}},
        {"a reset while running keeps running",
         {Advance(700), kReset, Time(0), Advance(200), Time(0.2), Lap(0.2)}},
        {"a reset while stopped stays stopped, at zero",
         {Advance(200), kStop, Advance(900), kReset, Advance(900), Time(0), kStart, Advance(100), Time(0.1),
          Lap(0.1)}},
        // A week in counts; the quotient is taken in double precision.
        {"long runs keep precision", {Advance(7.0 * 24 * 3600 * 1000), Lap(604800), Advance(16), Lap(0.016)}},
    };
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.what);
        std::int64_t now = 5000;  // an arbitrary origin
        vrn::CMSTimer timer(plat::os::Clock([&now] { return now; }, 1000));
        EXPECT_FLOAT_EQ(timer.GetFrequency(), 1000.f);
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            const Step& step = scenario.steps[i];
            switch (step.op) {
            case Step::kAdvance:
                now += static_cast<std::int64_t>(step.value);
                break;
            case Step::kStart:
                timer.Start();
                break;
            case Step::kStop:
                timer.Stop();
                break;
            case Step::kReset:
                timer.Reset();
                break;
            case Step::kTime:
                EXPECT_FLOAT_EQ(timer.GetTime(), static_cast<float>(step.value));
                break;
            case Step::kLap:
                EXPECT_FLOAT_EQ(timer.GetLapTime(), static_cast<float>(step.value));
                break;
            }
        }
    }
}

TEST(CreateOSTimer, RunsOnTheMonotonicClock) {
    std::unique_ptr<vrn::IOSTimer> timer(vrn::CreateOSTimer());
    EXPECT_FLOAT_EQ(timer->GetFrequency(), 1e9f);
    float previous = timer->GetTime();
    EXPECT_GE(previous, 0.f);
    for (int i = 0; i < 1000; ++i) {
        const float t = timer->GetTime();
        ASSERT_GE(t, previous);
        previous = t;
    }
    timer->Stop();
    const float stopped = timer->GetTime();
    EXPECT_FLOAT_EQ(timer->GetTime(), stopped);
}

}  // namespace
