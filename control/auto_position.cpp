// Auto positioning: the steps-per-pixel tables and the moves.
#include "control/auto_position.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "control/camera_type.h"
#include "control/command_codes.h"

namespace korvane::control {

namespace {

// Steps per pixel by zoom index. Entries 76 to 89 are 0: the lens ends at index 75. Index 12 of
// the "PTZ Rev 2" table is the head's calibration as measured, above both neighbours.
constexpr std::array<double, kFactorTableSize> kPtzRev2Factors{
    1.4285, 1.4056, 1.3725, 1.3565, 1.3257, 1.3011, 1.2727, 1.2544, 1.228,  1.2069, 1.1824,
    1.1589, 1.363,  1.1182, 1.0903, 1.0736, 1.0683, 1.046,  1.0162, 1.0,    0.9842, 0.9708,
    0.9523, 0.9259, 0.909,  0.8928, 0.8695, 0.8474, 0.8296, 0.8119, 0.7983, 0.7786, 0.7582,
    0.7441, 0.7305, 0.7042, 0.6944, 0.673,  0.6542, 0.6422, 0.625,  0.606,  0.5882, 0.5741,
    0.5555, 0.5418, 0.5263, 0.5116, 0.4954, 0.4803, 0.468,  0.4524, 0.4385, 0.4285, 0.4109,
    0.3964, 0.3864, 0.3738, 0.3619, 0.3493, 0.3389, 0.3255, 0.3153, 0.3043, 0.2941, 0.2845,
    0.2752, 0.2643, 0.2564, 0.2463, 0.238,  0.2298, 0.2222, 0.2158, 0.2068, 0.2,
};

constexpr std::array<double, kFactorTableSize> kPtzRev3Factors{
    0.9756, 0.9478, 0.9375, 0.9202, 0.909,  0.8875, 0.872,  0.8571, 0.8426, 0.8152, 0.8021,
    0.7853, 0.7692, 0.7537, 0.7425, 0.7309, 0.7062, 0.6906, 0.6773, 0.6642, 0.647,  0.6351,
    0.6218, 0.6097, 0.5938, 0.5827, 0.5668, 0.5543, 0.5429, 0.5298, 0.5168, 0.5032, 0.4941,
    0.4816, 0.4719, 0.4587, 0.447,  0.4357, 0.4235, 0.4109, 0.4009, 0.3926, 0.3791, 0.3703,
    0.3579, 0.3496, 0.3381, 0.3278, 0.317,  0.3073, 0.2948, 0.2857, 0.2736, 0.2644, 0.2551,
    0.2463, 0.2356, 0.2305, 0.224,  0.2144, 0.2067, 0.1994, 0.1927, 0.1808, 0.1736, 0.1662,
    0.1591, 0.1515, 0.1409, 0.1312, 0.1262, 0.1219, 0.1139, 0.1086, 0.1036, 0.0968,
};

constexpr std::uint32_t kZoomStepsPerEntry = 200;
constexpr std::uint32_t kRoundUpAbove = 100;

// A release this close to its press, in both axes, is a click and moves nothing.
constexpr int kDragThreshold = 2;

constexpr int kRotationUpright = 0;
constexpr int kRotation90 = 1;
constexpr int kRotation270 = 2;

}  // namespace

std::uint32_t factorIndex(std::int32_t zoom) {
    const auto z = static_cast<std::uint32_t>(zoom);
    return z / kZoomStepsPerEntry + (z % kZoomStepsPerEntry > kRoundUpAbove ? 1u : 0u);
}

double factorTableEntry(int cameraType, std::uint32_t index) {
    if (index >= kFactorTableSize) {
        return 0.0;
    }
    switch (cameraType) {
        case kTypePtzRev2:
            return kPtzRev2Factors[index];
        case kTypePtzRev3:
            return kPtzRev3Factors[index];
        default:
            return 0.0;
    }
}

std::int32_t stepsForPixels(std::int64_t pixels, float factor) {
    const long double product = static_cast<long double>(pixels) * static_cast<long double>(factor);
    const long double steps = std::trunc(product);
    // Offsets from a hand-edited store can make the distance huge; the steps stay a 32-bit value.
    constexpr auto kMin = static_cast<long double>(std::numeric_limits<std::int32_t>::min());
    constexpr auto kMax = static_cast<long double>(std::numeric_limits<std::int32_t>::max());
    // Saturated symmetrically: a turned move writes the negative of the steps, and the negative
    // of the smallest 32-bit value does not exist.
    if (!(steps > kMin)) {
        return -std::numeric_limits<std::int32_t>::max();
    }
    if (!(steps < kMax)) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(steps);
}

void AutoPositioning::lookUpFactor() {
    camera_.Read_ZoomPosition();
    const std::uint32_t index = factorIndex(s_.m_ZoomAutoPosition);
    s_.m_AutoCorrectionFactor = static_cast<float>(factorTableEntry(state_.m_CameraType, index));
}

void AutoPositioning::writeSteps(std::int64_t h, std::int64_t v) {
    const float f = s_.m_AutoCorrectionFactor;
    switch (s_.m_RotationAngle) {
        case kRotationUpright:
            channel_.writeA(stepsForPixels(h, f));
            channel_.writeB(stepsForPixels(v, f));
            break;
        case kRotation90:
            channel_.writeB(stepsForPixels(h, f));
            channel_.writeA(-stepsForPixels(v, f));
            break;
        case kRotation270:
            channel_.writeB(-stepsForPixels(h, f));
            channel_.writeA(stepsForPixels(v, f));
            break;
        default:
            break;
    }
}

void AutoPositioning::OnLButtonDblClk(PixelPoint at) {
    if (state_.m_CameraType < kTypePtzRev2) {
        return;
    }
    const std::int64_t halfWidth = s_.m_CropWidth / 2;
    const std::int64_t halfHeight = s_.m_CropHeight / 2;
    lookUpFactor();
    const std::int64_t dx = std::int64_t{at.x} - s_.m_XCenterOffset - halfWidth;
    const std::int64_t dy = halfHeight - s_.m_YCenterOffset - at.y;
    if (s_.m_RotationAngle == kRotation270) {
        notice_.beep(kTurnedMoveBeepHz, kTurnedMoveBeepMs);
    }
    writeSteps(dx, dy);
    channel_.send(cmd::kMovePanTilt);
}

void AutoPositioning::OnLButtonDown() {
    if (dialog_ != nullptr) {
        dialog_->showInControls();
    }
}

void AutoPositioning::OnLButtonUp(PixelPoint down, PixelPoint at) {
    if (m_SetOffsetPending == 1) {
        m_SetOffsetPending = 0;
        // The released point becomes the target point: a double click there later moves nothing.
        s_.m_XCenterOffset = static_cast<std::int32_t>(std::int64_t{at.x} - s_.m_CropWidth / 2);
        s_.m_YCenterOffset = static_cast<std::int32_t>(s_.m_CropHeight / 2 - std::int64_t{at.y});
        if (offsetsChanged_) {
            offsetsChanged_();
        }
        return;
    }
    if (std::abs(down.x - at.x) < kDragThreshold && std::abs(down.y - at.y) < kDragThreshold) {
        return;
    }
    if (state_.m_CameraType < kTypePtzRev2) {
        return;
    }
    lookUpFactor();
    const std::int64_t ex = std::int64_t{down.x} - at.x;
    const std::int64_t ey = std::int64_t{at.y} - down.y;
    writeSteps(ex, ey);
    channel_.send(cmd::kMovePanTilt);
}

}  // namespace korvane::control
