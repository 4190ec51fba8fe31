// The scalar inverse DCT: the portable reference every vector kernel is tested against.

#include <array>

#include "decode/idct.h"
#include "decode/idct_constants.h"
#include "decode/jpeg_tables.h"

namespace korvane::jpeg {

namespace {

// Arithmetic is carried out on unsigned 32-bit values so that it wraps as the fixed-width
// arithmetic of the transform does, without undefined behaviour; a result is read back as
// signed where the sign matters (shifts, the final index).
using u32 = std::uint32_t;

// The bit pattern is kept, so -1 becomes 0xFFFFFFFF and wrapped sums and products match signed
// ones bit for bit.
constexpr u32 w(std::int32_t x) {
    return static_cast<u32>(x);
}

// A multiplication by a constant whose operand is first reduced to a signed 16-bit value. The
// product always fits 32 bits.
constexpr u32 mul16(u32 operand, std::int32_t constant) {
    // The cast keeps the low 16 bits as signed, so 40000 is multiplied as -25536.
    return w(static_cast<std::int16_t>(operand) * constant);
}

// A multiplication by a constant on the full 32-bit value, wrapping.
constexpr u32 mul32(u32 operand, std::int32_t constant) {
    return operand * w(constant);
}

// Divides by 2^n with halves rounded upwards; the shift is done on the signed value to keep the
// sign. With n = 5, 47 gives 1, 48 gives 2 and -17 gives -1.
constexpr std::int32_t descale(u32 x, int n) {
    return static_cast<std::int32_t>(x + (u32{1} << (n - 1))) >> n;
}

// The mask yields 0 to 1023 for negative x too (-1 reads offset 1023), which bounds the index;
// values 1024 apart share an entry.
constexpr std::uint8_t rangeLimit(std::int32_t x) {
    return kRangeLimit[static_cast<std::size_t>(kRangeLimitCentre + (x & 1023))];
}

// The product fits a signed 32-bit value even at the extreme: -32768 × 65535 = -2147450880.
u32 dequantize(const std::int16_t* coef, const std::uint16_t* quant, int index) {
    return w(static_cast<std::int32_t>(coef[index]) * static_cast<std::int32_t>(quant[index]));
}

}  // namespace

void idctScalar(const std::int16_t* coef, const std::uint16_t* quant, std::uint8_t* out,
                std::ptrdiff_t stride) {
    // Needs no initial value, as both branches of the column loop write all eight entries of their
    // column. Samples are written only after that loop, so decodeFrameReference can transform a
    // block in place.
    std::array<std::int32_t, 64> ws;

    for (int c = 0; c < 8; ++c) {
        const std::int16_t* in = coef + c;
        const std::uint16_t* q = quant + c;
        // This case affects results, not just speed. The butterfly would shift the DC product left
        // by 13 and wrap from 2^18 on: a product of 2^18 gives 2^20 here but would give -2^20
        // there.
        if (in[8] == 0 && in[16] == 0 && in[24] == 0 && in[32] == 0 && in[40] == 0 && in[48] == 0 &&
            in[56] == 0) {
            const std::int32_t dcval =
                static_cast<std::int32_t>(dequantize(in, q, 0) << kIdctPass1Bits);
            for (int r = 0; r < 8; ++r) {
                ws[static_cast<std::size_t>(r * 8 + c)] = dcval;
            }
            continue;
        }

        // Even part.
        u32 z2 = dequantize(in, q, 16);
        u32 z3 = dequantize(in, q, 48);
        // The sum is reduced to 16 bits after the addition, so splitting this product in two would
        // change results once the sum leaves that range.
        u32 z1 = mul16(z2 + z3, kFix0_541196100);
        const u32 tmp2e = z1 + mul16(z3, -kFix1_847759065);
        const u32 tmp3e = z1 + mul16(z2, kFix0_765366865);

        z2 = dequantize(in, q, 0);
        z3 = dequantize(in, q, 32);
        // Rows 0 and 4 have a multiplier of 1.0, so a shift brings them to the products' scale,
        // without the reduction to 16 bits.
        const u32 tmp0e = (z2 + z3) << kIdctConstBits;
        const u32 tmp1e = (z2 - z3) << kIdctConstBits;

        const u32 tmp10 = tmp0e + tmp3e;
        const u32 tmp13 = tmp0e - tmp3e;
        const u32 tmp11 = tmp1e + tmp2e;
        const u32 tmp12 = tmp1e - tmp2e;

        // Odd part.
        u32 tmp0 = dequantize(in, q, 56);
        u32 tmp1 = dequantize(in, q, 40);
        u32 tmp2 = dequantize(in, q, 24);
        u32 tmp3 = dequantize(in, q, 8);

        // The sums need the plain terms, so they come before tmp0 to tmp3 are overwritten by their
        // products.
        z1 = tmp0 + tmp3;
        z2 = tmp1 + tmp2;
        z3 = tmp0 + tmp2;
        u32 z4 = tmp1 + tmp3;
        const u32 z5 = mul16(z3 + z4, kFix1_175875602);

        tmp0 = mul16(tmp0, kFix0_298631336);
        tmp1 = mul16(tmp1, kFix2_053119869);
        tmp2 = mul16(tmp2, kFix3_072711026);
        tmp3 = mul16(tmp3, kFix1_501321110);
        z1 = mul16(z1, -kFix0_899976223);
        z2 = mul16(z2, -kFix2_562915447);
        z3 = mul16(z3, -kFix1_961570560);
        z4 = mul16(z4, -kFix0_390180644);

        z3 += z5;
        z4 += z5;

        tmp0 += z1 + z3;
        tmp1 += z2 + z4;
        tmp2 += z2 + z3;
        tmp3 += z1 + z4;

        std::int32_t* col = ws.data() + c;
        // Rows r and 7 - r share an even term and differ only in the sign of the odd one.
        col[0] = descale(tmp10 + tmp3, kIdctColumnShift);
        col[56] = descale(tmp10 - tmp3, kIdctColumnShift);
        col[8] = descale(tmp11 + tmp2, kIdctColumnShift);
        col[48] = descale(tmp11 - tmp2, kIdctColumnShift);
        col[16] = descale(tmp12 + tmp1, kIdctColumnShift);
        col[40] = descale(tmp12 - tmp1, kIdctColumnShift);
        col[24] = descale(tmp13 + tmp0, kIdctColumnShift);
        col[32] = descale(tmp13 - tmp0, kIdctColumnShift);
    }

    for (int r = 0; r < 8; ++r) {
        const std::int32_t* row = ws.data() + r * 8;
        std::uint8_t* o = out + r * stride;
        // Tests the column results, where small terms may have rounded to 0. This case only saves
        // time: after the mask, both ways keep bits 5 to 14 of w0 + 16.
        if (row[1] == 0 && row[2] == 0 && row[3] == 0 && row[4] == 0 && row[5] == 0 &&
            row[6] == 0 && row[7] == 0) {
            const std::uint8_t v = rangeLimit(descale(w(row[0]), kIdctDcRowShift));
            for (int c = 0; c < 8; ++c) {
                o[c] = v;
            }
            continue;
        }

        u32 z2 = w(row[2]);
        u32 z3 = w(row[6]);
        // The column butterfly again, but mul32 keeps operands at their full 32 bits, so the
        // passes are not interchangeable.
        u32 z1 = mul32(z2 + z3, kFix0_541196100);
        const u32 tmp2e = z1 + mul32(z3, -kFix1_847759065);
        const u32 tmp3e = z1 + mul32(z2, kFix0_765366865);

        const u32 tmp0e = (w(row[0]) + w(row[4])) << kIdctConstBits;
        const u32 tmp1e = (w(row[0]) - w(row[4])) << kIdctConstBits;

        const u32 tmp10 = tmp0e + tmp3e;
        const u32 tmp13 = tmp0e - tmp3e;
        const u32 tmp11 = tmp1e + tmp2e;
        const u32 tmp12 = tmp1e - tmp2e;

        u32 tmp0 = w(row[7]);
        u32 tmp1 = w(row[5]);
        u32 tmp2 = w(row[3]);
        u32 tmp3 = w(row[1]);

        z1 = tmp0 + tmp3;
        z2 = tmp1 + tmp2;
        z3 = tmp0 + tmp2;
        u32 z4 = tmp1 + tmp3;
        const u32 z5 = mul32(z3 + z4, kFix1_175875602);

        tmp0 = mul32(tmp0, kFix0_298631336);
        tmp1 = mul32(tmp1, kFix2_053119869);
        tmp2 = mul32(tmp2, kFix3_072711026);
        tmp3 = mul32(tmp3, kFix1_501321110);
        z1 = mul32(z1, -kFix0_899976223);
        z2 = mul32(z2, -kFix2_562915447);
        z3 = mul32(z3, -kFix1_961570560);
        z4 = mul32(z4, -kFix0_390180644);

        z3 += z5;
        z4 += z5;

        tmp0 += z1 + z3;
        tmp1 += z2 + z4;
        tmp2 += z2 + z3;
        tmp3 += z1 + z4;

        o[0] = rangeLimit(descale(tmp10 + tmp3, kIdctRowShift));
        o[7] = rangeLimit(descale(tmp10 - tmp3, kIdctRowShift));
        o[1] = rangeLimit(descale(tmp11 + tmp2, kIdctRowShift));
        o[6] = rangeLimit(descale(tmp11 - tmp2, kIdctRowShift));
        o[2] = rangeLimit(descale(tmp12 + tmp1, kIdctRowShift));
        o[5] = rangeLimit(descale(tmp12 - tmp1, kIdctRowShift));
        o[3] = rangeLimit(descale(tmp13 + tmp0, kIdctRowShift));
        o[4] = rangeLimit(descale(tmp13 - tmp0, kIdctRowShift));
    }
}

// Matches idctScalar for such a block, where every row takes the short case. With dc 10 and quant
// 16: 160 × 4 = 640, then (640 + 16) >> 5 = 20, the offset looked up in the table.
std::uint8_t idctDcOnlyValue(std::int16_t dc, std::uint16_t quant) {
    const u32 dcval = w(static_cast<std::int32_t>(dc) * static_cast<std::int32_t>(quant))
                      << kIdctPass1Bits;
    return rangeLimit(descale(dcval, kIdctDcRowShift));
}

}  // namespace korvane::jpeg
