#pragma once

// The fixed-point constants of the accurate integer inverse DCT (Loeffler, Ligtenberg and
// Moschytz, as the Independent JPEG Group's library scales them), named once for the scalar
// reference and the vector code. Each multiplier c is held as round(c × 2^13).

#include <cstdint>

namespace korvane::jpeg {

inline constexpr int kIdctConstBits = 13;  // fraction bits of the multipliers
inline constexpr int kIdctPass1Bits = 2;   // extra precision the column pass keeps
inline constexpr std::int32_t kIdctOne = std::int32_t{1} << kIdctConstBits;  // 1.0

// The column pass keeps kIdctPass1Bits of fraction: its results are (x + 2^10) >> 11.
inline constexpr int kIdctColumnShift = kIdctConstBits - kIdctPass1Bits;
// The row pass removes them, the multipliers' fraction and the 8 of the 2-D transform's scale:
// its results are (x + 2^17) >> 18.
inline constexpr int kIdctRowShift = kIdctConstBits + kIdctPass1Bits + 3;
// A row without AC terms: (w0 + 2^4) >> 5.
inline constexpr int kIdctDcRowShift = kIdctPass1Bits + 3;

inline constexpr std::int32_t kFix0_298631336 = 2446;   // round(0.298631336 × 2^13)
inline constexpr std::int32_t kFix0_390180644 = 3196;   // round(0.390180644 × 2^13)
inline constexpr std::int32_t kFix0_541196100 = 4433;   // round(0.541196100 × 2^13)
inline constexpr std::int32_t kFix0_765366865 = 6270;   // round(0.765366865 × 2^13)
inline constexpr std::int32_t kFix0_899976223 = 7373;   // round(0.899976223 × 2^13)
inline constexpr std::int32_t kFix1_175875602 = 9633;   // round(1.175875602 × 2^13)
inline constexpr std::int32_t kFix1_501321110 = 12299;  // round(1.501321110 × 2^13)
inline constexpr std::int32_t kFix1_847759065 = 15137;  // round(1.847759065 × 2^13)
inline constexpr std::int32_t kFix1_961570560 = 16069;  // round(1.961570560 × 2^13)
inline constexpr std::int32_t kFix2_053119869 = 16819;  // round(2.053119869 × 2^13)
inline constexpr std::int32_t kFix2_562915447 = 20995;  // round(2.562915447 × 2^13)
inline constexpr std::int32_t kFix3_072711026 = 25172;  // round(3.072711026 × 2^13)

namespace idct_detail {
consteval std::int32_t fix(double c) {
    return static_cast<std::int32_t>(c * kIdctOne + 0.5);
}
}  // namespace idct_detail

static_assert(kFix0_298631336 == idct_detail::fix(0.298631336));
static_assert(kFix0_390180644 == idct_detail::fix(0.390180644));
static_assert(kFix0_541196100 == idct_detail::fix(0.541196100));
static_assert(kFix0_765366865 == idct_detail::fix(0.765366865));
static_assert(kFix0_899976223 == idct_detail::fix(0.899976223));
static_assert(kFix1_175875602 == idct_detail::fix(1.175875602));
static_assert(kFix1_501321110 == idct_detail::fix(1.501321110));
static_assert(kFix1_847759065 == idct_detail::fix(1.847759065));
static_assert(kFix1_961570560 == idct_detail::fix(1.961570560));
static_assert(kFix2_053119869 == idct_detail::fix(2.053119869));
static_assert(kFix2_562915447 == idct_detail::fix(2.562915447));
static_assert(kFix3_072711026 == idct_detail::fix(3.072711026));

}  // namespace korvane::jpeg
