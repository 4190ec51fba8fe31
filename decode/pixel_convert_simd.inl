// The constants the vectorised YUY2 conversions share, included inside an anonymous namespace by
// pixel_convert_sse2.cpp and pixel_convert_avx2.cpp (each gets its own copy, so no copy compiled
// for AVX2 can stand in for the SSE2 one at link time).
//
// Blue, green and red of a pixel as 16-bit values before clamping: with Y as it comes and
// c = U - 128 or V - 128, (1024 Y + t) >> 10 = Y + (t >> 10), where t >> 10 is (64 c × k) >> 16
// for the one-term blue and red (a high-half multiply of c << 6 by kBlueRed) and the 32-bit
// multiply-add of (u, v) with kGreen shifted right by 10 for green.

// A 32-bit lane holding two 16-bit multipliers: first for the even 16-bit lane (U), second for
// the odd one (V).
constexpr int pairConstant(int first, int second) {
    return static_cast<int>((static_cast<std::uint32_t>(second) << 16) |
                            (static_cast<std::uint32_t>(first) & 0xFFFFu));
}

constexpr int kBlueRed = pairConstant(1774, 1398);  // U to blue, V to red
constexpr int kGreen = pairConstant(-342, -716);    // U and V to green
constexpr int kGreenShift = 10;
constexpr int kChromaPreShift = 6;  // c × 64 before the high-half multiply
