// Auto positioning: the steps-per-pixel tables and the moves.
#include "control/auto_position.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "camera/head_lens.h"
#include "control/camera_type.h"
#include "control/command_codes.h"

namespace korvane::control {

namespace {

// Steps per pixel by zoom index: the head's lens table, entries 76 to 89 left 0 (the lens ends at
// index 75).
constexpr std::array<double, kFactorTableSize> factorTable(const camera::LensTable& lens) {
    std::array<double, kFactorTableSize> table{};
    for (int i = 0; i < camera::kLensEntries; ++i) {
        table[static_cast<std::size_t>(i)] = lens[static_cast<std::size_t>(i)];
    }
    return table;
}

// Index 12 of the "PTZ Rev 2" table is the head's calibration as measured, above both
// neighbours, where the lens itself runs smoothly.
constexpr std::array<double, kFactorTableSize> kPtzRev2Factors = [] {
    std::array<double, kFactorTableSize> table = factorTable(camera::kLensPtzRev2);
    table[12] = 1.363;
    return table;
}();

constexpr std::array<double, kFactorTableSize> kPtzRev3Factors = factorTable(camera::kLensPtzRev3);

constexpr std::uint32_t kZoomStepsPerEntry = 200;
constexpr std::uint32_t kRoundUpAbove = 100;

// A release this close to its press, in both axes, is a click and moves nothing.
constexpr int kDragThreshold = 2;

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
    const std::optional<settings::HeadSteps> steps =
        s_.m_RotationAngle.headSteps(stepsForPixels(h, f), stepsForPixels(v, f));
    if (!steps) {
        return;
    }
    channel_.writeSteps(*steps);
}

void AutoPositioning::OnLButtonDblClk(geometry::Point at) {
    if (state_.m_CameraType < kTypePtzRev2) {
        return;
    }
    const std::int64_t halfWidth = s_.m_CropWidth / 2;
    const std::int64_t halfHeight = s_.m_CropHeight / 2;
    lookUpFactor();
    const std::int64_t dx = std::int64_t{at.x} - s_.m_XCenterOffset - halfWidth;
    const std::int64_t dy = halfHeight - s_.m_YCenterOffset - at.y;
    if (s_.m_RotationAngle == settings::Orientation::counterClockwise()) {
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

void AutoPositioning::OnLButtonUp(geometry::Point down, geometry::Point at) {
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
