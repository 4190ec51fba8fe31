// The display window as a Qt widget.
#include "preview/display_window.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>
#include <QTransform>

namespace korvane::preview {

namespace {

Point windowPoint(const QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    return {p.x(), p.y()};
}

}  // namespace

CDisplayWindow::CDisplayWindow(DisplayPicture& picture, const DisplaySource& source,
                               QWidget* parent)
    : QWidget(parent), picture_(picture), source_(source) {
    setObjectName(kWindowName);
    setWindowTitle(kWindowName);
    setProperty(kControlIdProperty, control::ids::kDisplayWindow);
    // No background: erasing draws nothing, and a paint with the preview off leaves the
    // picture that was there.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

const QImage* CDisplayWindow::frameImage() {
    const std::uint8_t* bits = picture_.bits();
    if (bits == nullptr) {
        return nullptr;
    }
    if (bits != wrapped_) {
        // The stored rows as they lie in memory, bottom row first; the paint's transform turns
        // them upright. A read-only image over the buffer: painting never copies or detaches it.
        frameImage_ =
            QImage(bits, picture_.m_Bitmap.width(), picture_.m_Bitmap.height(),
                   static_cast<qsizetype>(picture_.m_Bitmap.rowBytes()), QImage::Format_BGR888);
        wrapped_ = bits;
    }
    return &frameImage_;
}

QRect CDisplayWindow::pictureArea() const {
    const PaintPlan where = picture_.planPaint(true, source_.cropRect());
    if (!where.draw) {
        return {};
    }
    const AffineMap& m = where.toWindow;
    return QTransform(m.m11, m.m12, m.m21, m.m22, m.dx, m.dy)
        .mapRect(QRectF(where.source.x, where.source.y, where.source.width, where.source.height))
        .toAlignedRect()
        .intersected(rect());
}

void CDisplayWindow::fitMaskToPicture() {
    const QRect area = pictureArea();
    if (area == masked_) {
        return;
    }
    masked_ = area;
    if (area.isEmpty() || area == rect()) {
        clearMask();
    } else {
        setMask(QRegion(area));
    }
}

void CDisplayWindow::invalidate() {
    fitMaskToPicture();
    update();
}

void CDisplayWindow::resizeEvent(QResizeEvent*) {
    masked_ = {};
    fitMaskToPicture();
}

void CDisplayWindow::paintPicture(QPainter& painter) {
    if (const std::string_view notice = source_.notice(); !notice.empty()) {
        // No stale frame that could pass for the live subject: where the picture goes, a dark
        // ground and the notice.
        const QRect where = pictureArea();
        const QRectF area = where.isEmpty() ? QRectF(rect()) : QRectF(where);
        painter.fillRect(area, QColor(0x20, 0x20, 0x20));
        painter.setPen(Qt::white);
        painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap,
                         QString::fromUtf8(notice.data(), static_cast<qsizetype>(notice.size())));
        return;
    }
    const PaintPlan plan = picture_.planPaint(source_.previewOn(), source_.cropRect());
    if (!plan.draw) {
        return;
    }
    const QImage* image = frameImage();
    if (image == nullptr) {
        return;
    }
    const AffineMap& m = plan.toWindow;
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setTransform(QTransform(m.m11, m.m12, m.m21, m.m22, m.dx, m.dy), true);
    const QRectF source(plan.source.x, plan.source.y, plan.source.width, plan.source.height);
    painter.drawImage(source, *image, source);
    painter.restore();
    if (overlay_ != nullptr) {
        painter.save();
        overlay_->paintOverlay(painter);
        painter.restore();
    }
}

void CDisplayWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintPicture(painter);
}

void CDisplayWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && listener_ != nullptr) {
        listener_->leftButtonDown(windowPoint(event));
    }
    event->accept();
}

void CDisplayWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && listener_ != nullptr) {
        listener_->leftButtonUp(windowPoint(event));
    }
    event->accept();
}

void CDisplayWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && listener_ != nullptr) {
        listener_->leftButtonDoubleClick(windowPoint(event));
    }
    event->accept();
}

DisplayWindow* QtDisplayWindowMaker::createDisplayWindow(const DisplayWindowRequest& request) {
    auto* window = new CDisplayWindow(request.picture, request.source, &parent_);
    window->setGeometry(0, 0, request.size.width, request.size.height);
    window->setOverlay(overlay_);
    window->show();
    window_ = window;
    return window;
}

QtPreviewTimer::QtPreviewTimer(std::function<void()> tick) : tick_(std::move(tick)) {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (tick_) {
            tick_();
        }
    });
}

void QtPreviewTimer::start(unsigned periodMs) {
    timer_.start(static_cast<int>(periodMs));
}

void QtPreviewTimer::stop() {
    timer_.stop();
}

}  // namespace korvane::preview
