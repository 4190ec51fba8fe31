// V4L2 through ioctl: capabilities, formats and sizes, controls, mmap streaming.

#include "uvc/kernel_video_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvane::uvc {

namespace v4l2 {

namespace {

std::string fixedText(const std::uint8_t* field, std::size_t size) {
    const auto* end = std::find(field, field + size, std::uint8_t{0});
    return std::string(reinterpret_cast<const char*>(field), static_cast<std::size_t>(end - field));
}

}  // namespace

Capabilities unpackCapabilities(const v4l2_capability& cap) {
    Capabilities c;
    c.card = fixedText(cap.card, sizeof cap.card);
    c.driver = fixedText(cap.driver, sizeof cap.driver);
    const std::uint32_t caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? cap.device_caps : cap.capabilities;
    c.capture = (caps & V4L2_CAP_VIDEO_CAPTURE) != 0 && (caps & V4L2_CAP_STREAMING) != 0;
    return c;
}

v4l2_queryctrl packNextControlQuery(std::uint32_t id) {
    v4l2_queryctrl q{};
    q.id = id | V4L2_CTRL_FLAG_NEXT_CTRL;
    return q;
}

bool unpackControl(const v4l2_queryctrl& query, ControlInfo& info) {
    if ((query.flags & V4L2_CTRL_FLAG_DISABLED) != 0 || query.type == V4L2_CTRL_TYPE_CTRL_CLASS) {
        return false;
    }
    info.id = query.id;
    info.name = fixedText(query.name, sizeof query.name);
    info.type = query.type;
    info.minimum = query.minimum;
    info.maximum = query.maximum;
    info.step = std::max(query.step, 1);
    info.defaultValue = query.default_value;
    info.writeOnly = (query.flags & V4L2_CTRL_FLAG_WRITE_ONLY) != 0;
    return true;
}

v4l2_control packControl(std::uint32_t id, std::int32_t value) {
    v4l2_control c{};
    c.id = id;
    c.value = value;
    return c;
}

v4l2_format packCaptureFormat(std::uint32_t fourcc, int width, int height) {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.width = static_cast<std::uint32_t>(width);
    f.fmt.pix.height = static_cast<std::uint32_t>(height);
    f.fmt.pix.pixelformat = fourcc;
    f.fmt.pix.field = V4L2_FIELD_NONE;
    return f;
}

void unpackCaptureFormat(const v4l2_format& format, std::uint32_t& fourcc, int& width,
                         int& height) {
    fourcc = format.fmt.pix.pixelformat;
    width = static_cast<int>(format.fmt.pix.width);
    height = static_cast<int>(format.fmt.pix.height);
}

}  // namespace v4l2

namespace {

// ioctl, again after an interrupting signal.
int xioctl(int fd, unsigned long request, void* arg) {
    int r = 0;
    do {
        r = ::ioctl(fd, request, arg);
    } while (r == -1 && errno == EINTR);
    return r;
}

constexpr unsigned kBufferCount = 4;
constexpr int kFrameTimeoutMs = 2000;

}  // namespace

std::unique_ptr<KernelVideoDevice> KernelVideoDevice::open(const std::string& path,
                                                           std::string& error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno) +
                (errno == EACCES ? " (is the user in the video group?)" : "");
        return nullptr;
    }
    std::unique_ptr<KernelVideoDevice> d(new KernelVideoDevice(fd, path));
    v4l2_capability cap{};
    if (xioctl(fd, VIDIOC_QUERYCAP, &cap) != 0) {
        error = path + " is no V4L2 device: " + std::strerror(errno);
        return nullptr;
    }
    const v4l2::Capabilities c = v4l2::unpackCapabilities(cap);
    if (!c.capture) {
        error = path + " (" + c.card + ") does not capture video";
        return nullptr;
    }
    d->card_ = c.card;
    return d;
}

KernelVideoDevice::~KernelVideoDevice() {
    stopStream();
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool KernelVideoDevice::fail(const char* what) {
    if (errno == ENODEV) {
        gone_ = true;  // unplugged: every request fails from now on
    }
    error_ = std::string(what) + ": " + std::strerror(errno);
    return false;
}

bool KernelVideoDevice::present() const {
    return !gone_ && ::access(path_.c_str(), F_OK) == 0;
}

std::vector<FormatInfo> KernelVideoDevice::formats() const {
    std::vector<FormatInfo> out;
    for (std::uint32_t i = 0;; ++i) {
        v4l2_fmtdesc desc{};
        desc.index = i;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd_, VIDIOC_ENUM_FMT, &desc) != 0) {
            break;
        }
        FormatInfo f;
        f.fourcc = desc.pixelformat;
        f.description = reinterpret_cast<const char*>(desc.description);
        f.description = f.description.substr(0, sizeof desc.description);
        for (std::uint32_t k = 0;; ++k) {
            v4l2_frmsizeenum size{};
            size.index = k;
            size.pixel_format = desc.pixelformat;
            if (xioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &size) != 0) {
                break;
            }
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                f.sizes.emplace_back(size.discrete.width, size.discrete.height);
            } else {
                // A stepwise range: the sizes the bridge could use, when inside it.
                const auto& s = size.stepwise;
                for (const auto& [w, h] : {std::pair{640u, 480u}, std::pair{1280u, 720u}}) {
                    if (w >= s.min_width && w <= s.max_width && h >= s.min_height &&
                        h <= s.max_height) {
                        f.sizes.emplace_back(w, h);
                    }
                }
                break;
            }
        }
        out.push_back(std::move(f));
    }
    return out;
}

std::vector<ControlInfo> KernelVideoDevice::controls() const {
    std::vector<ControlInfo> out;
    std::uint32_t id = 0;
    for (int guard = 0; guard < 1024; ++guard) {
        v4l2_queryctrl q = v4l2::packNextControlQuery(id);
        if (xioctl(fd_, VIDIOC_QUERYCTRL, &q) != 0) {
            break;
        }
        ControlInfo info;
        if (v4l2::unpackControl(q, info)) {
            out.push_back(std::move(info));
        }
        id = q.id;
    }
    return out;
}

bool KernelVideoDevice::getControl(std::uint32_t id, std::int32_t& value) {
    v4l2_control c = v4l2::packControl(id, 0);
    if (xioctl(fd_, VIDIOC_G_CTRL, &c) != 0) {
        return fail("VIDIOC_G_CTRL");
    }
    value = c.value;
    return true;
}

bool KernelVideoDevice::setControl(std::uint32_t id, std::int32_t value) {
    v4l2_control c = v4l2::packControl(id, value);
    if (xioctl(fd_, VIDIOC_S_CTRL, &c) != 0) {
        return fail("VIDIOC_S_CTRL");
    }
    return true;
}

bool KernelVideoDevice::startStream(std::uint32_t fourcc, int width, int height) {
    stopStream();
    v4l2_format f = v4l2::packCaptureFormat(fourcc, width, height);
    if (xioctl(fd_, VIDIOC_S_FMT, &f) != 0) {
        return fail("VIDIOC_S_FMT");
    }
    v4l2::unpackCaptureFormat(f, streamFourcc_, streamWidth_, streamHeight_);
    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_, VIDIOC_REQBUFS, &req) != 0) {
        return fail("VIDIOC_REQBUFS");
    }
    for (std::uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        if (xioctl(fd_, VIDIOC_QUERYBUF, &b) != 0) {
            stopStream();
            return fail("VIDIOC_QUERYBUF");
        }
        void* p = ::mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset);
        if (p == MAP_FAILED) {
            stopStream();
            return fail("mmap");
        }
        buffers_.push_back({p, b.length});
        if (xioctl(fd_, VIDIOC_QBUF, &b) != 0) {
            stopStream();
            return fail("VIDIOC_QBUF");
        }
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_, VIDIOC_STREAMON, &type) != 0) {
        stopStream();
        return fail("VIDIOC_STREAMON");
    }
    streaming_ = true;
    return true;
}

bool KernelVideoDevice::readFrame(Frame& frame) {
    if (!streaming_) {
        error_ = "not streaming";
        return false;
    }
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, kFrameTimeoutMs);
    if (r <= 0) {
        if (r == 0) {
            error_ = "no frame within 2 s";
            return false;
        }
        return fail("poll");
    }
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_, VIDIOC_DQBUF, &b) != 0) {
        return fail("VIDIOC_DQBUF");
    }
    // Frames that queued up while the station was busy are stale: the newest one is delivered,
    // the older ones go back to the driver, so the picture follows the head without lag.
    for (pollfd more{fd_, POLLIN, 0}; ::poll(&more, 1, 0) > 0 && (more.revents & POLLIN) != 0;) {
        v4l2_buffer newer{};
        newer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        newer.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd_, VIDIOC_DQBUF, &newer) != 0) {
            break;
        }
        if (xioctl(fd_, VIDIOC_QBUF, &b) != 0) {
            return fail("VIDIOC_QBUF");
        }
        b = newer;
    }
    const bool ok = b.index < buffers_.size() && (b.flags & V4L2_BUF_FLAG_ERROR) == 0;
    if (ok) {
        const auto* start = static_cast<const std::uint8_t*>(buffers_[b.index].start);
        const std::size_t n = std::min<std::size_t>(b.bytesused, buffers_[b.index].length);
        frame.bytes.assign(start, start + n);
        frame.fourcc = streamFourcc_;
        frame.width = streamWidth_;
        frame.height = streamHeight_;
    }
    if (xioctl(fd_, VIDIOC_QBUF, &b) != 0) {
        return fail("VIDIOC_QBUF");
    }
    if (!ok) {
        error_ = "the driver marked the frame as damaged";
    }
    return ok;
}

void KernelVideoDevice::stopStream() {
    if (streaming_) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        xioctl(fd_, VIDIOC_STREAMOFF, &type);
        streaming_ = false;
    }
    for (const Buffer& b : buffers_) {
        ::munmap(b.start, b.length);
    }
    if (!buffers_.empty()) {
        buffers_.clear();
        v4l2_requestbuffers req{};
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        xioctl(fd_, VIDIOC_REQBUFS, &req);
    }
}

std::vector<std::string> captureNodes() {
    std::vector<int> numbers;
    if (DIR* dir = ::opendir("/dev"); dir != nullptr) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name.rfind("video", 0) == 0 && name.size() > 5 &&
                std::all_of(name.begin() + 5, name.end(),
                            [](char c) { return c >= '0' && c <= '9'; }) &&
                name.size() < 12) {
                numbers.push_back(std::stoi(name.substr(5)));
            }
        }
        ::closedir(dir);
    }
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::string> out;
    for (const int n : numbers) {
        out.push_back("/dev/video" + std::to_string(n));
    }
    return out;
}

}  // namespace korvane::uvc
