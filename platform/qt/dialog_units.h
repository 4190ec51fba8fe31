#pragma once

#include <QFont>
#include <QRect>
#include <QStringList>

namespace korvane::platform {

// Dialog templates are laid out in dialog units of their font, 8-point MS Sans Serif at 96 dpi:
// base units of 6 × 13 pixels, a dialog unit a quarter of the width and an eighth of the height.
// Rounds half away from zero, as the platform's MulDiv does.
constexpr int dialogUnitsToPixelsX(int x) {
    const int n = x * 6;
    return n >= 0 ? (n + 2) / 4 : -((-n + 2) / 4);
}
constexpr int dialogUnitsToPixelsY(int y) {
    const int n = y * 13;
    return n >= 0 ? (n + 4) / 8 : -((-n + 4) / 8);
}

// A control's rectangle in pixels from its template position and size in dialog units.
inline QRect dialogRect(int x, int y, int width, int height) {
    return {dialogUnitsToPixelsX(x), dialogUnitsToPixelsY(y), dialogUnitsToPixelsX(width),
            dialogUnitsToPixelsY(height)};
}

// The templates' 8-point dialog font, with a metric-compatible sans where MS Sans Serif is not
// installed.
inline QFont dialogFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial")});
    return font;
}

}  // namespace korvane::platform
