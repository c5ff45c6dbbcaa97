// The stopwatch on a fake counter.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "vrn/common/CMSTimer.h"

namespace {

// A counter at 1000 counts per second that moves only when told.
class TimerTest : public testing::Test {
protected:
    TimerTest() : timer_(plat::os::Clock([this] { return now_; }, 1000)) {}
    void Advance(std::int64_t ms) { now_ += ms; }

    std::int64_t now_ = 5000;  // an arbitrary origin
    vrn::CMSTimer timer_;
};

TEST_F(TimerTest, RunsFromConstruction) {
    EXPECT_FLOAT_EQ(timer_.GetFrequency(), 1000.f);
    EXPECT_FLOAT_EQ(timer_.GetTime(), 0.f);
    Advance(1500);
    EXPECT_FLOAT_EQ(timer_.GetTime(), 1.5f);
    timer_.Start();  // running already: nothing
    EXPECT_FLOAT_EQ(timer_.GetTime(), 1.5f);
}

TEST_F(TimerTest, PauseAndResumeKeepTheAccumulatedTime) {
    Advance(2000);
    timer_.Stop();
    Advance(1000);
    EXPECT_FLOAT_EQ(timer_.GetTime(), 2.f);
    timer_.Start();
    EXPECT_FLOAT_EQ(timer_.GetTime(), 2.f);
    Advance(500);
    EXPECT_FLOAT_EQ(timer_.GetTime(), 2.5f);
}

TEST_F(TimerTest, SecondStopKeepsTheFirstStopTime) {
    Advance(2000);
    timer_.Stop();
    Advance(3000);
    timer_.Stop();  // must not move the stop time
    Advance(1000);
    EXPECT_FLOAT_EQ(timer_.GetTime(), 2.f);
    timer_.Start();
    EXPECT_FLOAT_EQ(timer_.GetTime(), 2.f);
    Advance(250);
    EXPECT_FLOAT_EQ(timer_.GetTime(), 2.25f);
}

TEST_F(TimerTest, LapTime) {
    Advance(100);
    EXPECT_FLOAT_EQ(timer_.GetLapTime(), 0.1f);
    Advance(250);
    EXPECT_FLOAT_EQ(timer_.GetLapTime(), 0.25f);
    EXPECT_FLOAT_EQ(timer_.GetLapTime(), 0.f);
    EXPECT_FLOAT_EQ(timer_.GetTime(), 0.35f);
}

TEST_F(TimerTest, LapTimeWhileStopped) {
    Advance(400);
    timer_.Stop();
    Advance(1000);
    EXPECT_FLOAT_EQ(timer_.GetLapTime(), 0.4f);
    Advance(1000);
    EXPECT_FLOAT_EQ(timer_.GetLapTime(), 0.f);
    timer_.Start();
    Advance(300);
    // The lap goes on from where the stop left it, without the stopped time.
    EXPECT_FLOAT_EQ(timer_.GetLapTime(), 0.3f);
}

TEST_F(TimerTest, ResetKeepsRunningOrStopped) {
    Advance(700);
    timer_.Reset();
    EXPECT_FLOAT_EQ(timer_.GetTime(), 0.f);
    Advance(200);
    EXPECT_FLOAT_EQ(timer_.GetTime(), 0.2f);
    EXPECT_FLOAT_EQ(timer_.GetLapTime(), 0.2f);

    timer_.Stop();
    Advance(900);
    timer_.Reset();  // stopped: stays stopped, at zero
    Advance(900);
    EXPECT_FLOAT_EQ(timer_.GetTime(), 0.f);
    timer_.Start();
    Advance(100);
    EXPECT_FLOAT_EQ(timer_.GetTime(), 0.1f);
    EXPECT_FLOAT_EQ(timer_.GetLapTime(), 0.1f);
}

TEST_F(TimerTest, LongRunsKeepPrecision) {
    // A week in counts; the quotient is taken in double precision.
    Advance(7LL * 24 * 3600 * 1000);
    timer_.GetLapTime();
    Advance(16);
    EXPECT_FLOAT_EQ(timer_.GetLapTime(), 0.016f);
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
