// The stopwatch on the system's monotonic counter.
#pragma once

#include <cstdint>

#include "plat/os/Clock.h"
#include "vrn/common/IOSTimer.h"

namespace vrn {

class CMSTimer : public IOSTimer {
public:
    // Starts running at once. The clock can be replaced (tests use a fake one).
    explicit CMSTimer(plat::os::Clock clock = plat::os::Clock());

    void Start() override;
    void Stop() override;
    void Reset() override;
    float GetFrequency() override;
    float GetTime() override;
    float GetLapTime() override;

private:
    // Now when running, else the stop time.
    std::int64_t Current() const;
    float Seconds(std::int64_t counts) const;

    plat::os::Clock clock_;
    bool running_ = false;
    std::int64_t frequency_ = 0;
    std::int64_t start_ = 0;
    std::int64_t lapStart_ = 0;
    std::int64_t stopTime_ = 0;
};

}  // namespace vrn
