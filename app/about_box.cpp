// The About box and the application's icon.
#include "app/about_box.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "app/dialog_controls.h"
#include "app/dialog_template.h"

namespace korvane::app {

QIcon stationIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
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

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(kAboutCaption));
    setFont(dialogFont());
    setFixedSize(dialogUnitsToPixelsX(kAboutWidthDu), dialogUnitsToPixelsY(kAboutHeightDu));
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
