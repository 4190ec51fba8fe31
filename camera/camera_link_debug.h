#pragma once

#include "camera/camera_state.h"

namespace korvane {

// A copy of the link's state for tests and diagnostics tools.
struct CameraLinkSnapshot {
    bool open = false;
    ModeRecord mode;
    std::uint16_t stateWord = 0;
    bool decoderCreated = false;
    int outputFrameSize = 0;
    int decodeBufferSize = 0;
    int readSize = 0;
    int lastByteCount = 0;
    int decodeBufferAllocated = 0;  // 0 while there is no decode buffer
    int compressedCapacity = 0;     // 0 while there is no compressed buffer
};

CameraLinkSnapshot Camera_Snapshot();

}  // namespace korvane
