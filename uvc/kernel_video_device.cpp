// V4L2 through ioctl: capabilities, formats and sizes, controls, mmap streaming.

#include "uvc/kernel_video_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvane::uvc {

namespace v4l2 {

// Drives a V4L2 camera through a kernel interface passed in by the caller, from opening and
// listing its modes and controls to delivering frames. The pack and unpack functions translate
// between kernel structures and the bridge's own types. Starting a stream sets the mode, then
// requests, maps and queues buffers before switching capture on; reading takes a buffer, copies it
// and hands it back. The descriptor, the buffer list and the count of queued buffers are shared by
// these steps. Failures go through one function that records the reason and, once the device has
// vanished, closes everything, after which requests are refused.
std::string fixedText(const std::uint8_t* field, std::size_t size) {
    const auto* end = std::find(field, field + size, std::uint8_t{0});
    return std::string(reinterpret_cast<const char*>(field), static_cast<std::size_t>(end - field));
}

Capabilities unpackCapabilities(const v4l2_capability& cap) {
    Capabilities c;
    c.card = fixedText(cap.card, sizeof cap.card);
    c.driver = fixedText(cap.driver, sizeof cap.driver);
    c.busInfo = fixedText(cap.bus_info, sizeof cap.bus_info);
    // `capabilities` describes the whole device and `device_caps` just this node, when the driver
    // fills it in. A camera with a picture node and a metadata node reports both abilities in the
    // former, so the node's own set has to decide.
    const std::uint32_t caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? cap.device_caps : cap.capabilities;
    // Capture without streaming does not count, because frames are read through mapped buffers.
    c.capture = (caps & V4L2_CAP_VIDEO_CAPTURE) != 0 && (caps & V4L2_CAP_STREAMING) != 0;
    c.metadata = !c.capture && (caps & V4L2_CAP_META_CAPTURE) != 0;
    return c;
}

// With this flag the driver answers with the next control after `id` and writes that control's id
// into the query. Starting from 0 and feeding each answer back walks the whole list.
v4l2_queryctrl packNextControlQuery(std::uint32_t id) {
    v4l2_queryctrl q{};
    q.id = id | V4L2_CTRL_FLAG_NEXT_CTRL;
    return q;
}

// Returns false for entries that cannot be set, disabled controls and class headings, and leaves
// `info` untouched for them.
bool unpackControl(const v4l2_queryctrl& query, ControlInfo& info) {
    if ((query.flags & V4L2_CTRL_FLAG_DISABLED) != 0 || query.type == V4L2_CTRL_TYPE_CTRL_CLASS) {
        return false;
    }
    info.id = query.id;
    info.name = fixedText(query.name, sizeof query.name);
    info.type = query.type;
    info.minimum = query.minimum;
    info.maximum = query.maximum;
    // Some controls report a step of 0; at least 1 lets callers divide by it or count with it.
    info.step = std::max(query.step, 1);
    info.defaultValue = query.default_value;
    info.writeOnly = (query.flags & V4L2_CTRL_FLAG_WRITE_ONLY) != 0;
    info.readOnly = (query.flags & V4L2_CTRL_FLAG_READ_ONLY) != 0;
    info.inactive = (query.flags & V4L2_CTRL_FLAG_INACTIVE) != 0;
    return true;
}

v4l2_control packControl(std::uint32_t id, std::int32_t value) {
    v4l2_control c{};
    c.id = id;
    c.value = value;
    return c;
}

// A request, not a guarantee: the driver may answer with another size or format in the same
// structure, so the result has to be unpacked after the call.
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

constexpr unsigned kBufferCount = 4;
constexpr int kWantedFps = 30;

std::int64_t timestampUs(const v4l2_buffer& b) {
    // Widened before the multiplication, so seconds in microseconds do not overflow a 32-bit type.
    // 2 s and 500 us give 2000500.
    return static_cast<std::int64_t>(b.timestamp.tv_sec) * 1000000 + b.timestamp.tv_usec;
}

}  // namespace

std::unique_ptr<KernelVideoDevice> KernelVideoDevice::open(const std::string& path,
                                                           std::string& error, V4l2Kernel& kernel) {
    // Non-blocking, so that taking a buffer reports EAGAIN instead of waiting. readFrame depends
    // on this to apply its own deadline through poll.
    const int fd = kernel.open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno) +
                (errno == EACCES ? " (is the user in the video group?)" : "");
        return nullptr;
    }
    // The object owns the descriptor from here on, so each early return below closes it through
    // the destructor.
    std::unique_ptr<KernelVideoDevice> d(new KernelVideoDevice(kernel, fd, path));
    v4l2_capability cap{};
    if (kernel.ioctl(fd, VIDIOC_QUERYCAP, &cap) != 0) {
        error = path + " is no V4L2 device: " + std::strerror(errno);
        return nullptr;
    }
    const v4l2::Capabilities c = v4l2::unpackCapabilities(cap);
    if (!c.capture) {
        error = path + " (" + c.card + ") " +
                (c.metadata ? "is the camera's metadata node, not its picture"
                            : "does not capture video");
        return nullptr;
    }
    d->card_ = c.card;
    d->busInfo_ = c.busInfo;
    return d;
}

KernelVideoDevice::~KernelVideoDevice() {
    stopStream();
    if (fd_ >= 0) {
        kernel_.close(fd_);
    }
}

// Turns errno into the error text and returns false, so callers can return its result directly. It
// must run before any other call that could change errno, which is why cleanup comes after it.
// ENODEV means the camera is gone, and then the descriptor and buffers are released here as well.
bool KernelVideoDevice::fail(const char* what) {
    const int e = errno;
    error_ = std::string(what) + ": " + std::strerror(e);
    if (e == ENODEV) {
        drop();
    }
    return false;
}

// Sends no stream-off or buffer request, since there is no device left to take them. With fd_ at
// -1, a later stopStream returns at once and the destructor does not close the descriptor a second
// time.
void KernelVideoDevice::drop() {
    gone_ = true;  // every request fails from now on
    releaseBuffers();
    streaming_ = false;
    requested_ = false;
    if (fd_ >= 0) {
        kernel_.close(fd_);
        fd_ = -1;
    }
}

// The path alone would not do: a camera plugged in again can appear under the same name, but this
// object's descriptor stays closed.
bool KernelVideoDevice::present() const {
    return !gone_ && kernel_.exists(path_);
}

// Asks for index after index until the driver refuses one, which marks the end of the list. After
// an unplug the loop does not start and the list is empty.
std::vector<FormatInfo> KernelVideoDevice::formats() const {
    std::vector<FormatInfo> out;
    for (std::uint32_t i = 0; fd_ >= 0; ++i) {
        v4l2_fmtdesc desc{};
        desc.index = i;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (kernel_.ioctl(fd_, VIDIOC_ENUM_FMT, &desc) != 0) {
            break;
        }
        FormatInfo f;
        f.fourcc = desc.pixelformat;
        f.description = v4l2::fixedText(desc.description, sizeof desc.description);
        for (std::uint32_t k = 0;; ++k) {
            v4l2_frmsizeenum size{};
            size.index = k;
            size.pixel_format = desc.pixelformat;
            if (kernel_.ioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &size) != 0) {
                break;
            }
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                f.sizes.emplace_back(size.discrete.width, size.discrete.height);
            } else {
                // A stepwise range: the sizes the bridge could use, when inside it.
                const auto& s = size.stepwise;
                // A range from 160 x 120 to 800 x 600 adds 640 x 480 and leaves out 1280 x 720.
                // One entry describes the whole range, hence the break after it.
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

// Walks the driver's list first. If the walk stops on an error other than the end of the list, the
// standard user and camera control ids are tried one by one, so that one failing control does not
// hide those after it.
std::vector<ControlInfo> KernelVideoDevice::controls() const {
    std::vector<ControlInfo> out;
    auto seen = [&](std::uint32_t id) {
        return std::any_of(out.begin(), out.end(),
                           [id](const ControlInfo& c) { return c.id == id; });
    };
    std::uint32_t id = 0;
    bool brokenOff = false;
    // The guard ends the walk even if a driver keeps answering with the same id.
    for (int guard = 0; guard < 1024 && fd_ >= 0; ++guard) {
        v4l2_queryctrl q = v4l2::packNextControlQuery(id);
        if (kernel_.ioctl(fd_, VIDIOC_QUERYCTRL, &q) != 0) {
            brokenOff = errno != EINVAL;  // EINVAL: the end of the list
            break;
        }
        ControlInfo info;
        if (v4l2::unpackControl(q, info)) {
            out.push_back(std::move(info));
        }
        // Advances for skipped entries too; otherwise a disabled control would be asked for again
        // and again.
        id = q.id;
    }
    if (brokenOff) {
        const std::pair<std::uint32_t, std::uint32_t> ranges[] = {
            {V4L2_CID_BASE, V4L2_CID_LASTP1},
            {V4L2_CID_CAMERA_CLASS_BASE + 1, V4L2_CID_CAMERA_CLASS_BASE + 0x40}};
        for (const auto& [first, end] : ranges) {
            for (std::uint32_t cid = first; cid < end; ++cid) {
                v4l2_queryctrl q{};
                q.id = cid;
                ControlInfo info;
                // Controls found before the walk broke off are already in the list and must not
                // appear twice.
                if (!seen(cid) && kernel_.ioctl(fd_, VIDIOC_QUERYCTRL, &q) == 0 &&
                    v4l2::unpackControl(q, info)) {
                    out.push_back(std::move(info));
                }
            }
        }
    }
    return out;
}

bool KernelVideoDevice::getControl(std::uint32_t id, std::int32_t& value) {
    if (fd_ < 0) {
        error_ = "the camera was unplugged";
        return false;
    }
    v4l2_control c = v4l2::packControl(id, 0);
    if (kernel_.ioctl(fd_, VIDIOC_G_CTRL, &c) != 0) {
        return fail("VIDIOC_G_CTRL");
    }
    value = c.value;
    return true;
}

// The value the driver settles on stays in the local copy; callers who need it use setControls.
bool KernelVideoDevice::setControl(std::uint32_t id, std::int32_t value) {
    ControlValue v{id, value};
    return setControls(std::span<ControlValue>(&v, 1));
}

// On success `values` holds what the driver applied, which may differ from what was asked. On
// failure they are left as they were. A single control uses the plain call, several go to the
// driver together in one request.
bool KernelVideoDevice::setControls(std::span<ControlValue> values) {
    if (fd_ < 0) {
        error_ = "the camera was unplugged";
        return false;
    }
    if (values.size() == 1) {
        v4l2_control c = v4l2::packControl(values[0].id, values[0].value);
        if (kernel_.ioctl(fd_, VIDIOC_S_CTRL, &c) != 0) {
            return fail("VIDIOC_S_CTRL");
        }
        values[0].value = c.value;  // as the driver set it: in range, on its step
        return true;
    }
    std::vector<v4l2_ext_control> list(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        list[i].id = values[i].id;
        list[i].value = values[i].value;
    }
    v4l2_ext_controls ext{};
    ext.which = V4L2_CTRL_WHICH_CUR_VAL;
    ext.count = static_cast<std::uint32_t>(list.size());
    ext.controls = list.data();
    if (kernel_.ioctl(fd_, VIDIOC_S_EXT_CTRLS, &ext) != 0) {
        return fail("VIDIOC_S_EXT_CTRLS");
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i].value = list[i].value;
    }
    return true;
}

bool KernelVideoDevice::setMode(std::uint32_t fourcc, int width, int height) {
    if (fd_ < 0) {
        error_ = "the camera was unplugged";
        return false;
    }
    v4l2_format f = v4l2::packCaptureFormat(fourcc, width, height);
    if (kernel_.ioctl(fd_, VIDIOC_S_FMT, &f) != 0) {
        return fail("VIDIOC_S_FMT");
    }
    // Keeps the mode the driver granted, which can differ from the arguments. Frames are labelled
    // with it and a restart asks for it again.
    v4l2::unpackCaptureFormat(f, streamFourcc_, streamWidth_, streamHeight_);
    // 30 frames a second; the driver picks the nearest interval the mode offers and says which.
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe.numerator = 1;
    parm.parm.capture.timeperframe.denominator = kWantedFps;
    fps_ = kWantedFps;
    // Refusing to set a rate is no failure of the mode: the current interval is read instead. A
    // vanished camera is the exception and has to go through fail so that it is dropped.
    if (kernel_.ioctl(fd_, VIDIOC_S_PARM, &parm) != 0) {
        if (errno == ENODEV) {
            return fail("VIDIOC_S_PARM");
        }
        parm = {};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (kernel_.ioctl(fd_, VIDIOC_G_PARM, &parm) != 0) {
            return true;  // a camera without frame intervals: its rate is unknown, 30 assumed
        }
    }
    const v4l2_fract& t = parm.parm.capture.timeperframe;
    // The interval is seconds per frame, so the rate is its inverse: 1/15 gives 15 and 2/15 gives
    // 7.5. Zero in either part would give no usable rate, and then the assumed 30 stays.
    if ((parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) != 0 && t.numerator != 0 &&
        t.denominator != 0) {
        fps_ = static_cast<double>(t.denominator) / t.numerator;
    }
    return true;
}

bool KernelVideoDevice::startStream(std::uint32_t fourcc, int width, int height) {
    // Drivers refuse a format change while buffers are allocated, so any earlier stream is taken
    // down first. This also lets restartStream come straight here.
    stopStream();
    if (!setMode(fourcc, width, height)) {
        return false;
    }
    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (kernel_.ioctl(fd_, VIDIOC_REQBUFS, &req) != 0) {
        return fail("VIDIOC_REQBUFS");
    }
    // Set before anything else can fail, so that stopStream knows it has buffers to give back to
    // the driver.
    requested_ = true;
    if (req.count == 0) {
        stopStream();
        error_ = "VIDIOC_REQBUFS: the driver gave no buffers";
        return false;
    }
    // Runs to the count the driver granted, which may be more or less than was asked for. Buffers
    // are stored in index order, because readFrame looks them up by the index the driver returns.
    for (std::uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        if (kernel_.ioctl(fd_, VIDIOC_QUERYBUF, &b) != 0) {
            // The reason is recorded first, since the calls in stopStream can overwrite errno. If
            // the camera has vanished, fail has already released everything and stopStream does
            // nothing.
            fail("VIDIOC_QUERYBUF");
            stopStream();
            return false;
        }
        void* p = kernel_.mmap(b.length, fd_, b.m.offset);
        if (p == MAP_FAILED) {
            fail("mmap");
            stopStream();
            return false;
        }
        buffers_.push_back({p, b.length});
    }
    // Every buffer is handed over before capture starts, so the driver has somewhere to put the
    // first frames. queued_ counts the buffers the driver holds.
    for (std::uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        if (kernel_.ioctl(fd_, VIDIOC_QBUF, &b) != 0) {
            fail("VIDIOC_QBUF");
            stopStream();
            return false;
        }
        ++queued_;
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (kernel_.ioctl(fd_, VIDIOC_STREAMON, &type) != 0) {
        fail("VIDIOC_STREAMON");
        stopStream();
        return false;
    }
    streaming_ = true;
    return true;
}

// Keeps the reason that led here, as startStream may replace error_. If the restart fails too, the
// message names both. On success the old reason stays in error_.
bool KernelVideoDevice::restartStream() {
    ++restarts_;
    const std::string why = error_;
    if (!startStream(streamFourcc_, streamWidth_, streamHeight_)) {
        error_ = why + "; restarting the stream failed: " + error_;
        return false;
    }
    return true;
}

// A dequeued buffer goes back to the driver. When it cannot, the stream goes on with the others;
// with none left it is restarted, so that a read never waits on a stream without buffers.
bool KernelVideoDevice::requeue(v4l2_buffer& b) {
    if (kernel_.ioctl(fd_, VIDIOC_QBUF, &b) == 0) {
        ++queued_;
        return true;
    }
    fail("VIDIOC_QBUF");
    if (gone_) {
        return false;
    }
    // With other buffers still queued, the lost one is given up. The frame in hand was copied
    // before this call, so a restart does not cost it.
    return queued_ > 0 || restartStream();
}

// Returns the first undamaged frame that is recent enough, skipping others. Waiting without a
// frame is bounded by one deadline for the whole call, and a failed dequeue is answered with at
// most one restart. `frame` may have been filled even when false is returned, if the buffer could
// not be handed back.
bool KernelVideoDevice::readFrame(Frame& frame) {
    if (fd_ < 0) {
        error_ = "the camera was unplugged";
        return false;
    }
    if (!streaming_) {
        error_ = "not streaming";
        return false;
    }
    const std::int64_t start = kernel_.nowUs();
    const std::int64_t deadline = start + std::int64_t{kReadDeadlineMs} * 1000;
    // A frame whose capture began more than a frame's time before the call was waiting in its
    // buffer: it shows the past (after a pause, every buffer holds such a frame).
    const auto periodUs = static_cast<std::int64_t>(1e6 / std::max(fps_, 1.0));
    const std::int64_t oldest = start - periodUs;
    bool restarted = false;
    bool hungUp = false;
    while (true) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (kernel_.ioctl(fd_, VIDIOC_DQBUF, &b) != 0) {
            // EAGAIN just means that no buffer is filled yet, so wait for one and try again.
            if (errno == EAGAIN && !hungUp) {
                const std::int64_t left = deadline - kernel_.nowUs();
                short revents = 0;
                const int r =
                    left <= 0
                        ? 0
                        : kernel_.poll(fd_, POLLIN, static_cast<int>((left + 999) / 1000), revents);
                if (r < 0) {
                    return fail("poll");
                }
                if (r == 0) {
                    error_ = "no frame within " + std::to_string(kReadDeadlineMs) + " ms";
                    restartStream();  // a stalled camera often streams again after a restart
                    return false;
                }
                // An error or hang-up makes poll return immediately each time. One more dequeue is
                // tried, and if that finds nothing the stream is treated as failed instead of
                // looping without a pause.
                hungUp = (revents & (POLLERR | POLLHUP)) != 0;
                continue;
            }
            if (errno == EAGAIN) {
                errno = EIO;  // poll said the stream failed, yet nothing can be dequeued
            }
            // A second failure after a restart ends the call, so a camera that keeps failing
            // cannot hold the caller here.
            if (errno == ENODEV || restarted) {
                return fail("VIDIOC_DQBUF");
            }
            fail("VIDIOC_DQBUF");
            if (!restartStream()) {
                return false;
            }
            restarted = true;
            hungUp = false;
            continue;
        }
        // The buffer now belongs to this code until requeue gives it back, whatever its content
        // turns out to be.
        --queued_;
        const bool good =
            b.index < buffers_.size() && (b.flags & V4L2_BUF_FLAG_ERROR) == 0 && b.bytesused > 0;
        const bool monotonic =
            (b.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
        // Age is judged just for monotonic timestamps, as others may follow a different clock. A
        // timestamp of 0 says nothing about age, so such a frame is accepted.
        const bool fresh = !monotonic || timestampUs(b) == 0 || timestampUs(b) >= oldest;
        if (good && fresh) {
            const auto* data = static_cast<const std::uint8_t*>(buffers_[b.index].start);
            // Limits the copy to the mapping, should the driver report more bytes than the buffer
            // has. The copy has to be made before requeue, after which the driver may write over
            // the buffer.
            const std::size_t n = std::min<std::size_t>(b.bytesused, buffers_[b.index].length);
            frame.bytes.assign(data, data + n);
            frame.fourcc = streamFourcc_;
            frame.width = streamWidth_;
            frame.height = streamHeight_;
        } else if (!good) {
            ++damaged_;
        } else {
            ++stale_;
        }
        if (!requeue(b)) {
            return false;
        }
        if (good && fresh) {
            return true;
        }
    }
}

void KernelVideoDevice::releaseBuffers() {
    for (const Buffer& b : buffers_) {
        kernel_.munmap(b.start, b.length);
    }
    buffers_.clear();
    queued_ = 0;
}

// Can be called in any state, including halfway through startStream, because each step checks what
// was actually set up. error_ is not touched, so a reason recorded earlier survives.
void KernelVideoDevice::stopStream() {
    if (fd_ < 0) {
        return;
    }
    if (streaming_) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        kernel_.ioctl(fd_, VIDIOC_STREAMOFF, &type);
        streaming_ = false;
    }
    // The mappings go before the request below: a driver can refuse to free buffers that are still
    // mapped. That request leaves the count at 0, which means free them all.
    releaseBuffers();
    if (requested_) {
        requested_ = false;
        v4l2_requestbuffers req{};
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        kernel_.ioctl(fd_, VIDIOC_REQBUFS, &req);
    }
}

// Judges by name alone and opens nothing, so metadata nodes are listed too. Without a readable
// /dev the list is empty.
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
    // Sorted as numbers, so video2 comes before video10.
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::string> out;
    for (const int n : numbers) {
        out.push_back("/dev/video" + std::to_string(n));
    }
    return out;
}

// Turns a name into a path: anything with a slash is taken as it is, then the by-id links are
// tried, then by-path. A plain "video0" that matches no link becomes /dev/video0, without a check
// that it exists.
std::string videoPath(const std::string& name, const std::string& v4lDir) {
    if (name.find('/') != std::string::npos) {
        return name;
    }
    struct stat st {};
    for (const char* sub : {"/by-id/", "/by-path/"}) {
        const std::string candidate = v4lDir + sub + name;
        // lstat looks at the link itself, so a link whose target is missing is still chosen.
        if (::lstat(candidate.c_str(), &st) == 0) {
            return candidate;
        }
    }
    return "/dev/" + name;
}

// Finds the by-id link that leads to `node` by resolving both to their real paths. The result is
// the link's name without its directory, and empty when the node cannot be resolved or no link
// points to it.
std::string stableName(const std::string& node, const std::string& byIdDir) {
    char target[PATH_MAX];
    if (::realpath(node.c_str(), target) == nullptr) {
        return {};
    }
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(byIdDir.c_str()); dir != nullptr) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            char resolved[PATH_MAX];
            if (name != "." && name != ".." &&
                ::realpath((byIdDir + "/" + name).c_str(), resolved) != nullptr &&
                std::strcmp(resolved, target) == 0) {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    // Directory order is arbitrary; sorting gives the same name each time when several links lead
    // to one node.
    std::sort(names.begin(), names.end());
    return names.empty() ? std::string() : names.front();
}

}  // namespace korvane::uvc
