// The vector inverse DCT kernels against the scalar transform, and the scalar transform's
// defining properties.

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "decode/idct.h"
#include "decode/jpeg_tables.h"

namespace korvane::jpeg {
namespace {

using Block = std::array<std::int16_t, 64>;
using Quant = std::array<std::uint16_t, 64>;
using Samples = std::array<std::uint8_t, 64>;

Samples scalar(const Block& coef, const Quant& q) {
    Samples out{};
    idctScalar(coef.data(), q.data(), out.data(), 8);
    return out;
}

// Blocks of several kinds: as real frames produce them, with a few large coefficients, and
// arbitrary 16-bit values; quantisation tables from 1 to the 16-bit extremes.
class BlockSource {
  public:
    explicit BlockSource(std::uint32_t seed) : rng_(seed) {}

    void next(Block& coef, Quant& q) {
        coef.fill(0);
        const int kind = pick(0, 5);
        const int qKind = pick(0, 3);
        for (auto& v : q) {
            switch (qKind) {
                case 0:
                    v = static_cast<std::uint16_t>(pick(1, 255));
                    break;  // 8-bit tables
                case 1:
                    v = static_cast<std::uint16_t>(pick(1, 4));
                    break;  // quality ~100
                case 2:
                    v = static_cast<std::uint16_t>(pick(0, 65535));
                    break;  // anything
                default:
                    v = static_cast<std::uint16_t>(pick(0, 1) ? 65535 : pick(255, 4096));
            }
        }
        switch (kind) {
            case 0: {  // natural: a DC and a few decaying low-frequency terms
                coef[0] = static_cast<std::int16_t>(pick(-1024, 1023));
                const int n = pick(0, 12);
                for (int i = 0; i < n; ++i) {
                    const int pos = pick(1, 63);
                    const int limit = 512 / (1 + pos / 4);
                    coef[static_cast<std::size_t>(pos)] =
                        static_cast<std::int16_t>(pick(-limit, limit));
                }
                break;
            }
            case 1:  // a single column or row of AC terms (exercises each pass's shortcut)
                coef[0] = static_cast<std::int16_t>(pick(-1024, 1023));
                for (int i = 1; i < 8; ++i) {
                    coef[static_cast<std::size_t>(pick(0, 1) ? i : 8 * i)] =
                        static_cast<std::int16_t>(pick(-300, 300));
                }
                break;
            case 2:  // every coefficient at the baseline limits
                for (auto& v : coef) {
                    v = static_cast<std::int16_t>(pick(-2047, 2047));
                }
                break;
            case 3:  // arbitrary 16-bit values
                for (auto& v : coef) {
                    v = static_cast<std::int16_t>(pick(-32768, 32767));
                }
                break;
            case 4:  // extremes only
                for (auto& v : coef) {
                    const int choice = pick(0, 4);
                    v = static_cast<std::int16_t>(choice == 0   ? -32768
                                                  : choice == 1 ? 32767
                                                  : choice == 2 ? 0
                                                                : pick(-2, 2));
                }
                break;
            default:  // sparse, with large isolated values
                for (int i = 0; i < 3; ++i) {
                    coef[static_cast<std::size_t>(pick(0, 63))] =
                        static_cast<std::int16_t>(pick(-32768, 32767));
                }
        }
    }

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  private:
    std::mt19937 rng_;
};

class IdctKernelTest : public ::testing::TestWithParam<int> {
  protected:
    const IdctKernels& kernels() const { return idctKernelSet(GetParam()); }
};

TEST_P(IdctKernelTest, SingleBlocksMatchScalarOnRandomBlocks) {
    BlockSource source(1234u + static_cast<std::uint32_t>(GetParam()));
    Block coef;
    Quant q;
    for (int i = 0; i < 100000; ++i) {
        source.next(coef, q);
        const Samples expected = scalar(coef, q);
        Samples got{};
        kernels().single(coef.data(), q.data(), got.data(), 8);
        ASSERT_EQ(got, expected) << "block " << i;
    }
}

TEST_P(IdctKernelTest, PairsMatchScalarOnRandomBlocks) {
    BlockSource source(99u + static_cast<std::uint32_t>(GetParam()));
    Block coefA, coefB;
    Quant qA, qB;
    for (int i = 0; i < 50000; ++i) {
        source.next(coefA, qA);
        source.next(coefB, qB);
        // Output rows interleaved with a stride, as a caller packing rows would use it.
        std::array<std::uint8_t, 8 * 24> out{};
        kernels().pair(coefA.data(), qA.data(), out.data(), coefB.data(), qB.data(), out.data() + 8,
                       24);
        const Samples a = scalar(coefA, qA);
        const Samples b = scalar(coefB, qB);
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 8; ++c) {
                ASSERT_EQ(out[static_cast<std::size_t>(r * 24 + c)],
                          a[static_cast<std::size_t>(r * 8 + c)])
                    << i;
                ASSERT_EQ(out[static_cast<std::size_t>(r * 24 + 8 + c)],
                          b[static_cast<std::size_t>(r * 8 + c)])
                    << i;
            }
            for (int c = 16; c < 24; ++c) {
                ASSERT_EQ(out[static_cast<std::size_t>(r * 24 + c)], 0) << "wrote outside its rows";
            }
        }
    }
}

// The decoder transforms each block in place, over its own coefficients.
TEST_P(IdctKernelTest, InPlaceTransformGivesTheSameSamples) {
    BlockSource source(7u);
    for (int i = 0; i < 2000; ++i) {
        Block coef;
        Quant q;
        source.next(coef, q);
        const Samples expected = scalar(coef, q);
        alignas(32) std::array<std::int16_t, 64> slot = coef;
        auto* bytes = reinterpret_cast<std::uint8_t*>(slot.data());
        kernels().single(slot.data(), q.data(), bytes, 8);
        ASSERT_EQ(0, std::memcmp(bytes, expected.data(), 64)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, IdctKernelTest, ::testing::Range(0, idctKernelSetCount()),
                         [](const auto& info) {
                             return std::string(idctKernelSet(info.param).name);
                         });

TEST(IdctScalar, DcOnlyBlocksAreFlatAndMatchTheShortcutValue) {
    const struct {
        int dc;
        int q;
    } cases[] = {{0, 1},     {-128, 8},   {127, 8},       {1, 16},         {-1024, 1},    {1023, 1},
                 {300, 255}, {-300, 255}, {32767, 65535}, {-32768, 65535}, {5000, 40000}, {-7, 3}};
    for (const auto& c : cases) {
        Block coef{};
        coef[0] = static_cast<std::int16_t>(c.dc);
        Quant q;
        q.fill(static_cast<std::uint16_t>(c.q));
        const Samples s = scalar(coef, q);
        const std::uint8_t v =
            idctDcOnlyValue(static_cast<std::int16_t>(c.dc), static_cast<std::uint16_t>(c.q));
        for (auto x : s) {
            ASSERT_EQ(x, v) << c.dc << " × " << c.q;
        }
    }
}

TEST(IdctScalar, DcOnlyValueIsTheLevelShiftedClampedMean) {
    // dc × q × 4, then (w + 16) >> 5, i.e. dc × q / 8 rounded, plus 128, clamped.
    EXPECT_EQ(idctDcOnlyValue(0, 16), 128);
    EXPECT_EQ(idctDcOnlyValue(8, 1), 129);
    EXPECT_EQ(idctDcOnlyValue(-8, 1), 127);
    EXPECT_EQ(idctDcOnlyValue(4, 1), 129);   // 0.5 rounds up
    EXPECT_EQ(idctDcOnlyValue(-4, 1), 128);  // -0.5 rounds up too
    EXPECT_EQ(idctDcOnlyValue(1016, 1), 255);
    EXPECT_EQ(idctDcOnlyValue(1024, 1), 255);
    EXPECT_EQ(idctDcOnlyValue(-1024, 1), 0);
    // Beyond -512..511 the range limit wraps as its table does: 600 + 128 lands in the zeros.
    EXPECT_EQ(idctDcOnlyValue(4800, 1), 0);
}

// A dequantised value beyond 16 bits enters the column pass's multiplications as its low 16 bits
// (signed). One coefficient in row 2 of column 0: the column's outputs are ±tmp3 (rows 0, 3, 4,
// 7) and ±tmp2 (rows 1, 2, 5, 6) descaled, and every row then has only its first term.
TEST(IdctScalar, ColumnPassMultipliesTheLow16BitsOfItsOperands) {
    Block coef{};
    coef[16] = 10;
    Quant q;
    q.fill(4000);  // 40000 does not fit 16 bits; as int16 it is -25536
    const Samples s = scalar(coef, q);

    auto sample = [](std::int64_t columnTerm) {
        const std::int64_t ws = (columnTerm + 1024) >> 11;
        const std::int64_t x = (ws + 16) >> 5;
        return static_cast<int>(
            kRangeLimit[static_cast<std::size_t>(kRangeLimitCentre + (x & 1023))]);
    };
    const std::int64_t operand = -25536;
    const std::int64_t tmp2 = operand * 4433;
    const std::int64_t tmp3 = operand * 4433 + operand * 6270;
    const int expected[8] = {sample(tmp3),  sample(tmp2),  sample(-tmp2), sample(-tmp3),
                             sample(-tmp3), sample(-tmp2), sample(tmp2),  sample(tmp3)};
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            EXPECT_EQ(s[static_cast<std::size_t>(r * 8 + c)], expected[r]) << r << "," << c;
        }
    }
    // The full-width operand would give another picture.
    EXPECT_NE(expected[0], sample(40000LL * 4433 + 40000LL * 6270));
}

// A block whose transform is known: a single horizontal cosine of frequency 1 gives samples that
// fall from left to right and are equal down each column.
TEST(IdctScalar, SingleHorizontalFrequencyVariesAcrossColumnsOnly) {
    Block coef{};
    coef[1] = 100;
    Quant q;
    q.fill(1);
    const Samples s = scalar(coef, q);
    for (int r = 1; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            EXPECT_EQ(s[static_cast<std::size_t>(r * 8 + c)], s[static_cast<std::size_t>(c)]);
        }
    }
    for (int c = 1; c < 8; ++c) {
        EXPECT_LT(s[static_cast<std::size_t>(c)], s[static_cast<std::size_t>(c - 1)]);
    }
    // Symmetric about the centre around 128.
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(s[static_cast<std::size_t>(c)] - 128, 128 - s[static_cast<std::size_t>(7 - c)],
                    1);
    }
}

}  // namespace
}  // namespace korvane::jpeg
