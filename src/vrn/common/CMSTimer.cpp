/*
 * Implements a stopwatch over a tick counter and converts tick differences to seconds with the
 * clock's frequency. Stopping freezes the reading at stopTime_. Starting again shifts the start
 * and lap marks by the paused span, so time spent stopped is never counted.
 */
#include "vrn/common/CMSTimer.h"

#include <utility>

namespace vrn {

CMSTimer::CMSTimer(plat::os::Clock clock) : clock_(std::move(clock)), frequency_(clock_.Frequency()) {
    Reset();
    running_ = true;
}

void CMSTimer::Start() {
    if (running_) return;
    // Stopped at tick 1000 and started at tick 1600, start_ and lapStart_ both move 600 ticks
    // later.
    const std::int64_t stopped = clock_.Now() - stopTime_;
    start_ += stopped;
    lapStart_ += stopped;
    running_ = true;
}

void CMSTimer::Stop() {
    // A second stop would move the stop time and lose the pause in between.
    if (!running_) return;
    running_ = false;
    stopTime_ = clock_.Now();
}

void CMSTimer::Reset() {
    const std::int64_t now = clock_.Now();
    start_ = now;
    lapStart_ = now;
    // Setting stopTime_ too makes a stopped timer read 0 after Reset, and its pause counts from
    // now.
    stopTime_ = now;
}

float CMSTimer::GetFrequency() {
    return static_cast<float>(frequency_);
}

float CMSTimer::GetTime() {
    return Seconds(Current() - start_);
}

float CMSTimer::GetLapTime() {
    const std::int64_t t = Current();
    const float lap = Seconds(t - lapStart_);
    lapStart_ = t;
    return lap;
}

std::int64_t CMSTimer::Current() const {
    return running_ ? clock_.Now() : stopTime_;
}

float CMSTimer::Seconds(std::int64_t counts) const {
    // The division is done in double, so large counts keep their precision until the final
    // conversion to float.
    return static_cast<float>(static_cast<double>(counts) / static_cast<double>(frequency_));
}

IOSTimer* CreateOSTimer() {
    return new CMSTimer();
}

}  // namespace vrn
