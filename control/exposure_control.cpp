// Iris and flash iris steps, the flash radios, flash colour, colour gains and review sliders.
#include "control/exposure_control.h"

#include <algorithm>
#include <array>
#include <string>

#include "control/camera_type.h"
#include "control/command_codes.h"
#include "control/control_ids.h"

namespace korvane::control {
namespace {

constexpr std::int32_t kIrisLocked = 1;
constexpr std::int32_t kFluorescent = 1;

constexpr std::uint32_t kIrisModeWaitMs = 75;

constexpr int kFirstBand = 1;
constexpr int kLastBand = 8;

// Red and blue changes by band 1 to 8.
using BandTable = std::array<ColorChange, 8>;
constexpr BandTable kZoomRev2Fluorescent{
    {{-1, 1}, {-1, 3}, {-1, 5}, {-2, 7}, {-2, 9}, {-3, 13}, {-3, 15}, {-4, 17}}};
constexpr BandTable kPtzRev2{{{0, 2}, {0, 3}, {0, 6}, {0, 8}, {0, 9}, {0, 10}, {0, 11}, {0, 11}}};
constexpr BandTable kPtzRev3Fluorescent{
    {{-1, 1}, {-1, 3}, {-2, 5}, {-2, 7}, {-2, 9}, {-3, 16}, {-4, 19}, {-4, 22}}};

// A sum of stored values as the module takes it; wraps instead of overflowing, as the values
// come from a store an administrator can edit by hand.
std::int32_t gain(std::int32_t base, std::int32_t offset, int change) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(base) +
                                     static_cast<std::uint32_t>(offset) +
                                     static_cast<std::uint32_t>(change));
}

}  // namespace

std::optional<ColorChange> flashColorChange(int cameraType, int colorCorrection, int band) {
    const BandTable* table = nullptr;
    switch (cameraType) {
        case kTypeZoomRev2:
        case kTypePtzRev3:
            if (colorCorrection != kFluorescent) {
                return ColorChange{};  // these heads need no change with the setting Default
            }
            table = cameraType == kTypeZoomRev2 ? &kZoomRev2Fluorescent : &kPtzRev3Fluorescent;
            break;
        case kTypePtzRev2:
            table = &kPtzRev2;
            break;
        default:
            return std::nullopt;
    }
    if (band < kFirstBand || band > kLastBand) {
        return std::nullopt;
    }
    return (*table)[static_cast<std::size_t>(band - kFirstBand)];
}

// --- Iris ------------------------------------------------------------------------------------

bool ExposureControl::irisLocked() {
    if (s_.m_LockIris != kIrisLocked) {
        return false;
    }
    notice_.messageBox("Iris is Locked, see Administrator", "Notice");
    return true;
}

void ExposureControl::stepFlashLevel(int delta) {
    // A negative level counts as 0; the step never leaves 0 to 32 in its own direction.
    std::int64_t level = std::max<std::int64_t>(s_.m_FlashIrisLevel, 0) + delta;
    if (delta > 0) {
        level = std::min<std::int64_t>(level, cmd::kFlashIrisMaxLevel);
    } else {
        level = std::max<std::int64_t>(level, 0);
    }
    s_.m_FlashIrisLevel = static_cast<std::int32_t>(level);
    readout_.Update_SubjectDistance();
}

void ExposureControl::OnIris() {
    if (irisLocked()) {
        return;
    }
    if (flashOn()) {
        stepFlashLevel(+1);
        return;
    }
    if (state_.m_CameraType >= 2) {
        channel_.send(cmd::kIrisBrighter);
        return;
    }
    if (state_.m_IrisManual == 0) {
        Select_IrisMode();
    }
    channel_.send(cmd::kIrisBrighterOld);
}

void ExposureControl::OnDarker() {
    if (irisLocked()) {
        return;
    }
    if (flashOn()) {
        stepFlashLevel(-1);
        return;
    }
    if (state_.m_CameraType >= 2) {
        channel_.send(cmd::kIrisDarker);
        return;
    }
    // Types 0 and 1 get their iris mode, but no darkening step: no step code for their modules
    // is known, and a guessed code could do something else on them.
    if (state_.m_IrisManual == 0) {
        Select_IrisMode();
    }
}

void ExposureControl::OnCommandIrisBrighter() {
    if (!flashOn()) {
        channel_.send(cmd::kIrisBrighter);
        return;
    }
    s_.m_FlashIrisLevel = std::min(s_.m_FlashIrisLevel, cmd::kFlashIrisMaxLevel - 1) + 1;
    state_.m_SubjectDistance = std::to_string(s_.m_FlashIrisLevel);
    dialog_.showInControls();
}

void ExposureControl::OnCommandIrisDarker() {
    if (!flashOn()) {
        channel_.send(cmd::kIrisDarker);
        return;
    }
    s_.m_FlashIrisLevel = std::max(s_.m_FlashIrisLevel, 1) - 1;
    readout_.Update_SubjectDistance();
}

void ExposureControl::Select_IrisMode() {
    channel_.send(cmd::kIrisMode);
    channel_.wait(kIrisModeWaitMs);
    state_.m_IrisManual = 1;
}

// --- Flash -----------------------------------------------------------------------------------

void ExposureControl::OnFlashOff() {
    dialog_.takeFromControls();
    view_.focusControl(ids::kTiltUp);
    view_.setControlText(ids::kBrightnessGroup, "Live Brightness");
    state_.m_SubjectDistance = "NA";
    dialog_.showInControls();
}

void ExposureControl::OnFlashOn() {
    dialog_.takeFromControls();
    view_.focusControl(ids::kTiltUp);
    view_.setControlText(ids::kBrightnessGroup, "Flash Brightness");
    readout_.Update_SubjectDistance();
    dialog_.showInControls();
}

void ExposureControl::Set_FlashColor() {
    channel_.send(cmd::kHoldWhiteBalance);
    channel_.wait(50);

    // Where there is no correction for this head the gains are the bases plus the offsets, as
    // with the setting Default.
    const ColorChange change =
        flashColorChange(state_.m_CameraType, s_.m_FlashColorCorrection, state_.m_FlashDistanceBand)
            .value_or(ColorChange{});
    const std::int32_t red = gain(state_.m_FlashRedBase, s_.m_RedFlashOffset, change.red);
    const std::int32_t blue = gain(state_.m_FlashBlueBase, s_.m_BlueFlashOffset, change.blue);

    channel_.writeA(red);
    channel_.wait(50);
    channel_.send(cmd::kSetRedGain);
    channel_.wait(100);

    channel_.writeB(blue);
    channel_.wait(50);
    channel_.send(cmd::kSetBlueGain);
    channel_.wait(100);

    channel_.writeA(s_.m_FlashChromaLevel);
    channel_.wait(50);
    channel_.send(cmd::kSetColorLevel);
    channel_.wait(100);
}

void ExposureControl::Read_ColorGains() {
    // Each gain is asked for twice; the first answer may still be the module's previous one.
    channel_.send(cmd::kReadRedGain);
    channel_.wait(30);
    channel_.readA();
    channel_.wait(30);
    channel_.send(cmd::kReadRedGain);
    channel_.wait(300);
    state_.m_RedGain = static_cast<std::uint8_t>(channel_.readA() & 0xFF);
    channel_.wait(30);

    channel_.send(cmd::kReadBlueGain);
    channel_.wait(30);
    channel_.readB();
    channel_.wait(30);
    channel_.send(cmd::kReadBlueGain);
    channel_.wait(150);
    state_.m_BlueGain = static_cast<std::uint8_t>(channel_.readB() & 0xFF);
    channel_.wait(30);
}

}  // namespace korvane::control
