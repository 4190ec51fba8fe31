// The constant tables: the Huffman codeTables against libjpeg-turbo's copy of Annex K, the three
// lookup forms against each other and against the canonical code definition, the range limit.

#include <algorithm>
#include <cstdio>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include "decode/jpeg_table_builders.h"
#include "decode/jpeg_tables.h"

namespace korvane::jpeg {
namespace {

// The one-lookup forms the decoder's step tables are built from, here as the reference the step
// tables are checked against (the decoder itself no longer carries them).
constexpr std::array<std::array<std::uint16_t, 1u << kDcFastBits>, 2> kDcFastTables = {
    build::buildDcFast(build::kDcLum), build::buildDcFast(build::kDcChr)};
constexpr std::array<std::array<std::uint32_t, 1u << kAcFastBits>, 2> kAcFastTables = {
    build::buildAcFast(build::kAcLum), build::buildAcFast(build::kAcChr)};
constexpr std::array<std::array<std::uint32_t, 1u << kAcFastBits>, 2> kAcNextTables = {
    build::buildAcNext(kAcFastTables[0]), build::buildAcNext(kAcFastTables[1])};

struct TableCase {
    const char* name;
    const HuffmanCodes* codes;
    bool ac;
    int tableSet;
    int maxLength;
};

const TableCase kTables[] = {
    {"dc_luminance", &kDcLuminanceCodes, false, 0, kDcLuminanceMaxLength},
    {"dc_chrominance", &kDcChrominanceCodes, false, 1, kDcChrominanceMaxLength},
    {"ac_luminance", &kAcLuminanceCodes, true, 0, kAcMaxLength},
    {"ac_chrominance", &kAcChrominanceCodes, true, 1, kAcMaxLength},
};

class HuffmanTables : public ::testing::TestWithParam<TableCase> {};

// libjpeg-turbo installs the Annex K tables with jpeg_set_defaults.
TEST_P(HuffmanTables, CodesMatchLibjpegStandardTables) {
    const TableCase& t = GetParam();
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    cinfo.in_color_space = JCS_YCbCr;
    cinfo.input_components = 3;
    jpeg_set_defaults(&cinfo);
    const JHUFF_TBL* lib =
        t.ac ? cinfo.ac_huff_tbl_ptrs[t.tableSet] : cinfo.dc_huff_tbl_ptrs[t.tableSet];
    int total = 0;
    for (int len = 1; len <= 16; ++len) {
        EXPECT_EQ(t.codes->counts[static_cast<std::size_t>(len - 1)], lib->bits[len])
            << "length " << len;
        total += lib->bits[len];
    }
    ASSERT_EQ(total, t.codes->symbolCount);
    for (int i = 0; i < total; ++i) {
        EXPECT_EQ(t.codes->symbols[static_cast<std::size_t>(i)], lib->huffval[i]) << "symbol " << i;
    }
    jpeg_destroy_compress(&cinfo);
}

// Every 16-bit pattern: the nibble table gives the code T.81's canonical assignment defines (or
// the invalid leaf for the all-ones pattern), and the fast tables (with the long-code table behind
// the AC ones) agree with the nibble table.
TEST_P(HuffmanTables, LookupFormsAgreeOnEveryBitPattern) {
    const TableCase& t = GetParam();
    // Canonical codes.
    std::vector<std::pair<std::uint32_t, int>> codes;  // (code, length) per symbol index
    std::uint32_t code = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < t.codes->counts[static_cast<std::size_t>(len - 1)]; ++i) {
            codes.emplace_back(code++, len);
        }
        code <<= 1;
    }
    const NibbleTable& nibble = t.ac ? kAcNibbleTables[static_cast<std::size_t>(t.tableSet)]
                                     : kDcNibbleTables[static_cast<std::size_t>(t.tableSet)];
    int invalid = 0;
    for (std::uint32_t pattern = 0; pattern < 65536; ++pattern) {
        int expectedLength = t.maxLength;
        int expectedSymbol = 0;
        bool found = false;
        for (std::size_t i = 0; i < codes.size() && !found; ++i) {
            if ((pattern >> (16 - codes[i].second)) == codes[i].first) {
                expectedLength = codes[i].second;
                expectedSymbol = t.codes->symbols[i];
                found = true;
            }
        }
        if (!found) {
            ++invalid;
            ASSERT_EQ(pattern >> (16 - t.maxLength), (1u << t.maxLength) - 1)
                << "only the all-ones pattern is no code";
        }
        const std::uint16_t leaf = nibbleLookup(nibble, pattern << 16);
        ASSERT_EQ((leaf >> 8) & 31, expectedLength) << std::hex << pattern;
        ASSERT_EQ(leaf & 0xFF, expectedSymbol) << std::hex << pattern;

        if (!t.ac) {
            const std::uint16_t fast =
                kDcFastTables[static_cast<std::size_t>(t.tableSet)][pattern >> (16 - kDcFastBits)];
            ASSERT_EQ(fast >> 8, expectedLength) << std::hex << pattern;
            ASSERT_EQ(fast & 0xFF, expectedSymbol) << std::hex << pattern;
            continue;
        }
        const std::uint32_t fast =
            kAcFastTables[static_cast<std::size_t>(t.tableSet)][pattern >> (16 - kAcFastBits)];
        const int size = expectedSymbol & 15;
        if (expectedLength + size <= kAcFastBits && found) {
            ASSERT_EQ(static_cast<int>(fast & 0xFF), expectedLength + size) << std::hex << pattern;
            ASSERT_EQ(static_cast<int>((fast >> 8) & 15), expectedSymbol >> 4);
            int value = 0;
            if (size > 0) {
                value = static_cast<int>((pattern >> (16 - expectedLength - size)) &
                                         ((1u << size) - 1));
                if (value < (1 << (size - 1))) {
                    value -= (1 << size) - 1;
                }
            }
            ASSERT_EQ(static_cast<std::int32_t>(fast) >> 16, value) << std::hex << pattern;
        } else if (expectedLength <= kAcFastBits && found) {
            ASSERT_EQ(fast & 0xFF, 0u);
            ASSERT_EQ(static_cast<int>((fast >> 8) & 0xFF), expectedLength);
            ASSERT_EQ(static_cast<int>((fast >> 16) & 0xFF), expectedSymbol);
        } else {
            ASSERT_EQ(fast, 0u) << std::hex << pattern;
            // Then the long-code table has the leaf.
            ASSERT_GE(pattern, kAcLongBase) << std::hex << pattern;
            const std::uint16_t leaf2 =
                kAcLongTables[static_cast<std::size_t>(t.tableSet)][pattern - kAcLongBase];
            ASSERT_EQ(leaf2 >> 8, expectedLength) << std::hex << pattern;
            ASSERT_EQ(leaf2 & 0xFF, expectedSymbol) << std::hex << pattern;
        }
        if (expectedLength + size > kAcFastBits && expectedLength <= kAcFastBits && found) {
            // Codes that fit the index but whose value does not always have value bits.
            ASSERT_GT(size, 0) << std::hex << pattern;
        }
    }
    EXPECT_EQ(invalid, 1 << (16 - t.maxLength));
}

INSTANTIATE_TEST_SUITE_P(AnnexK, HuffmanTables, ::testing::ValuesIn(kTables),
                         [](const auto& info) { return std::string(info.param.name); });

// Every index of the follow-on tables: what follows a complete coefficient is the coefficient the
// single table decodes from the bits after it, when that one lies wholly in the index.
TEST(AcNextTables, AgreeWithASecondSingleLookup) {
    for (std::size_t set = 0; set < 2; ++set) {
        const auto& fast = kAcFastTables[set];
        const auto& next = kAcNextTables[set];
        for (std::uint32_t i = 0; i < (1u << kAcFastBits); ++i) {
            SCOPED_TRACE(::testing::Message() << "set " << set << " index " << std::hex << i);
            const std::uint32_t first = fast[i];
            const std::uint32_t follow = next[i];
            const int firstBits = static_cast<int>(first & 0xFF);
            if (firstBits == 0) {
                ASSERT_EQ(follow, 0u);
                continue;
            }
            if ((first >> 8) == 0) {  // end of block
                ASSERT_EQ(follow, kAcNextEnds);
                continue;
            }
            const int left = kAcFastBits - firstBits;
            // The bits after the first, followed by every possible continuation: a second
            // coefficient is carried only when all continuations give the same one.
            const std::uint32_t rest = i & ((1u << left) - 1);
            std::uint32_t second = 0;
            bool carried = left > 0;
            for (std::uint32_t tail = 0; carried && tail < (1u << (kAcFastBits - left)); ++tail) {
                const std::uint32_t e = fast[(rest << (kAcFastBits - left)) | tail];
                if ((e & 0xFF) == 0 || static_cast<int>(e & 0xFF) > left ||
                    (tail != 0 && e != second)) {
                    carried = false;
                }
                second = e;
            }
            if (!carried) {
                ASSERT_EQ(follow, 0u);
                continue;
            }
            ASSERT_EQ(follow & 15, second & 0xFF);
            if ((second >> 8) == 0) {
                ASSERT_EQ(follow, (second & 0xFF) | kAcNextEnds);
                continue;
            }
            const std::uint32_t run = (second >> 8) & 15;
            ASSERT_EQ((follow >> 4) & 31, run + 1);
            ASSERT_EQ((follow >> 9) & 15, run);
            ASSERT_EQ(follow & kAcNextEnds, 0u);
            ASSERT_EQ(static_cast<std::int32_t>(follow) >> 16,
                      static_cast<std::int32_t>(second) >> 16);
        }
    }
}

// Every index of the step tables the fast decoder reads: the DC entry is the fast table's code
// with its bit count, the AC entry the first coefficient's code (from the nibble table), run and
// bit count with the follow-on table's second coefficient, and the bits to consume add up.
TEST(StepTables, AgreeWithTheFastAndNibbleTables) {
    for (std::size_t set = 0; set < 2; ++set) {
        for (std::uint32_t i = 0; i < (1u << kDcFastBits); ++i) {
            SCOPED_TRACE(::testing::Message() << "dc set " << set << " index " << std::hex << i);
            const std::uint32_t fast = kDcFastTables[set][i];
            const std::uint32_t step = kDcStepTables[set][i];
            ASSERT_EQ(step >> 12, fast >> 8);
            ASSERT_EQ((step >> 8) & 15, fast & 15);
            ASSERT_EQ(step & 63, (fast >> 8) + (fast & 15));
            ASSERT_EQ(step & 0xC0, 0u);
        }
        for (std::uint32_t i = 0; i < (1u << kAcFastBits); ++i) {
            SCOPED_TRACE(::testing::Message() << "ac set " << set << " index " << std::hex << i);
            const std::uint64_t step = kAcStepTables[set][i];
            const std::uint32_t fast = kAcFastTables[set][i];
            const std::uint32_t follow = kAcNextTables[set][i];
            if (fast == 0) {
                ASSERT_EQ(step, 0u);
                continue;
            }
            const std::uint16_t leaf = nibbleLookup(kAcNibbleTables[set], i << (32 - kAcFastBits));
            const std::uint64_t length = (leaf >> 8) & 31;
            const std::uint64_t run = (leaf >> 4) & 15;
            const std::uint64_t size = leaf & 15;
            const bool endOfBlock = (leaf & 0xFF) == 0;
            ASSERT_EQ((step >> 8) & 31, length);
            ASSERT_EQ((step >> 13) & 15, size);
            ASSERT_EQ((step >> 17) & 31, endOfBlock ? 0 : run + 1);
            ASSERT_EQ((step >> 22) & 15, run);
            ASSERT_EQ((step >> 36) & 31, length + size);
            const bool complete = (fast & 0xFF) != 0;
            if (!complete || endOfBlock) {
                // Nothing follows in the entry.
                ASSERT_EQ(step & 63, length + size);
                ASSERT_EQ((step >> 26) & 15, 0u);
                ASSERT_EQ((step >> 30) & 31, 0u);
                ASSERT_EQ(step >> 48, 0u);
                ASSERT_EQ((step & kAcStepEnds) != 0, endOfBlock);
                continue;
            }
            ASSERT_EQ(step & 63, length + size + (follow & 15));
            ASSERT_EQ((step >> 26) & 15, (follow >> 9) & 15);
            ASSERT_EQ((step >> 30) & 31, (follow >> 4) & 31);
            ASSERT_EQ(static_cast<std::int64_t>(step) >> 48,
                      static_cast<std::int32_t>(follow) >> 16);
            ASSERT_EQ((step & kAcStepEnds) != 0, (follow & kAcNextEnds) != 0);
            ASSERT_EQ(step & 0xC0, 0u);
            ASSERT_EQ((step >> 41) & 127, 0u);
        }
    }
}

TEST(RangeLimit, ClampsEveryValueInItsDomainAndWrapsBeyond) {
    ASSERT_EQ(kRangeLimit.size(), 1408u);
    for (int x = -512; x <= 511; ++x) {
        const int expected = std::clamp(x + 128, 0, 255);
        ASSERT_EQ(kRangeLimit[static_cast<std::size_t>(kRangeLimitCentre + (x & 1023))], expected)
            << x;
    }
    // Layout: 256 zeros, 0..255, 384 × 255, 384 zeros, 0..127.
    EXPECT_EQ(kRangeLimit[255], 0);
    EXPECT_EQ(kRangeLimit[256 + 200], 200);
    EXPECT_EQ(kRangeLimit[512 + 383], 255);
    EXPECT_EQ(kRangeLimit[896 + 383], 0);
    EXPECT_EQ(kRangeLimit[1280 + 127], 127);
}

TEST(NaturalOrder, OvershootingRunsLandOnTheLastPosition) {
    std::array<bool, 64> seen{};
    for (std::size_t i = 0; i < 64; ++i) {
        ASSERT_LT(kNaturalOrder[i], 64);
        EXPECT_FALSE(seen[kNaturalOrder[i]]);
        seen[kNaturalOrder[i]] = true;
    }
    for (std::size_t i = 64; i < 80; ++i) {
        EXPECT_EQ(kNaturalOrder[i], 63);
    }
}

}  // namespace
}  // namespace korvane::jpeg
