// The camera recovery: grace after failed reads, attempts at an interval, restart.
#include "preview/camera_recovery.h"

#include <chrono>

namespace korvane::preview {

CameraRecovery::CameraRecovery(platform::Clock& clock, CameraRecoveryActions& actions,
                               std::uint32_t graceMs, std::uint32_t lookEveryMs)
    : clock_(clock),
      actions_(actions),
      grace_(std::chrono::milliseconds(graceMs)),
      lookEvery_(std::chrono::milliseconds(lookEveryMs)) {}

void CameraRecovery::frameRead(bool ok) {
    if (ok) {
        failingSince_.reset();
        if (away_) {
            back();
        }
        return;
    }
    if (away_) {
        return;
    }
    const auto now = clock_.now();
    if (!failingSince_) {
        failingSince_ = now;
        return;
    }
    if (now - *failingSince_ > grace_) {
        away_ = true;
        nextLook_ = now;  // the first attempt at once
        actions_.cameraLost();
    }
}

void CameraRecovery::poll() {
    if (!away_ || clock_.now() < nextLook_) {
        return;
    }
    if (reopening_ || actions_.deviceGone()) {
        reopening_ = true;
        if (actions_.restartCamera()) {
            reopening_ = false;
            ++recoveries_;
            back();
            return;
        }
    }
    // Counted from the end of the attempt, so a slow restart does not make attempts pile up.
    nextLook_ = clock_.now() + lookEvery_;
}

void CameraRecovery::back() {
    away_ = false;
    failingSince_.reset();
    actions_.cameraBack();
}

}  // namespace korvane::preview
