// Noticing that the camera has gone and bringing it back when it returns.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/clock.h"

namespace korvane::preview {

// What the recovery asks of the station; the main window does it.
class CameraRecoveryActions {
  public:
    virtual ~CameraRecoveryActions() = default;
    // The picture has been missing for longer than the grace: the notice replaces the stale
    // frame and whatever needs the camera is refused.
    virtual void cameraLost() = 0;
    // Whether the camera's device has gone (unplugged, its driver or daemon gone). Frames that
    // fail on a device that is still there (damaged data) need no reopening.
    virtual bool deviceGone() = 0;
    // Opens the camera again from discovery and runs the camera's part of start-up; false, at
    // once, when no device is found or it cannot be opened; true when it streams again.
    virtual bool restartCamera() = 0;
    // Live video is back: the picture replaces the notice and the camera may be used again.
    virtual void cameraBack() = 0;
};

// Notices that the camera has gone and brings it back. The preview reports each frame read and
// calls poll() on each tick. Reads that fail for longer than the grace make the camera away;
// a good read ends that. While the camera is away and its device has gone, poll() tries to open
// it again at most once per look interval (discovery first, so a look at an absent device costs
// a folder listing) and reruns the camera's start-up when it opens. A failed attempt is made
// again at the next look.
class CameraRecovery {
  public:
    static constexpr std::uint32_t kGraceMs = 1000;
    static constexpr std::uint32_t kLookEveryMs = 500;

    CameraRecovery(platform::Clock& clock, CameraRecoveryActions& actions,
                   std::uint32_t graceMs = kGraceMs, std::uint32_t lookEveryMs = kLookEveryMs);

    // The result of one preview frame read.
    void frameRead(bool ok);
    // While the camera is away: the next attempt to bring it back when the interval has passed.
    void poll();

    bool cameraAway() const { return away_; }
    // Restarts that brought the camera back.
    int recoveries() const { return recoveries_; }

  private:
    void back();

    platform::Clock& clock_;
    CameraRecoveryActions& actions_;
    platform::Clock::Duration grace_;
    platform::Clock::Duration lookEvery_;
    std::optional<platform::Clock::Duration> failingSince_;
    platform::Clock::Duration nextLook_{0};
    bool away_ = false;
    bool reopening_ = false;  // the camera was closed by a failed attempt: keep trying
    int recoveries_ = 0;
};

}  // namespace korvane::preview
