// Dialog units on Qt: control rectangles and the templates' font.
#pragma once

#include <QFont>
#include <QRect>
#include <QStringList>

#include "platform/dialog_units.h"

namespace korvane::platform {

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
