// What the camera link keeps about the camera: its mode record, its identity, the resolutions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/device.h"

namespace korvane {

struct JpegDecoder;

// The 33 words the link keeps for the camera: every setting it has written, so that reads need
// no request and the whole camera can be programmed in one pass at open.
struct ModeRecord {
    static constexpr std::size_t kWords = 33;
    std::array<std::uint16_t, kWords> word{};

    // The words by role; words whose meaning lies with the camera are named after their property.
    enum : std::size_t {
        kGate42 = 0,
        kOffsetX = 1,
        kOffsetY = 2,
        kToneLift = 3,
        kProperty5 = 4,
        kCommandB = 5,
        kProperty7 = 6,
        kStreaming = 7,
        kCompressed = 8,
        kQuality = 9,
        kCommand = 10,
        kProperty12 = 11,
        kFormat = 12,
        kToneBlend = 13,
        kProperty17 = 14,
        kProperty18 = 15,
        kProperty19 = 16,
        kProperty23 = 17,
        kProperty24 = 18,
        kCommandA = 19,
        kResolutionCode = 20,
        kWindowWidth = 21,
        kWindowHeight = 22,
        kOutputWidth = 23,
        kOutputHeight = 24,
        kLargestResolution = 25,
        kSensorWidth = 26,
        kSensorHeight = 27,
        kProperty38 = 28,
        kProperty41 = 29,
        kGated = 30,
        kProperty46 = 31,
        kScale = 32,
    };

    // The values set at every open.
    static ModeRecord defaults();
};

// The device identity record as the driver returns it (1542 bytes, little-endian, UTF-16 texts
// NUL-terminated inside 256-unit fields), with accessors for its fields.
struct DeviceIdentity {
    static constexpr std::size_t kTextUnits = 256;
    std::array<std::uint8_t, platform::kIdentitySize> bytes{};

    std::uint16_t word(int index) const;  // identity words 0, 1, 2
    // Identity text 1, 2 or 3: its UTF-16 units up to (not including) the NUL, at most 256.
    std::u16string text(int index) const;
};

// One entry of the resolution table.
struct Resolution {
    std::uint16_t width;
    std::uint16_t height;
    std::uint16_t code;
    const char16_t* name;
};

// The supported resolutions in ascending order, ended by an entry of width 0.
extern const std::array<Resolution, 14> kResolutions;

}  // namespace korvane
