// The scripted uvcvideo camera: controls, formats and the mmap streaming queue on virtual time.

#include "uvc/tests/fake_uvc_kernel.h"

#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace korvane::uvc::test {

namespace {

// Plays one camera below the V4L2 calls, with no thread of its own: time stands still until
// advance() or a waiting poll() moves now_. ioctl() sorts the requests; control writes of both
// kinds meet in commit(), which checks, rounds and then stores them. Buffers go from REQBUFS
// through QBUF into queue_, are filled by produceUntil() and moved to done_, and leave by DQBUF.
// Failures return -1 with errno set, as system calls do, and the public fault fields are consulted
// along these same paths.
constexpr std::uint32_t kBufferBytes = 640 * 480 * 2;
// 170 steps of 3600 either way, so both ends and the centre lie on a step.
constexpr std::int32_t kPanTiltRange = 612000;

ControlInfo integer(std::uint32_t id, const char* name, std::int32_t min, std::int32_t max,
                    std::int32_t step, std::int32_t def) {
    ControlInfo c;
    c.id = id;
    c.name = name;
    c.type = V4L2_CTRL_TYPE_INTEGER;
    c.minimum = min;
    c.maximum = max;
    c.step = step;
    c.defaultValue = def;
    return c;
}

// The driver's rounding: to the nearest step counted from the minimum, then into the range.
std::int32_t onStep(const ControlInfo& c, std::int64_t v) {
    // A step of zero or less counts as 1, which keeps the division below defined.
    const std::int64_t step = std::max(c.step, 1);
    // The offset is taken in 64 bits because the distance between two 32-bit limits may not fit in
    // 32.
    const std::int64_t offset = std::clamp<std::int64_t>(v, c.minimum, c.maximum) - c.minimum;
    // Pan 5000 has offset 617000; with 1800 added and divided by 3600 it gives 171 whole steps,
    // which is 3600. The half step 5400 goes up to 7200.
    const std::int64_t rounded = c.minimum + (offset + step / 2) / step * step;
    // Rounding up can pass a maximum that is not on a step: in 0..10 by 4, the value 10 becomes 12
    // and is brought back to 10.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(rounded, c.minimum, c.maximum));
}

// The array's length is deduced from the field itself. Longer text is cut to it; shorter text is
// followed by zeros.
template <std::size_t N>
void fill(std::uint8_t (&field)[N], const std::string& text) {
    std::fill_n(field, N, std::uint8_t{0});
    std::copy_n(text.begin(), std::min(N, text.size()), field);
}

bool isPanTilt(std::uint32_t id) {
    return id == V4L2_CID_PAN_ABSOLUTE || id == V4L2_CID_TILT_ABSOLUTE;
}

}  // namespace

FakeUvcKernel::FakeUvcKernel(std::string path) : path_(std::move(path)) {
    const ControlInfo list[] = {
        integer(V4L2_CID_BRIGHTNESS, "Brightness", -64, 64, 1, 0),
        [] {
            // It starts at 3, so the exposure time below refuses writes until 1 is written here.
            ControlInfo c = integer(V4L2_CID_EXPOSURE_AUTO, "Auto Exposure", 0, 3, 1, 3);
            c.type = V4L2_CTRL_TYPE_MENU;
            return c;
        }(),
        integer(V4L2_CID_EXPOSURE_ABSOLUTE, "Exposure Time, Absolute", 3, 2047, 1, 250),
        integer(V4L2_CID_PAN_ABSOLUTE, "Pan, Absolute", -kPanTiltRange, kPanTiltRange, 3600, 0),
        integer(V4L2_CID_TILT_ABSOLUTE, "Tilt, Absolute", -kPanTiltRange, kPanTiltRange, 3600, 0),
        integer(V4L2_CID_ZOOM_ABSOLUTE, "Zoom, Absolute", 100, 400, 1, 100),
    };
    for (const ControlInfo& c : list) {
        // The map is ordered by id, and the enumeration in queryControl() relies on that.
        ctrls_[c.id] = {c, c.defaultValue};
    }
    // Each frame is filled with the low byte of its number, so neighbouring frames can be told
    // apart; frame 256 looks like frame 0 again.
    frames = [](std::uint64_t n) {
        FrameScript f;
        f.bytes.assign(1000, static_cast<std::uint8_t>(n));
        return f;
    };
}

// The ids disappear from the map, so queries, reads and writes of them through ioctl() fail with
// EINVAL like those of an unknown control.
void FakeUvcKernel::removePtz() {
    for (const std::uint32_t id :
         {V4L2_CID_PAN_ABSOLUTE, V4L2_CID_TILT_ABSOLUTE, V4L2_CID_ZOOM_ABSOLUTE}) {
        ctrls_.erase(id);
    }
}

// Sets errno and gives the -1 in one expression, so a caller can return it directly. mmap() does
// without it, since its failure value is MAP_FAILED.
int FakeUvcKernel::fail(int e) {
    errno = e;
    return -1;
}

// The position follows from the time alone, and nothing has to run when a move ends. It jumps:
// after a write at 1000000 with the default settle time, the old value is read up to 1299999 and
// the new one from 1300000.
std::int32_t FakeUvcKernel::pan() const {
    return now_ - movedAt_ >= settleUs ? toPan_ : fromPan_;
}

std::int32_t FakeUvcKernel::tilt() const {
    return now_ - movedAt_ >= settleUs ? toTilt_ : fromTilt_;
}

// Pan and tilt are answered from the head's position, because commit() does not keep them in
// ctrls_. An unknown id gives 0, so callers that must refuse one look in the map first.
std::int32_t FakeUvcKernel::control(std::uint32_t id) const {
    if (id == V4L2_CID_PAN_ABSOLUTE) {
        return pan();
    }
    if (id == V4L2_CID_TILT_ABSOLUTE) {
        return tilt();
    }
    const auto it = ctrls_.find(id);
    return it == ctrls_.end() ? 0 : it->second.value;
}

const ControlInfo* FakeUvcKernel::info(std::uint32_t id) const {
    const auto it = ctrls_.find(id);
    return it == ctrls_.end() ? nullptr : &it->second.info;
}

bool FakeUvcKernel::inactive(const Ctrl& c) const {
    // The exposure time is the camera's own unless the exposure is manual (1).
    return c.info.id == V4L2_CID_EXPOSURE_ABSOLUTE && control(V4L2_CID_EXPOSURE_AUTO) != 1;
}

void FakeUvcKernel::advance(std::int64_t us) {
    produceUntil(now_ + us);
    now_ += us;
}

// The flags are ignored. Descriptors count up from 3 and are not used again after a close.
int FakeUvcKernel::open(const std::string& path, int) {
    if (!plugged || path != path_) {
        return fail(ENOENT);
    }
    ++openFds_;
    return nextFd_++;
}

// Which descriptor is closed does not matter, only how many remain open. A stream ended here does
// not raise streamOffs, which counts STREAMOFF requests.
int FakeUvcKernel::close(int) {
    --openFds_;
    if (openFds_ == 0 && streaming_) {
        streaming_ = false;  // the driver stops the stream of a handle that goes
    }
    return 0;
}

int FakeUvcKernel::queryControl(v4l2_queryctrl& q) {
    // With the NEXT flag the first control above the given id is meant. Starting at 0 and passing
    // back the id received walks the controls in ascending order until EINVAL ends it.
    const bool next = (q.id & V4L2_CTRL_FLAG_NEXT_CTRL) != 0;
    const std::uint32_t id = q.id & ~V4L2_CTRL_FLAG_NEXT_CTRL;
    const auto it = next ? ctrls_.upper_bound(id) : ctrls_.find(id);
    if (it == ctrls_.end()) {
        return fail(EINVAL);
    }
    // This comes before q is cleared, so the caller still holds the id it asked with.
    if (it->first == brokenQueryId) {
        return fail(EIO);  // the camera does not answer GET_MIN for it
    }
    const Ctrl& c = it->second;
    q = {};
    q.id = c.info.id;
    q.type = c.info.type;
    fill(q.name, c.info.name);
    q.minimum = c.info.minimum;
    q.maximum = c.info.maximum;
    q.step = c.info.step;
    q.default_value = c.info.defaultValue;
    // INACTIVE is worked out at each query and follows the present exposure mode. UPDATE marks pan
    // and tilt, where a write of one can change the other.
    q.flags = (inactive(c) ? V4L2_CTRL_FLAG_INACTIVE : 0) |
              (c.info.writeOnly ? V4L2_CTRL_FLAG_WRITE_ONLY : 0) |
              (isPanTilt(c.info.id) ? V4L2_CTRL_FLAG_UPDATE : 0);
    return 0;
}

// Works in two passes: the first checks and rounds all values, the second stores them, so a
// refused batch changes nothing. The rounded values stay in the vector for the caller to hand
// back.
int FakeUvcKernel::commit(std::vector<ControlValue>& values) {
    if (writeFailures > 0) {
        --writeFailures;
        return fail(writeErrno);
    }
    for (ControlValue& v : values) {
        const auto it = ctrls_.find(v.id);
        if (it == ctrls_.end()) {
            return fail(EINVAL);
        }
        // The mode is the one stored before this batch: setting exposure to manual and the
        // exposure time in one batch is refused with EACCES while the camera is still automatic.
        if (inactive(it->second)) {
            return fail(EACCES);
        }
        v.value = onStep(it->second.info, v.value);
    }
    // The shared control: its other half comes from GET_CUR, where the head is now (a head
    // still moving reports where it was).
    bool panTilt = false;
    // Say pan is on its way from 0 to 36000 and only tilt is written 100 ms later: pan still reads
    // 0, so 0 becomes its new target and the first move is lost.
    std::int32_t p = pan();
    std::int32_t t = tilt();
    for (const ControlValue& v : values) {
        if (v.id == V4L2_CID_PAN_ABSOLUTE) {
            p = v.value;
            panTilt = true;
        } else if (v.id == V4L2_CID_TILT_ABSOLUTE) {
            t = v.value;
            panTilt = true;
        } else {
            // The first pass has found each id, so the brackets cannot create a new control.
            ctrls_[v.id].value = v.value;
        }
    }
    if (panTilt) {
        // Both positions must be read before the targets and movedAt_ change, since pan() and
        // tilt() are computed from them.
        fromPan_ = pan();
        fromTilt_ = tilt();
        toPan_ = p;
        toTilt_ = t;
        movedAt_ = now_;
        // A batch with both axes counts once, two single writes count twice; that is how a test
        // can tell them apart.
        ++panTiltCommits;
    }
    return 0;
}

void FakeUvcKernel::produceUntil(std::int64_t t) {
    while (streaming_) {
        // Frame n is due n + 1 periods after the start: at 30 fps the period is 33333 us, so frame
        // 0 comes 33333 us after STREAMON.
        const std::int64_t due =
            streamStart_ + static_cast<std::int64_t>(nextFrame_ + 1) * periodUs();
        if (due > t) {
            return;
        }
        const std::uint64_t n = nextFrame_++;
        // A stalled frame still uses up its number. Without that the due time would stand still
        // and this loop would not end.
        if (n >= stallFromFrame) {
            continue;
        }
        if (queue_.empty()) {
            ++framesDropped;  // no buffer to fill: the frame is lost
            continue;
        }
        Buf& b = bufs_[queue_.front()];
        // The script is asked only once a buffer is there, so it does not run for dropped or
        // stalled frames.
        const FrameScript f = frames(n);
        // A frame larger than the buffer is cut to it.
        const std::size_t size = std::min<std::size_t>(f.bytes.size(), b.memory.size());
        std::copy_n(f.bytes.begin(), size, b.memory.begin());
        b.bytesused = static_cast<std::uint32_t>(size);
        b.flags = f.error ? V4L2_BUF_FLAG_ERROR : 0;
        b.timestampUs = due - periodUs();  // the driver stamps the frame's first packet
        b.sequence = static_cast<std::uint32_t>(n);
        // The buffer changes from queued to done and its index moves from one list to the other;
        // QBUF refuses it until it has been dequeued.
        b.queued = false;
        b.done = true;
        done_.push_back(queue_.front());
        queue_.erase(queue_.begin());
        ++framesSent;
    }
}

int FakeUvcKernel::dequeue(v4l2_buffer& b) {
    if (!streaming_) {
        return fail(EINVAL);
    }
    // The scripted failure takes nothing from done_, so the same frame is still there for the next
    // call.
    if (dqbufFailures > 0) {
        --dqbufFailures;
        return fail(EIO);
    }
    // Never waits: EAGAIN tells the caller to go through poll(), which is where time passes.
    if (done_.empty()) {
        return fail(EAGAIN);
    }
    Buf& buf = bufs_[done_.front()];
    b.index = done_.front();
    done_.erase(done_.begin());
    // From here the application owns the buffer. Its memory stays as it is until QBUF hands it
    // over again.
    buf.done = false;
    b.bytesused = buf.bytesused;
    b.flags = buf.flags | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
    b.timestamp.tv_sec = buf.timestampUs / 1000000;
    b.timestamp.tv_usec = buf.timestampUs % 1000000;
    b.sequence = buf.sequence;
    b.length = static_cast<std::uint32_t>(buf.memory.size());
    return 0;
}

int FakeUvcKernel::ioctl(int, unsigned long request, void* arg) {
    if (!plugged) {
        return fail(ENODEV);
    }
    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto& cap = *static_cast<v4l2_capability*>(arg);
            cap = {};
            fill(cap.driver, "uvcvideo");
            fill(cap.card, card);  // a full field without a NUL, as the kernel may give it
            fill(cap.bus_info, busInfo);
            cap.device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
            // META_CAPTURE stands for the whole device and is missing from device_caps, which
            // describes this node.
            cap.capabilities = cap.device_caps | V4L2_CAP_DEVICE_CAPS | V4L2_CAP_META_CAPTURE;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto& d = *static_cast<v4l2_fmtdesc*>(arg);
            // Indices 0 and 1 exist; EINVAL for the next one is how an enumeration ends.
            if (d.index > 1) {
                return fail(EINVAL);
            }
            d.pixelformat = d.index == 0 ? V4L2_PIX_FMT_MJPEG : V4L2_PIX_FMT_YUYV;
            fill(d.description, d.index == 0 ? "Motion-JPEG" : "YUYV 4:2:2");
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto& s = *static_cast<v4l2_frmsizeenum*>(arg);
            if (s.index > 0) {
                return fail(EINVAL);
            }
            s.type = V4L2_FRMSIZE_TYPE_DISCRETE;
            s.discrete = {640, 480};
            return 0;
        }
        case VIDIOC_QUERYCTRL:
            return queryControl(*static_cast<v4l2_queryctrl*>(arg));
        case VIDIOC_G_CTRL: {
            auto& c = *static_cast<v4l2_control*>(arg);
            // Asked first because control() would answer 0 for an id that does not exist.
            if (ctrls_.count(c.id) == 0) {
                return fail(EINVAL);
            }
            c.value = control(c.id);
            return 0;
        }
        case VIDIOC_S_CTRL: {
            auto& c = *static_cast<v4l2_control*>(arg);
            // A single write becomes a batch of one and so meets the same rounding and refusals.
            std::vector<ControlValue> v = {{c.id, c.value}};
            ++singleWrites;
            if (commit(v) != 0) {
                return -1;
            }
            c.value = v[0].value;
            return 0;
        }
        case VIDIOC_S_EXT_CTRLS: {
            auto& e = *static_cast<v4l2_ext_controls*>(arg);
            std::vector<ControlValue> v;
            for (std::uint32_t i = 0; i < e.count; ++i) {
                v.push_back({e.controls[i].id, e.controls[i].value});
            }
            ++batchWrites;
            if (commit(v) != 0) {
                // An index equal to the count points at no particular control.
                e.error_idx = e.count;
                return -1;
            }
            for (std::uint32_t i = 0; i < e.count; ++i) {
                e.controls[i].value = v[i].value;
            }
            return 0;
        }
        case VIDIOC_S_FMT: {
            auto& f = *static_cast<v4l2_format*>(arg);
            // The format is fixed as long as buffers exist: they must be released with REQBUFS 0
            // first, even after STREAMOFF.
            if (streaming_ || !bufs_.empty()) {
                return fail(EBUSY);
            }
            // Other formats and sizes are not refused but replaced, so a caller has to read back
            // what it was given.
            if (f.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV) {
                f.fmt.pix.pixelformat = V4L2_PIX_FMT_MJPEG;
            }
            fourcc_ = f.fmt.pix.pixelformat;
            f.fmt.pix.width = 640;
            f.fmt.pix.height = 480;
            return 0;
        }
        case VIDIOC_S_PARM:
        case VIDIOC_G_PARM: {
            auto& p = *static_cast<v4l2_streamparm*>(arg);
            // A zero numerator would be a division by zero; such a request keeps the present rate
            // and is answered with it.
            if (request == VIDIOC_S_PARM && p.parm.capture.timeperframe.numerator != 0) {
                const double want = static_cast<double>(p.parm.capture.timeperframe.denominator) /
                                    p.parm.capture.timeperframe.numerator;
                // A wish for 20 fps gets 15, which is 5 away where 30 is 10 away. On a tie the
                // rate listed first wins.
                rate_ = *std::min_element(rates.begin(), rates.end(), [&](int a, int b) {
                    return std::abs(a - want) < std::abs(b - want);
                });
            }
            p.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            p.parm.capture.timeperframe = {1, static_cast<std::uint32_t>(rate_)};
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto& r = *static_cast<v4l2_requestbuffers*>(arg);
            if (streaming_) {
                return fail(EBUSY);
            }
            if (r.count == 0) {
                // Counted only when there was something to release, so repeated releases do not
                // show.
                if (!bufs_.empty()) {
                    ++freedBuffers;
                }
                bufs_.clear();
                queue_.clear();
                done_.clear();
                return 0;
            }
            // At most 8 are granted, and the number granted goes back in the request.
            r.count = std::min<std::uint32_t>(r.count, 8);
            bufs_.assign(r.count, Buf{});
            for (Buf& b : bufs_) {
                // 640 x 480 at two bytes a pixel, 614400 bytes, is room for a full YUYV frame. The
                // memory is not resized later, so mapped pointers hold until the next REQBUFS.
                b.memory.assign(kBufferBytes, 0);
            }
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto& b = *static_cast<v4l2_buffer*>(arg);
            if (b.index >= bufs_.size()) {
                return fail(EINVAL);
            }
            b.length = kBufferBytes;
            // The offset is only a token with the index in its upper bits: buffer 2 has 131072,
            // and mmap() shifts it back to 2.
            b.m.offset = b.index << 16;
            return 0;
        }
        case VIDIOC_QBUF: {
            auto& b = *static_cast<v4l2_buffer*>(arg);
            if (b.index >= bufs_.size() || bufs_[b.index].queued || bufs_[b.index].done) {
                return fail(EINVAL);
            }
            // The failures wait for a running stream, so the first queueing before STREAMON
            // succeeds.
            if (qbufFailures > 0 && streaming_) {
                --qbufFailures;
                return fail(EINVAL);
            }
            bufs_[b.index].queued = true;
            queue_.push_back(b.index);
            return 0;
        }
        case VIDIOC_DQBUF:
            return dequeue(*static_cast<v4l2_buffer*>(arg));
        case VIDIOC_STREAMON:
            if (bufs_.empty()) {
                return fail(EINVAL);
            }
            // A second STREAMON changes nothing; a real start begins again at frame 0 and the
            // present time.
            if (!streaming_) {
                streaming_ = true;
                streamStart_ = now_;
                nextFrame_ = 0;
                ++streamOns;
                if (stallEndsOnRestart) {
                    stallFromFrame = ~0ull;
                }
            }
            return 0;
        case VIDIOC_STREAMOFF:
            // Stopping a stopped stream succeeds but is not counted.
            if (streaming_) {
                ++streamOffs;
            }
            streaming_ = false;
            // Every buffer goes back to the application, dequeued.
            queue_.clear();
            done_.clear();
            for (Buf& b : bufs_) {
                b.queued = false;
                b.done = false;
            }
            return 0;
        default:
            return fail(ENOTTY);
    }
}

int FakeUvcKernel::poll(int, short, int timeoutMs, short& revents) {
    revents = 0;
    if (!plugged) {
        revents = POLLERR | POLLHUP;
        return 1;
    }
    if (!streaming_) {
        revents = POLLERR;
        return 1;
    }
    // Waiting is what moves the clock. It goes from one due time to the next and stops at the
    // first frame ready: with a timeout of 100 ms and a frame due after 33333 us, only those 33333
    // pass. During a stall, or with no buffer queued, it runs to the full timeout and returns 0.
    const std::int64_t end = now_ + std::int64_t{timeoutMs} * 1000;
    while (done_.empty() && now_ < end) {
        const std::int64_t due =
            streamStart_ + static_cast<std::int64_t>(nextFrame_ + 1) * periodUs();
        const std::int64_t t = std::min(end, due);
        produceUntil(t);
        now_ = t;
    }
    if (done_.empty()) {
        return 0;
    }
    revents = POLLIN;
    return 1;
}

void* FakeUvcKernel::mmap(std::size_t length, int, off_t offset) {
    const auto index = static_cast<std::size_t>(offset >> 16);
    if (mmapFails) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    if (!plugged || index >= bufs_.size() || length > bufs_[index].memory.size()) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    // Hands out the buffer's own memory: frames written by produceUntil() appear there without a
    // copy, and munmap() has nothing to release.
    return bufs_[index].memory.data();
}

int FakeUvcKernel::munmap(void*, std::size_t) {
    return 0;
}

}  // namespace korvane::uvc::test
