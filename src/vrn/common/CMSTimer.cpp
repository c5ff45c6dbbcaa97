#include "vrn/common/CMSTimer.h"

#include <utility>

namespace vrn {

CMSTimer::CMSTimer(plat::os::Clock clock) : m_clock(std::move(clock)), m_frequency(m_clock.Frequency()) {
    Reset();
    m_running = true;
}

void CMSTimer::Start() {
    if (m_running) return;
    const std::int64_t stopped = m_clock.Now() - m_stopTime;
    m_start += stopped;
    m_lapStart += stopped;
    m_running = true;
}

void CMSTimer::Stop() {
    // A second stop would move the stop time and lose the pause in between.
    if (!m_running) return;
    m_running = false;
    m_stopTime = m_clock.Now();
}

void CMSTimer::Reset() {
    const std::int64_t now = m_clock.Now();
    m_start = now;
    m_lapStart = now;
    m_stopTime = now;
}

float CMSTimer::GetFrequency() {
    return static_cast<float>(m_frequency);
}

float CMSTimer::GetTime() {
    return Seconds(Current() - m_start);
}

float CMSTimer::GetLapTime() {
    const std::int64_t t = Current();
    const float lap = Seconds(t - m_lapStart);
    m_lapStart = t;
    return lap;
}

std::int64_t CMSTimer::Current() const {
    return m_running ? m_clock.Now() : m_stopTime;
}

float CMSTimer::Seconds(std::int64_t counts) const {
    return static_cast<float>(static_cast<double>(counts) / static_cast<double>(m_frequency));
}

IOSTimer* CreateOSTimer() {
    return new CMSTimer();
}

}  // namespace vrn
