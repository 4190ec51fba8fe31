// The review sliders: the correction pair in use changed, shown and applied to the still.
#include "capture/review_sliders.h"

#include <string>

#include "control/control_ids.h"

namespace korvane::capture {

namespace ids = control::ids;

// The pair holds references into the settings record, so assigning through it changes the stored
// settings at once.
std::pair<std::uint8_t&, std::uint8_t&> ReviewSliders::correctionPair() {
    if (s_.m_FlashCapture != 0) {
        return {s_.m_RedFlashCorrection, s_.m_BlueFlashCorrection};
    }
    return {s_.m_RedLiveCorrection, s_.m_BlueLiveCorrection};
}

void ReviewSliders::applyCorrections() {
    if (still_ == nullptr) {
        return;
    }
    auto [red, blue] = correctionPair();
    // The record keeps signed corrections as unsigned bytes; the cast restores the sign, so a
    // stored 246 is applied as -10.
    still_->applyColorCorrection(static_cast<std::int8_t>(red), static_cast<std::int8_t>(blue));
}

// Position -30 gives correction 30; position 10 gives -10, stored as 246. The record is updated
// before applyCorrections, which reads both colours back from it, so the other colour keeps its
// value.
void ReviewSliders::onSlider(int position, bool red) {
    // A slider runs upside down: its top end gives the largest correction.
    const auto value = static_cast<std::int8_t>(-position);
    view_.setControlText(red ? ids::kRedValue : ids::kBlueValue,
                         std::to_string(static_cast<int>(value)));
    auto [redCorrection, blueCorrection] = correctionPair();
    (red ? redCorrection : blueCorrection) = static_cast<std::uint8_t>(value);
    applyCorrections();
    dialog_.showInControls();
}

void ReviewSliders::OnRedSlider(int position) {
    onSlider(position, true);
}

void ReviewSliders::OnBlueSlider(int position) {
    onSlider(position, false);
}

// Clears only the pair that m_FlashCapture selects; the other pair stays. Both values are zeroed
// before the single applyCorrections call, so the still is rebuilt once.
void ReviewSliders::OnColorDefault() {
    auto [red, blue] = correctionPair();
    red = 0;
    blue = 0;
    view_.setSliderPosition(ids::kRedSlider, 0);
    view_.setSliderPosition(ids::kBlueSlider, 0);
    view_.setControlText(ids::kRedValue, "0");
    view_.setControlText(ids::kBlueValue, "0");
    applyCorrections();
}

}  // namespace korvane::capture
