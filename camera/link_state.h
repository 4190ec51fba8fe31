#pragma once

// The camera link's one process-wide state and the functions its parts share (camera-internal;
// callers use camera/camera_link.h). The link is split along its seams: request I/O
// (link_requests.cpp), the property bridge (link_properties.cpp), streaming and frame reads
// (link_frames.cpp), and open and close (camera_link.cpp).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "camera/camera_state.h"
#include "decode/jpeg_decoder.h"
#include "platform/device.h"

namespace korvane::link {

// The link state, one per process: the open device, the camera settings the link has written,
// the decoder, the frame sizes and buffers of the stream, and the identity record.
struct LinkState {
    std::unique_ptr<platform::Device> device;  // null while no camera is open

    std::uint16_t modeIndex = 0;
    std::uint16_t stateWord = 0;
    ModeRecord mode;
    bool decoderCreated = false;
    JpegDecoder* decoder = nullptr;
    // Sizes in bytes. They are computed in std::size_t from a window no larger than
    // kMaxFrameWidth x kMaxFrameHeight, so they can never wrap.
    std::size_t outputFrameSize = 0;
    std::size_t decodeBufferSize = 0;
    std::size_t readSize = 0;
    std::uint32_t lastByteCount = 0;
    std::unique_ptr<std::uint8_t[]> decodeBuffer;
    std::size_t decodeBufferAllocated = 0;
    std::unique_ptr<std::uint8_t[]> compressedBuffer;
    std::size_t compressedCapacity = 0;
    DeviceIdentity identity;
    // The window in force when streaming last started: every frame read of that stream uses it,
    // so a window change while streaming cannot make a read overrun the buffers sized for it.
    int streamWidth = 0;
    int streamHeight = 0;

    // Everything but the device handle and the decoder back to zero.
    void clearState() {
        modeIndex = 0;
        stateWord = 0;
        mode = ModeRecord{};
        outputFrameSize = decodeBufferSize = readSize = lastByteCount = 0;
        freeFrameBuffers();
        identity = DeviceIdentity{};
        streamWidth = streamHeight = 0;
    }

    void freeFrameBuffers() {
        decodeBuffer.reset();
        decodeBufferAllocated = 0;
        freeCompressedBuffer();
    }

    // The decoder keeps a pointer into the compressed buffer from its last parse: it forgets
    // that frame before the buffer goes, so no later decode can read freed memory.
    void freeCompressedBuffer() {
        if (decoder != nullptr) {
            Jpeg_ReleaseFrame(decoder);
        }
        compressedBuffer.reset();
        compressedCapacity = 0;
    }
};

// The state; the device is null while no camera is open.
LinkState& state();

// Word k of the mode record.
std::uint16_t& word(std::size_t k);

// --- Request I/O (link_requests.cpp)
// --------------------------------------------------------------

void putU16(std::uint8_t* p, std::uint16_t v);

// The 8-byte request header: direction, kind, value, register (little-endian words).
std::array<std::uint8_t, 8> requestHeader(bool write, std::uint16_t value, std::uint16_t reg);

// One register request to the open device; false when there is none or it refused.
bool sendControl(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                 std::uint32_t& returned);

// Register write: 0 when the device accepted it, 1 when it refused.
int writeRegister(std::uint16_t value, std::uint16_t reg);

// Register read into two bytes; they stay cleared when the device refuses. 0 or 1 as above.
int readRegister(std::uint16_t reg, std::uint8_t* dst);

// The tone curve and the quantisation tables of the mode record's words, uploaded; 0 or 1.
int uploadToneCurve();
int uploadQuantTables();

// Raw properties (ids 256..511) passed to the driver: a read into the caller's buffer and a write
// of up to the four bytes of the value. Result codes as Get/Set_CameraProperty.
int readRawProperty(unsigned id, std::uint8_t* buffer, unsigned size, unsigned* outLen);
int writeRawProperty(unsigned id, std::int32_t value, unsigned size);

// --- The property bridge (link_properties.cpp) ------------------------------------------------

// Properties 0..127: get and set from the property table.
int getBridge(unsigned id, std::uint8_t* buffer, unsigned size, unsigned* outLen);
int setBridge(unsigned id, std::uint16_t value);

// --- Streaming and frames (link_frames.cpp) ----------------------------------------------------

// Property 8: streaming on with a non-zero value (fixes the sizes from the window and format),
// off with 0 (frees the frame buffers).
void startStreaming(std::uint16_t value);
void stopStreaming();
bool streaming();

}  // namespace korvane::link
