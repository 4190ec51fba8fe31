// The camera's colour gains as the Flesh Tones page reads them for manual white balance.
#pragma once

#include <cstdint>

#include "control/exposure_control.h"
#include "control/station_state.h"

namespace korvane::sheet {

// The camera's red and blue gains in force (0 to 255).
struct ColorGains {
    std::int32_t red = 0;
    std::int32_t blue = 0;
};

// Reads the gains the camera's white balance has settled on (Read_ColorGains).
class ColorGainSource {
  public:
    virtual ~ColorGainSource() = default;
    virtual ColorGains Read_ColorGains() = 0;
};

// The station's Read_ColorGains: the exposure controls ask the camera and leave the gains in
// m_RedGain and m_BlueGain.
class ExposureColorGains final : public ColorGainSource {
  public:
    ExposureColorGains(control::ExposureControl& exposure, const control::StationState& state)
        : exposure_(exposure), state_(state) {}
    ColorGains Read_ColorGains() override;

  private:
    control::ExposureControl& exposure_;
    const control::StationState& state_;
};

}  // namespace korvane::sheet
