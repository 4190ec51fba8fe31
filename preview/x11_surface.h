// The display window's way past Qt's backing store on an X server: pictures in memory shared
// with the server, shown in the main window's X window by MIT-SHM.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <memory>

class QWidget;

namespace korvane::preview {

// A picture in memory shared with the X server (MIT-SHM 1.2, passed as a file descriptor),
// shown straight in a top-level window's X window: showing a frame is one request, with no wait
// for the server and no copy by Qt. The picture is painted again only once the server has read
// it: the reply to a request sent right after its showing, which at 30 frames a second has long
// come when the next frame is painted, so one picture serves (a second would only add to the
// resident size). Only on Qt's xcb platform, at a device pixel ratio of 1, for a window of depth
// 24 or 32, and not when QT_XCB_NO_MITSHM is set; create() gives nothing otherwise, and the
// display paints through Qt.
class X11Surface {
  public:
    // The surface for `topLevel`'s X window, or nullptr when there is none to be had.
    static std::unique_ptr<X11Surface> create(QWidget& topLevel);
    ~X11Surface();
    X11Surface(const X11Surface&) = delete;
    X11Surface& operator=(const X11Surface&) = delete;

    // The picture to paint the next frame into, `size` pixels, QImage::Format_RGB32 over the
    // shared memory, once the server has read it; nullptr when its memory cannot be had or the
    // server is gone.
    QImage* nextPicture(QSize size);

    // Shows `source` of the picture nextPicture gave at `to` in the top-level window (in its
    // pixels). Returns false when the window is no longer one the surface can show in.
    bool show(const QRect& source, QPoint to);

  private:
    struct Buffer {
        std::uint32_t segment = 0;  // 0: none
        std::uint8_t* memory = nullptr;
        std::size_t bytes = 0;
        QImage image;
        unsigned int readCookie = 0;  // the request after its last showing
        bool shown = false;
    };

    explicit X11Surface(QWidget& topLevel);
    bool attach(Buffer& buffer, QSize size);
    void release(Buffer& buffer);
    // The top-level's X window now (a changed window flag makes a new one), 0 when it cannot
    // be shown in.
    std::uint32_t currentWindow();

    QWidget& topLevel_;
    void* connection_ = nullptr;  // xcb_connection_t, kept opaque here
    std::uint32_t window_ = 0;
    std::uint32_t gc_ = 0;
    std::uint8_t depth_ = 0;
    Buffer buffer_;
};

}  // namespace korvane::preview
