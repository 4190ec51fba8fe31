// Frames for the bridge's tests, made here: the station's own JPEG form, libjpeg-turbo JPEGs with
// their Huffman tables (4:2:2 and 4:2:0), YUYV; and recordings completed with such frames.
#pragma once

#include <string>

#include "uvc/json_io.h"
#include "uvc/video_device.h"

namespace korvane::uvc::test {

enum class FrameKind {
    Station,  // baseline 4:2:2 without DHT, the standard tables: what the station's decoder takes
    Dht422,   // libjpeg-turbo 4:2:2 with its DHT segment
    Jpeg420,  // libjpeg-turbo 4:2:0
    Yuyv,     // at the video levels a camera sends (Y 16..235)
};

// Frame `index` of a test pattern: a grey ramp, colour bars and a bright square that moves with
// the index, so that consecutive frames differ.
Frame makeFrame(FrameKind kind, int width, int height, int index);

// The picture makeFrame draws, as RGB (3 bytes a pixel).
std::vector<std::uint8_t> patternRgb(int width, int height, int index);

// A recording with `count` frames of the kind added at its stream's size (640 x 480, or the 16:9
// size chooseStreamMode picks).
Json withFrames(const Json& recording, FrameKind kind, int count);

// A JPEG damaged as a camera's USB transfer damages one: "cut" short (no end of image),
// "corrupt" entropy data, or "padded" after its end (not damage); any other: as it is.
std::vector<std::uint8_t> damageJpeg(const std::vector<std::uint8_t>& jpeg, const std::string& how);

// The recording with every sixth frame damaged in turn: cut, corrupt, flagged "error" by the
// driver, padded.
Json withDamage(const Json& recording);

bool parseKind(const std::string& text, FrameKind& kind);

}  // namespace korvane::uvc::test
