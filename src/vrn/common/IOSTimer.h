// A stopwatch on the high-resolution counter. Times are in seconds.
#pragma once

namespace vrn {

class IOSTimer {
public:
    virtual ~IOSTimer() = default;
    // Resumes a stopped timer; the time spent stopped does not count.
    virtual void Start() = 0;
    // Pauses a running timer; a stopped timer stays as it is.
    virtual void Stop() = 0;
    // Time and lap start from now; running or stopped stays as it is.
    virtual void Reset() = 0;
    // Counts per second of the counter.
    virtual float GetFrequency() = 0;
    // Seconds counted since the start (up to the stop while stopped).
    virtual float GetTime() = 0;
    // Seconds counted since the previous lap; starts the next lap.
    virtual float GetLapTime() = 0;
};

// A new running timer on the system's monotonic clock.
IOSTimer* CreateOSTimer();

}  // namespace vrn
