/*
 * Supplies the default monotonic nanosecond counter, and checks a substituted counter and
 * frequency when a Clock is built.
 */
#include "plat/os/Clock.h"

#include <ctime>
#include <stdexcept>
#include <utility>

namespace plat::os {

std::int64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds are scaled to nanoseconds and the nanosecond part is added, which matches the
    // default frequency of 1e9.
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

Clock::Clock() : source_(&MonotonicNanoseconds), frequency_(1000000000LL) {}

Clock::Clock(Source source, std::int64_t frequency) : source_(std::move(source)), frequency_(frequency) {
    if (!source_) throw std::invalid_argument("plat::os::Clock: no counter source");
    if (frequency_ < 1) throw std::invalid_argument("plat::os::Clock: frequency must be at least 1");
}

}  // namespace plat::os
