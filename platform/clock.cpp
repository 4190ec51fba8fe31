// The real clock on the monotonic clock, and the process-wide clock that tests can replace.
#include "platform/clock.h"

#include <thread>

namespace korvane::platform {

RealClock::RealClock() : origin_(std::chrono::steady_clock::now()) {}

Clock::Duration RealClock::now() const {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - origin_);
}

void RealClock::sleepFor(Duration d) {
    if (d.count() > 0) {
        std::this_thread::sleep_for(d);
    }
}

namespace {
RealClock& realClock() {
    static RealClock clock;
    return clock;
}
Clock* g_clock = nullptr;
}  // namespace

Clock& systemClock() {
    return g_clock != nullptr ? *g_clock : realClock();
}

Clock* setSystemClock(Clock* clock) {
    Clock* old = g_clock;
    g_clock = clock;
    return old;
}

}  // namespace korvane::platform
