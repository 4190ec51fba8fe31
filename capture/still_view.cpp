/*
 * Keeps its own copy of a still and paints it 1:1 in a widget sized to match, until hidden.
 */
#include "capture/still_view.h"

#include <QPainter>

namespace korvane::capture {

StillView::StillView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StillView"));
    // Qt won't clear the background, so paintEvent must cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
}

void StillView::showStill(const StillImage& still) {
    if (!still.hasImage()) {
        return;
    }
    // QImage only wraps the still's memory here; copy() lets later paints outlive it.
    image_ = QImage(still.row(0), still.width(), still.height(),
                    static_cast<qsizetype>(still.rowBytes()), QImage::Format_BGR888)
                 .copy();
    setGeometry(0, 0, still.width(), still.height());
    show();
    raise();
    // Paints now, without waiting for the event loop.
    repaint();
}

void StillView::hideStill() {
    hide();
}

void StillView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, image_);
}

}  // namespace korvane::capture
