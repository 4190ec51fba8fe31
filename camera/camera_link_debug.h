// A look inside the camera link for tests and tools: its state, its decoder, the decoder's maker.
#pragma once

#include <cstddef>

#include "camera/camera_state.h"

namespace korvane {

struct JpegDecoder;

// A copy of the link's state for tests and diagnostics tools.
struct CameraLinkSnapshot {
    bool open = false;
    ModeRecord mode;
    std::uint16_t stateWord = 0;
    bool decoderCreated = false;
    std::size_t outputFrameSize = 0;
    std::size_t decodeBufferSize = 0;
    std::size_t readSize = 0;
    std::uint32_t lastByteCount = 0;
    std::size_t decodeBufferAllocated = 0;  // 0 while there is no decode buffer
    std::size_t compressedCapacity = 0;     // 0 while there is no compressed buffer
};

CameraLinkSnapshot Camera_Snapshot();

// The link's decoder (null while no camera is open), for tests that check what it holds.
JpegDecoder* Camera_Decoder();

// The function Open_Camera creates its decoder with (as Jpeg_CreateDecoder); nullptr restores
// Jpeg_CreateDecoder. For tests of a decoder that cannot be created.
using CameraDecoderFactory = int (*)(JpegDecoder** decoder, int outputForm);
void Camera_SetDecoderFactory(CameraDecoderFactory create);

}  // namespace korvane
