// The fast decoding path, written once and compiled twice: by jpeg_decode_fast.cpp for any
// processor and by jpeg_decode_fast_avx2.cpp for those with AVX2 and BMI2, whose shifts by a
// register count (shlx, shrx) shorten the entropy decoder's chains. Included inside an anonymous
// namespace after <cstring>, the intrinsics (SSE2 where available) and the decoder's headers, so
// that each file gets its own copy and no copy compiled for AVX2 can stand in for the other at link
// time. For the same reason it reads the constant tables through the plain pointers of
// fastTables() and calls no member function of std::array, whose out-of-line copies (in an
// unoptimised build) the linker could take from either file.
//
// It produces exactly the bytes of the reference path (jpeg_decode_reference.cpp) for every
// input, by these means:
//  - a 64-bit bit buffer, refilled with up to seven bytes at once, a stuffed 0xFF 0x00 within
//    them taken in the same way; the byte-wise rules (markers, zeros past the end) apply
//    otherwise;
//  - single-lookup Huffman tables whose entries hold the number of bits to consume, so that the
//    buffer is shifted by the entry itself: an AC coefficient's code with its run, and often a
//    whole second coefficient, from one lookup; the first's value taken from the bits without
//    branches; a second flat table for the rare codes longer than the first's index;
//  - blocks without AC coefficients filled with their one sample value; the others transformed
//    two at a time by the vector inverse DCT chosen for this processor;
//  - each MCU packed (or, for the 32-bit picture, converted and turned) as soon as it is
//    transformed, while it is still in the first-level cache.

#if defined(__SSE2__)
#include "decode/pixel_convert_simd.inl"
#include "decode/xrgb_simd.inl"
#endif

struct BitStream {
    const std::uint8_t* pos;
    const std::uint8_t* end;
    std::uint64_t buffer;  // next bit in bit 63; bits past `count` are zero
    int count;

    // Leaves at least 56 valid bits (or endless zeros once the data is exhausted).
    [[gnu::always_inline]] inline void refill();

    void consume(int n) {
        buffer <<= n;
        count -= n;
    }

    std::uint32_t peek(int n) const { return static_cast<std::uint32_t>(buffer >> (64 - n)); }
};

// Flags (bit 7 of the byte) every 0xFF byte of `word`, a zero byte of ~word. The borrow can also
// flag 0xFE bytes just before a real one; the bytes before the first flagged one are never 0xFF.
inline std::uint64_t ffBytes(std::uint64_t word) {
    const std::uint64_t inverted = ~word;
    return (inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull;
}

// The bytes up to the first 0xFF in the next eight a word at a time, then the byte-wise rules
// for one byte at a 0xFF and at the end of the data. Takes and returns the state by value, so
// that the caller's bit buffer never has its address taken and stays in registers.
[[gnu::noinline, gnu::cold]] BitStream refillSlow(BitStream s) {
    while (s.count <= 56) {
        if (s.end - s.pos >= 8) {
            std::uint64_t word;
            std::memcpy(&word, s.pos, 8);
            word = __builtin_bswap64(word);
            const int n = (64 - s.count) >> 3;  // whole bytes that fit, 1 to 8
            const std::uint64_t flagged = ffBytes(word) & (~std::uint64_t{0} << (64 - 8 * n));
            const int clean = flagged == 0 ? n : __builtin_clzll(flagged) >> 3;
            if (clean > 0) {
                s.buffer |= (word & (~std::uint64_t{0} << (64 - 8 * clean))) >> s.count;
                s.count += 8 * clean;
                s.pos += clean;
                continue;
            }
        } else if (s.pos >= s.end) {
            // The data is exhausted: the zeros already below `count` stand for the endless zero
            // bits that follow.
            s.count = 64;
            break;
        }
        const std::uint8_t byte = *s.pos++;
        if (byte == 0xFF) {
            if (s.pos >= s.end) {
                continue;
            }
            if (*s.pos++ != 0x00) {
                continue;
            }
        }
        s.buffer |= static_cast<std::uint64_t>(byte) << (56 - s.count);
        s.count += 8;
    }
    return s;
}

inline void BitStream::refill() {
    // Whole bytes while the next eight are in the data; a stuffed 0xFF (0xFF 0x00 within the
    // word) is taken here too, the bytes after it on the next turn. Markers, a 0xFE flagged before
    // a 0xFF, and the end of the data take the byte-wise path.
    while (end - pos >= 8) {
        const int n = (63 - count) >> 3;  // whole bytes that fit
        if (n == 0) {
            return;
        }
        std::uint64_t word;
        std::memcpy(&word, pos, 8);
        word = __builtin_bswap64(word);
        const std::uint64_t taken = ~std::uint64_t{0} << (64 - 8 * n);
        const std::uint64_t flagged = ffBytes(word) & taken;
        if (flagged == 0) [[likely]] {
            buffer |= (word & taken) >> count;
            count += 8 * n;
            pos += n;
            return;
        }
        const int clean =
            __builtin_clzll(flagged) >> 3;  // below n, so byte clean + 1 is in the word
        if (((word << (8 * clean)) >> 48) != 0xFF00) {
            break;
        }
        buffer |= (word & (~std::uint64_t{0} << (56 - 8 * clean))) >> count;
        count += 8 * (clean + 1);
        pos += clean + 2;
    }
    *this = refillSlow(*this);
}

// For a magnitude category s: 2^(s-1), the smallest non-negative value, and 1 - 2^s, what turns
// the others into the negative ones (both 0 for category 0).
constexpr int kHalfRange[16] = {0,   1,   2,   4,    8,    16,   32,   64,
                                128, 256, 512, 1024, 2048, 4096, 8192, 16384};
constexpr int kNegativeOffset[16] = {0,    -1,   -3,    -7,    -15,   -31,   -63,    -127,
                                     -255, -511, -1023, -2047, -4095, -8191, -16383, -32767};

// A magnitude category's `size` value bits, taken from the bit buffer after `skip` code bits,
// as the signed coefficient they stand for (0 for category 0). Without branches: the value's sign
// is random, and a branch on it would be mispredicted every other time.
inline int valueBits(std::uint64_t buffer, unsigned skip, unsigned size) {
    const int raw = static_cast<int>(((buffer << skip) >> 1) >> (63 - size));
    // All ones when raw < 2^(size-1) (both below 2^15, so the difference cannot wrap): the
    // compiler keeps a mask where it would turn a conditional into a branch.
    const int negative = (raw - kHalfRange[size]) >> 31;
    return raw + (kNegativeOffset[size] & negative);
}

// Decodes one block into `block` (which is all zeros); returns whether an AC code other than
// end of block came, i.e. whether the block may have AC coefficients. Always inlined into the
// MCU loop so that the bit buffer stays in registers.
//
// The bit buffer is shifted by the looked-up entry itself (its low six bits are the bits to
// consume), so the chain from one lookup to the next is a shift, a load and a shift; the values
// are taken from the bits beside that chain.
[[gnu::always_inline]] inline bool decodeBlock(BitStream& bits, std::int16_t* block,
                                               const FastTables& tables, int tableSet,
                                               int& predictor) {
    if (bits.count < 22) {
        bits.refill();
    }
    const std::uint32_t dc = tables.dcStep[tableSet][bits.peek(kDcFastBits)];
    predictor += valueBits(bits.buffer, dc >> 12, (dc >> 8) & 15);
    bits.consume(static_cast<int>(dc & 63));
    block[0] = static_cast<std::int16_t>(predictor);

    const std::uint64_t* steps = tables.acStep[tableSet];
    const std::uint8_t* naturalOrder = tables.naturalOrder;
    int k = 1;
    for (;;) {
        // The longest AC code with its value bits is 26 bits.
        if (bits.count < 26) {
            bits.refill();
        }
        const std::uint64_t entry = steps[bits.peek(kAcFastBits)];
        if (entry != 0) [[likely]] {
            // The first coefficient, and often a second one in the same bits, without a branch
            // on either: an end of block or a missing second stores a 0 at the next position,
            // which is still 0, and does not advance.
            const auto e = static_cast<std::uint32_t>(entry);
            block[naturalOrder[static_cast<std::size_t>(k + static_cast<int>((e >> 22) & 15))]] =
                static_cast<std::int16_t>(valueBits(bits.buffer, (e >> 8) & 31, (e >> 13) & 15));
            k += static_cast<int>((e >> 17) & 31);
            if (k >= 64) [[unlikely]] {
                // The block is full: what follows belongs to the next block.
                bits.consume(static_cast<int>((entry >> 36) & 31));
                break;
            }
            block[naturalOrder[static_cast<std::size_t>(k + static_cast<int>((e >> 26) & 15))]] =
                static_cast<std::int16_t>(static_cast<std::int64_t>(entry) >> 48);
            k += static_cast<int>((entry >> 30) & 31);
            bits.consume(static_cast<int>(entry & 63));
            if ((entry & kAcStepEnds) != 0 || k >= 64) {
                break;
            }
            continue;
        }
        // A code longer than the index.
        const std::uint16_t leaf = tables.acLong[tableSet][bits.peek(16) - kAcLongBase];
        const int length = leaf >> 8;
        const int runSize = leaf & 0xFF;
        bits.consume(length);
        if (runSize == 0) {
            break;
        }
        k += runSize >> 4;
        const auto size = static_cast<unsigned>(runSize & 15);
        block[naturalOrder[static_cast<std::size_t>(k)]] =
            static_cast<std::int16_t>(valueBits(bits.buffer, 0, size));
        bits.consume(static_cast<int>(size));
        if (++k >= 64) {
            break;
        }
    }
    return k > 1;
}

inline std::uint8_t* samples(std::int16_t* block) {
    return reinterpret_cast<std::uint8_t*>(block);
}

inline void transformOne(const IdctKernels& kernels, std::int16_t* block, const std::uint16_t* q,
                         bool hasAc) {
    if (hasAc) {
        kernels.single(block, q, samples(block), 8);
    } else {
        const std::uint8_t value = idctDcOnlyValue(block[0], q[0]);
#if defined(__SSE2__)
        // Four stores in place of a call to memset (four blocks in ten on detailed frames).
        const __m128i fill = _mm_set1_epi8(static_cast<char>(value));
        auto* p = reinterpret_cast<__m128i*>(block);
        _mm_store_si128(p, fill);
        _mm_store_si128(p + 1, fill);
        _mm_store_si128(p + 2, fill);
        _mm_store_si128(p + 3, fill);
#else
        std::memset(block, value, 64);
#endif
    }
}

inline void transformTwo(const IdctKernels& kernels, std::int16_t* a, const std::uint16_t* qa,
                         bool acA, std::int16_t* b, const std::uint16_t* qb, bool acB) {
    if (acA && acB) {
        kernels.pair(a, qa, samples(a), b, qb, samples(b), 8);
    } else {
        transformOne(kernels, a, qa, acA);
        transformOne(kernels, b, qb, acB);
    }
}

// Packs one MCU (blocks Y-left, Y-right, U, V, samples row by row) into 8 rows of 32 bytes.
inline void packMcu(const std::uint8_t* mcu, std::uint8_t* dst, std::size_t stride) {
    const std::uint8_t* yLeft = mcu;
    const std::uint8_t* yRight = mcu + kBlockBytes;
    const std::uint8_t* u = mcu + 2 * kBlockBytes;
    const std::uint8_t* v = mcu + 3 * kBlockBytes;
#if defined(__SSE2__)
    for (int y = 0; y < 8; ++y) {
        const __m128i luma =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(yLeft + 8 * y)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(yRight + 8 * y)));
        const __m128i chroma =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + 8 * y)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + 8 * y)));
        auto* out = reinterpret_cast<__m128i*>(dst + y * stride);
        _mm_storeu_si128(out, _mm_unpacklo_epi8(luma, chroma));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(luma, chroma));
    }
#else
    for (int y = 0; y < 8; ++y) {
        std::uint8_t* out = dst + y * stride;
        for (int j = 0; j < 8; ++j) {
            const std::uint8_t* luma = j < 4 ? yLeft + 8 * y + 2 * j : yRight + 8 * y + 2 * j - 8;
            out[4 * j] = luma[0];
            out[4 * j + 1] = u[8 * y + j];
            out[4 * j + 2] = luma[1];
            out[4 * j + 3] = v[8 * y + j];
        }
    }
#endif
}

// Returns a block slot to zeros: the samples, and the coefficients past them when there were AC
// codes (a block without them only ever had its DC coefficient, now overwritten by samples).
inline void clearBlock(std::int16_t* block, bool hadAc) {
#if defined(__SSE2__)
    auto* p = reinterpret_cast<__m128i*>(block);
    const __m128i zero = _mm_setzero_si128();
    _mm_store_si128(p, zero);
    _mm_store_si128(p + 1, zero);
    _mm_store_si128(p + 2, zero);
    _mm_store_si128(p + 3, zero);
    if (hadAc) {
        _mm_store_si128(p + 4, zero);
        _mm_store_si128(p + 5, zero);
        _mm_store_si128(p + 6, zero);
        _mm_store_si128(p + 7, zero);
    }
#else
    std::memset(block, 0, hadAc ? kBlockBytes : 64);
#endif
}

// Where each transformed MCU goes: YUY2 rows.
struct Yuy2Out {
    std::uint8_t* output;
    std::size_t stride;

    [[gnu::always_inline]] void mcu(const std::uint8_t* samples, int r, int m) const {
        packMcu(
            samples,
            output + static_cast<std::size_t>(r) * 8 * stride + 32 * static_cast<std::size_t>(m),
            stride);
    }
};

#if defined(__SSE2__)
// Row `y` of an MCU's 16 × 8 pixels as 32-bit pixels, converted in registers: pixels 0..3 in
// row[0] up to 12..15 in row[3].
[[gnu::always_inline]] inline void xrgbMcuRow(const std::uint8_t* mcu, int y, __m128i (&row)[4]) {
    const std::uint8_t* yLeft = mcu;
    const std::uint8_t* yRight = mcu + kBlockBytes;
    const std::uint8_t* u = mcu + 2 * kBlockBytes;
    const std::uint8_t* v = mcu + 3 * kBlockBytes;
    const __m128i luma =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(yLeft + 8 * y)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(yRight + 8 * y)));
    const __m128i chroma =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + 8 * y)),
                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + 8 * y)));
#if defined(__AVX2__)
    __m256i first, second;
    yuy2ToXrgb16(_mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi8(luma, chroma)),
                                         _mm_unpackhi_epi8(luma, chroma), 1),
                 first, second);
    row[0] = _mm256_castsi256_si128(first);
    row[1] = _mm256_castsi256_si128(second);
    row[2] = _mm256_extracti128_si256(first, 1);
    row[3] = _mm256_extracti128_si256(second, 1);
#else
    yuy2ToXrgb8(_mm_unpacklo_epi8(luma, chroma), row[0], row[1]);
    yuy2ToXrgb8(_mm_unpackhi_epi8(luma, chroma), row[2], row[3]);
#endif
}
#endif

// Where each transformed MCU goes: 32-bit pixels of the picture, turned by `Turn`. The MCU's
// 16 × 8 pixels are converted in registers; a turned MCU is written as 16 rows of 8 pixels by
// 4 × 4 transposes of 32-bit pixels.
template <PictureTurn Turn>
struct XrgbOut {
    std::uint8_t* output;
    std::size_t stride;
    int width;  // of the frame
    int height;

    [[gnu::always_inline]] void mcu(const std::uint8_t* mcu, int r, int m) const {
        const int x0 = 16 * m;
        const int y0 = 8 * r;
#if defined(__SSE2__)
        __m128i tile[8][4];
        for (int y = 0; y < 8; ++y) {
            xrgbMcuRow(mcu, y, tile[y]);
            if constexpr (Turn == PictureTurn::kUpright) {
                auto* out =
                    reinterpret_cast<__m128i*>(output + static_cast<std::size_t>(y0 + y) * stride +
                                               4 * static_cast<std::size_t>(x0));
                _mm_storeu_si128(out, tile[y][0]);
                _mm_storeu_si128(out + 1, tile[y][1]);
                _mm_storeu_si128(out + 2, tile[y][2]);
                _mm_storeu_si128(out + 3, tile[y][3]);
            }
        }
        if constexpr (Turn != PictureTurn::kUpright) {
            for (int rg = 0; rg < 2; ++rg) {
                for (int cg = 0; cg < 4; ++cg) {
                    // Clockwise, the frame's lower rows come first in a picture row.
                    const bool cw = Turn == PictureTurn::kClockwise;
                    const __m128i a = tile[4 * rg + (cw ? 3 : 0)][cg];
                    const __m128i b = tile[4 * rg + (cw ? 2 : 1)][cg];
                    const __m128i c = tile[4 * rg + (cw ? 1 : 2)][cg];
                    const __m128i d = tile[4 * rg + (cw ? 0 : 3)][cg];
                    const __m128i ab0 = _mm_unpacklo_epi32(a, b);
                    const __m128i cd0 = _mm_unpacklo_epi32(c, d);
                    const __m128i ab1 = _mm_unpackhi_epi32(a, b);
                    const __m128i cd1 = _mm_unpackhi_epi32(c, d);
                    const __m128i columns[4] = {
                        _mm_unpacklo_epi64(ab0, cd0), _mm_unpackhi_epi64(ab0, cd0),
                        _mm_unpacklo_epi64(ab1, cd1), _mm_unpackhi_epi64(ab1, cd1)};
                    for (int k = 0; k < 4; ++k) {
                        const int x = x0 + 4 * cg + k;
                        std::uint8_t* at =
                            cw ? output + static_cast<std::size_t>(x) * stride +
                                     4 * static_cast<std::size_t>(height - y0 - 4 * rg - 4)
                               : output + static_cast<std::size_t>(width - 1 - x) * stride +
                                     4 * static_cast<std::size_t>(y0 + 4 * rg);
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), columns[k]);
                    }
                }
            }
        }
#else
        // Without vectors: the MCU as YUY2, each row converted by the scalar kernel, then placed.
        std::uint8_t packed[8 * 32];
        packMcu(mcu, packed, 32);
        std::uint8_t row[16 * 4];
        for (int y = 0; y < 8; ++y) {
            convert::xrgb32RowScalar(row, packed + 32 * y, 16);
            for (int x = 0; x < 16; ++x) {
                const int fx = x0 + x;
                const int fy = y0 + y;
                std::size_t at = 0;
                if constexpr (Turn == PictureTurn::kUpright) {
                    at = static_cast<std::size_t>(fy) * stride + 4 * static_cast<std::size_t>(fx);
                } else if constexpr (Turn == PictureTurn::kClockwise) {
                    at = static_cast<std::size_t>(fx) * stride +
                         4 * static_cast<std::size_t>(height - 1 - fy);
                } else {
                    at = static_cast<std::size_t>(width - 1 - fx) * stride +
                         4 * static_cast<std::size_t>(fy);
                }
                std::memcpy(output + at, row + 4 * x, 4);
            }
        }
#endif
    }
};

// Where each transformed MCU goes for a window of the upright picture: only the window's pixels,
// `output` holding its top-left one. MCUs outside the window are not converted at all; those
// wholly inside are stored as XrgbOut stores them, those across its edges pixel by pixel.
struct XrgbWindowOut {
    std::uint8_t* output;
    std::size_t stride;
    int left, top, right, bottom;  // frame pixels; right and bottom exclusive

    [[gnu::always_inline]] void mcu(const std::uint8_t* mcu, int r, int m) const {
        const int x0 = 16 * m;
        const int y0 = 8 * r;
        if (x0 + 16 <= left || x0 >= right || y0 + 8 <= top || y0 >= bottom) {
            return;
        }
        const int yFirst = std::max(top - y0, 0);
        const int yEnd = std::min(bottom - y0, 8);
        const int xFirst = std::max(left - x0, 0);
        const int xEnd = std::min(right - x0, 16);
#if !defined(__SSE2__)
        std::uint8_t packed[8 * 32];
        packMcu(mcu, packed, 32);
#endif
        for (int y = yFirst; y < yEnd; ++y) {
            std::uint8_t* out = output + static_cast<std::size_t>(y0 + y - top) * stride;
#if defined(__SSE2__)
            __m128i row[4];
            xrgbMcuRow(mcu, y, row);
            if (xFirst == 0 && xEnd == 16) {
                auto* at =
                    reinterpret_cast<__m128i*>(out + 4 * static_cast<std::size_t>(x0 - left));
                _mm_storeu_si128(at, row[0]);
                _mm_storeu_si128(at + 1, row[1]);
                _mm_storeu_si128(at + 2, row[2]);
                _mm_storeu_si128(at + 3, row[3]);
                continue;
            }
            alignas(16) std::uint8_t pixels[16 * 4];
            for (int k = 0; k < 4; ++k) {
                _mm_store_si128(reinterpret_cast<__m128i*>(pixels + 16 * k), row[k]);
            }
#else
            std::uint8_t pixels[16 * 4];
            convert::xrgb32RowScalar(pixels, packed + 32 * y, 16);
#endif
            std::memcpy(out + 4 * static_cast<std::size_t>(x0 + xFirst - left), pixels + 4 * xFirst,
                        4 * static_cast<std::size_t>(xEnd - xFirst));
        }
    }
};

template <class Out>
void decodeMcus(JpegDecoder& d, const Out& out) {
    const IdctKernels& kernels = idctKernels();
    const FastTables& tables = fastTables();
    BitStream bits{d.data + d.entropyStart, d.data + d.length, 0, 0};
    int predictors[3] = {0, 0, 0};

    // Each MCU's four blocks are cleared right after packing, so the row buffer needs clearing
    // only once here (the reference path may have left samples in it).
    constexpr std::size_t kMcuBytes = 4 * kBlockBytes;
    std::memset(d.rowBuffer, 0, static_cast<std::size_t>(d.mcusPerRow) * kMcuBytes);

    const JpegComponent& cy = d.components[0];
    const JpegComponent& cu = d.components[1];
    const JpegComponent& cv = d.components[2];
    const std::uint16_t* qy = d.quant[cy.quantTable];
    const std::uint16_t* qu = d.quant[cu.quantTable];
    const std::uint16_t* qv = d.quant[cv.quantTable];

    for (int r = 0; r < d.height / 8; ++r) {
        for (int m = 0; m < d.mcusPerRow; ++m) {
            std::int16_t* yLeft =
                d.rowBuffer + static_cast<std::size_t>(m) * 4 * kBlockCoefficients;
            std::int16_t* yRight = yLeft + kBlockCoefficients;
            std::int16_t* u = yRight + kBlockCoefficients;
            std::int16_t* v = u + kBlockCoefficients;
            const bool acYLeft = decodeBlock(bits, yLeft, tables, cy.tableSet, predictors[0]);
            const bool acYRight = decodeBlock(bits, yRight, tables, cy.tableSet, predictors[0]);
            const bool acU = decodeBlock(bits, u, tables, cu.tableSet, predictors[1]);
            const bool acV = decodeBlock(bits, v, tables, cv.tableSet, predictors[2]);
            transformTwo(kernels, yLeft, qy, acYLeft, yRight, qy, acYRight);
            transformTwo(kernels, u, qu, acU, v, qv, acV);
            out.mcu(samples(yLeft), r, m);
            clearBlock(yLeft, acYLeft);
            clearBlock(yRight, acYRight);
            clearBlock(u, acU);
            clearBlock(v, acV);
        }
    }
}

void decodeFrameFastBody(JpegDecoder& d, std::uint8_t* output) {
    decodeMcus(d, Yuy2Out{output, d.outputStride});
}

void decodeFrameFastXrgbBody(JpegDecoder& d, std::uint8_t* output, std::size_t stride,
                             PictureTurn turn) {
    switch (turn) {
        case PictureTurn::kUpright:
            decodeMcus(d, XrgbOut<PictureTurn::kUpright>{output, stride, d.width, d.height});
            return;
        case PictureTurn::kClockwise:
            decodeMcus(d, XrgbOut<PictureTurn::kClockwise>{output, stride, d.width, d.height});
            return;
        case PictureTurn::kCounterClockwise:
            decodeMcus(d,
                       XrgbOut<PictureTurn::kCounterClockwise>{output, stride, d.width, d.height});
            return;
    }
}

void decodeWindowFastXrgbBody(JpegDecoder& d, std::uint8_t* output, std::size_t stride,
                              const PictureWindow& window) {
    decodeMcus(d, XrgbWindowOut{output, stride, window.left, window.top, window.left + window.width,
                                window.top + window.height});
}
