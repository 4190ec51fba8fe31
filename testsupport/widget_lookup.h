// Finding a dialog's widgets in widget tests: template rectangles in pixels, children by caption.
#pragma once

#include <QGroupBox>
#include <QRect>
#include <QString>
#include <QWidget>
#include <type_traits>

namespace korvane::testsupport {

// A control's template rectangle in pixels: dialog units of 8-point MS Sans Serif (6 × 13 base
// units), rounded half away from zero.
inline QRect fromDialogUnits(int x, int y, int w, int h) {
    auto px = [](int v) { return (v * 6 + 2) / 4; };
    auto py = [](int v) { return (v * 13 + 4) / 8; };
    return {px(x), py(y), px(w), py(h)};
}

// The child widget whose text is `caption` (labels and group boxes without an id).
template <typename W>
W* childWithText(QWidget& parent, const QString& caption) {
    for (W* w : parent.findChildren<W*>()) {
        if constexpr (std::is_same_v<W, QGroupBox>) {
            if (w->title() == caption) {
                return w;
            }
        } else {
            if (w->text() == caption) {
                return w;
            }
        }
    }
    return nullptr;
}

}  // namespace korvane::testsupport
