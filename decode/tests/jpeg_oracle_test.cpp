// Oracle tests: frames libjpeg-turbo encoded, decoded by our decoder (both paths) and compared
// byte for byte with libjpeg-turbo's own decode (accurate integer IDCT, chroma at its own
// resolution, packed the same way).

#include <algorithm>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "decode/tests/decoder_harness.h"
#include "testsupport/decode_testkit/jpeg_testkit.h"
#include "testsupport/reference_jpeg.h"

namespace korvane::testing {
namespace {

using testkit::EncodeOptions;
using testkit::Scene;

enum class Tables {
    EightBit,           // quality-scaled Annex K tables limited to 8 bits, written as 8-bit
    SixteenBitWritten,  // the same values written with 16-bit precision
    SixteenBitValues,   // tables not limited to 8 bits (values up to 32767 at low quality)
};

const char* tablesName(Tables t) {
    switch (t) {
        case Tables::EightBit:
            return "8bit";
        case Tables::SixteenBitWritten:
            return "16bit_written";
        case Tables::SixteenBitValues:
            return "16bit_values";
    }
    return "?";
}

Bytes encode(const testkit::Yuy2Image& image, int quality, Tables tables) {
    EncodeOptions options;
    options.quality = quality;
    options.forceBaseline = tables != Tables::SixteenBitValues;
    Bytes frame = testkit::encodeYuy2(image, options);
    if (tables == Tables::SixteenBitWritten) {
        frame = testkit::rewriteQuantTables(frame, 1);
    }
    return frame;
}

// Decodes with both paths and libjpeg-turbo and compares every produced line; lines past the
// last whole MCU row must stay untouched.
void expectMatchesOracle(const Bytes& frame, const std::string& what) {
    SCOPED_TRACE(what);
    const auto oracle = testsupport::referenceDecodeYuy2(frame);
    ASSERT_TRUE(oracle.has_value());
    ASSERT_EQ(oracle->warnings, 0) << "libjpeg-turbo found the frame corrupt";
    for (auto path : {DecoderHarness::Path::Fast, DecoderHarness::Path::Reference}) {
        const auto ours = decodeFresh(frame, path);
        ASSERT_TRUE(ours.has_value());
        ASSERT_EQ(ours->width, oracle->width);
        ASSERT_EQ(ours->height, oracle->height);
        EXPECT_TRUE(ours->guardIntact);
        const int lines = ours->height / 8 * 8;
        ASSERT_TRUE(firstLines(ours->yuy2, ours->width, lines) ==
                    firstLines(oracle->yuy2, oracle->width, lines))
            << (path == DecoderHarness::Path::Fast ? "fast" : "reference") << " path differs";
        const auto tail = ours->yuy2.begin() + static_cast<std::ptrdiff_t>(ours->width) * 2 * lines;
        EXPECT_TRUE(std::all_of(tail, ours->yuy2.end(),
                                [](std::uint8_t b) { return b == DecoderHarness::kUntouched; }));
    }
}

struct SceneCase {
    Scene scene;
    Tables tables;
};

class OracleQualities : public ::testing::TestWithParam<SceneCase> {};

// Every quality from 1 to 100 on a small frame of each scene and each kind of table.
TEST_P(OracleQualities, EveryQualityMatchesLibjpeg) {
    const SceneCase& c = GetParam();
    const auto image = testkit::makeScene(c.scene, 64, 48, 3);
    for (int quality = 1; quality <= 100; ++quality) {
        const Bytes frame = encode(image, quality, c.tables);
        ASSERT_FALSE(frame.empty());
        expectMatchesOracle(frame, "quality " + std::to_string(quality));
        if (HasFatalFailure() || HasNonfatalFailure()) {
            return;
        }
    }
}

std::vector<SceneCase> allSceneCases() {
    std::vector<SceneCase> cases;
    for (Scene s : {Scene::Flat, Scene::Gradient, Scene::Edges, Scene::Noise, Scene::Portrait,
                    Scene::Detailed}) {
        for (Tables t : {Tables::EightBit, Tables::SixteenBitWritten, Tables::SixteenBitValues}) {
            cases.push_back({s, t});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Scenes, OracleQualities, ::testing::ValuesIn(allSceneCases()),
                         [](const auto& info) {
                             return std::string(testkit::sceneName(info.param.scene)) + "_" +
                                    tablesName(info.param.tables);
                         });

struct SizeCase {
    int width;
    int height;
    Scene scene;
    int quality;
};

class OracleSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(OracleSizes, MatchesLibjpeg) {
    const SizeCase& c = GetParam();
    const auto image = testkit::makeScene(c.scene, c.width, c.height, 11);
    const Bytes frame = encode(image, c.quality, Tables::EightBit);
    ASSERT_FALSE(frame.empty());
    expectMatchesOracle(frame, "");
}

INSTANTIATE_TEST_SUITE_P(
    Frames, OracleSizes,
    ::testing::Values(SizeCase{640, 480, Scene::Portrait, 75},
                      SizeCase{640, 480, Scene::Portrait, 100},
                      SizeCase{640, 480, Scene::Detailed, 75},
                      SizeCase{640, 480, Scene::Detailed, 100},
                      SizeCase{640, 480, Scene::Detailed, 50},
                      SizeCase{640, 480, Scene::Noise, 100}, SizeCase{640, 480, Scene::Edges, 90},
                      SizeCase{16, 8, Scene::Noise, 50}, SizeCase{176, 144, Scene::Gradient, 75},
                      SizeCase{240, 180, Scene::Portrait, 75},  // 180 lines: 22 MCU rows
                      SizeCase{640, 484, Scene::Portrait, 75},  // 60 MCU rows
                      SizeCase{2560, 1920, Scene::Portrait, 90}),
    [](const auto& info) {
        return std::string(testkit::sceneName(info.param.scene)) + "_" +
               std::to_string(info.param.width) + "x" + std::to_string(info.param.height) + "_q" +
               std::to_string(info.param.quality);
    });

// Noise at high quality codes many 0xFF bytes, each followed by a stuffed 0x00.
TEST(Oracle, StuffedBytesAreDataBytes) {
    const auto image = testkit::makeScene(Scene::Noise, 128, 64, 5);
    const Bytes frame = encode(image, 100, Tables::EightBit);
    int stuffed = 0;
    for (std::size_t i = testkit::entropyOffset(frame); i + 1 < frame.size(); ++i) {
        stuffed += frame[i] == 0xFF && frame[i + 1] == 0x00;
    }
    ASSERT_GT(stuffed, 20);
    expectMatchesOracle(frame, "");
}

// Several random noise frames: the most varied coefficient statistics.
TEST(Oracle, RandomNoiseFrames) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        const auto image = testkit::makeScene(Scene::Noise, 96, 32, seed);
        expectMatchesOracle(encode(image, static_cast<int>(seed * 5), Tables::EightBit),
                            "seed " + std::to_string(seed));
    }
}

// 16-bit tables up to 8191, beyond what quality scaling gives: libjpeg-turbo's encoder keeps the
// coefficients consistent with them, so every dequantised value and every sum the column pass
// multiplies stays within 16 bits. (Beyond that the column pass's reduction of its operands to 16
// bits applies, and libjpeg-turbo's C and vector IDCTs each answer differently.)
TEST(Oracle, LargeSixteenBitTables) {
    std::mt19937 rng(17);
    for (int kind = 0; kind < 3; ++kind) {
        for (Scene scene : {Scene::Portrait, Scene::Noise, Scene::Edges, Scene::Gradient}) {
            testkit::QuantTable luma{}, chroma{};
            for (std::size_t i = 0; i < 64; ++i) {
                switch (kind) {
                    case 0:
                        luma[i] = chroma[i] = 8191;
                        break;
                    case 1:
                        luma[i] = static_cast<std::uint16_t>(256 + rng() % 7936);
                        chroma[i] = static_cast<std::uint16_t>(256 + rng() % 7936);
                        break;
                    default:  // fine low frequencies, coarse high ones
                        luma[i] = chroma[i] = static_cast<std::uint16_t>(
                            i < 10 ? 1 + rng() % 4 : 4096 + rng() % 4096);
                }
            }
            EncodeOptions options;
            options.lumaTable = luma;
            options.chromaTable = chroma;
            options.forceBaseline = false;
            const Bytes frame = testkit::encodeYuy2(
                testkit::makeScene(scene, 64, 32, static_cast<std::uint32_t>(kind)), options);
            ASSERT_FALSE(frame.empty());
            expectMatchesOracle(
                frame, std::string(testkit::sceneName(scene)) + " kind " + std::to_string(kind));
        }
    }
}

// A scan whose chroma entries name the luminance tables (0x00) stops the scan-header checks at
// the second entry; a fresh decoder's chroma selectors stay 0 (luminance), which is what such a
// frame needs.
TEST(Oracle, ChromaCodedWithLuminanceTablesDecodesOnAFreshDecoder) {
    EncodeOptions options;
    options.quality = 80;
    options.chromaUsesLuminanceTables = true;
    const Bytes frame = testkit::encodeYuy2(testkit::makeScene(Scene::Portrait, 64, 32), options);
    ASSERT_FALSE(frame.empty());
    expectMatchesOracle(frame, "");
}

}  // namespace
}  // namespace korvane::testing
