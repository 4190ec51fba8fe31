// The portable decoding path, step for step as the decoder is defined: a 32-bit bit buffer
// refilled byte by byte, the nibble-indexed Huffman tables, the scalar inverse DCT in place in
// the row buffer, and packing once a row of MCUs is complete. The fast path is tested against it.

#include <cstring>
#include <vector>

#include "decode/idct.h"
#include "decode/jpeg_decoder_internal.h"
#include "decode/jpeg_tables.h"
#include "decode/pixel_convert_kernels.h"

namespace korvane::jpeg {

namespace {

// The entropy-coded data as a stream of bits: stuffed 0xFF 0x00 pairs give a data byte 0xFF,
// any other 0xFF xx pair is a marker and gives no bits (so restart markers are passed over and
// the DC predictors run on), a lone 0xFF as the very last byte gives none either, and past the
// end of the data the stream continues with zeros.
struct BitReader {
    const std::uint8_t* data;
    std::uint32_t length;
    std::uint32_t pos;
    std::uint32_t buffer;  // next bit in bit 31
    int count;             // valid bits in the buffer

    void fill(int needed) {
        while (count < needed && pos < length) {
            const std::uint8_t byte = data[pos++];
            if (byte == 0xFF) {
                if (pos >= length) {
                    continue;
                }
                if (data[pos++] != 0x00) {
                    continue;
                }
            }
            buffer |= static_cast<std::uint32_t>(byte) << (24 - count);
            count += 8;
        }
    }

    // Past the end of the data the buffer holds zeros beyond `count`, so dropping more bits than
    // are held simply leaves zeros.
    void drop(int n) {
        buffer = n >= 32 ? 0 : buffer << n;
        count = count > n ? count - n : 0;
    }

    std::uint32_t take(int n) {
        if (n == 0) {
            return 0;
        }
        fill(n);
        const std::uint32_t value = buffer >> (32 - n);
        drop(n);
        return value;
    }
};

int extend(std::uint32_t value, int size) {
    if (size == 0) {
        return 0;
    }
    const int v = static_cast<int>(value);
    return v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
}

void decodeBlock(BitReader& bits, std::int16_t* block, int tableSet, int& predictor) {
    bits.fill(12);
    const std::uint16_t dc =
        nibbleLookup(kDcNibbleTables[static_cast<std::size_t>(tableSet)], bits.buffer);
    bits.drop((dc >> 8) & 31);
    const int category = dc & 0xFF;
    predictor += extend(bits.take(category), category);
    block[0] = static_cast<std::int16_t>(predictor);

    const NibbleTable& ac = kAcNibbleTables[static_cast<std::size_t>(tableSet)];
    int k = 1;
    while (k < 64) {
        bits.fill(16);
        const std::uint16_t entry = nibbleLookup(ac, bits.buffer);
        bits.drop((entry >> 8) & 31);
        const int runSize = entry & 0xFF;
        if (runSize == 0) {
            break;
        }
        k += runSize >> 4;
        const int size = runSize & 15;
        block[kNaturalOrder[static_cast<std::size_t>(k)]] =
            static_cast<std::int16_t>(extend(bits.take(size), size));
        ++k;
    }
}

}  // namespace

void packMcuRow(const JpegDecoder& d, std::uint8_t* output) {
    const auto* blocks = reinterpret_cast<const std::uint8_t*>(d.rowBuffer);
    for (int m = 0; m < d.mcusPerRow; ++m) {
        const std::uint8_t* yLeft = blocks + (4 * m) * kBlockBytes;
        const std::uint8_t* yRight = yLeft + kBlockBytes;
        const std::uint8_t* u = yRight + kBlockBytes;
        const std::uint8_t* v = u + kBlockBytes;
        for (int y = 0; y < 8; ++y) {
            std::uint8_t* dst = output + static_cast<std::size_t>(y) * d.outputStride + 32 * m;
            for (int j = 0; j < 8; ++j) {
                const std::uint8_t* luma =
                    j < 4 ? yLeft + 8 * y + 2 * j : yRight + 8 * y + 2 * j - 8;
                dst[4 * j] = luma[0];
                dst[4 * j + 1] = u[8 * y + j];
                dst[4 * j + 2] = luma[1];
                dst[4 * j + 3] = v[8 * y + j];
            }
        }
    }
}

void decodeFrameReference(JpegDecoder& d, std::uint8_t* output) {
    BitReader bits{d.data, d.length, d.entropyStart, 0, 0};
    int predictors[3] = {0, 0, 0};
    const std::size_t rowBytes = static_cast<std::size_t>(d.mcusPerRow) *
                                 static_cast<std::size_t>(d.blocksPerMcu) * kBlockBytes;
    for (int r = 0; r < d.height / 8; ++r) {
        std::memset(d.rowBuffer, 0, rowBytes);
        std::int16_t* slot = d.rowBuffer;
        for (int m = 0; m < d.mcusPerRow; ++m) {
            for (int c = 0; c < 3; ++c) {
                const JpegComponent& comp = d.components[c];
                for (int b = 0; b < comp.hSampling; ++b) {
                    decodeBlock(bits, slot, comp.tableSet, predictors[c]);
                    idctScalar(slot, d.quant[comp.quantTable],
                               reinterpret_cast<std::uint8_t*>(slot), 8);
                    slot += kBlockCoefficients;
                }
            }
        }
        packMcuRow(d, output + static_cast<std::size_t>(r) * 8 * d.outputStride);
    }
}

void decodeFrameReferenceXrgb32(JpegDecoder& d, std::uint8_t* output, std::size_t stride,
                                PictureTurn turn) {
    std::vector<std::uint8_t> yuy2(static_cast<std::size_t>(d.outputSize));
    decodeFrameReference(d, yuy2.data());
    const int rows = d.height / 8 * 8;  // the rows of whole block rows, the ones decoded
    if (rows == d.height) {
        convert::convertFrameXrgb32(convert::xrgb32RowScalar, output, stride, d.width, d.height,
                                    yuy2.data(), turn);
        return;
    }
    // The whole frame converted aside, then only the decoded rows' pixels placed.
    const int pictureHeight = turnedHeight(turn, d.width, d.height);
    std::vector<std::uint8_t> whole(stride * static_cast<std::size_t>(pictureHeight));
    convert::convertFrameXrgb32(convert::xrgb32RowScalar, whole.data(), stride, d.width, d.height,
                                yuy2.data(), turn);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < d.width; ++x) {
            std::size_t at = 0;
            switch (turn) {
                case PictureTurn::kUpright:
                    at = static_cast<std::size_t>(y) * stride + 4 * static_cast<std::size_t>(x);
                    break;
                case PictureTurn::kClockwise:
                    at = static_cast<std::size_t>(x) * stride +
                         4 * static_cast<std::size_t>(d.height - 1 - y);
                    break;
                case PictureTurn::kCounterClockwise:
                    at = static_cast<std::size_t>(d.width - 1 - x) * stride +
                         4 * static_cast<std::size_t>(y);
                    break;
            }
            std::memcpy(output + at, whole.data() + at, 4);
        }
    }
}

}  // namespace korvane::jpeg
