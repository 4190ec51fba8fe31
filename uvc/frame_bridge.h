// A real camera's frames in the form the station's link takes: a JPEG its decoder accepts passed
// through untouched, any other frame decoded, cropped to 4:3, scaled and served as YUY2.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/camera_device.h"
#include "uvc/video_device.h"

namespace korvane::uvc {

// Whether the station's decoder takes `jpeg` as a w x h frame as it is: baseline, 8-bit, three
// components sampled 2x1, 1x1, 1x1 with ids 1, 2, 3 (tables 0, 1, 1), no Huffman-table or
// restart segment (the decoder has the standard tables built in), every segment within the data,
// and the station's own header parser agreeing.
bool stationTakesJpeg(std::span<const std::uint8_t> jpeg, int width, int height);

// Where a JPEG ends: just after its last end-of-image marker; 0 when it has no start or no end
// (a frame cut short).
std::size_t jpegEnd(std::span<const std::uint8_t> jpeg);

// The camera mode the bridge streams: MJPEG at 640 x 480, else YUYV at 640 x 480, else the
// widest 16:9 MJPEG or YUYV mode up to 1280 x 720 (cropped and scaled), else none (fourcc 0).
struct StreamMode {
    std::uint32_t fourcc = 0;
    int width = 0;
    int height = 0;
};
StreamMode chooseStreamMode(const std::vector<FormatInfo>& formats);

// Converts any camera frame (JPEG of any sampling, with or without its own tables, or YUYV) to a
// w x h YUY2 picture, full-range as the station's JPEG frames decode: the frame's centre 4:3 part
// scaled to the size. False when the frame cannot be decoded, with the reason in `error`.
class FrameConverter {
  public:
    FrameConverter();
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // A decoder's warning (data cut short, corrupt data) fails the conversion: the frame is
    // damaged.
    bool toYuy2(const Frame& frame, int w, int h, std::span<std::uint8_t> out, std::string& error);
    // Whether a JPEG frame decodes without a warning (checked at a reduced size).
    bool decodes(const Frame& frame, std::string& error);

  private:
    void* tj_ = nullptr;
    std::vector<std::uint8_t> argb_, scaled_, y_, u_, v_, check_;
};

// The device's frame source on a camera: streams the chosen mode once the station streams and
// stops the camera's stream when the station stops or closes; forms each frame as the station
// asked (compressed or not). Damaged frames (flagged by the driver, empty, cut short, or with
// decoder warnings) are skipped and the next one read, so the station never gets one.
class CameraFrames final : public sim::FrameSource {
  public:
    CameraFrames(VideoDevice& device, StreamMode mode);
    ~CameraFrames() override;

    Form frame(const sim::View& view, int w, int h, bool compressed,
               std::span<std::uint8_t> picture, std::vector<std::uint8_t>& jpeg) override;

    // Frames passed through and frames converted so far.
    std::uint64_t passedThrough() const { return passed_; }
    std::uint64_t converted() const { return converted_; }
    bool streaming() const { return streaming_; }
    // Frames skipped as damaged.
    std::uint64_t damaged() const { return damaged_; }
    const std::string& lastError() const { return error_; }
    void stop();
    void stopped() override;

    static constexpr int kRetryMs = 1000;
    static constexpr int kMaxAttempts = 30;

  private:
    Form formFrame(int w, int h, bool compressed, std::span<std::uint8_t> picture,
                   std::vector<std::uint8_t>& jpeg);

    VideoDevice& device_;
    StreamMode mode_;
    bool streaming_ = false;
    Frame frame_;
    FrameConverter converter_;
    std::uint64_t passed_ = 0, converted_ = 0, damaged_ = 0;
    std::string error_;
};

}  // namespace korvane::uvc
