// The kernel form of the V4L2 seam: ioctl on /dev/videoN through the kernel's uAPI header, with
// memory-mapped streaming buffers; and the packing of the ioctl structures, kept apart so that
// it is tested without a device.
#pragma once

#include <linux/videodev2.h>

#include <atomic>
#include <string>
#include <vector>

#include "uvc/v4l2_kernel.h"
#include "uvc/video_device.h"

namespace korvane::uvc {

namespace v4l2 {

// VIDIOC_QUERYCAP: the card name (the field need not end in a NUL) and whether the node
// captures video (the node's own capabilities when the driver gives them).
struct Capabilities {
    std::string card;
    std::string driver;
    std::string busInfo;
    bool capture = false;
    bool metadata = false;  // a UVC camera's second node: metadata, no picture
};
Capabilities unpackCapabilities(const v4l2_capability& cap);

// A fixed-size text field of the kernel's structures (it need not end in a NUL).
std::string fixedText(const std::uint8_t* field, std::size_t size);

// VIDIOC_QUERYCTRL for the control after `id` (V4L2_CTRL_FLAG_NEXT_CTRL).
v4l2_queryctrl packNextControlQuery(std::uint32_t id);
// The control a query answered; false for a disabled control or a class heading.
bool unpackControl(const v4l2_queryctrl& query, ControlInfo& info);

v4l2_control packControl(std::uint32_t id, std::int32_t value);

// VIDIOC_S_FMT for single-planar capture of `fourcc` at the size, progressive.
v4l2_format packCaptureFormat(std::uint32_t fourcc, int width, int height);
// What the driver set: the format and size.
void unpackCaptureFormat(const v4l2_format& format, std::uint32_t& fourcc, int& width, int& height);

}  // namespace v4l2

class KernelVideoDevice final : public VideoDevice {
  public:
    // Opens the node; nullptr with the reason in `error` when it cannot or it does not capture.
    static std::unique_ptr<KernelVideoDevice> open(const std::string& path, std::string& error,
                                                   V4l2Kernel& kernel = systemKernel());
    ~KernelVideoDevice() override;

    std::string card() const override { return card_; }
    std::vector<FormatInfo> formats() const override;
    // Every control the driver lists; when the listing breaks off at a control the camera does
    // not answer for, the rest of the standard and camera controls are asked for one by one.
    std::vector<ControlInfo> controls() const override;
    bool getControl(std::uint32_t id, std::int32_t& value) override;
    bool setControl(std::uint32_t id, std::int32_t value) override;
    bool setControls(std::span<ControlValue> values) override;
    bool setMode(std::uint32_t fourcc, int width, int height) override;
    double frameRate() const override { return fps_; }
    std::string busInfo() const override { return busInfo_; }
    bool startStream(std::uint32_t fourcc, int width, int height) override;
    // Skips frames the driver marked damaged, empty ones and those captured before the call
    // (they queued up while nobody read); restarts a stream that failed (EIO) and, after a
    // timeout, leaves it restarted for the next read.
    bool readFrame(Frame& frame) override;
    void stopStream() override;
    const std::string& lastError() const override { return error_; }
    // The node still exists and no request found the device gone.
    bool present() const override;

    const std::string& path() const { return path_; }
    bool streaming() const { return streaming_; }
    // Frames skipped as damaged or empty, as older than the read, and stream restarts so far.
    std::uint64_t damagedFrames() const { return damaged_; }
    std::uint64_t staleFrames() const { return stale_; }
    std::uint64_t restarts() const { return restarts_; }

    // How long a read waits for a good frame.
    static constexpr int kReadDeadlineMs = 1000;

  private:
    KernelVideoDevice(V4l2Kernel& kernel, int fd, std::string path)
        : kernel_(kernel), fd_(fd), path_(std::move(path)) {}
    bool fail(const char* what);
    // Unplugged: the descriptor is closed at once, so that the node can go and the camera come
    // back under its number.
    void drop();
    bool requeue(v4l2_buffer& buffer);
    bool restartStream();
    void releaseBuffers();

    struct Buffer {
        void* start = nullptr;
        std::size_t length = 0;
    };

    V4l2Kernel& kernel_;
    int fd_ = -1;
    std::string path_;
    std::atomic<bool> gone_{false};
    std::string card_;
    std::string busInfo_;
    std::vector<Buffer> buffers_;
    bool requested_ = false;  // buffers were requested and must be freed with REQBUFS(0)
    unsigned queued_ = 0;     // buffers the driver holds
    bool streaming_ = false;
    std::uint32_t streamFourcc_ = 0;
    int streamWidth_ = 0;
    int streamHeight_ = 0;
    double fps_ = 30.0;
    std::uint64_t damaged_ = 0, stale_ = 0, restarts_ = 0;
    std::string error_;
};

// The capture nodes under /dev (video0, video1, ... in number order).
std::vector<std::string> captureNodes();

// The node a --video name means: a path as it is, else a name in /dev/v4l/by-id or
// /dev/v4l/by-path, else /dev/NAME.
std::string videoPath(const std::string& name, const std::string& v4lDir = "/dev/v4l");
// The camera's stable name in `byIdDir` (the link that points at the node), "" when none does.
std::string stableName(const std::string& node, const std::string& byIdDir = "/dev/v4l/by-id");

}  // namespace korvane::uvc
