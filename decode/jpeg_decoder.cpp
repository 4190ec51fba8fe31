// The camera frames' JPEG decoder: parsing the stream, then the fast or reference decoding path.
#include "decode/jpeg_decoder.h"

#include <cstdlib>
#include <cstring>

#include "decode/jpeg_decoder_internal.h"
#include "decode/jpeg_decoder_reference.h"
#include "decode/jpeg_tables.h"

namespace korvane {

namespace {

// Markers the decoder knows.
constexpr unsigned kMarkerSof0 = 0xFFC0;
constexpr unsigned kMarkerDqt = 0xFFDB;
constexpr unsigned kMarkerSos = 0xFFDA;
constexpr unsigned kMarkerApp0 = 0xFFE0;
constexpr unsigned kMarkerApp1 = 0xFFE1;
constexpr unsigned kMarkerCom = 0xFFFE;

unsigned readBe16(const std::uint8_t* p) {
    return static_cast<unsigned>(p[0]) << 8 | p[1];
}

// Result of reading one header segment.
enum class Segment { Ok, Refused };

// The frame header (SOF0), `seg` at its length field. A header with another length, precision
// or component count is passed over as if absent: the last accepted geometry stays. One whose
// geometry the decoder cannot honour is refused.
Segment parseFrameHeader(JpegDecoder& d, const std::uint8_t* seg, unsigned segLength) {
    if (segLength != 17 || seg[2] != 8 || seg[7] != 3) {
        return Segment::Ok;
    }
    const int height = static_cast<int>(readBe16(seg + 3));
    const int width = static_cast<int>(readBe16(seg + 5));
    // A 4:2:2 MCU is 16 pixels wide and one block row high; the packing writes whole MCUs, so
    // the width must be a whole number of them.
    if (width == 0 || height == 0 || width > kJpegMaxWidth || height > kJpegMaxHeight ||
        width % 16 != 0) {
        return Segment::Refused;
    }
    JpegComponent parsed[3];
    for (int i = 0; i < 3; ++i) {
        const std::uint8_t* c = seg + 8 + 3 * i;
        parsed[i].id = c[0];
        parsed[i].hSampling = c[1] >> 4;
        parsed[i].vSampling = c[1] & 15;
        parsed[i].quantTable = c[2];
        parsed[i].tableSet = d.components[i].tableSet;
        const int expectedH = i == 0 ? 2 : 1;
        if (parsed[i].hSampling != expectedH || parsed[i].vSampling != 1 ||
            parsed[i].quantTable > 3) {
            return Segment::Refused;
        }
    }
    d.height = height;
    d.width = width;
    d.precision = seg[2];
    d.componentCount = seg[7];
    for (int i = 0; i < 3; ++i) {
        d.components[i] = parsed[i];
    }
    d.blocksPerMcu = parsed[0].hSampling + parsed[1].hSampling + parsed[2].hSampling;
    d.mcusPerRow = ((2 * width) / 8) / d.blocksPerMcu;
    return Segment::Ok;
}

// Quantisation tables (DQT): any number of tables, each a precision/number byte and 64 values in
// zig-zag order, one byte each for precision 0 and two bytes big-endian for precision 1.
Segment parseQuantTables(JpegDecoder& d, const std::uint8_t* seg, unsigned segLength) {
    unsigned pos = 2;
    while (pos < segLength) {
        const unsigned precision = seg[pos] >> 4;
        const unsigned number = seg[pos] & 15;
        ++pos;
        if (precision > 1 || number > 3) {
            return Segment::Refused;
        }
        const unsigned valueBytes = precision == 0 ? 1 : 2;
        if (segLength - pos < 64 * valueBytes) {
            return Segment::Refused;
        }
        std::uint16_t* table = d.quant[number];
        for (unsigned i = 0; i < 64; ++i) {
            const std::uint8_t* v = seg + pos + i * valueBytes;
            table[jpeg::kNaturalOrder[i]] =
                static_cast<std::uint16_t>(valueBytes == 1 ? v[0] : readBe16(v));
        }
        pos += 64 * valueBytes;
    }
    return Segment::Ok;
}

// The scan header (SOS), `segOffset` at its length field.
Segment parseScanHeader(JpegDecoder& d, unsigned segOffset, unsigned segLength) {
    if (segLength != 12 || d.width == 0) {
        return Segment::Refused;
    }
    const std::uint8_t* seg = d.data + segOffset;
    d.entropyStart = segOffset + 12;
    // Each matching entry in turn sets its component's table set; the first mismatch ends the
    // checks and leaves the remaining selectors as they were.
    static constexpr std::uint8_t kExpected[3][2] = {{1, 0x00}, {2, 0x11}, {3, 0x11}};
    if (seg[2] != d.componentCount) {
        return Segment::Ok;
    }
    for (int i = 0; i < 3; ++i) {
        const std::uint8_t* entry = seg + 3 + 2 * i;
        if (entry[0] != kExpected[i][0] || entry[1] != kExpected[i][1]) {
            break;
        }
        d.components[i].tableSet = i == 0 ? 0 : 1;
    }
    return Segment::Ok;
}

int parseHeaders(JpegDecoder& d, const std::uint8_t* data, std::uint32_t length) {
    if (data == nullptr || length < 2 || data[0] != 0xFF || data[1] != 0xD8) {
        return 1;
    }
    std::uint32_t marker = 2;
    for (;;) {
        // The marker and its segment's length field must lie within the data.
        if (marker >= length || length - marker < 4) {
            return 1;
        }
        const unsigned code = readBe16(data + marker);
        if (code < 0xFFC0 || code > 0xFFFE) {
            return 1;
        }
        const std::uint32_t segOffset = marker + 2;
        const unsigned segLength = readBe16(data + segOffset);
        if (segLength < 2 || segLength > length - segOffset) {
            return 1;
        }
        const std::uint8_t* seg = data + segOffset;
        Segment result = Segment::Ok;
        switch (code) {
            case kMarkerSof0:
                result = parseFrameHeader(d, seg, segLength);
                break;
            case kMarkerDqt:
                result = parseQuantTables(d, seg, segLength);
                break;
            case kMarkerSos:
                d.scanPos = marker;
                return parseScanHeader(d, segOffset, segLength) == Segment::Ok ? 0 : 1;
            case kMarkerApp0:
            case kMarkerApp1:
            case kMarkerCom:
                break;
            default:  // Huffman tables, restart interval, other frame types, end of image, ...
                return 1;
        }
        if (result != Segment::Ok) {
            return 1;
        }
        marker = segOffset + segLength;
    }
}

}  // namespace

int Jpeg_CreateDecoder(JpegDecoder** decoder, int outputForm) {
    if (decoder == nullptr) {
        return 1;
    }
    *decoder = nullptr;
    if (outputForm != kJpegOutputYuv422) {
        return 1;
    }
    auto* d = static_cast<JpegDecoder*>(std::calloc(1, sizeof(JpegDecoder)));
    if (d == nullptr) {
        return 1;
    }
    d->outputForm = outputForm;
    d->bitsPerPixel = 16;
    *decoder = d;
    return 0;
}

int Jpeg_ParseHeaders(JpegDecoder* decoder, const std::uint8_t* data, std::uint32_t length,
                      int* width, int* height) {
    if (decoder == nullptr) {
        return 1;
    }
    JpegDecoder& d = *decoder;
    d.data = data;
    d.length = length;
    d.scanPos = 0;
    d.frameReady = false;
    if (width == nullptr || height == nullptr || parseHeaders(d, data, length) != 0) {
        return 1;
    }

    *width = d.width;
    *height = d.height;
    d.outputSize = static_cast<std::uint32_t>(d.bitsPerPixel * d.width * d.height / 8);
    d.outputStride = static_cast<std::uint32_t>(d.bitsPerPixel * d.width / 8);
    const std::size_t needed = static_cast<std::size_t>(d.width) * 32;
    if (d.rowBuffer == nullptr || d.rowBufferSize < needed) {
        std::free(d.rowBuffer);
        d.rowBufferSize = 0;
        // 64-byte aligned for the vector code; width × 32 is a multiple of 512.
        d.rowBuffer = static_cast<std::int16_t*>(std::aligned_alloc(64, needed));
        if (d.rowBuffer == nullptr) {
            return 1;
        }
        std::memset(d.rowBuffer, 0, needed);
        d.rowBufferSize = needed;
    }
    d.frameReady = true;
    return 0;
}

int Jpeg_DecodeFrame(JpegDecoder* decoder, std::uint8_t* output) {
    // Decoding follows a successful parse of the same bytes; anything else would decode with a
    // geometry the caller was never told about.
    if (decoder == nullptr || !decoder->frameReady || output == nullptr) {
        return 1;
    }
    jpeg::decodeFrameFast(*decoder, output);
    return 0;
}

namespace {

bool xrgbOutputFits(const JpegDecoder* decoder, const std::uint8_t* output, std::size_t stride,
                    PictureTurn turn) {
    if (decoder == nullptr || !decoder->frameReady || output == nullptr) {
        return false;
    }
    const int width = turnedWidth(turn, decoder->width, decoder->height);
    return stride / 4 >= static_cast<std::size_t>(width);
}

}  // namespace

int Jpeg_DecodeFrameXrgb32(JpegDecoder* decoder, std::uint8_t* output, std::size_t stride,
                           PictureTurn turn) {
    if (!xrgbOutputFits(decoder, output, stride, turn)) {
        return 1;
    }
    jpeg::decodeFrameFastXrgb32(*decoder, output, stride, turn);
    return 0;
}

int Jpeg_DecodeWindowXrgb32(JpegDecoder* decoder, std::uint8_t* output, std::size_t stride,
                            const PictureWindow& window) {
    if (decoder == nullptr || !decoder->frameReady || output == nullptr || window.left < 0 ||
        window.top < 0 || window.width <= 0 || window.height <= 0 ||
        window.width > decoder->width - window.left ||
        window.height > decoder->height - window.top ||
        stride / 4 < static_cast<std::size_t>(window.width)) {
        return 1;
    }
    jpeg::decodeWindowFastXrgb32(*decoder, output, stride, window);
    return 0;
}

int Jpeg_DecodeFrameXrgb32Reference(JpegDecoder* decoder, std::uint8_t* output, std::size_t stride,
                                    PictureTurn turn) {
    if (!xrgbOutputFits(decoder, output, stride, turn)) {
        return 1;
    }
    jpeg::decodeFrameReferenceXrgb32(*decoder, output, stride, turn);
    return 0;
}

int Jpeg_DecodeFrameReference(JpegDecoder* decoder, std::uint8_t* output) {
    if (decoder == nullptr || !decoder->frameReady || output == nullptr) {
        return 1;
    }
    jpeg::decodeFrameReference(*decoder, output);
    return 0;
}

int Jpeg_ReleaseFrame(JpegDecoder* decoder) {
    if (decoder == nullptr) {
        return 1;
    }
    decoder->data = nullptr;
    decoder->length = 0;
    decoder->frameReady = false;
    return 0;
}

int Jpeg_DestroyDecoder(JpegDecoder** decoder) {
    if (decoder == nullptr || *decoder == nullptr) {
        return 1;
    }
    std::free((*decoder)->rowBuffer);
    std::free(*decoder);
    *decoder = nullptr;
    return 0;
}

}  // namespace korvane
