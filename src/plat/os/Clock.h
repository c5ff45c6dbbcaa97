// The high-resolution counter: a monotonic count with a fixed number of counts per
// second. The source can be replaced (tests drive a timer without sleeping).
#pragma once

#include <cstdint>
#include <functional>

namespace plat::os {

// Nanoseconds on the system's monotonic clock since an arbitrary origin.
std::int64_t MonotonicNanoseconds();

class Clock {
public:
    using Source = std::function<std::int64_t()>;

    // The monotonic clock, 1e9 counts per second.
    Clock();
    // Counts from source, frequency counts per second. An empty source or a
    // frequency below 1 throws std::invalid_argument.
    Clock(Source source, std::int64_t frequency);

    std::int64_t Now() const { return source_(); }
    std::int64_t Frequency() const { return frequency_; }

private:
    Source source_;
    std::int64_t frequency_;
};

}  // namespace plat::os
