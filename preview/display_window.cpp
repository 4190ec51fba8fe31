// The display window as a Qt widget.
#include "preview/display_window.h"

#include "preview/display_copy.h"

#include <algorithm>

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

const QImage* CDisplayWindow::displayCopy(const PixelRect& source) {
    const std::uint8_t* bits = picture_.bits();
    if (bits == nullptr) {
        return nullptr;
    }
    const int width = picture_.m_Bitmap.width();
    const int height = picture_.m_Bitmap.height();
    if (copy_.width() != width || copy_.height() != height) {
        // Made once: the raster backing store's own 32-bit format, rows top-down, so that
        // painting it is a plain copy with no conversion inside Qt.
        copy_ = QImage(width, height, QImage::Format_RGB32);
        if (copy_.isNull()) {
            return nullptr;
        }
    }
    // Only the rows and columns the paint shows, picture row h − 1 − y from stored row y.
    const std::size_t rowBytes = picture_.m_Bitmap.rowBytes();
    std::uint8_t* out = copy_.bits();
    const auto outStride = static_cast<std::size_t>(copy_.bytesPerLine());
    for (int y = source.y; y < source.y + source.height; ++y) {
        copyRowBgr24ToXrgb32(
            bits + static_cast<std::size_t>(y) * rowBytes + 3 * source.x,
            out + static_cast<std::size_t>(height - 1 - y) * outStride + 4 * source.x,
            source.width);
    }
    return &copy_;
}

QRect CDisplayWindow::pictureArea() const {
    const PaintPlan where = picture_.planPaint(true, source_.cropRect(), source_.orientation());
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
    // Painted now rather than posted: the tick already runs in the loop, and a posted update
    // would wake the loop once more per frame. Only the picture's rectangle (or the whole window
    // while nothing is planned, so that a notice or a first paint still shows).
    const QRect area = pictureArea();
    if (area.isEmpty()) {
        repaint();
    } else {
        repaint(area);
    }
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
    const PaintPlan plan =
        picture_.planPaint(source_.previewOn(), source_.cropRect(), source_.orientation());
    if (!plan.draw) {
        return;
    }
    const AffineMap& m = plan.toWindow;
    if (m.m11 == 1 && m.m12 == 0 && m.m21 == 0 && m.m22 == -1) {
        paintUpright(painter, plan);
    } else {
        paintTurned(painter, plan);
    }
    if (overlay_ != nullptr) {
        painter.save();
        overlay_->paintOverlay(painter);
        painter.restore();
    }
}

void CDisplayWindow::paintUpright(QPainter& painter, const PaintPlan& plan) {
    const std::uint8_t* bits = picture_.bits();
    if (bits == nullptr) {
        return;
    }
    const int width = picture_.m_Bitmap.width();
    const int height = picture_.m_Bitmap.height();
    if (band_.width() != width) {
        // Made once: a band of rows in the raster backing store's own 32-bit format, small
        // enough to stay in the cache between being filled and being copied to the screen.
        band_ = QImage(width, kBandRows, QImage::Format_RGB32);
        if (band_.isNull()) {
            return;
        }
    }
    const PixelRect& source = plan.source;
    const std::size_t rowBytes = picture_.m_Bitmap.rowBytes();
    const auto bandStride = static_cast<std::size_t>(band_.bytesPerLine());
    std::uint8_t* band = band_.bits();
    // Picture rows top-down; picture row p is stored row h − 1 − p. The window point of picture
    // pixel (x, p) is (x + dx, p + dy − h).
    const int top = height - source.y - source.height;
    const int bottom = height - source.y;
    const QPointF offset(plan.toWindow.dx, plan.toWindow.dy - height);
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (int first = top; first < bottom; first += kBandRows) {
        const int rows = std::min(kBandRows, bottom - first);
        for (int r = 0; r < rows; ++r) {
            copyRowBgr24ToXrgb32(bits +
                                     static_cast<std::size_t>(height - 1 - (first + r)) * rowBytes +
                                     3 * static_cast<std::size_t>(source.x),
                                 band + static_cast<std::size_t>(r) * bandStride +
                                     4 * static_cast<std::size_t>(source.x),
                                 source.width);
        }
        painter.drawImage(QPointF(source.x, first) + offset, band_,
                          QRectF(source.x, 0, source.width, rows));
    }
    painter.restore();
}

void CDisplayWindow::paintTurned(QPainter& painter, const PaintPlan& plan) {
    const QImage* image = displayCopy(plan.source);
    if (image == nullptr) {
        return;
    }
    // The plan maps stored (bottom-up) coordinates; the copy is top-down, picture y = h − stored y.
    const AffineMap& m = plan.toWindow;
    const double h = image->height();
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setTransform(
        QTransform(m.m11, m.m12, -m.m21, -m.m22, m.dx + m.m21 * h, m.dy + m.m22 * h), true);
    const QRectF source(plan.source.x, h - plan.source.y - plan.source.height, plan.source.width,
                        plan.source.height);
    painter.drawImage(source, *image, source);
    painter.restore();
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
