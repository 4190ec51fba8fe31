// The display window as a Qt widget, painting the live picture from its own memory.
#include "preview/display_window.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>
#include <QTransform>
#include <QWindow>

namespace korvane::preview {

namespace {

geometry::Point windowPoint(const QMouseEvent* event) {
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

const QImage* CDisplayWindow::pictureImage() {
    const PictureBuffer& picture = picture_.m_Picture;
    if (!picture.valid()) {
        return nullptr;
    }
    if (image_.constBits() != picture.bits() || image_.width() != picture.width() ||
        image_.height() != picture.height()) {
        // Made once per layout: a read-only image over the picture's memory, in the raster
        // backing store's own format, so that painting it is a plain copy with no conversion.
        image_ = QImage(picture.bits(), picture.width(), picture.height(),
                        static_cast<qsizetype>(picture.stride()), QImage::Format_RGB32);
        if (image_.isNull()) {
            return nullptr;
        }
    }
    return &image_;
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
    const QRect area = pictureArea();
    lastTickOnX11Surface_ = !area.isEmpty() && showOnX11Surface(area);
    if (lastTickOnX11Surface_) {
        return;
    }
    // Painted now rather than posted: the tick already runs in the loop, and a posted update
    // would wake the loop once more per frame. Only the picture's rectangle (or the whole window
    // while nothing is planned, so that a notice or a first paint still shows).
    if (area.isEmpty()) {
        repaint();
    } else {
        repaint(area);
    }
}

bool CDisplayWindow::coveredBySibling(const QRect& area) const {
    const QWidget* parent = parentWidget();
    if (parent == nullptr) {
        return false;
    }
    // Children are stacked in the order of the list: those after this window lie above it.
    const QRect onParent = area.translated(pos());
    bool above = false;
    for (const QObject* child : parent->children()) {
        if (child == this) {
            above = true;
            continue;
        }
        const auto* widget = qobject_cast<const QWidget*>(child);
        if (above && widget != nullptr && widget->isVisible() && !widget->isWindow() &&
            widget->geometry().intersects(onParent)) {
            return true;
        }
    }
    return false;
}

bool CDisplayWindow::showOnX11Surface(const QRect& area) {
    QWidget* topLevel = window();
    if (!useX11Surface_ || !isVisible() || topLevel->windowHandle() == nullptr ||
        !topLevel->windowHandle()->isExposed() || coveredBySibling(area)) {
        return false;
    }
    if (!x11Surface_) {
        if (x11SurfaceTried_) {
            return false;
        }
        x11SurfaceTried_ = true;
        x11Surface_ = X11Surface::create(*topLevel);
        if (!x11Surface_) {
            return false;
        }
    }
    QImage* picture = x11Surface_->nextPicture(size());
    if (picture == nullptr) {
        x11Surface_.reset();
        return false;
    }
    // Painted as Qt paints the window: at the window's resolution (which sizes the overlay's
    // text), with its font and its pen.
    picture->setDotsPerMeterX(qRound(logicalDpiX() / 0.0254));
    picture->setDotsPerMeterY(qRound(logicalDpiY() / 0.0254));
    bool drew = false;
    {
        QPainter painter(picture);
        painter.setFont(font());
        painter.setPen(palette().color(foregroundRole()));
        painter.setBackground(palette().brush(backgroundRole()));
        drew = paintPicture(painter, QRegion(area));
    }
    // Nothing to show (the preview is off): the screen keeps what it shows.
    if (drew && !x11Surface_->show(area, mapTo(topLevel, area.topLeft()))) {
        x11Surface_.reset();
        return false;
    }
    return true;
}

void CDisplayWindow::resizeEvent(QResizeEvent*) {
    masked_ = {};
    fitMaskToPicture();
}

bool CDisplayWindow::paintPicture(QPainter& painter, const QRegion& region) {
    if (const std::string_view notice = source_.notice(); !notice.empty()) {
        // No stale frame that could pass for the live subject: where the picture goes, a dark
        // ground and the notice.
        const QRect where = pictureArea();
        const QRectF area = where.isEmpty() ? QRectF(rect()) : QRectF(where);
        painter.fillRect(area, QColor(0x20, 0x20, 0x20));
        painter.setPen(Qt::white);
        painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap,
                         QString::fromUtf8(notice.data(), static_cast<qsizetype>(notice.size())));
        return true;
    }
    const settings::Orientation orientation = source_.orientation();
    const PaintPlan plan = picture_.planPaint(source_.previewOn(), source_.cropRect(), orientation);
    lastDrewIntoSurface_ = false;
    if (!plan.draw) {
        return false;
    }
    if (drawIntoSurface_ && pictureTurn(orientation) == PictureTurn::kUpright &&
        drawIntoSurface(painter, region, pictureRectPlan(plan, PictureTurn::kUpright))) {
        lastDrewIntoSurface_ = true;
        if (overlay_ != nullptr) {
            painter.save();
            overlay_->paintOverlay(painter);
            painter.restore();
        }
        return true;
    }
    // A picture read before the orientation changed is turned anew once.
    if (!picture_.turnTo(pictureTurn(orientation))) {
        return false;
    }
    const QImage* image = pictureImage();
    if (image == nullptr) {
        return false;
    }
    const PicturePlan where = pictureRectPlan(plan, picture_.m_Picture.turn());
    const AffineMap& m = where.toWindow;
    const QRectF source(where.source.x, where.source.y, where.source.width, where.source.height);
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (m.m11 == 1 && m.m12 == 0 && m.m21 == 0 && m.m22 == 1) {
        // 1:1: one copy of the crop into the backing store.
        painter.drawImage(source.topLeft() + QPointF(m.dx, m.dy), *image, source);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.setTransform(QTransform(m.m11, m.m12, m.m21, m.m22, m.dx, m.dy), true);
        painter.drawImage(source, *image, source);
    }
    painter.restore();
    if (overlay_ != nullptr) {
        painter.save();
        overlay_->paintOverlay(painter);
        painter.restore();
    }
    return true;
}

bool CDisplayWindow::drawIntoSurface(QPainter& painter, const QRegion& region,
                                     const PicturePlan& where) {
    const AffineMap& m = where.toWindow;
    if (!picture_.frameHeld() || m.m11 != 1 || m.m12 != 0 || m.m21 != 0 || m.m22 != 1 ||
        m.dx != static_cast<int>(m.dx) || m.dy != static_cast<int>(m.dy)) {
        return false;
    }
    // The crop in window pixels; the paint must cover all of it, for nothing outside what the
    // painter may paint is written (children and siblings above the window are not in it).
    const QRect target(where.source.x + static_cast<int>(m.dx),
                       where.source.y + static_cast<int>(m.dy), where.source.width,
                       where.source.height);
    // One of the region's rectangles holding all of it is enough (a paint of the picture is one
    // rectangle), and asks for no memory, as a region subtraction would on every frame.
    if (!region.isEmpty() && std::none_of(region.begin(), region.end(), [&target](const QRect& r) {
            return r.contains(target);
        })) {
        return false;
    }
    if (region.isEmpty() && !rect().contains(target)) {
        return false;
    }
    // The surface: a raster picture of the 32-bit form the decoder writes, which the painter
    // reaches by a whole-pixel offset (the window's place in the top-level window) and no scale.
    // The decoder's pixels are opaque (0xFF in the alpha byte), so they are the same bytes in
    // the premultiplied and plain forms with alpha that X11 backing stores use.
    QPaintEngine* engine = painter.paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster) {
        return false;
    }
    QPaintDevice* device = engine->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image) {
        return false;
    }
    auto* surface = static_cast<QImage*>(device);
    const QTransform toDevice = painter.deviceTransform();
    const QImage::Format format = surface->format();
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied &&
         format != QImage::Format_ARGB32) ||
        surface->devicePixelRatio() != 1.0 || !surface->isDetached() ||
        toDevice.type() > QTransform::TxTranslate ||
        toDevice.dx() != static_cast<int>(toDevice.dx()) ||
        toDevice.dy() != static_cast<int>(toDevice.dy())) {
        return false;
    }
    const QRect onSurface =
        target.translated(static_cast<int>(toDevice.dx()), static_cast<int>(toDevice.dy()));
    if (!surface->rect().contains(onSurface)) {
        return false;
    }
    // Rows of the upright picture counted from the top, as the crop's source rectangle is.
    std::uint8_t* at = surface->bits() +
                       static_cast<std::size_t>(onSurface.y()) *
                           static_cast<std::size_t>(surface->bytesPerLine()) +
                       4 * static_cast<std::size_t>(onSurface.x());
    return picture_.drawWindow(
        at, static_cast<std::size_t>(surface->bytesPerLine()),
        {where.source.x, where.source.y, where.source.width, where.source.height});
}

void CDisplayWindow::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    paintPicture(painter, event->region());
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
