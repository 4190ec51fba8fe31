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
    // A quick look for the device (discovery only: no open, no request); true when it is there.
    virtual bool cameraPresent() = 0;
    // Opens the camera again and runs the camera's part of start-up; true when it streams.
    virtual bool restartCamera() = 0;
    // Live video is back: the picture replaces the notice and the camera may be used again.
    virtual void cameraBack() = 0;
};

// Notices that the camera has gone and brings it back. The preview reports each frame read;
// reads that fail for longer than the grace make the camera away. While it is away the preview
// reads nothing and calls poll() on each tick instead: at most once per look interval that
// looks for the device, which costs a folder listing, and when it is there restarts the camera.
// A failed restart is tried again at the next look.
class CameraRecovery {
  public:
    static constexpr std::uint32_t kGraceMs = 1000;
    static constexpr std::uint32_t kLookEveryMs = 500;

    CameraRecovery(platform::Clock& clock, CameraRecoveryActions& actions,
                   std::uint32_t graceMs = kGraceMs, std::uint32_t lookEveryMs = kLookEveryMs);

    // The result of one preview frame read.
    void frameRead(bool ok);
    // While the camera is away: looks for it and restarts it when the interval has passed.
    // Does nothing while the camera is there.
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
    int recoveries_ = 0;
};

}  // namespace korvane::preview
