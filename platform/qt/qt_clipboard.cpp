// The clipboard through Qt: a still placed on it as an image with its resolution.
#include "platform/qt/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

namespace korvane::platform {

bool QtClipboard::open() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr &&
           QGuiApplication::clipboard() != nullptr;
}

bool QtClipboard::copyPicture(const ClipboardPicture& picture) {
    if (!open() || picture.pixels == nullptr || picture.width <= 0 || picture.height <= 0) {
        return false;
    }
    // A deep copy: the clipboard keeps the image after the still is freed.
    QImage image = QImage(picture.pixels, picture.width, picture.height,
                          static_cast<qsizetype>(picture.stride), QImage::Format_BGR888)
                       .convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) {
        return false;
    }
    if (picture.xPelsPerMeter > 0 && picture.yPelsPerMeter > 0) {
        image.setDotsPerMeterX(picture.xPelsPerMeter);
        image.setDotsPerMeterY(picture.yPelsPerMeter);
    }
    QGuiApplication::clipboard()->setImage(image, QClipboard::Clipboard);
    return true;
}

}  // namespace korvane::platform
