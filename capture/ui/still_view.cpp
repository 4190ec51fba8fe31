// Draws the still under review 1:1 over the live picture while the review lasts.
#include "capture/ui/still_view.h"

#include <QFontMetrics>
#include <QPainter>

namespace korvane::capture {

StillView::StillView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StillView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
}

void StillView::showStill(const StillImage& still) {
    if (!still.hasImage()) {
        return;
    }
    image_ = QImage(still.row(0), still.width(), still.height(),
                    static_cast<qsizetype>(still.rowBytes()), QImage::Format_BGR888)
                 .copy();
    setGeometry(0, 0, still.width(), still.height());
    show();
    raise();
    repaint();
}

void StillView::hideStill() {
    hide();
    quality_.clear();
}

void StillView::showQuality(const quality::Assessment& assessment) {
    verdict_ = assessment.overall;
    quality_.clear();
    quality_ << QString::fromUtf8(quality::verdictName(assessment.overall));
    for (const std::string& reason :
         assessment.reasons(assessment.overall != quality::Verdict::kFail)) {
        quality_ << QString::fromStdString(reason);
    }
    setAccessibleDescription(QString::fromStdString(assessment.summary()));
    update();
}

void StillView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, image_);
    if (quality_.isEmpty()) {
        return;
    }
    // The verdict in a band over the still's top edge: its word in its colour, then the reasons.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QFontMetrics metrics(font());
    const int line = metrics.height();
    const int band = line * static_cast<int>(quality_.size()) + 6;
    painter.fillRect(QRect(0, 0, width(), band), QColor(0, 0, 0, 150));
    const QColor colours[] = {QColor(90, 220, 90), QColor(240, 200, 60), QColor(255, 90, 80)};
    painter.setPen(colours[static_cast<int>(verdict_)]);
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.drawText(QPoint(4, 3 + metrics.ascent()), quality_.front().toUpper());
    painter.setFont(font());
    painter.setPen(Qt::white);
    for (qsizetype i = 1; i < quality_.size(); ++i) {
        painter.drawText(QPoint(4, 3 + static_cast<int>(i) * line + metrics.ascent()),
                         metrics.elidedText(quality_[i], Qt::ElideRight, width() - 8));
    }
}

}  // namespace korvane::capture
