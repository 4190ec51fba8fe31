// The camera's colour gains as the Flesh Tones page reads them for manual white balance.
#include "sheet/color_gains.h"

namespace korvane::sheet {

ColorGains ExposureColorGains::Read_ColorGains() {
    exposure_.Read_ColorGains();
    return {state_.m_RedGain, state_.m_BlueGain};
}

}  // namespace korvane::sheet
