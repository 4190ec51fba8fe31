// The About box and the application's icon.
#include "app/about_box.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "app/dialog_controls.h"
#include "app/dialog_template.h"

namespace korvane::app {

// Draws the application icon with QPainter and builds a fixed-size About dialog around it. The
// icon is designed on a 32-unit grid and painted afresh for four pixel sizes, and the dialog shows
// the 32-pixel one. The rows of keys come from a static table, which the dialog's constructor
// turns into one rich-text label. That label's height is known only once its text and width are
// set, so the dialog takes its own size after measuring it.
QIcon stationIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Scale from the 32-unit design to this size. The divisor is floating point: size 48 gives
        // 1.5, so the body's left edge at 2 lands on pixel 3, where integer division would give 1,
        // and 0 for size 16.
        const qreal s = size / 32.0;
        // A camera head: dark body, a lens with a light ring, a red tally light.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2b, 0x3a, 0x4a));
        p.drawRoundedRect(QRectF(2 * s, 8 * s, 28 * s, 19 * s), 4 * s, 4 * s);
        p.drawRect(QRectF(10 * s, 4 * s, 12 * s, 5 * s));
        p.setBrush(QColor(0xcf, 0xe3, 0xf5));
        p.drawEllipse(QPointF(16 * s, 17.5 * s), 7.5 * s, 7.5 * s);
        p.setBrush(QColor(0x10, 0x18, 0x22));
        p.drawEllipse(QPointF(16 * s, 17.5 * s), 5 * s, 5 * s);
        p.setBrush(QColor(0x6a, 0x9c, 0xd0));
        p.drawEllipse(QPointF(14.5 * s, 16 * s), 1.6 * s, 1.6 * s);
        p.setBrush(QColor(0xe0, 0x30, 0x30));
        p.drawEllipse(QPointF(26 * s, 11.5 * s), 1.5 * s, 1.5 * s);
        icon.addPixmap(pixmap);
    }
    return icon;
}

const std::vector<StationKey>& stationKeys() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const std::vector<StationKey> keys = {
        {"Arrow keys", "pan and tilt while held (a few single steps first)"},
        {"Keypad + and \u2212", "zoom in and out while held"},
        {"Shift, Ctrl", "held with these: slow, fast"},
        {"Zoom and arrow buttons", "a mouse press moves the head until the mouse moves"},
        {"Home", "back to the stored position; right-click stores this one"},
        {"Picture: double-click", "brings that point to the target point"},
        {"Picture: drag", "moves what is under the press to the release"},
        {"G", "framing guide on or off"},
        {"F", "finds the face and centres it"},
        {"Alt+C", "CAPTURE; under review then Save or Don't Save"},
        {"Alt+A", "Adjust: the settings (behind the password if one is set)"},
        {"F1", "this box"},
        {"Escape", "closes the station (settings saved)"},
    };
    return keys;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(kAboutCaption));
    setFont(dialogFont());
    // The template's box with the list of keys below its lines.
    const int keysTop = dialogUnitsToPixelsY(kAboutHeightDu);
    const int margin = dialogUnitsToPixelsX(7);
    auto* keys = new QLabel(this);
    keys->setObjectName(QStringLiteral("keys"));
    keys->setTextFormat(Qt::RichText);
    keys->setWordWrap(true);
    QString table = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"1\">");
    for (const StationKey& key : stationKeys()) {
        // The label reads its text as HTML, hence the escaping. Passing both strings to one arg()
        // call fills the two places in a single pass, so a "%2" inside a key's text would stay as
        // it is.
        table += QStringLiteral("<tr><td><b>%1</b>&nbsp;&nbsp;</td><td>%2</td></tr>")
                     .arg(QString::fromUtf8(key.keys).toHtmlEscaped(),
                          QString::fromUtf8(key.action).toHtmlEscaped());
    }
    table += QStringLiteral("</table>");
    keys->setText(table);
    const int keysWidth = dialogUnitsToPixelsX(kAboutWidthDu) - 2 * margin;
    // The width has to be fixed before adjustSize(): the text wraps, and its height follows from
    // the width it is given.
    keys->setFixedWidth(keysWidth);
    keys->move(margin, keysTop);
    keys->adjustSize();
    // Uses the measured height, so a longer table makes the box taller without any change here.
    setFixedSize(dialogUnitsToPixelsX(kAboutWidthDu), keysTop + keys->height() + margin);
    auto* icon = new QLabel(this);
    icon->setPixmap(stationIcon().pixmap(32, 32));
    icon->setGeometry(dialogRect(11, 17, 21, 20));
    auto* name = new QLabel(QStringLiteral("Korvane"), this);
    name->setGeometry(dialogRect(40, 16, 119, 8));
    auto* line = new QLabel(QStringLiteral("Photo-identification camera station"), this);
    line->setGeometry(dialogRect(40, 29, 130, 8));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setGeometry(dialogRect(178, 7, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace korvane::app
