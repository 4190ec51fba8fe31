// Dialog units on Qt: control rectangles and the templates' font.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <QStringList>

#include "platform/dialog_units.h"

namespace korvane::platform {

// A control's rectangle in pixels from its template position and size in dialog units.
inline QRect dialogRect(int x, int y, int width, int height) {
    return {dialogUnitsToPixelsX(x), dialogUnitsToPixelsY(y), dialogUnitsToPixelsX(width),
            dialogUnitsToPixelsY(height)};
}

// The templates' 8-point dialog font. Where MS Sans Serif is not installed, a sans of its height
// stands in, narrowed until its letters are on average no wider than the templates' horizontal
// base unit: the templates' controls are only as wide as their captions were in MS Sans Serif, and
// an unnarrowed Liberation Sans or Arial is about a fifteenth wider, which cuts the ends off the
// longer captions. Needs the application object (it measures the font).
inline QFont dialogFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial")});
    // The base unit is the average width of the 52 letters (dialog units are a quarter of it).
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int allowed = dialogUnitsToPixelsX(4) * static_cast<int>(letters.size());
    const int width = QFontMetrics(font).horizontalAdvance(letters);
    if (width > allowed) {
        // Glyph widths are rounded to pixels, so the first estimate may still be a little wide.
        for (int stretch = 100 * allowed / width; stretch >= 50; --stretch) {
            font.setStretch(stretch);
            if (QFontMetrics(font).horizontalAdvance(letters) <= allowed) {
                break;
            }
        }
    }
    return font;
}

}  // namespace korvane::platform
