// The camera link's frames: streaming on and off (property 8) with the sizes and buffers a
// stream uses, Read_CameraFrame in its three steps (buffer set-up, read-and-decode, convert), and
// the preview's Read_CameraPictureFrame, which keeps the frame as the device sent it, to be decoded
// straight where the display shows it (camera/picture_frame.h): the station keeps no 24-bit copy
// of the live frame; its readers make one when they ask (preview/display_picture.h). What the
// device is asked is the same.

#include <algorithm>
#include <new>

#include "camera/camera_link.h"
#include "camera/camera_properties.h"
#include "camera/camera_registers.h"
#include "camera/link_state.h"
#include "decode/jpeg_decoder.h"
#include "decode/pixel_convert.h"

namespace korvane {

using namespace camera;

namespace link {

namespace {

// Bytes of a w x h picture at `bytesPerPixel`, in a type that cannot wrap for any 16-bit size.
std::size_t frameBytes(int w, int h, int bytesPerPixel) {
    return static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
           static_cast<std::size_t>(bytesPerPixel);
}

// Bytes per pixel a frame read writes for `format`; 0 for the compressed stream, whose size is
// that of the read.
int outputBytesPerPixel(std::uint16_t format) {
    switch (format) {
        case kFormatBgr24:
            return 3;
        case kFormatRgb565:
            return 2;
        case kFormatGray8:
            return 1;
        default:
            return 0;
    }
}

// Format 11: the compressed stream as the device delivers it, straight into the caller's buffer.
int readCompressedStream(std::uint8_t* out, unsigned size, int* outLen) {
    LinkState& s = state();
    if (out == nullptr && size != 0) {
        return kFailed;
    }
    std::uint32_t got = 0;
    if (!s.device->read(std::span<std::uint8_t>(out, size), got)) {
        return kFailed;
    }
    got = std::min<std::uint32_t>(got, size);  // a device never delivers more than asked
    if (outLen != nullptr) {
        *outLen = static_cast<int>(got);
    }
    s.lastByteCount = got;
    return kDone;
}

// Buffer set-up: the decode buffer of the stream's size (unless the frame is decoded straight
// into the caller's picture) and, for compressed transfer, the compressed buffer of the read
// size; both are kept until streaming stops.
int setUpBuffers(bool compressed, bool decodeBuffer = true) {
    LinkState& s = state();
    if ((decodeBuffer || !compressed) &&
        (!s.decodeBuffer || s.decodeBufferAllocated != s.decodeBufferSize)) {
        // Cleared once, so that a short first frame never shows leftover memory.
        s.decodeBuffer.reset(new (std::nothrow) std::uint8_t[s.decodeBufferSize]());
        if (!s.decodeBuffer) {
            s.decodeBufferAllocated = 0;
            return kFailed;
        }
        s.decodeBufferAllocated = s.decodeBufferSize;
    }
    if (compressed && (!s.compressedBuffer || s.compressedCapacity != s.readSize)) {
        s.freeCompressedBuffer();
        s.compressedBuffer.reset(new (std::nothrow) std::uint8_t[s.readSize]);
        if (!s.compressedBuffer) {
            return kFailed;
        }
        s.compressedCapacity = s.readSize;
    }
    return kDone;
}

// Read: one frame from the device, into the decode buffer (uncompressed transfer) or the
// compressed buffer, whose headers are then parsed. `got` receives the bytes read.
int readFromDevice(bool compressed, std::uint32_t& got) {
    LinkState& s = state();
    if (!compressed) {
        if (!s.device->read(std::span<std::uint8_t>(s.decodeBuffer.get(), s.decodeBufferSize),
                            got)) {
            return kFailed;
        }
        got = static_cast<std::uint32_t>(std::min<std::size_t>(got, s.decodeBufferSize));
        return kDone;
    }
    if (!s.device->read(std::span<std::uint8_t>(s.compressedBuffer.get(), s.readSize), got)) {
        return kFailed;
    }
    got = static_cast<std::uint32_t>(std::min<std::size_t>(got, s.readSize));
    int width = 0;
    int height = 0;
    if (Jpeg_ParseHeaders(s.decoder, s.compressedBuffer.get(), got, &width, &height) != 0) {
        return kFailed;
    }
    // A frame of another size than the stream's window would not fit the output.
    if (width != s.streamWidth || height != s.streamHeight) {
        return kFailed;
    }
    return kDone;
}

// Read-and-decode: one frame from the device into the decode buffer as YUV 4:2:2, through the
// compressed buffer and the decoder for compressed transfer. `got` receives the bytes read.
int readAndDecode(bool compressed, std::uint32_t& got) {
    const int result = readFromDevice(compressed, got);
    if (result == kDone && compressed) {
        Jpeg_DecodeFrame(state().decoder, state().decodeBuffer.get());
    }
    return result;
}

// Convert: the decode buffer over the stream's whole window into the caller's format, rows
// turned bottom-up.
int convert(std::uint16_t format, std::uint8_t* out) {
    const LinkState& s = state();
    const int w = s.streamWidth;
    const int h = s.streamHeight;
    switch (format) {
        case kFormatBgr24:
            Convert_Yuy2ToBgr24(out, w, h, s.decodeBuffer.get());
            return kDone;
        case kFormatRgb565:
            Convert_Yuy2ToRgb565(out, w, h, s.decodeBuffer.get());
            return kDone;
        case kFormatGray8:
            Convert_Yuy2ToGray8(out, w, h, s.decodeBuffer.get());
            return kDone;
        default:
            return kFailed;
    }
}

}  // namespace

void startStreaming(std::uint16_t value) {
    LinkState& s = state();
    word(ModeRecord::kStreaming) = value;
    // The sensor size the window was checked against is at most the camera's limit, so these
    // hold too; they are kept within it here as well, so no size below can exceed its bound.
    const int w = std::min<int>(word(ModeRecord::kWindowWidth), kMaxFrameWidth);
    const int h = std::min<int>(word(ModeRecord::kWindowHeight), kMaxFrameHeight);
    const std::uint16_t format = word(ModeRecord::kFormat);
    if (format == kFormatCompressed || word(ModeRecord::kCompressed) == 1) {
        writeRegister(kTransferCompressed, kRegTransfer);
        s.readSize = frameBytes(w, h, 3);
    } else {
        writeRegister(0, kRegTransfer);
        s.readSize = frameBytes(w, h, 2);
    }
    writeRegister(1, kRegStream);
    s.outputFrameSize = frameBytes(w, h, outputBytesPerPixel(format));
    s.decodeBufferSize = frameBytes(w, h, 2);
    s.streamWidth = w;
    s.streamHeight = h;
}

void stopStreaming() {
    word(ModeRecord::kStreaming) = 0;
    writeRegister(0, kRegStream);
    state().freeFrameBuffers();
}

bool streaming() {
    return word(ModeRecord::kStreaming) != 0;
}

}  // namespace link

int Read_CameraFrame(void* buffer, unsigned size, int* out_len) {
    using namespace link;
    LinkState& s = state();
    if (!s.device) {
        return kFailed;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint16_t format = word(ModeRecord::kFormat);
    if (format == kFormatCompressed) {
        return readCompressedStream(out, size, out_len);
    }

    // Nothing to read into before a stream has fixed the sizes.
    if (s.decodeBufferSize == 0) {
        return kFailed;
    }
    // The frame this read writes: the stream's window in the format asked for now. A buffer
    // smaller than that is refused before anything is read or written, with the size needed.
    const std::size_t frameSize =
        frameBytes(s.streamWidth, s.streamHeight, outputBytesPerPixel(format));
    if (size < frameSize) {
        if (out_len != nullptr) {
            *out_len = static_cast<int>(frameSize);
        }
        return kTooSmall;
    }
    if (out == nullptr) {
        return kFailed;
    }

    const bool compressed = word(ModeRecord::kCompressed) == 1;
    std::uint32_t got = 0;
    int result = setUpBuffers(compressed);
    if (result == kDone) {
        result = readAndDecode(compressed, got);
    }
    if (result == kDone) {
        result = convert(format, out);
    }
    if (result != kDone) {
        return result;
    }
    // The bytes written: the output frame size, also after a format change while streaming.
    if (out_len != nullptr) {
        *out_len = static_cast<int>(frameSize);
    }
    s.lastByteCount = got;
    return kDone;
}

int Read_CameraPictureFrame(camera::PictureFrame& frame, int* out_len) {
    using namespace link;
    LinkState& s = state();
    if (!s.device || s.decodeBufferSize == 0) {
        return kFailed;
    }
    // Compressed transfer as streaming set it up: for the compressed stream's format or with
    // word 8 at 1.
    const std::uint16_t format = word(ModeRecord::kFormat);
    const bool compressed = format == kFormatCompressed || word(ModeRecord::kCompressed) == 1;
    std::uint32_t got = 0;
    // A compressed frame needs no YUV frame: it is kept compressed and decoded where it is drawn.
    int result = setUpBuffers(compressed, false);
    if (result == kDone) {
        result = readFromDevice(compressed, got);
    }
    if (result != kDone) {
        return result;
    }
    const bool held =
        compressed
            ? frame.holdCompressed(s.compressedBuffer.get(), got, s.streamWidth, s.streamHeight)
            : frame.holdYuy2(s.decodeBuffer.get(), s.streamWidth, s.streamHeight);
    if (!held) {
        return kFailed;
    }
    if (out_len != nullptr) {
        *out_len = static_cast<int>(frameBytes(s.streamWidth, s.streamHeight, 4));
    }
    s.lastByteCount = got;
    return kDone;
}

}  // namespace korvane
