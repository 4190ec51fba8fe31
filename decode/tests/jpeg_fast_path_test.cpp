// The fast path's builds (portable, and AVX2 where the processor has it) against the reference
// path on the cases its shortcuts must get right: hand-coded blocks that fill the block at
// position 63 or overshoot it, 0xFF bytes at every position of the refill word, data cut short
// at every byte near its end (in an exactly sized buffer, so that the sanitizers see any read
// past it), and encoded frames of every kind of scene.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode/jpeg_decoder.h"
#include "decode/jpeg_decoder_internal.h"
#include "decode/jpeg_decoder_reference.h"
#include "decode/jpeg_tables.h"
#include "decode/tests/decoder_harness.h"
#include "testsupport/decode_testkit/jpeg_testkit.h"
#include "testsupport/reference_jpeg.h"

namespace korvane::testing {
namespace {

using testkit::Scene;

// Decodes `frame` (copied into a buffer of exactly its size) with fast build `build`; the guard
// bytes behind the output must stay untouched.
std::optional<Bytes> decodeWithBuild(int build, const Bytes& frame) {
    const Bytes exact(frame.begin(), frame.end());
    DecoderHarness harness;
    int w = 0, h = 0;
    if (Jpeg_ParseHeaders(harness.get(), exact.data(), static_cast<std::uint32_t>(exact.size()), &w,
                          &h) != 0) {
        return std::nullopt;
    }
    const std::size_t size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 2;
    Bytes out(size + DecoderHarness::kGuard, DecoderHarness::kUntouched);
    jpeg::fastDecoder(build).decode(*harness.get(), out.data());
    for (std::size_t i = size; i < out.size(); ++i) {
        EXPECT_EQ(out[i], DecoderHarness::kUntouched) << "output guard overwritten";
    }
    out.resize(size);
    return out;
}

constexpr PictureTurn kTurns[] = {PictureTurn::kUpright, PictureTurn::kClockwise,
                                  PictureTurn::kCounterClockwise};

// The 32-bit picture of `frame`, turned by `turn`, by fast build `build` (or, for build -1, the
// reference path), in rows with 16 spare bytes each and guard bytes behind: the spare bytes and
// the guard must stay untouched. Rows returned without their spare bytes.
std::optional<Bytes> decodeXrgbWithBuild(int build, const Bytes& frame, PictureTurn turn) {
    const Bytes exact(frame.begin(), frame.end());
    DecoderHarness harness;
    int w = 0, h = 0;
    if (Jpeg_ParseHeaders(harness.get(), exact.data(), static_cast<std::uint32_t>(exact.size()), &w,
                          &h) != 0) {
        return std::nullopt;
    }
    const auto rowBytes = static_cast<std::size_t>(turnedWidth(turn, w, h)) * 4;
    const auto rows = static_cast<std::size_t>(turnedHeight(turn, w, h));
    const std::size_t stride = rowBytes + 16;
    Bytes out(stride * rows + DecoderHarness::kGuard, DecoderHarness::kUntouched);
    if (build < 0) {
        EXPECT_EQ(Jpeg_DecodeFrameXrgb32Reference(harness.get(), out.data(), stride, turn), 0);
    } else {
        jpeg::fastDecoder(build).decodeXrgb32(*harness.get(), out.data(), stride, turn);
    }
    Bytes picture;
    for (std::size_t r = 0; r < rows; ++r) {
        const auto row = out.begin() + static_cast<std::ptrdiff_t>(r * stride);
        picture.insert(picture.end(), row, row + static_cast<std::ptrdiff_t>(rowBytes));
        for (std::size_t i = rowBytes; i < stride; ++i) {
            EXPECT_EQ(row[static_cast<std::ptrdiff_t>(i)], DecoderHarness::kUntouched)
                << "row " << r << " written past the picture";
        }
    }
    for (std::size_t i = stride * rows; i < out.size(); ++i) {
        EXPECT_EQ(out[i], DecoderHarness::kUntouched) << "output guard overwritten";
    }
    return picture;
}

// Every fast build gives the reference path's bytes for `frame`: the YUY2 frame, and the 32-bit
// picture upright and turned either way.
void expectBuildsMatchReference(const Bytes& frame, const std::string& what) {
    const auto reference = decodeFresh(Bytes(frame), DecoderHarness::Path::Reference);
    ASSERT_TRUE(reference.has_value()) << what;
    for (int build = 0; build < jpeg::fastDecoderCount(); ++build) {
        const auto got = decodeWithBuild(build, frame);
        ASSERT_TRUE(got.has_value()) << what;
        EXPECT_TRUE(*got == reference->yuy2) << what << ", build " << jpeg::fastDecoder(build).name;
    }
    for (const PictureTurn turn : kTurns) {
        const auto expected = decodeXrgbWithBuild(-1, frame, turn);
        ASSERT_TRUE(expected.has_value()) << what;
        for (int build = 0; build < jpeg::fastDecoderCount(); ++build) {
            const auto got = decodeXrgbWithBuild(build, frame, turn);
            ASSERT_TRUE(got.has_value()) << what;
            EXPECT_TRUE(*got == *expected) << what << ", 32-bit, turn " << static_cast<int>(turn)
                                           << ", build " << jpeg::fastDecoder(build).name;
        }
    }
}

Bytes encodedFrame(Scene scene, int width, int height, int quality) {
    testkit::EncodeOptions options;
    options.quality = quality;
    return testkit::encodeYuy2(testkit::makeScene(scene, width, height), options);
}

// ---------------------------------------------------------------------------------------------
// Hand-coded entropy data

// Writes Huffman codes and value bits of the Annex K tables, most significant bit first, with a
// 0x00 stuffed after every 0xFF.
class EntropyWriter {
  public:
    void bits(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            current_ = static_cast<std::uint8_t>(current_ << 1 | ((value >> i) & 1));
            if (++filled_ == 8) {
                flush();
            }
        }
    }
    void symbol(const jpeg::HuffmanCodes& table, int symbol) {
        std::uint32_t code = 0;
        int k = 0;
        for (int length = 1; length <= 16; ++length) {
            for (int i = 0; i < table.counts[static_cast<std::size_t>(length - 1)]; ++i, ++k) {
                if (table.symbols[static_cast<std::size_t>(k)] == symbol) {
                    bits(code, length);
                    return;
                }
                ++code;
            }
            code <<= 1;
        }
        ADD_FAILURE() << "no code for symbol " << symbol;
    }
    // A coefficient: run of zeros, then `value` (not 0) with its magnitude category.
    void coefficient(const jpeg::HuffmanCodes& table, int run, int value) {
        int size = 0;
        for (int m = value < 0 ? -value : value; m != 0; m >>= 1) {
            ++size;
        }
        symbol(table, run << 4 | size);
        bits(static_cast<std::uint32_t>(value < 0 ? value + (1 << size) - 1 : value), size);
    }
    // The DC difference 0 and end of block: a block of one flat colour.
    void flatBlock(const jpeg::HuffmanCodes& dc, const jpeg::HuffmanCodes& ac) {
        symbol(dc, 0);
        symbol(ac, 0x00);
    }
    Bytes finish() {
        while (filled_ != 0) {
            bits(1, 1);  // pad with ones
        }
        return out_;
    }

  private:
    void flush() {
        out_.push_back(current_);
        if (current_ == 0xFF) {
            out_.push_back(0x00);
        }
        current_ = 0;
        filled_ = 0;
    }
    Bytes out_;
    std::uint8_t current_ = 0;
    int filled_ = 0;
};

// How a case codes the first luminance block (after its DC difference 0); the other three blocks
// of the 16 × 8 frame's one MCU are flat.
struct BlockCase {
    const char* name;
    void (*code)(EntropyWriter& w, const jpeg::HuffmanCodes& ac);
    bool valid;  // libjpeg decodes it to the same samples (no overshooting run, modest values)
};

const BlockCase kBlockCases[] = {
    {"last_coefficient_at_63_after_zero_runs",
     [](EntropyWriter& w, const jpeg::HuffmanCodes& ac) {
         for (int i = 0; i < 3; ++i) {
             w.symbol(ac, 0xF0);  // sixteen zeros
         }
         w.coefficient(ac, 14, -1);  // position 1 + 48 + 14 = 63: the block ends without a code
     },
     true},
    {"sixty_three_short_coefficients",  // pairs from position 1: the last one comes alone
     [](EntropyWriter& w, const jpeg::HuffmanCodes& ac) {
         for (int i = 1; i <= 63; ++i) {
             w.coefficient(ac, 0, i % 2 == 0 ? 1 : -1);
         }
     },
     true},
    {"long_value_then_sixty_two_short",  // pairs from position 2: the last pair ends at 63
     [](EntropyWriter& w, const jpeg::HuffmanCodes& ac) {
         w.coefficient(ac, 0, -700);
         for (int i = 2; i <= 63; ++i) {
             w.coefficient(ac, 0, i % 3 == 0 ? -1 : 1);
         }
     },
     true},
    // Values this large leave the range where the transform gives libjpeg's samples.
    {"every_category_both_signs",
     [](EntropyWriter& w, const jpeg::HuffmanCodes& ac) {
         for (int size = 1; size <= 10; ++size) {
             w.coefficient(ac, size % 3, (1 << (size - 1)));
             w.coefficient(ac, 0, -((1 << size) - 1));
         }
         w.symbol(ac, 0x00);
     },
     false},
    {"long_codes_and_zero_runs_mixed",
     [](EntropyWriter& w, const jpeg::HuffmanCodes& ac) {
         w.coefficient(ac, 0, 3);
         w.coefficient(ac, 9, -5);  // a code longer than the lookup index
         w.symbol(ac, 0xF0);
         w.coefficient(ac, 2, 1);
         w.coefficient(ac, 15, 2);  // run 15, long code, up to position 46
         w.coefficient(ac, 0, 1);
         w.symbol(ac, 0x00);
     },
     true},
    {"run_overshooting_the_block",  // invalid: run 15 from position 60 lands on 63
     [](EntropyWriter& w, const jpeg::HuffmanCodes& ac) {
         for (int i = 0; i < 3; ++i) {
             w.symbol(ac, 0xF0);
         }
         w.coefficient(ac, 11, 2);  // position 60
         w.coefficient(ac, 15, 1);  // overshoots: stored at 63, the block ends
     },
     false},
    {"zero_runs_overshooting_the_block",
     [](EntropyWriter& w, const jpeg::HuffmanCodes& ac) {
         w.coefficient(ac, 0, 1);
         for (int i = 0; i < 4; ++i) {
             w.symbol(ac, 0xF0);  // the fourth runs past 63
         }
     },
     false},
};

class HandCodedBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(HandCodedBlocks, EveryFastBuildMatchesTheReference) {
    const BlockCase& c = GetParam();
    const Bytes base = encodedFrame(Scene::Flat, 16, 8, 100);  // quantisation values 1
    Bytes frame(base.begin(),
                base.begin() + static_cast<std::ptrdiff_t>(testkit::entropyOffset(base)));
    EntropyWriter w;
    w.symbol(jpeg::kDcLuminanceCodes, 3);
    w.bits(5, 3);
    c.code(w, jpeg::kAcLuminanceCodes);
    w.symbol(jpeg::kDcLuminanceCodes, 0);
    w.coefficient(jpeg::kAcLuminanceCodes, 1, -2);
    w.symbol(jpeg::kAcLuminanceCodes, 0x00);
    w.flatBlock(jpeg::kDcChrominanceCodes, jpeg::kAcChrominanceCodes);
    w.flatBlock(jpeg::kDcChrominanceCodes, jpeg::kAcChrominanceCodes);
    const Bytes data = w.finish();
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(0xFF);
    frame.push_back(0xD9);

    expectBuildsMatchReference(frame, c.name);
    if (c.valid) {
        const auto oracle = testsupport::referenceDecodeYuy2(frame);
        ASSERT_TRUE(oracle.has_value());
        const auto fast = decodeFresh(frame);
        ASSERT_TRUE(fast.has_value());
        EXPECT_TRUE(fast->yuy2 == oracle->yuy2) << "differs from libjpeg";
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, HandCodedBlocks, ::testing::ValuesIn(kBlockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The bit reader

// A marker (no data bits) and a stuffed 0xFF at every offset of the first 48 data bytes: every
// position within the eight-byte refill word, at every fill level of the bit buffer.
TEST(FastPathBitReader, FfBytesAtEveryPositionOfTheRefillWord) {
    const Bytes frame = encodedFrame(Scene::Noise, 32, 16, 100);
    const std::size_t start = testkit::entropyOffset(frame);
    for (const Bytes& insert : {Bytes{0xFF, 0xD3}, Bytes{0xFF, 0x00}, Bytes{0xFE, 0xFF, 0xD0}}) {
        for (std::size_t at = start; at < start + 48; ++at) {
            if (frame[at - 1] == 0xFF) {
                continue;  // never between 0xFF and its stuffed 0x00
            }
            expectBuildsMatchReference(testkit::insertBytes(frame, at, insert),
                                       "insert of " + std::to_string(insert.size()) +
                                           " bytes at +" + std::to_string(at - start));
        }
    }
}

// Data cut at each of the last 24 bytes and right after its first bytes: the word refill must
// stop at the end of the buffer, and the zeros past it decode alike on every build.
TEST(FastPathBitReader, DataCutAtEveryByteNearItsEnd) {
    const Bytes frame = encodedFrame(Scene::Detailed, 32, 16, 95);
    const std::size_t start = testkit::entropyOffset(frame);
    std::vector<std::size_t> cuts;
    for (std::size_t n = 0; n < 24; ++n) {
        cuts.push_back(start + n);
        cuts.push_back(frame.size() - n);
    }
    for (std::size_t cut : cuts) {
        expectBuildsMatchReference(
            Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(cut)),
            "cut at +" + std::to_string(cut - start));
    }
}

// ---------------------------------------------------------------------------------------------
// Encoded frames

struct SceneCase {
    Scene scene;
    int quality;
};

class FastBuildScenes : public ::testing::TestWithParam<SceneCase> {};

TEST_P(FastBuildScenes, MatchTheReference) {
    const SceneCase& c = GetParam();
    expectBuildsMatchReference(
        encodedFrame(c.scene, 96, 48, c.quality),
        std::string(testkit::sceneName(c.scene)) + " q" + std::to_string(c.quality));
}

TEST(DecodeXrgb32, RefusesAStrideNarrowerThanThePictureAndAnUnparsedFrame) {
    const Bytes frame = encodedFrame(Scene::Gradient, 64, 32, 75);
    DecoderHarness harness;
    Bytes out(64 * 64 * 4, DecoderHarness::kUntouched);
    EXPECT_EQ(Jpeg_DecodeFrameXrgb32(harness.get(), out.data(), 64 * 4, PictureTurn::kUpright), 1);
    int w = 0, h = 0;
    ASSERT_EQ(Jpeg_ParseHeaders(harness.get(), frame.data(),
                                static_cast<std::uint32_t>(frame.size()), &w, &h),
              0);
    // Turned, the picture is 32 pixels wide: 64 × 4 bytes suffice upright, 32 × 4 turned.
    EXPECT_EQ(Jpeg_DecodeFrameXrgb32(harness.get(), out.data(), 64 * 4 - 4, PictureTurn::kUpright),
              1);
    EXPECT_EQ(
        Jpeg_DecodeFrameXrgb32(harness.get(), out.data(), 32 * 4 - 4, PictureTurn::kClockwise), 1);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(),
                            [](std::uint8_t b) { return b == DecoderHarness::kUntouched; }));
    EXPECT_EQ(Jpeg_DecodeFrameXrgb32(harness.get(), out.data(), 32 * 4, PictureTurn::kClockwise),
              0);
    EXPECT_EQ(Jpeg_DecodeFrameXrgb32(nullptr, out.data(), 64 * 4, PictureTurn::kUpright), 1);
}

// Windows of the upright picture: each pixel of the window as the reference's whole picture has
// it, nothing written beside the window's rows or behind them. The frames are 96 × 48 (six by six
// MCUs) and 48 × 21, whose last block row is partial and stays untouched.
struct WindowCase {
    const char* name;
    int width, height;  // of the frame
    PictureWindow window;
};

const WindowCase kWindowCases[] = {
    {"whole_frame", 96, 48, {0, 0, 96, 48}},
    {"whole_mcus_inside", 96, 48, {16, 8, 32, 16}},
    {"odd_edges_across_mcus", 96, 48, {3, 5, 37, 29}},
    {"centred_crop_like_the_display", 96, 48, {8, 6, 80, 36}},
    {"last_pixel", 96, 48, {95, 47, 1, 1}},
    {"one_column", 96, 48, {17, 0, 1, 48}},
    {"one_row_almost_whole", 96, 48, {1, 40, 94, 1}},
    {"into_the_partial_block_row", 48, 21, {5, 10, 40, 11}},
};

class WindowXrgb32 : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowXrgb32, EveryBuildGivesTheWindowOfTheReferencePicture) {
    const WindowCase& c = GetParam();
    const Bytes frame = encodedFrame(Scene::Portrait, c.width, c.height, 90);
    const auto whole = decodeXrgbWithBuild(-1, frame, PictureTurn::kUpright);
    ASSERT_TRUE(whole.has_value());
    const PictureWindow& win = c.window;
    const std::size_t rowBytes = static_cast<std::size_t>(win.width) * 4;
    const std::size_t stride = rowBytes + 20;
    for (int build = 0; build < jpeg::fastDecoderCount(); ++build) {
        DecoderHarness harness;
        int w = 0, h = 0;
        ASSERT_EQ(Jpeg_ParseHeaders(harness.get(), frame.data(),
                                    static_cast<std::uint32_t>(frame.size()), &w, &h),
                  0);
        Bytes out(stride * static_cast<std::size_t>(win.height) + DecoderHarness::kGuard,
                  DecoderHarness::kUntouched);
        jpeg::fastDecoder(build).decodeWindowXrgb32(*harness.get(), out.data(), stride, win);
        for (int r = 0; r < win.height; ++r) {
            const std::uint8_t* got = out.data() + static_cast<std::size_t>(r) * stride;
            const std::uint8_t* want =
                whole->data() + (static_cast<std::size_t>(win.top + r) * c.width + win.left) * 4;
            ASSERT_TRUE(std::equal(got, got + rowBytes, want))
                << jpeg::fastDecoder(build).name << ", window row " << r;
            ASSERT_TRUE(std::all_of(got + rowBytes, got + stride,
                                    [](std::uint8_t b) { return b == DecoderHarness::kUntouched; }))
                << jpeg::fastDecoder(build).name << ", written beside window row " << r;
        }
        EXPECT_TRUE(std::all_of(out.end() - DecoderHarness::kGuard, out.end(), [](std::uint8_t b) {
            return b == DecoderHarness::kUntouched;
        })) << "output guard overwritten";
    }
    // The entry point: this processor's build, the same bytes.
    DecoderHarness harness;
    int w = 0, h = 0;
    ASSERT_EQ(Jpeg_ParseHeaders(harness.get(), frame.data(),
                                static_cast<std::uint32_t>(frame.size()), &w, &h),
              0);
    Bytes viaEntry(stride * static_cast<std::size_t>(win.height), DecoderHarness::kUntouched);
    Bytes viaBuild = viaEntry;
    ASSERT_EQ(Jpeg_DecodeWindowXrgb32(harness.get(), viaEntry.data(), stride, win), 0);
    jpeg::fastDecoder(jpeg::fastDecoderCount() - 1)
        .decodeWindowXrgb32(*harness.get(), viaBuild.data(), stride, win);
    EXPECT_EQ(viaEntry, viaBuild);
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowXrgb32, ::testing::ValuesIn(kWindowCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeWindowXrgb32, RefusesWindowsOutsideTheFrameANarrowStrideAndAnUnparsedFrame) {
    const Bytes frame = encodedFrame(Scene::Gradient, 64, 32, 75);
    DecoderHarness harness;
    Bytes out(64 * 32 * 4, DecoderHarness::kUntouched);
    EXPECT_EQ(Jpeg_DecodeWindowXrgb32(harness.get(), out.data(), 64 * 4, {0, 0, 64, 32}), 1);
    int w = 0, h = 0;
    ASSERT_EQ(Jpeg_ParseHeaders(harness.get(), frame.data(),
                                static_cast<std::uint32_t>(frame.size()), &w, &h),
              0);
    const PictureWindow refused[] = {{-1, 0, 8, 8}, {0, -1, 8, 8}, {60, 0, 5, 8},
                                     {0, 30, 8, 3}, {0, 0, 0, 8},  {0, 0, 8, 0}};
    for (const PictureWindow& win : refused) {
        EXPECT_EQ(Jpeg_DecodeWindowXrgb32(harness.get(), out.data(), 64 * 4, win), 1)
            << win.left << "," << win.top << " " << win.width << "x" << win.height;
    }
    EXPECT_EQ(Jpeg_DecodeWindowXrgb32(harness.get(), out.data(), 8 * 4 - 4, {0, 0, 8, 8}), 1);
    EXPECT_EQ(Jpeg_DecodeWindowXrgb32(harness.get(), nullptr, 64 * 4, {0, 0, 8, 8}), 1);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(),
                            [](std::uint8_t b) { return b == DecoderHarness::kUntouched; }));
    EXPECT_EQ(Jpeg_DecodeWindowXrgb32(harness.get(), out.data(), 8 * 4, {56, 24, 8, 8}), 0);
    EXPECT_EQ(Jpeg_DecodeWindowXrgb32(nullptr, out.data(), 64 * 4, {0, 0, 8, 8}), 1);
}

// A height that is not a multiple of 8: the rows of the partial block row are written by neither
// path (the harness sees its untouched bytes there in both).
TEST(FastBuildPartialBlockRow, MatchesTheReferenceAndLeavesTheLastRowsAlone) {
    expectBuildsMatchReference(encodedFrame(Scene::Portrait, 48, 21, 90), "portrait 48x21");
    const auto upright =
        decodeXrgbWithBuild(0, encodedFrame(Scene::Portrait, 48, 21, 90), PictureTurn::kUpright);
    ASSERT_TRUE(upright.has_value());
    EXPECT_TRUE(std::all_of(upright->begin() + 48 * 4 * 16, upright->end(),
                            [](std::uint8_t b) { return b == DecoderHarness::kUntouched; }));
}

// The live frame's own size, where a turned picture's rows are the frame's 640 columns.
TEST(FastBuildLiveFrame, MatchesTheReferenceUprightAndTurned) {
    expectBuildsMatchReference(encodedFrame(Scene::Detailed, 640, 480, 75), "detailed 640x480");
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, FastBuildScenes,
    ::testing::Values(SceneCase{Scene::Flat, 75}, SceneCase{Scene::Gradient, 50},
                      SceneCase{Scene::Edges, 90}, SceneCase{Scene::Noise, 100},
                      SceneCase{Scene::Portrait, 75}, SceneCase{Scene::Detailed, 75},
                      SceneCase{Scene::Detailed, 100}),
    [](const auto& info) {
        return std::string(testkit::sceneName(info.param.scene)) + "_q" +
               std::to_string(info.param.quality);
    });

}  // namespace
}  // namespace korvane::testing
