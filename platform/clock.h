// Time for the station's waits and the simulator's pacing: the real clock and a virtual one.
#pragma once

#include <chrono>
#include <cstdint>

namespace korvane::platform {

// Time source for every blocking wait of the station and for the simulated camera's pacing.
// Durations are microseconds since an arbitrary origin fixed when the clock was made.
class Clock {
  public:
    using Duration = std::chrono::microseconds;

    virtual ~Clock() = default;
    virtual Duration now() const = 0;
    virtual void sleepFor(Duration d) = 0;

    // The station's waits are whole milliseconds.
    void sleep(std::uint32_t ms) { sleepFor(std::chrono::milliseconds(ms)); }
    void sleepUntil(Duration t) {
        const Duration n = now();
        if (t > n) {
            sleepFor(t - n);
        }
    }
};

// Wall-clock time on the monotonic clock; sleep blocks the calling thread.
class RealClock final : public Clock {
  public:
    RealClock();
    Duration now() const override;
    void sleepFor(Duration d) override;

  private:
    std::chrono::steady_clock::time_point origin_;
};

// Time that advances only when someone sleeps or calls advance(): a wait of seconds returns at
// once, so sequences with long waits run in microseconds in tests.
class VirtualClock final : public Clock {
  public:
    Duration now() const override { return now_; }
    void sleepFor(Duration d) override {
        if (d.count() > 0) {
            now_ += d;
        }
    }
    void advance(Duration d) { sleepFor(d); }

  private:
    Duration now_{0};
};

// The process-wide clock the station uses; a RealClock unless a test installs another.
Clock& systemClock();
// Installs `clock` as the process-wide clock (nullptr restores the real one). Returns the old one.
Clock* setSystemClock(Clock* clock);

}  // namespace korvane::platform
