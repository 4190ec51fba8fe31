// Shared-memory pictures shown straight in the main window's X window.
#include "preview/x11_surface.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace korvane::preview {

namespace {

// Frames are painted into a QImage laid over a memory mapping that the X server has attached too,
// and a put request then has the server copy from it into the window. create() checks the platform
// and the extension and settles the first window; after that a frame takes nextPicture(), the
// painting, then show(). The shown flag and readCookie tie these together: show() sets them, and
// nextPicture() waits on them before handing the memory out again. The window id, its depth and
// its graphics context are cached as a set, which currentWindow() renews when the id changes.
xcb_connection_t* xcb(void* connection) {
    return static_cast<xcb_connection_t*>(connection);
}

// The depth of `drawable`, 0 when the server does not answer.
std::uint8_t depthOf(xcb_connection_t* c, xcb_drawable_t drawable) {
    // Waits for a round trip to the server, so currentWindow() asks only when the window id has
    // changed.
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, drawable), nullptr);
    const std::uint8_t depth = geometry != nullptr ? geometry->depth : 0;
    std::free(geometry);
    return depth;
}

}  // namespace

X11Surface::X11Surface(QWidget& topLevel) : topLevel_(topLevel) {}

std::unique_ptr<X11Surface> X11Surface::create(QWidget& topLevel) {
    // Qt's own switch for X servers whose shared memory misbehaves turns this off as well.
    if (QGuiApplication::platformName() != QLatin1String("xcb") ||
        topLevel.devicePixelRatioF() != 1.0 || qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
        return nullptr;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
    if (c == nullptr || xcb_connection_has_error(c) != 0) {
        return nullptr;
    }
    // Pictures passed as file descriptors need MIT-SHM 1.2.
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    if (shm == nullptr || shm->present == 0) {
        return nullptr;
    }
    xcb_shm_query_version_reply_t* version =
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
    // Version 1.2 or 2.0 passes, 1.1 does not.
    const bool fds =
        version != nullptr && (version->major_version > 1 ||
                               (version->major_version == 1 && version->minor_version >= 2));
    std::free(version);
    if (!fds) {
        return nullptr;
    }
    std::unique_ptr<X11Surface> surface(new X11Surface(topLevel));
    surface->connection_ = c;
    // Also fills in the window, depth and graphics context. On failure none of them is set, so the
    // destructor has nothing to free.
    if (surface->currentWindow() == 0) {
        return nullptr;
    }
    return surface;
}

X11Surface::~X11Surface() {
    release(buffer_);
    if (gc_ != 0) {
        xcb_free_gc(xcb(connection_), gc_);
        xcb_flush(xcb(connection_));
    }
}

std::uint32_t X11Surface::currentWindow() {
    xcb_connection_t* c = xcb(connection_);
    if (xcb_connection_has_error(c) != 0 || topLevel_.windowHandle() == nullptr) {
        return 0;
    }
    const auto window = static_cast<xcb_window_t>(topLevel_.effectiveWinId());
    if (window == 0) {
        return 0;
    }
    if (window == window_) {
        return window_;
    }
    // A new X window (a window flag changed): its depth, and a graphics context for it.
    const std::uint8_t depth = depthOf(c, window);
    // The picture has four bytes a pixel and a put must carry the window's own depth. Returning
    // here leaves the cached set untouched.
    if (depth != 24 && depth != 32) {
        return 0;
    }
    // A graphics context only fits drawables of the depth it was made for, so the old one cannot
    // be kept.
    if (gc_ != 0) {
        xcb_free_gc(c, gc_);
    }
    gc_ = xcb_generate_id(c);
    xcb_create_gc(c, gc_, window, 0, nullptr);
    window_ = window;
    depth_ = depth;
    return window_;
}

bool X11Surface::attach(Buffer& buffer, QSize size) {
    xcb_connection_t* c = xcb(connection_);
    // Widened before multiplying, so the product is not formed in int: 640 by 480 gives 1,228,800
    // bytes.
    const std::size_t bytes =
        static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height()) * 4;
    const int fd = memfd_create("korvane-display", MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    void* memory = MAP_FAILED;
    // A new memfd is empty, and touching a mapping past its end would raise SIGBUS.
    if (ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
        memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    // libxcb closes the descriptor it sends; the surface keeps only its mapping.
    const int sent = memory != MAP_FAILED ? dup(fd) : -1;
    close(fd);
    if (sent < 0) {
        if (memory != MAP_FAILED) {
            munmap(memory, bytes);
        }
        return false;
    }
    const xcb_shm_seg_t segment = xcb_generate_id(c);
    // The checked request waits for the server's verdict, so `buffer` is filled in only once the
    // attach has succeeded. The final 1 attaches the segment read-only for the server.
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_shm_attach_fd_checked(c, segment, sent, 1));
    if (error != nullptr) {
        std::free(error);
        munmap(memory, bytes);
        return false;
    }
    buffer.segment = segment;
    buffer.memory = static_cast<std::uint8_t*>(memory);
    buffer.bytes = bytes;
    buffer.image =
        QImage(buffer.memory, size.width(), size.height(), size.width() * 4, QImage::Format_RGB32);
    buffer.shown = false;
    return true;
}

void X11Surface::release(Buffer& buffer) {
    if (buffer.segment == 0) {
        return;
    }
    xcb_connection_t* c = xcb(connection_);
    // Claims the outstanding reply, which libxcb would otherwise keep queued.
    if (buffer.shown) {
        std::free(xcb_get_input_focus_reply(c, {buffer.readCookie}, nullptr));
    }
    xcb_shm_detach(c, buffer.segment);
    xcb_flush(c);
    // The image only borrows the mapping, so it is dropped before the memory goes.
    buffer.image = QImage();
    munmap(buffer.memory, buffer.bytes);
    buffer = Buffer{};
}

QImage* X11Surface::nextPicture(QSize size) {
    xcb_connection_t* c = xcb(connection_);
    if (xcb_connection_has_error(c) != 0 || size.isEmpty()) {
        return nullptr;
    }
    Buffer& buffer = buffer_;
    if (buffer.segment != 0 && buffer.image.size() != size) {
        release(buffer);
    }
    // Covers both the first frame and a size change, since release() sets the segment back to 0.
    if (buffer.segment == 0 && !attach(buffer, size)) {
        return nullptr;
    }
    if (buffer.shown) {
        // The server has read the picture once it has answered the request sent after it.
        std::free(xcb_get_input_focus_reply(c, {buffer.readCookie}, nullptr));
        buffer.shown = false;
    }
    // Paint through this pointer: a copy of the QImage held meanwhile would make Qt detach, and
    // the painting would miss the shared memory.
    return &buffer.image;
}

bool X11Surface::show(const QRect& source, QPoint to) {
    xcb_connection_t* c = xcb(connection_);
    Buffer& buffer = buffer_;
    const xcb_window_t window = currentWindow();
    // A picture already shown is refused until nextPicture() has cleared the flag, so each show()
    // needs its own nextPicture(). A 624 by 468 source at (8, 6) fits a 640 by 480 picture, ending
    // at column 632 and row 474.
    if (window == 0 || buffer.segment == 0 || buffer.shown ||
        !buffer.image.rect().contains(source)) {
        return false;
    }
    xcb_shm_put_image(
        c, window, gc_, static_cast<std::uint16_t>(buffer.image.width()),
        static_cast<std::uint16_t>(buffer.image.height()), static_cast<std::uint16_t>(source.x()),
        static_cast<std::uint16_t>(source.y()), static_cast<std::uint16_t>(source.width()),
        static_cast<std::uint16_t>(source.height()), static_cast<std::int16_t>(to.x()),
        static_cast<std::int16_t>(to.y()), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, buffer.segment, 0);
    // The server handles a connection's requests in order, so this reply can only come after the
    // put has been carried out.
    buffer.readCookie = xcb_get_input_focus(c).sequence;
    buffer.shown = true;
    xcb_flush(c);
    return true;
}

}  // namespace korvane::preview
