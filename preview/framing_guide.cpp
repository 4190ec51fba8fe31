// The framing guide's shapes and their paint, and the corner notice's paint.
#include "preview/framing_guide.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QString>

namespace korvane::preview {

// Turns a framing into lines and rectangles, and paints them and a short corner text through the
// caller's QPainter. guideShapes does only arithmetic, and paintFramingGuide calls it afresh on
// each paint, so no shapes are kept between paints. Both paint functions save the painter's state
// first and restore it last, leaving the caller's pen, font and modes unchanged.
GuideShapes guideShapes(const control::Framing& f) {
    GuideShapes g;
    g.lineTop = {f.centreX, 0.0};
    g.lineBottom = {f.centreX, f.pictureHeight};
    g.eyeBand = {0.0, f.eyeLineTop, f.pictureWidth, f.eyeLineBottom - f.eyeLineTop};
    // Each strip spans half the difference, because a centred head grows equally on both sides.
    // With centre 320 and widths 160 to 200, the strips are 20 wide, covering 220 to 240 and 400
    // to 420.
    const double strip = (f.headWidthMost - f.headWidthLeast) / 2.0;
    g.headLeft = {f.centreX - f.headWidthMost / 2.0, 0.0, strip, f.pictureHeight};
    g.headRight = {f.centreX + f.headWidthLeast / 2.0, 0.0, strip, f.pictureHeight};
    return g;
}

namespace {

QRectF toQt(const RectF& r) {
    return {r.x, r.y, r.width, r.height};
}

// The fourth number is alpha: fills are faint so the picture shows through, edges stronger.
const QColor kEyeBandFill(255, 220, 0, 56);
const QColor kEyeBandEdge(255, 220, 0, 200);
const QColor kHeadFill(0, 220, 255, 40);
const QColor kHeadEdge(0, 220, 255, 170);
const QColor kCentreLine(255, 255, 255, 200);

}  // namespace

void paintFramingGuide(QPainter& painter, const control::Framing& framing) {
    const GuideShapes g = guideShapes(framing);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // Painting order matters where shapes cross: strips lie lowest, then the eye band, then the
    // centre line.
    for (const RectF& strip : {g.headLeft, g.headRight}) {
        const QRectF r = toQt(strip);
        painter.fillRect(r, kHeadFill);
        painter.setPen(QPen(kHeadEdge, 1.0, Qt::DotLine));
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.drawLine(r.topRight(), r.bottomRight());
    }

    const QRectF band = toQt(g.eyeBand);
    painter.fillRect(band, kEyeBandFill);
    painter.setPen(QPen(kEyeBandEdge, 1.0));
    painter.drawLine(band.topLeft(), band.topRight());
    painter.drawLine(band.bottomLeft(), band.bottomRight());

    painter.setPen(QPen(kCentreLine, 1.0, Qt::DashLine));
    painter.drawLine(QPointF(g.lineTop.x, g.lineTop.y), QPointF(g.lineBottom.x, g.lineBottom.y));
    painter.restore();
}

void paintCornerNotice(QPainter& painter, const std::string& text) {
    painter.save();
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    const QString s = QString::fromStdString(text);
    // Measured with the bold font that draws the text, so the plate fits it.
    const QFontMetrics metrics(font);
    constexpr int kMargin = 6;
    constexpr int kPad = 5;
    const QRect textBox = metrics.boundingRect(s);
    // Height comes from the font, not the text's own box, so the plate stays equally tall whatever
    // the letters.
    const QRect plate(kMargin, kMargin, textBox.width() + 2 * kPad, metrics.height() + 2 * kPad);
    painter.fillRect(plate, QColor(0, 0, 0, 170));
    painter.setPen(QColor(255, 255, 255));
    painter.drawText(plate, Qt::AlignCenter, s);
    painter.restore();
}

}  // namespace korvane::preview
