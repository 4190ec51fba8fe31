// The buttons' pictures as vector drawings, with their accessible names and tooltips.
#include "app/button_art.h"

#include <QAbstractButton>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace korvane::app {
namespace {

// Draws the button pictures as vector shapes on a 100 x 100 square and puts them on buttons.
// dressButton() wraps a picture in a QIcon whose engine remembers just the enumerator; when the
// icon is painted, the engine scales the painter to the target and calls drawArt() with the ink
// for the icon's mode. Accessible names and tooltips come from switches over the same enumerator,
// so a new picture needs a case in drawArt(), buttonArtName() and tooltip().
const QColor kInk(0x22, 0x33, 0x44);
// Also serves as a mark: drawArt() learns that a button is disabled by comparing its ink with this
// colour, so it must stay different from kInk.
const QColor kDisabledInk(0x9a, 0xa0, 0xa6);
const QColor kLight(0xf2, 0xb8, 0x2c);  // the sun of the brighter button

// Draws one picture into a 100 x 100 square.
void drawArt(QPainter& p, ButtonArt art, const QColor& ink) {
    p.setRenderHint(QPainter::Antialiasing);
    // Pen widths are in units of the 100-unit square and shrink with it: on a 24-pixel icon this
    // 9-unit line is about 2.2 pixels wide.
    const QPen outline(ink, 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (art) {
        case ButtonArt::ZoomIn:
        case ButtonArt::ZoomOut: {
            // A magnifying glass with + or - in its lens.
            p.setPen(outline);
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(42, 42), 28, 28);
            // The handle starts where the lens ends: at 45 degrees the circle reaches 42 + 28 *
            // 0.707, about 61.8, so a line from 63 with a round cap joins it without a gap.
            p.setPen(QPen(ink, 14, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(63, 63), QPointF(88, 88));
            p.setPen(QPen(ink, 8, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(29, 42), QPointF(55, 42));
            if (art == ButtonArt::ZoomIn) {
                p.drawLine(QPointF(42, 29), QPointF(42, 55));
            }
            break;
        }
        case ButtonArt::TiltUp:
        case ButtonArt::TiltDown:
        case ButtonArt::PanLeft:
        case ButtonArt::PanRight: {
            // A solid arrow head pointing the way the head moves.
            const double turn = art == ButtonArt::TiltUp     ? 0
                                : art == ButtonArt::PanRight ? 90
                                : art == ButtonArt::TiltDown ? 180
                                                             : 270;
            p.save();
            // Moves the origin to the centre of the square, so that the rotation turns the arrow
            // on the spot. The surrounding save() and restore() keep the engine's own scaling
            // intact.
            p.translate(50, 50);
            // The path below points up, as y grows downwards. Positive angles turn clockwise on
            // screen, so 90 takes the tip from (0, -32) to (32, 0), which is to the right.
            p.rotate(turn);
            QPainterPath head;
            head.moveTo(0, -32);
            head.lineTo(36, 30);
            head.lineTo(-36, 30);
            head.closeSubpath();
            p.setPen(QPen(ink, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(ink);
            p.drawPath(head);
            p.restore();
            break;
        }
        case ButtonArt::Iris: {
            // A sun: a full disc with eight rays.
            p.setPen(QPen(ink, 8, Qt::SolidLine, Qt::RoundCap));
            // Rays stand 45 degrees apart; i = 2 gives the one pointing down, from (50, 82) to
            // (50, 95). With the round cap a ray begins 28 units from the centre and the disc's
            // outline ends at 25, which leaves a gap of 3.
            for (int i = 0; i < 8; ++i) {
                const double a = i * std::numbers::pi / 4;
                p.drawLine(QPointF(50 + 32 * std::cos(a), 50 + 32 * std::sin(a)),
                           QPointF(50 + 45 * std::cos(a), 50 + 45 * std::sin(a)));
            }
            // A disabled button gets a disc in the grey ink, since the yellow would still look
            // active.
            p.setBrush(ink == kDisabledInk ? ink : kLight);
            p.drawEllipse(QPointF(50, 50), 21, 21);
            break;
        }
        case ButtonArt::Darker: {
            // The same sun with short rays and its disc half in shadow.
            p.setPen(QPen(ink, 8, Qt::SolidLine, Qt::RoundCap));
            for (int i = 0; i < 8; ++i) {
                const double a = i * std::numbers::pi / 4;
                p.drawLine(QPointF(50 + 34 * std::cos(a), 50 + 34 * std::sin(a)),
                           QPointF(50 + 40 * std::cos(a), 50 + 40 * std::sin(a)));
            }
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(50, 50), 21, 21);
            QPainterPath shade;
            shade.moveTo(50, 29);
            // The arc starts at the top of the disc, where moveTo() has put the path, and sweeps
            // 180 degrees counter-clockwise through the left side to the bottom. Closing it draws
            // the straight edge, so the left half is filled.
            shade.arcTo(QRectF(29, 29, 42, 42), 90, 180);
            shade.closeSubpath();
            p.setBrush(ink);
            p.drawPath(shade);
            break;
        }
    }
}

// Paints the picture at whatever size the button asks for.
class ArtEngine final : public QIconEngine {
  public:
    explicit ArtEngine(ButtonArt art) : art_(art) {}

    // Fits the square picture into the middle of the rectangle: 60 x 40 gives a side of 40, an
    // offset of 10 from the left and a scale of 0.4. The painter belongs to the caller, so its
    // state is restored. Modes other than Disabled share the normal ink, and the on/off state is
    // ignored.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const int side = std::min(rect.width(), rect.height());
        painter->save();
        painter->translate(rect.x() + (rect.width() - side) / 2.0,
                           rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / 100.0, side / 100.0);
        drawArt(*painter, art_, mode == QIcon::Disabled ? kDisabledInk : kInk);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        // A new QPixmap has undefined content, so it is cleared before anything is painted on it.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    // QIcon asks for a copy when it needs an engine of its own; the enumerator is the whole state
    // to carry over.
    QIconEngine* clone() const override { return new ArtEngine(art_); }
    QString key() const override { return QStringLiteral("korvane-button-art"); }

  private:
    ButtonArt art_;
};

}  // namespace

QIcon buttonArt(ButtonArt art) {
    // The QIcon takes ownership of the engine and deletes it.
    return QIcon(new ArtEngine(art));
}

QString buttonArtName(ButtonArt art) {
    switch (art) {
        case ButtonArt::ZoomIn:
            return QStringLiteral("ZOOMIN");
        case ButtonArt::ZoomOut:
            return QStringLiteral("ZOOM OUT");
        case ButtonArt::TiltUp:
            return QStringLiteral("Tilt Up");
        case ButtonArt::TiltDown:
            return QStringLiteral("Tilt Down");
        case ButtonArt::PanLeft:
            return QStringLiteral("Pan Left");
        case ButtonArt::PanRight:
            return QStringLiteral("Pan Right");
        case ButtonArt::Iris:
            return QStringLiteral("IRIS");
        case ButtonArt::Darker:
            return QStringLiteral("DARKER");
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

namespace {

QString tooltip(ButtonArt art) {
    // The <br> tags make Qt show the tooltip as rich text with line breaks. The two brightness
    // buttons leave this part out.
    const QString hold =
        QStringLiteral("<br>Press to start, move the mouse to stop.<br>Shift: slow, Ctrl: fast");
    switch (art) {
        case ButtonArt::ZoomIn:
            return QStringLiteral("Zoom in") + hold;
        case ButtonArt::ZoomOut:
            return QStringLiteral("Zoom out") + hold;
        case ButtonArt::TiltUp:
            return QStringLiteral("Tilt up") + hold;
        case ButtonArt::TiltDown:
            return QStringLiteral("Tilt down") + hold;
        case ButtonArt::PanLeft:
            return QStringLiteral("Pan left") + hold;
        case ButtonArt::PanRight:
            return QStringLiteral("Pan right") + hold;
        case ButtonArt::Iris:
            return QStringLiteral(
                "Brighter: opens the iris, or with the flash on a stronger "
                "flash for a farther subject");
        case ButtonArt::Darker:
            return QStringLiteral(
                "Darker: closes the iris, or with the flash on a weaker "
                "flash for a nearer subject");
    }
    return {};
}

}  // namespace

// The button needs its final size beforehand: the icon size is computed once, here, as three
// quarters of the shorter side, so 60 x 40 gives a 30 x 30 icon. A later resize leaves it
// unchanged. As the caption is cleared, the accessible name is what identifies the button to a
// screen reader.
void dressButton(QAbstractButton& button, ButtonArt art) {
    button.setText(QString());
    button.setIcon(buttonArt(art));
    const int side = std::min(button.width(), button.height());
    button.setIconSize(QSize(side, side) * 3 / 4);
    button.setAccessibleName(buttonArtName(art));
    button.setToolTip(tooltip(art));
}

}  // namespace korvane::app
