#pragma once

// The camera's numbers as every layer above the link addresses them: property ids, pixel
// formats, result codes and the geometry of the live stream. One definition of each.

#include <cstdint>

namespace korvane::camera {

// Result codes of the camera link's functions.
enum Result : int {
    kDone = 0,
    kFailed = 1,       // camera not open, device request refused, or out of memory
    kUnsupported = 3,  // property id not supported in this direction
    kOutOfRange = 5,   // value out of range or not supported
    kNotNow = 7,       // not allowed in the current state (usually: while streaming)
    kTooSmall = 8,     // the caller's buffer is too small
};

// Property ids of Get_CameraProperty / Set_CameraProperty. Ids 0..127 are served by the link;
// ids from kFirstRawProperty to kLastRawProperty go to the driver as they are.
enum Property : unsigned {
    kPropGate = 1,             // gate of kPropLiveRegister42
    kPropOffsetX = 2,          // window offset, set 0 at stream set-up
    kPropOffsetY = 3,          // window offset, set 0 at stream set-up
    kPropToneLift = 4,         // tone-curve lift (uploads the curve)
    kPropParamB = 6,           // camera-module parameter / answer B
    kPropStreaming = 8,        // streaming on (non-zero) or off
    kPropCompressed = 9,       // compressed transfer, taking effect at the next streaming start
    kPropQuality = 10,         // JPEG quality (uploads the quantisation tables)
    kPropCommand = 11,         // camera-module command code; a write makes the module act
    kPropFormat = 13,          // pixel format (PixelFormat)
    kPropToneBlend = 14,       // tone-curve blend (uploads the curve)
    kPropLiveRegister42 = 15,  // register 42, read live
    kPropIdentityWord1 = 20,
    kPropIdentityText1 = 21,  // narrow
    kPropIdentityText1Wide = 22,
    kPropStateWord = 25,  // the state word: 1 after open, 0 at close
    kPropIdentityWord2 = 26,
    kPropIdentityText2 = 27,
    kPropIdentityText2Wide = 28,
    kPropParamA = 29,      // camera-module parameter / answer A
    kPropResolution = 30,  // select a resolution by code
    kPropWindowWidth = 31,
    kPropWindowHeight = 32,
    kPropOutputWidth = 33,
    kPropOutputHeight = 34,
    kPropLargestResolution = 35,
    kPropSensorWidth = 36,
    kPropSensorHeight = 37,
    kPropIdentityText3 = 39,
    kPropIdentityText3Wide = 40,
    kPropGated = 42,  // refused while kPropGate is non-zero
    kPropIdentityWord0 = 43,
    kPropScale = 47,           // scale the window by a factor
    kPropLastFrameBytes = 48,  // byte count of the last frame read
};

inline constexpr unsigned kLastBridgeProperty = 127;
inline constexpr unsigned kFirstRawProperty = 256;
inline constexpr unsigned kLastRawProperty = 511;

// Pixel formats of kPropFormat: what Read_CameraFrame writes into the caller's buffer.
enum PixelFormat : std::int32_t {
    kFormatBgr24 = 2,        // 24-bit, bottom-up rows (the frame buffers' layout)
    kFormatRgb565 = 4,       // 16-bit
    kFormatGray8 = 6,        // 8-bit luma
    kFormatCompressed = 11,  // the camera's JPEG data as delivered
};

// The live stream: 640 x 480, 24-bit bottom-up rows.
inline constexpr int kLiveWidth = 640;
inline constexpr int kLiveHeight = 480;
inline constexpr int kLiveBitsPerPixel = 24;
inline constexpr int kLiveRowBytes = kLiveWidth * kLiveBitsPerPixel / 8;
inline constexpr int kLiveFrameBytes = kLiveRowBytes * kLiveHeight;
static_assert(kLiveRowBytes == 1920 && kLiveFrameBytes == 921600);
// The live picture as the display holds it: 32 bits a pixel (Read_CameraPicture), upright or
// turned, the same number of bytes either way.
inline constexpr int kLivePictureBytes = kLiveWidth * kLiveHeight * 4;

// The largest picture the camera can deliver (the last entry of its resolution table); every
// size a device reports is bounded by it.
inline constexpr int kMaxFrameWidth = 2560;
inline constexpr int kMaxFrameHeight = 1920;

}  // namespace korvane::camera
