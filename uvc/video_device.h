// The seam to a V4L2 capture device: its card, formats, controls and frames. The kernel form
// talks ioctl to /dev/videoN; the recorded form serves a camera written to a file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace korvane::uvc {

// A V4L2 control as the device describes it (VIDIOC_QUERYCTRL). `type` is the kernel's
// v4l2_ctrl_type (1 integer, 2 boolean, 3 menu, 4 button).
struct ControlInfo {
    std::uint32_t id = 0;
    std::string name;
    std::uint32_t type = 1;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t step = 1;
    std::int32_t defaultValue = 0;
    bool writeOnly = false;  // relative and continuous controls: no value to read
    bool readOnly = false;   // a value to read, none to write
    bool inactive = false;   // when listed: ruled by an automatic mode (writes are refused)
};

// A value for a control; after a write, the value the device applied (ranged and on its step).
struct ControlValue {
    std::uint32_t id = 0;
    std::int32_t value = 0;
};

// A pixel format with its discrete frame sizes.
struct FormatInfo {
    std::uint32_t fourcc = 0;
    std::string description;
    std::vector<std::pair<int, int>> sizes;  // width, height
};

// One captured frame as the device delivered it.
struct Frame {
    std::uint32_t fourcc = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
};

class VideoDevice {
  public:
    virtual ~VideoDevice() = default;

    virtual std::string card() const = 0;
    virtual std::vector<FormatInfo> formats() const = 0;
    virtual std::vector<ControlInfo> controls() const = 0;
    virtual bool getControl(std::uint32_t id, std::int32_t& value) = 0;
    virtual bool setControl(std::uint32_t id, std::int32_t value) = 0;
    // Writes the values together, as one request where the device has one (pan and tilt share
    // one control on a UVC camera: written apart, the second write can undo the first), and
    // leaves in each the value the device applied. The default writes them one by one.
    virtual bool setControls(std::span<ControlValue> values) {
        for (const ControlValue& v : values) {
            if (!setControl(v.id, v.value)) {
                return false;
            }
        }
        return true;
    }

    // Sets the mode and asks for 30 frames a second (the nearest the camera offers) without
    // streaming yet; false when the camera refuses the mode.
    virtual bool setMode(std::uint32_t fourcc, int width, int height) {
        (void)fourcc;
        (void)width;
        (void)height;
        return true;
    }
    // The frame rate the camera gives in the mode set (30 when it does not say).
    virtual double frameRate() const { return 30.0; }
    // Where the camera is on its bus ("usb-0000:00:14.0-1"), "" when unknown: with the card it
    // tells two cameras of one model apart and finds a camera again after an unplug.
    virtual std::string busInfo() const { return {}; }

    // Streams `fourcc` at the size; the device may answer with another size (see the frames).
    virtual bool startStream(std::uint32_t fourcc, int width, int height) = 0;
    // The next good frame captured after the call: damaged, empty and stale frames are skipped.
    // Blocks until one arrives (at most a second or so), false on failure.
    virtual bool readFrame(Frame& frame) = 0;
    virtual void stopStream() = 0;

    // Why the last call failed, in a sentence.
    virtual const std::string& lastError() const = 0;

    // Whether the camera is still there: false once it was unplugged (safe to ask from another
    // thread).
    virtual bool present() const = 0;
};

// Four-character codes of the formats the bridge takes.
constexpr std::uint32_t fourcc(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}
inline constexpr std::uint32_t kFourccMjpeg = fourcc('M', 'J', 'P', 'G');
inline constexpr std::uint32_t kFourccJpeg = fourcc('J', 'P', 'E', 'G');
inline constexpr std::uint32_t kFourccYuyv = fourcc('Y', 'U', 'Y', 'V');

std::string fourccText(std::uint32_t code);
std::uint32_t fourccFromText(const std::string& text);  // 0 unless exactly four characters

}  // namespace korvane::uvc
