// Dialog units: the unit dialog templates are laid out in.
#pragma once

namespace korvane::platform {

// Dialog units of the templates' font, 8-point MS Sans Serif at 96 dpi: base units of 6 × 13
// pixels, a dialog unit a quarter of the width and an eighth of the height. Rounds half away
// from zero, as the platform's MulDiv does.
constexpr int dialogUnitsToPixelsX(int x) {
    const int n = x * 6;
    return n >= 0 ? (n + 2) / 4 : -((-n + 2) / 4);
}
constexpr int dialogUnitsToPixelsY(int y) {
    const int n = y * 13;
    return n >= 0 ? (n + 4) / 8 : -((-n + 4) / 8);
}

}  // namespace korvane::platform
