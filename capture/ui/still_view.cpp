// Draws the still under review 1:1 over the live picture while the review lasts.
#include "capture/ui/still_view.h"

#include <QFontMetrics>
#include <QPainter>

#include <string>
#include <vector>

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
    // The reasons that matter most (the check orders them so), as many as read at a glance.
    const std::vector<std::string> reasons =
        assessment.reasons(assessment.overall != quality::Verdict::kFail);
    const std::size_t shown = reasons.size() > kReasonsShown ? kReasonsShown - 1 : reasons.size();
    for (std::size_t i = 0; i < shown; ++i) {
        quality_ << QString::fromStdString(reasons[i]);
    }
    if (shown < reasons.size()) {
        quality_ << QStringLiteral("… and %1 more").arg(reasons.size() - shown);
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
    // The verdict over the still's top edge, to be read from the operator's chair: its word large
    // on a strip of its colour, then the reasons in bold white on a dark band.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont word = font();
    word.setPixelSize(28);
    word.setBold(true);
    QFont reason = font();
    reason.setPixelSize(17);
    reason.setBold(true);
    const QFontMetrics wordMetrics(word);
    const QFontMetrics reasonMetrics(reason);
    const int strip = wordMetrics.height() + 6;
    const QColor fills[] = {QColor(34, 150, 64), QColor(240, 176, 32), QColor(228, 40, 36)};
    const QColor inks[] = {Qt::white, Qt::black, Qt::white};
    const int v = static_cast<int>(verdict_);
    painter.fillRect(QRect(0, 0, width(), strip), fills[v]);
    painter.setFont(word);
    painter.setPen(inks[v]);
    painter.drawText(QPoint(8, 3 + wordMetrics.ascent()), quality_.front().toUpper());
    const qsizetype reasons = quality_.size() - 1;
    if (reasons == 0) {
        return;
    }
    const int line = reasonMetrics.height() + 2;
    painter.fillRect(QRect(0, strip, width(), line * static_cast<int>(reasons) + 6),
                     QColor(0, 0, 0, 200));
    painter.setFont(reason);
    painter.setPen(Qt::white);
    for (qsizetype i = 0; i < reasons; ++i) {
        painter.drawText(QPoint(8, strip + 3 + static_cast<int>(i) * line + reasonMetrics.ascent()),
                         reasonMetrics.elidedText(quality_[i + 1], Qt::ElideRight, width() - 16));
    }
}

}  // namespace korvane::capture
