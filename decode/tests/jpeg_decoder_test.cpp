// The decoder's interface, its header rules (what it accepts, skips and refuses), what persists
// between frames, and how it treats damaged entropy data. Frame contents are checked against
// libjpeg-turbo in jpeg_oracle_test.cpp; here the fast path is also checked against the
// reference path on damaged input.

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>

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

Bytes frameOf(Scene scene, int width, int height, int quality = 75, std::uint32_t seed = 1) {
    testkit::EncodeOptions options;
    options.quality = quality;
    return testkit::encodeYuy2(testkit::makeScene(scene, width, height, seed), options);
}

std::size_t segmentOffset(const Bytes& frame, unsigned marker) {
    for (const auto& s : testkit::listSegments(frame)) {
        if (s.marker == marker) {
            return s.offset;
        }
    }
    ADD_FAILURE() << "no segment " << std::hex << marker;
    return 0;
}

Bytes removeSegment(const Bytes& frame, unsigned marker) {
    for (const auto& s : testkit::listSegments(frame)) {
        if (s.marker == marker) {
            Bytes out = frame;
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(s.offset),
                      out.begin() + static_cast<std::ptrdiff_t>(s.offset + 2 + s.length));
            return out;
        }
    }
    ADD_FAILURE() << "no segment " << std::hex << marker;
    return frame;
}

void putBe16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

// A Huffman-table segment's payload carrying the Annex K tables themselves.
Bytes annexKHuffmanPayload() {
    Bytes payload;
    const jpeg::HuffmanCodes* codeTables[] = {&jpeg::kDcLuminanceCodes, &jpeg::kAcLuminanceCodes,
                                              &jpeg::kDcChrominanceCodes,
                                              &jpeg::kAcChrominanceCodes};
    const std::uint8_t classIds[] = {0x00, 0x10, 0x01, 0x11};
    for (int t = 0; t < 4; ++t) {
        payload.push_back(classIds[t]);
        payload.insert(payload.end(), codeTables[t]->counts.begin(), codeTables[t]->counts.end());
        payload.insert(payload.end(), codeTables[t]->symbols.begin(),
                       codeTables[t]->symbols.begin() + codeTables[t]->symbolCount);
    }
    return payload;
}

// ---------------------------------------------------------------------------------------------
// Interface

TEST(JpegDecoderApi, CreateAcceptsOnlyTheInterleavedForm) {
    JpegDecoder* d = reinterpret_cast<JpegDecoder*>(0x1);
    EXPECT_EQ(Jpeg_CreateDecoder(&d, 2), 1);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(Jpeg_CreateDecoder(nullptr, 1), 1);
    ASSERT_EQ(Jpeg_CreateDecoder(&d, 1), 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Jpeg_DestroyDecoder(&d), 0);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(Jpeg_DestroyDecoder(&d), 1);
    EXPECT_EQ(Jpeg_DestroyDecoder(nullptr), 1);
}

TEST(JpegDecoderApi, NullDecoderIsRefused) {
    const Bytes frame = frameOf(Scene::Gradient, 32, 16);
    int w = 0, h = 0;
    std::uint8_t out[32 * 16 * 2];
    EXPECT_EQ(
        Jpeg_ParseHeaders(nullptr, frame.data(), static_cast<std::uint32_t>(frame.size()), &w, &h),
        1);
    EXPECT_EQ(Jpeg_DecodeFrame(nullptr, out), 1);
    EXPECT_EQ(Jpeg_DecodeFrameReference(nullptr, out), 1);
}

TEST(JpegDecoderApi, ParseReportsTheFrameSize) {
    DecoderHarness harness;
    const Bytes frame = frameOf(Scene::Portrait, 640, 480);
    int w = 0, h = 0;
    ASSERT_EQ(Jpeg_ParseHeaders(harness.get(), frame.data(),
                                static_cast<std::uint32_t>(frame.size()), &w, &h),
              0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(harness.get()->mcusPerRow, 40);
    EXPECT_EQ(harness.get()->outputSize, 640u * 480 * 2);
    EXPECT_EQ(harness.get()->outputStride, 1280u);
}

// Decoding needs a successful parse of the frame: after a refused one there is no geometry the
// caller has been told, so nothing is written.
TEST(JpegDecoderApi, DecodeWithoutAParsedFrameWritesNothing) {
    DecoderHarness harness;
    Bytes out(64, 0x11);
    EXPECT_EQ(Jpeg_DecodeFrame(harness.get(), out.data()), 1);

    const Bytes good = frameOf(Scene::Gradient, 16, 8);
    ASSERT_TRUE(harness.decode(good).has_value());
    const Bytes bad = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x02};
    int w = 0, h = 0;
    ASSERT_EQ(Jpeg_ParseHeaders(harness.get(), bad.data(), static_cast<std::uint32_t>(bad.size()),
                                &w, &h),
              1);
    EXPECT_EQ(Jpeg_DecodeFrame(harness.get(), out.data()), 1);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0x11; }));
}

// The owner of the frame's bytes frees them after the decoder has parsed them: once it says so,
// the decoder holds no pointer into them, and a decode needs a new parse.
TEST(JpegDecoderApi, ReleasedFrameIsNotDecodedAgain) {
    DecoderHarness harness;
    EXPECT_EQ(Jpeg_ReleaseFrame(nullptr), 1);
    auto frame = std::make_unique<Bytes>(frameOf(Scene::Portrait, 32, 16));
    const auto first = harness.decode(*frame);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(Jpeg_ReleaseFrame(harness.get()), 0);
    frame.reset();  // the bytes are gone
    Bytes out(32 * 16 * 2, 0x11);
    EXPECT_EQ(Jpeg_DecodeFrame(harness.get(), out.data()), 1);
    EXPECT_EQ(Jpeg_DecodeFrameReference(harness.get(), out.data()), 1);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0x11; }));
    // A new parse makes it ready again.
    const auto again = harness.decode(frameOf(Scene::Portrait, 32, 16));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->yuy2, first->yuy2);
}

// ---------------------------------------------------------------------------------------------
// Header rules

struct HeaderCase {
    const char* name;
    std::function<Bytes(const Bytes&)> edit;
};

class RefusedHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(RefusedHeaders, ParseReturnsOne) {
    const Bytes frame = GetParam().edit(frameOf(Scene::Portrait, 64, 32));
    DecoderHarness harness;
    int w = -1, h = -1;
    EXPECT_EQ(Jpeg_ParseHeaders(harness.get(), frame.data(),
                                static_cast<std::uint32_t>(frame.size()), &w, &h),
              1);
    EXPECT_EQ(w, -1);
}

// Edits of the frame header (SOF0): payload byte `at` (0 = precision) set to `value`.
std::function<Bytes(const Bytes&)> sofByte(std::size_t at, std::uint8_t value) {
    return [at, value](const Bytes& f) {
        Bytes out = f;
        out[segmentOffset(f, 0xFFC0) + 4 + at] = value;
        return out;
    };
}

std::function<Bytes(const Bytes&)> sofSize(unsigned width, unsigned height) {
    return [width, height](const Bytes& f) {
        Bytes out = f;
        const std::size_t sof = segmentOffset(f, 0xFFC0);
        putBe16(out, sof + 5, height);
        putBe16(out, sof + 7, width);
        return out;
    };
}

std::function<Bytes(const Bytes&)> segmentLength(unsigned marker, unsigned length) {
    return [marker, length](const Bytes& f) {
        Bytes out = f;
        putBe16(out, segmentOffset(f, marker) + 2, length);
        return out;
    };
}

std::function<Bytes(const Bytes&)> inserted(unsigned marker, Bytes payload) {
    return [marker, payload](const Bytes& f) { return testkit::insertSegment(f, marker, payload); };
}

std::function<Bytes(const Bytes&)> truncatedAt(unsigned marker, std::size_t extra) {
    return [marker, extra](const Bytes& f) {
        return Bytes(f.begin(),
                     f.begin() + static_cast<std::ptrdiff_t>(segmentOffset(f, marker) + extra));
    };
}

std::function<Bytes(const Bytes&)> dqtByte(std::size_t at, std::uint8_t value) {
    return [at, value](const Bytes& f) {
        Bytes out = f;
        out[segmentOffset(f, 0xFFDB) + 4 + at] = value;
        return out;
    };
}

const HeaderCase kRefused[] = {
    {"empty", [](const Bytes&) { return Bytes{}; }},
    {"no_start_of_image",
     [](const Bytes& f) {
         Bytes o = f;
         o[1] = 0xD9;
         return o;
     }},
    {"start_of_image_only",
     [](const Bytes&) {
         return Bytes{0xFF, 0xD8};
     }},
    {"marker_cut_off",
     [](const Bytes&) {
         return Bytes{0xFF, 0xD8, 0xFF};
     }},
    {"length_cut_off",
     [](const Bytes&) {
         return Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00};
     }},
    {"not_a_marker",
     [](const Bytes& f) {
         Bytes o = f;
         o[2] = 0x12;
         return o;
     }},
    {"marker_below_c0",
     [](const Bytes& f) {
         Bytes o = f;
         o[3] = 0xBF;
         return o;
     }},
    {"fill_ff_ff", [](const Bytes& f) { return testkit::insertBytes(f, 2, {0xFF}); }},
    {"huffman_tables_even_annex_k", inserted(0xFFC4, annexKHuffmanPayload())},
    {"restart_interval", inserted(0xFFDD, {0x00, 0x04})},
    {"progressive_frame",
     [](const Bytes& f) {
         Bytes o = f;
         o[segmentOffset(f, 0xFFC0) + 1] = 0xC2;
         return o;
     }},
    {"extended_frame",
     [](const Bytes& f) {
         Bytes o = f;
         o[segmentOffset(f, 0xFFC0) + 1] = 0xC1;
         return o;
     }},
    {"end_of_image_before_scan", inserted(0xFFD9, {})},
    {"app2_segment", inserted(0xFFE2, {1, 2, 3})},
    {"segment_length_0", segmentLength(0xFFDB, 0)},
    {"segment_length_1", segmentLength(0xFFDB, 1)},
    {"segment_runs_past_data", segmentLength(0xFFE0, 0xFFF0)},
    {"data_ends_inside_quant_tables", truncatedAt(0xFFDB, 40)},
    {"data_ends_after_quant_tables",
     [](const Bytes& f) {
         const std::size_t sof = segmentOffset(f, 0xFFC0);
         return Bytes(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(sof));
     }},
    {"data_ends_inside_scan_header", truncatedAt(0xFFDA, 10)},
    {"quant_precision_2", dqtByte(0, 0x20)},
    {"quant_table_number_4", dqtByte(0, 0x04)},
    {"quant_values_short_of_64", segmentLength(0xFFDB, 2 + 1 + 63)},
    {"zero_width", sofSize(0, 32)},
    {"zero_height", sofSize(64, 0)},
    {"wider_than_2560", sofSize(2576, 32)},
    {"higher_than_1920", sofSize(64, 1921)},
    {"width_not_whole_mcus", sofSize(56, 32)},
    {"luma_sampled_2x2", sofByte(7, 0x22)},
    {"luma_sampled_1x1", sofByte(7, 0x11)},
    {"chroma_sampled_2x1", sofByte(10, 0x21)},
    {"chroma_sampled_1x2", sofByte(13, 0x12)},
    {"quant_table_number_4_in_frame", sofByte(8, 4)},
    {"scan_without_frame_header", [](const Bytes& f) { return removeSegment(f, 0xFFC0); }},
    {"scan_length_not_12",
     [](const Bytes& f) {
         // A longer scan header, the frame otherwise intact.
         Bytes out = testkit::insertBytes(f, segmentOffset(f, 0xFFDA) + 12, {0x00});
         putBe16(out, segmentOffset(f, 0xFFDA) + 2, 13);
         return out;
     }},
};

INSTANTIATE_TEST_SUITE_P(Frames, RefusedHeaders, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// APP0, APP1 and COM segments are passed over wherever they stand.
TEST(JpegHeaders, ApplicationAndCommentSegmentsAreSkipped) {
    const Bytes plain = frameOf(Scene::Edges, 64, 32);
    const auto expected = decodeFresh(plain);
    ASSERT_TRUE(expected.has_value());
    Bytes framed = testkit::insertSegment(plain, 0xFFFE, {'h', 'e', 'l', 'l', 'o'});
    framed = testkit::insertSegment(framed, 0xFFE1, Bytes(300, 0xFF));
    framed = testkit::insertSegment(framed, 0xFFE0, {});
    // And one between the frame header and the scan header.
    framed =
        testkit::insertBytes(framed, segmentOffset(framed, 0xFFDA), {0xFF, 0xFE, 0x00, 0x03, 0x21});
    const auto got = decodeFresh(framed);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->yuy2, expected->yuy2);
}

// A frame header of another length than 17 (one byte more, or its last component cut off).
Bytes frameHeaderOfLength(const Bytes& frame, unsigned length) {
    const std::size_t sof = segmentOffset(frame, 0xFFC0);
    Bytes out =
        length > 17 ? testkit::insertBytes(frame, sof + 2 + 17, Bytes(length - 17, 0)) : frame;
    if (length < 17) {
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(sof + 2 + length),
                  out.begin() + static_cast<std::ptrdiff_t>(sof + 2 + 17));
    }
    putBe16(out, sof + 2, length);
    return out;
}

// Precision or component count other than 8 and 3, or another length: the header is not taken
// and the last accepted geometry stays.
TEST(JpegHeaders, FrameHeaderOfAnotherKindKeepsTheLastAcceptedGeometry) {
    const HeaderCase cases[] = {
        {"precision_12", sofByte(0, 12)},
        {"one_component", sofByte(5, 1)},
        {"four_components", sofByte(5, 4)},
        {"length_18", [](const Bytes& f) { return frameHeaderOfLength(f, 18); }},
        {"length_14", [](const Bytes& f) { return frameHeaderOfLength(f, 14); }},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderHarness harness;
        ASSERT_TRUE(harness.decode(frameOf(Scene::Gradient, 32, 16)).has_value());

        const Bytes other = c.edit(frameOf(Scene::Portrait, 48, 24));
        const auto decoded = harness.decode(other);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->width, 32);
        EXPECT_EQ(decoded->height, 16);
        EXPECT_TRUE(decoded->guardIntact);

        // On a new decoder there is no accepted geometry: the scan header comes too early.
        EXPECT_FALSE(decodeFresh(other).has_value());
    }
}

// A scan header whose component count differs from the frame's sets no table selector: a new
// decoder keeps the luminance tables for all three components, a used one what it had.
TEST(JpegHeaders, ScanWithAnotherComponentCountLeavesTheSelectors) {
    const Bytes normal = frameOf(Scene::Portrait, 64, 32, 80);
    Bytes edited = normal;
    edited[segmentOffset(normal, 0xFFDA) + 4] = 2;  // the scan's component count
    const auto expected = decodeFresh(normal);
    ASSERT_TRUE(expected.has_value());

    DecoderHarness fresh;
    const auto got = fresh.decode(edited);
    ASSERT_TRUE(got.has_value());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fresh.get()->components[i].tableSet, 0) << i;
    }
    EXPECT_NE(got->yuy2, expected->yuy2);

    DecoderHarness used;
    ASSERT_TRUE(used.decode(normal).has_value());
    const auto again = used.decode(edited);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(used.get()->components[1].tableSet, 1);
    EXPECT_EQ(used.get()->components[2].tableSet, 1);
    EXPECT_EQ(again->yuy2, expected->yuy2);
}

TEST(JpegHeaders, SixteenBitQuantisationTablesReadTwoBytesPerValue) {
    const Bytes eight = frameOf(Scene::Portrait, 64, 32, 60);
    const Bytes sixteen = testkit::rewriteQuantTables(eight, 1);
    // Both tables in one segment, two bytes per value.
    const std::size_t dqt = segmentOffset(sixteen, 0xFFDB);
    EXPECT_EQ((sixteen[dqt + 2] << 8 | sixteen[dqt + 3]), 2 + 2 * (1 + 128));
    EXPECT_EQ(sixteen[dqt + 4], 0x10);

    const auto a = decodeFresh(eight);
    const auto b = decodeFresh(sixteen);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->yuy2, b->yuy2);
}

// Quantisation tables persist until replaced; each frame decodes with the tables it carries.
TEST(JpegHeaders, TablesPersistAndConsecutiveFramesUseTheirOwn) {
    const auto image = testkit::makeScene(Scene::Portrait, 64, 32, 9);
    testkit::EncodeOptions coarse;
    coarse.quality = 20;
    testkit::EncodeOptions fine;
    fine.quality = 95;
    const Bytes frameCoarse = testkit::encodeYuy2(image, coarse);
    const Bytes frameFine = testkit::encodeYuy2(image, fine);
    const auto oracleCoarse = testsupport::referenceDecodeYuy2(frameCoarse);
    const auto oracleFine = testsupport::referenceDecodeYuy2(frameFine);
    ASSERT_TRUE(oracleCoarse && oracleFine);
    ASSERT_NE(oracleCoarse->yuy2, oracleFine->yuy2);

    DecoderHarness harness;
    for (const auto& [frame, oracle] :
         {std::pair{&frameCoarse, &*oracleCoarse}, std::pair{&frameFine, &*oracleFine},
          std::pair{&frameCoarse, &*oracleCoarse}}) {
        const auto got = harness.decode(*frame);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->yuy2, oracle->yuy2);
    }
    // A frame without quantisation tables decodes with the last ones seen.
    ASSERT_TRUE(harness.decode(frameFine).has_value());
    const auto noTables = harness.decode(removeSegment(frameFine, 0xFFDB));
    ASSERT_TRUE(noTables.has_value());
    EXPECT_EQ(noTables->yuy2, oracleFine->yuy2);
}

// Scan-header checks stop at the first mismatch and leave the remaining selectors as they were:
// a decoder that has decoded a normal frame keeps chrominance tables for the chroma of a frame
// whose scan names the luminance tables, so that frame no longer decodes as encoded.
TEST(JpegHeaders, ScanSelectorsAfterAMismatchStayAsTheyWere) {
    testkit::EncodeOptions options;
    options.quality = 80;
    options.chromaUsesLuminanceTables = true;
    const auto image = testkit::makeScene(Scene::Portrait, 64, 32);
    const Bytes odd = testkit::encodeYuy2(image, options);
    const auto oracle = testsupport::referenceDecodeYuy2(odd);
    ASSERT_TRUE(oracle.has_value());

    DecoderHarness harness;
    ASSERT_TRUE(harness.decode(frameOf(Scene::Gradient, 32, 16)).has_value());
    EXPECT_EQ(harness.get()->components[1].tableSet, 1);
    const auto got = harness.decode(odd);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(harness.get()->components[1].tableSet, 1);
    EXPECT_NE(got->yuy2, oracle->yuy2);
    // Luma is coded identically either way: the first luma samples still agree.
    EXPECT_EQ(got->yuy2[0], oracle->yuy2[0]);
}

// ---------------------------------------------------------------------------------------------
// Frame geometry and the row buffer

TEST(JpegFrames, HeightOf484GivesSixtyMcuRowsAndLeavesTheRestUntouched) {
    const Bytes frame = frameOf(Scene::Portrait, 640, 484);
    const auto got = decodeFresh(frame);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->height, 484);
    const std::size_t produced = 640u * 2 * 480;
    EXPECT_TRUE(std::all_of(got->yuy2.begin() + static_cast<std::ptrdiff_t>(produced),
                            got->yuy2.end(),
                            [](std::uint8_t b) { return b == DecoderHarness::kUntouched; }));
    EXPECT_FALSE(std::all_of(got->yuy2.end() - static_cast<std::ptrdiff_t>(640 * 2 * 5),
                             got->yuy2.end() - static_cast<std::ptrdiff_t>(640 * 2 * 4),
                             [](std::uint8_t b) { return b == DecoderHarness::kUntouched; }));
}

TEST(JpegFrames, RowBufferIsKeptAndGrowsOnlyForWiderFrames) {
    DecoderHarness harness;
    ASSERT_TRUE(harness.decode(frameOf(Scene::Flat, 640, 16)).has_value());
    const std::int16_t* buffer = harness.get()->rowBuffer;
    EXPECT_EQ(harness.get()->rowBufferSize, 640u * 32);
    ASSERT_TRUE(harness.decode(frameOf(Scene::Flat, 320, 16)).has_value());
    EXPECT_EQ(harness.get()->rowBuffer, buffer);
    ASSERT_TRUE(harness.decode(frameOf(Scene::Flat, 640, 16)).has_value());
    EXPECT_EQ(harness.get()->rowBuffer, buffer);
    ASSERT_TRUE(harness.decode(frameOf(Scene::Flat, 1280, 16)).has_value());
    EXPECT_EQ(harness.get()->rowBufferSize, 1280u * 32);
}

// One decoder, frames of changing size and content, both paths alternating.
TEST(JpegFrames, ReusedDecoderDecodesEachFrameLikeAFreshOne) {
    DecoderHarness harness;
    const Bytes frames[] = {frameOf(Scene::Noise, 64, 16, 90), frameOf(Scene::Portrait, 320, 240),
                            frameOf(Scene::Edges, 16, 8, 30),
                            frameOf(Scene::Gradient, 176, 144, 100)};
    for (int round = 0; round < 2; ++round) {
        for (const Bytes& f : frames) {
            const auto path =
                round == 0 ? DecoderHarness::Path::Reference : DecoderHarness::Path::Fast;
            const auto got = harness.decode(f, path);
            const auto fresh = decodeFresh(f);
            ASSERT_TRUE(got && fresh);
            EXPECT_EQ(got->yuy2, fresh->yuy2);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Entropy data

// Data ends early: no error, lines fully coded before the cut are right, the rest comes from
// zero bits, exactly as if zeros followed.
TEST(JpegEntropy, TruncatedFrameDecodesItsTailFromZeroBits) {
    const Bytes full = frameOf(Scene::Portrait, 64, 64, 85);
    const auto oracle = testsupport::referenceDecodeYuy2(full);
    ASSERT_TRUE(oracle.has_value());
    const std::size_t start = testkit::entropyOffset(full);
    std::size_t cut = start + (full.size() - start) / 2;
    while (full[cut - 1] == 0xFF) {
        ++cut;
    }
    const Bytes truncated(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    Bytes zeroFilled = truncated;
    zeroFilled.resize(truncated.size() + 4096, 0x00);

    const auto got = decodeFresh(truncated);
    const auto padded = decodeFresh(zeroFilled);
    ASSERT_TRUE(got && padded);
    EXPECT_EQ(got->yuy2, padded->yuy2);
    EXPECT_NE(got->yuy2, oracle->yuy2);
    // The first MCU row needs far fewer bytes than half the frame.
    EXPECT_TRUE(firstLines(got->yuy2, 64, 8) == firstLines(oracle->yuy2, 64, 8));
    const auto reference = decodeFresh(truncated, DecoderHarness::Path::Reference);
    ASSERT_TRUE(reference.has_value());
    EXPECT_EQ(got->yuy2, reference->yuy2);
}

// A frame whose data ends right after the scan header decodes entirely from zero bits.
TEST(JpegEntropy, NoEntropyDataAtAll) {
    const Bytes full = frameOf(Scene::Portrait, 32, 16);
    const Bytes headersOnly(
        full.begin(), full.begin() + static_cast<std::ptrdiff_t>(testkit::entropyOffset(full)));
    const auto fast = decodeFresh(headersOnly);
    const auto reference = decodeFresh(headersOnly, DecoderHarness::Path::Reference);
    ASSERT_TRUE(fast && reference);
    EXPECT_EQ(fast->yuy2, reference->yuy2);
}

// A lone 0xFF as the last byte is no data byte: it decodes as if absent.
TEST(JpegEntropy, LoneFinalFfGivesNoBits) {
    const Bytes full = frameOf(Scene::Portrait, 64, 32);
    const std::size_t start = testkit::entropyOffset(full);
    Bytes cut(full.begin(),
              full.begin() + static_cast<std::ptrdiff_t>(start + (full.size() - start) / 3));
    while (cut.back() == 0xFF) {
        cut.pop_back();
    }
    Bytes withFf = cut;
    withFf.push_back(0xFF);
    for (auto path : {DecoderHarness::Path::Fast, DecoderHarness::Path::Reference}) {
        const auto a = decodeFresh(cut, path);
        const auto b = decodeFresh(withFf, path);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->yuy2, b->yuy2);
    }
}

// Markers inside the entropy data (restart markers, even an end of image) give no bits and do
// not reset the DC predictors: the frame decodes as if they were absent.
TEST(JpegEntropy, MarkersInEntropyDataArePassedOver) {
    const Bytes full = frameOf(Scene::Portrait, 64, 64, 90);
    const auto expected = decodeFresh(full);
    ASSERT_TRUE(expected.has_value());
    const std::size_t start = testkit::entropyOffset(full);
    for (const Bytes& marker :
         {Bytes{0xFF, 0xD0}, Bytes{0xFF, 0xD7}, Bytes{0xFF, 0xD9}, Bytes{0xFF, 0xFF}}) {
        for (std::size_t at :
             {start, start + 1, start + 37, start + (full.size() - start) / 2, full.size() - 2}) {
            while (full[at - 1] == 0xFF) {  // never between 0xFF and its stuffed 0x00
                ++at;
            }
            const Bytes edited = testkit::insertBytes(full, at, marker);
            for (auto path : {DecoderHarness::Path::Fast, DecoderHarness::Path::Reference}) {
                const auto got = decodeFresh(edited, path);
                ASSERT_TRUE(got.has_value());
                EXPECT_EQ(got->yuy2, expected->yuy2) << "marker at +" << at - start;
            }
        }
    }
}

// Damaged entropy data: decoding always completes, writes only its output, and the fast path
// gives exactly the reference path's bytes.
TEST(JpegEntropy, DamagedDataDecodesIdenticallyOnBothPaths) {
    std::mt19937 rng(42);
    const Bytes frames[] = {frameOf(Scene::Portrait, 64, 32, 75),
                            frameOf(Scene::Noise, 32, 16, 100), frameOf(Scene::Edges, 48, 24, 40)};
    for (int i = 0; i < 600; ++i) {
        Bytes f = frames[i % 3];
        const std::size_t start = testkit::entropyOffset(f);
        const int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = start + rng() % (f.size() - start);
            switch (rng() % 4) {
                case 0:
                    f[at] = static_cast<std::uint8_t>(rng());
                    break;
                case 1:
                    f[at] = 0xFF;
                    break;
                case 2:
                    f[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                    break;
                default:
                    f.resize(at);
                    break;
            }
            if (f.size() <= start) {
                break;
            }
        }
        const auto fast = decodeFresh(f);
        const auto reference = decodeFresh(f, DecoderHarness::Path::Reference);
        ASSERT_TRUE(fast && reference) << i;
        EXPECT_TRUE(fast->guardIntact && reference->guardIntact);
        ASSERT_EQ(fast->yuy2, reference->yuy2) << "case " << i;
    }
}

// All-ones data contains the invalid code patterns; runs of ZRL and long codes overshoot the
// block. Both paths agree and finish.
TEST(JpegEntropy, InvalidCodesAndOvershootingRunsDecodeIdentically) {
    const Bytes full = frameOf(Scene::Portrait, 32, 16);
    const Bytes headers(full.begin(),
                        full.begin() + static_cast<std::ptrdiff_t>(testkit::entropyOffset(full)));
    const Bytes patterns[] = {
        Bytes(200, 0xFF),  // all markers: no bits at all
        [] {
            Bytes b;
            for (int i = 0; i < 200; ++i) {
                b.push_back(0xFF);
                b.push_back(0x00);
            }
            return b;
        }(),
        Bytes(300, 0xFE),
        Bytes(300, 0xF0),
        Bytes(300, 0x7F),
        Bytes(300, 0xAA),
    };
    for (const Bytes& p : patterns) {
        Bytes f = headers;
        f.insert(f.end(), p.begin(), p.end());
        const auto fast = decodeFresh(f);
        const auto reference = decodeFresh(f, DecoderHarness::Path::Reference);
        ASSERT_TRUE(fast && reference);
        EXPECT_EQ(fast->yuy2, reference->yuy2);
    }
}

}  // namespace
}  // namespace korvane::testing
