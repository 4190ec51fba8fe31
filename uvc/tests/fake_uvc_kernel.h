// A scripted camera under the V4L2 calls, behaving as the kernel's uvcvideo driver does with a
// PTZ webcam: writes rounded to the control's step, pan and tilt on one shared control (a write
// of one axis fills the other from the camera's present position), writes to a control its
// automatic mode rules refused, frames in memory-mapped buffers on a virtual clock with the
// ERROR flag, empty frames, stalls, failures and unplugging as the script says.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "uvc/v4l2_kernel.h"
#include "uvc/video_device.h"

namespace korvane::uvc::test {

class FakeUvcKernel final : public V4l2Kernel {
  public:
    // What frame n of the stream is.
    struct FrameScript {
        std::vector<std::uint8_t> bytes;
        bool error = false;  // V4L2_BUF_FLAG_ERROR (bytes as the driver had them)
    };

    // A PTZ camera at `path`: MJPEG and YUYV 640x480 at 30 and 15 fps; pan and tilt absolute
    // -612000..612000 in steps of 3600 on one UVC control; zoom 100..400; auto exposure (menu,
    // 3 aperture priority) ruling exposure_time_absolute 3..2047; brightness -64..64.
    explicit FakeUvcKernel(std::string path = "/dev/video0");

    // --- The camera -----------------------------------------------------------------------
    std::string card = "PTZ Conference Cam";
    std::string busInfo = "usb-0000:00:14.0-2";
    std::vector<int> rates = {30, 15};  // frame rates offered; S_PARM takes the nearest
    // The camera without pan, tilt and zoom (a built-in webcam).
    void removePtz();
    std::function<FrameScript(std::uint64_t)> frames;  // default: a 1000-byte frame
    // How long the head takes to reach a position written; until then it reports where it was.
    std::int64_t settleUs = 300000;

    // --- Faults ---------------------------------------------------------------------------
    bool plugged = true;                   // false: every call fails with ENODEV, the node is gone
    std::uint64_t stallFromFrame = ~0ull;  // from this frame on the camera sends nothing...
    bool stallEndsOnRestart = true;        // ...until the stream is switched off and on
    int dqbufFailures = 0;                 // the next n DQBUFs fail with EIO
    int qbufFailures = 0;                  // the next n QBUFs of a dequeued buffer fail (EINVAL)
    int writeErrno = 0;                    // the next writeFailures writes fail with this errno
    int writeFailures = 0;
    std::uint32_t brokenQueryId = 0;  // querying this control fails with EIO
    bool mmapFails = false;           // mapping a buffer fails (ENOMEM)

    // --- What happened --------------------------------------------------------------------
    std::int64_t nowUs() override { return now_; }
    void advance(std::int64_t us);
    bool streaming() const { return streaming_; }
    bool open() const { return openFds_ > 0; }
    int streamOns = 0, streamOffs = 0, freedBuffers = 0;
    int singleWrites = 0, batchWrites = 0, panTiltCommits = 0;
    std::uint64_t framesSent = 0, framesDropped = 0;
    // Where the head is, in arc seconds (after the settle time), and where it goes.
    std::int32_t pan() const;
    std::int32_t tilt() const;
    std::int32_t control(std::uint32_t id) const;
    const ControlInfo* info(std::uint32_t id) const;

    // --- The seam -------------------------------------------------------------------------
    int open(const std::string& path, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    int poll(int fd, short events, int timeoutMs, short& revents) override;
    void* mmap(std::size_t length, int fd, off_t offset) override;
    int munmap(void* start, std::size_t length) override;
    bool exists(const std::string& path) override { return plugged && path == path_; }

  private:
    struct Ctrl {
        ControlInfo info;
        std::int32_t value = 0;
    };
    struct Buf {
        std::vector<std::uint8_t> memory;
        std::uint32_t bytesused = 0;
        std::uint32_t flags = 0;
        std::int64_t timestampUs = 0;
        std::uint32_t sequence = 0;
        bool queued = false, done = false;
    };

    int fail(int e);
    int queryControl(v4l2_queryctrl& q);
    bool inactive(const Ctrl& c) const;
    // One commit of values (the driver's begin, set each, commit): -1 with errno on refusal.
    int commit(std::vector<ControlValue>& values);
    void produceUntil(std::int64_t t);
    std::int64_t periodUs() const { return 1000000 / rate_; }
    int dequeue(v4l2_buffer& b);

    std::string path_;
    std::map<std::uint32_t, Ctrl> ctrls_;
    std::int64_t now_ = 1000000;
    int openFds_ = 0;
    int nextFd_ = 3;
    int rate_ = 30;
    std::uint32_t fourcc_ = V4L2_PIX_FMT_MJPEG;
    // The shared pan/tilt control: where the head was, where it goes, since when.
    std::int32_t fromPan_ = 0, fromTilt_ = 0, toPan_ = 0, toTilt_ = 0;
    std::int64_t movedAt_ = 0;
    std::vector<Buf> bufs_;
    std::vector<std::uint32_t> queue_, done_;
    bool streaming_ = false;
    std::int64_t streamStart_ = 0;
    std::uint64_t nextFrame_ = 0;
};

}  // namespace korvane::uvc::test
