// The display window as a Qt widget, the window maker and timer 1.
#pragma once

#include <QImage>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include "control/control_ids.h"
#include "preview/display_picture.h"
#include "preview/preview_loop.h"
#include "preview/x11_surface.h"

namespace korvane::preview {

// Mouse input on the live picture, in window pixels (auto positioning listens here).
class DisplayMouseListener {
  public:
    virtual ~DisplayMouseListener() = default;
    virtual void leftButtonDown(geometry::Point) {}
    virtual void leftButtonUp(geometry::Point) {}
    virtual void leftButtonDoubleClick(geometry::Point) {}
};

// Drawn over the live picture right after it, in window pixels (the framing guide, a notice);
// only while the picture is drawn, and never into a frame buffer.
class DisplayOverlay {
  public:
    virtual ~DisplayOverlay() = default;
    virtual void paintOverlay(QPainter& painter) = 0;
};

// The child window in the main window's top-left corner that shows the live picture. Upright, it
// decodes the crop rectangle of the frame read last straight into the window system's picture
// (Qt's raster backing store, whose 32-bit form the decoder writes), where the window is shown:
// no picture of our own and no copy between. Where that cannot be (a turned picture, which is
// scaled; a paint that covers only part of the crop; a surface of another form or scale), it
// paints the crop rectangle of the live picture, made from the same frame: a plain copy upright,
// a scale turned. Both give the same pixels. On an X server a tick's paint goes past Qt's backing
// store and repaint altogether: the same paint into a picture shared with the server, shown by
// one request (x11_surface.h), unless a sibling widget lies over the picture. It paints nothing
// at all while the preview is off, and has no background, so what was on the screen stays.
class CDisplayWindow final : public QWidget, public DisplayWindow {
  public:
    static constexpr const char* kWindowName = "ChildPreviewWindow";
    // The dynamic property that carries a control's numeric id (control::ids::kDisplayWindow).
    static constexpr const char* kControlIdProperty = "controlId";

    CDisplayWindow(DisplayPicture& picture, const DisplaySource& source, QWidget* parent);

    void invalidate() override;
    // nullptr: mouse input is ignored.
    void setMouseListener(DisplayMouseListener* listener) { listener_ = listener; }
    // nullptr: nothing is drawn over the picture.
    void setOverlay(DisplayOverlay* overlay) { overlay_ = overlay; }

    // Paints what the picture and the source call for with `painter` (a window-sized surface),
    // of which `region` (window pixels) is to be painted; an empty region: all of the window.
    // Returns whether it painted anything (nothing while the preview is off).
    bool paintPicture(QPainter& painter, const QRegion& region = {});

    // Whether a tick's paint may go past Qt's backing store on an X server (the default); off,
    // every paint goes through Qt.
    void setUseX11Surface(bool on) { useX11Surface_ = on; }
    // Whether the last tick's paint went to the X server past Qt's backing store.
    bool lastTickOnX11Surface() const { return lastTickOnX11Surface_; }

    // Whether an upright paint may decode straight into the painter's surface (the default);
    // off, every paint copies from the live picture.
    void setDrawIntoSurface(bool on) { drawIntoSurface_ = on; }
    // How the last paint drew the picture: straight into the surface, or copied from the picture.
    bool lastPaintDrewIntoSurface() const { return lastDrewIntoSurface_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    // The live picture as a QImage over its own memory (no copy); nullptr without a picture.
    const QImage* pictureImage();
    // Where the picture (or the notice in its place) goes, in window pixels; empty before the
    // first frame buffer exists.
    QRect pictureArea() const;
    // Decodes the plan's crop of the frame read last straight into the painter's surface, when
    // that is a 32-bit raster picture the painter reaches 1:1 and `region` (empty: the whole
    // window) covers the whole crop. Returns whether it did.
    bool drawIntoSurface(QPainter& painter, const QRegion& region, const PicturePlan& where);
    // A tick's paint past Qt on an X server (x11_surface.h): the picture painted by paintPicture
    // into the surface's next picture and shown at the window's place in the top-level window.
    // Returns false, for the paint to go through Qt, where there is no such surface, the window
    // is not shown, or a sibling widget lies over `area` (a put would paint over it).
    bool showOnX11Surface(const QRect& area);
    bool coveredBySibling(const QRect& area) const;
    // Limits the window to the picture's area, so that beside and below a smaller crop the main
    // window's own background and controls show, never what was painted there before.
    void fitMaskToPicture();

    DisplayPicture& picture_;
    const DisplaySource& source_;
    DisplayMouseListener* listener_ = nullptr;
    DisplayOverlay* overlay_ = nullptr;
    QImage image_;  // over the picture's memory, remade when its layout changes
    QRect masked_;
    bool drawIntoSurface_ = true;
    bool lastDrewIntoSurface_ = false;
    bool useX11Surface_ = true;
    bool x11SurfaceTried_ = false;
    bool lastTickOnX11Surface_ = false;
    std::unique_ptr<X11Surface> x11Surface_;
};

// Makes CDisplayWindow as a child of the main window.
class QtDisplayWindowMaker final : public DisplayWindowMaker {
  public:
    explicit QtDisplayWindowMaker(QWidget& parent) : parent_(parent) {}
    DisplayWindow* createDisplayWindow(const DisplayWindowRequest& request) override;
    // The window made last (nullptr before).
    CDisplayWindow* window() const { return window_; }
    // The overlay of every window made from now on.
    void setOverlay(DisplayOverlay* overlay) { overlay_ = overlay; }

  private:
    QWidget& parent_;
    CDisplayWindow* window_ = nullptr;
    DisplayOverlay* overlay_ = nullptr;
};

// Timer 1 as a Qt timer: runs `tick` on every timeout.
class QtPreviewTimer final : public PreviewTimer {
  public:
    explicit QtPreviewTimer(std::function<void()> tick);
    void start(unsigned periodMs) override;
    void stop() override;
    bool isActive() const { return timer_.isActive(); }
    int interval() const { return timer_.interval(); }

  private:
    QTimer timer_;
    std::function<void()> tick_;
};

}  // namespace korvane::preview
