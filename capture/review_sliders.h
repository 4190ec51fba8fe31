// The colour-correction sliders and "Default" beside a still under review.
#pragma once

#include <cstdint>
#include <utility>

#include "control/control_view.h"
#include "control/dialog_data.h"
#include "settings/settings_store.h"

namespace korvane::capture {

// The still under review, as the colour-correction sliders see it.
class ReviewStill {
  public:
    virtual ~ReviewStill() = default;
    // Rebuilds the still from its uncorrected copy with these corrections, added to its red and
    // blue channels, and shows it again.
    virtual void applyColorCorrection(std::int8_t red, std::int8_t blue) = 0;
};

// The review sliders (positions -50 to 50; up is negative and brightens the colour) and
// "Default". Each changes the correction pair in use (flash or live, by m_FlashCapture), shows
// the value beside the slider and applies the pair to the still again.
class ReviewSliders {
  public:
    ReviewSliders(settings::SettingsRecord& settings, control::ControlView& view,
                  control::DialogData& dialog)
        : s_(settings), view_(view), dialog_(dialog) {}

    // The still the sliders correct, once there is one to review (nullptr: none; the sliders
    // then only keep their values).
    void setReviewStill(ReviewStill* still) { still_ = still; }

    void OnRedSlider(int position);
    void OnBlueSlider(int position);
    void OnColorDefault();

  private:
    void onSlider(int position, bool red);
    std::pair<std::uint8_t&, std::uint8_t&> correctionPair();
    void applyCorrections();

    settings::SettingsRecord& s_;
    control::ControlView& view_;
    control::DialogData& dialog_;
    ReviewStill* still_ = nullptr;
};

}  // namespace korvane::capture
