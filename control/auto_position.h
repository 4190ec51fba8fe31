// Auto positioning: aiming the head by a double click or a drag on the live picture.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "control/camera_module.h"
#include "control/command_channel.h"
#include "control/dialog_data.h"
#include "control/station_state.h"
#include "platform/geometry.h"
#include "platform/notice.h"
#include "settings/settings_store.h"

namespace korvane::control {

// The head's zoom range in lens steps: 0 is the widest, 15100 the longest.
inline constexpr std::int32_t kZoomRangeMin = 0;
inline constexpr std::int32_t kZoomRangeMax = 15100;

// The steps-per-pixel tables: one entry per 200 lens steps of zoom, 90 entries per table.
inline constexpr std::uint32_t kFactorTableSize = 90;

// The beep that tells the operator a double click on a picture turned by 270 degrees moves the
// head.
inline constexpr unsigned kTurnedMoveBeepHz = 150;
inline constexpr unsigned kTurnedMoveBeepMs = 40;

// The table entry for a zoom position: Z / 200, one more when the remainder is above 100. The
// position is taken as unsigned, as the lens reports it.
std::uint32_t factorIndex(std::int32_t zoom);

// Entry `index` of the steps-per-pixel table of camera type 4 ("PTZ Rev 2") or 5 ("PTZ Rev 3").
// The lens ends before the table does (its last entries are 0); an index past the table, and a
// type without a table, give 0 as well, so a nonsense zoom answer never moves the head.
double factorTableEntry(int cameraType, std::uint32_t index);

// Pan or tilt steps for a distance of `pixels`: the product with the factor formed in extended
// precision, the fraction dropped (towards zero).
std::int32_t stepsForPixels(std::int64_t pixels, float factor);

// Aiming the head with the mouse on the live picture (camera types 4 and 5): a double click
// brings the clicked point to the target point (the crop's centre moved by the stored centre
// offsets), a drag moves the picture point under the press to where the button came up. Both
// read the zoom position, look up the steps-per-pixel factor and send one relative move.
class AutoPositioning {
  public:
    AutoPositioning(settings::SettingsRecord& settings, const StationState& state,
                    CommandChannel& channel, CameraModule& camera, platform::Notice& notice,
                    DialogData* dialog = nullptr)
        : s_(settings),
          state_(state),
          channel_(channel),
          camera_(camera),
          notice_(notice),
          dialog_(dialog) {}

    void setDialogData(DialogData* dialog) { dialog_ = dialog; }

    // Left-button double click at `at`.
    void OnLButtonDblClk(geometry::Point at);
    // Left-button press (the display window keeps the point): the main window's members are
    // shown in its controls.
    void OnLButtonDown();
    // Left-button release at `at`, the last press having been at `down`.
    void OnLButtonUp(geometry::Point down, geometry::Point at);

    // "Set Offset": the next release over the picture sets the target point instead of moving.
    void SetOffset() { m_SetOffsetPending = 1; }
    // The Auto Position page went away: a pending "Set Offset" is dropped.
    void pageDestroyed() { m_SetOffsetPending = 0; }

    // Called whenever a "Set Offset" click has changed m_XCenterOffset and m_YCenterOffset.
    void setOffsetsChangedListener(std::function<void()> listener) {
        offsetsChanged_ = std::move(listener);
    }

    // Reads the zoom position and sets m_AutoCorrectionFactor from the type's table.
    void lookUpFactor();

    int m_SetOffsetPending = 0;

  private:
    // Writes the pan (A) and tilt (B) steps for the distances `h` (across the picture) and `v`
    // (up the picture), as the rotation turns them; nothing for an unknown rotation.
    void writeSteps(std::int64_t h, std::int64_t v);

    settings::SettingsRecord& s_;
    const StationState& state_;
    CommandChannel& channel_;
    CameraModule& camera_;
    platform::Notice& notice_;
    DialogData* dialog_;
    std::function<void()> offsetsChanged_;
};

}  // namespace korvane::control
