// Frame reads through the camera link: stream sizes and buffers, each format's picture, bad frames.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "camera/camera_link_debug.h"
#include "camera/camera_tables.h"
#include "camera/tests/link_fixture.h"
#include "decode/jpeg_decoder.h"
#include "decode/pixel_convert.h"
#include "sim/scene.h"

namespace korvane {
namespace {

using testing::LinkFixture;

unsigned sizeOf(const std::vector<std::uint8_t>& buffer) {
    return static_cast<unsigned>(buffer.size());
}

class FrameRead : public LinkFixture {
  protected:
    void SetUp() override {
        LinkFixture::SetUp();
        openCamera();
    }

    // The simulator's own picture of the current window, as 24-bit bottom-up rows.
    std::vector<std::uint8_t> renderedBgr(int w, int h) {
        std::vector<std::uint8_t> yuy2(static_cast<std::size_t>(w) * h * 2);
        sim::View view;
        view.sensorWidth = device->config().sensorWidth;
        view.sensorHeight = device->config().sensorHeight;
        view.seed = device->config().seed;
        sim::renderSceneYuy2(yuy2, w, h, view, device->toneCurve());
        std::vector<std::uint8_t> bgr(static_cast<std::size_t>(w) * h * 3);
        Convert_Yuy2ToBgr24(bgr.data(), w, h, yuy2.data());
        return bgr;
    }

    static double meanAbsDiff(const std::vector<std::uint8_t>& a,
                              const std::vector<std::uint8_t>& b) {
        double sum = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            sum += std::abs(int(a[i]) - int(b[i]));
        }
        return sum / static_cast<double>(a.size());
    }
};

struct SizeCase {
    int format;
    bool compressed;
    std::size_t readSize;
    std::size_t outputSize;
};

TEST_F(FrameRead, StreamingFixesTheSizes) {
    const SizeCase cases[] = {
        {2, false, 640u * 480 * 2, 640u * 480 * 3},
        {4, false, 640u * 480 * 2, 640u * 480 * 2},
        {6, false, 640u * 480 * 2, 640u * 480},
        {2, true, 640u * 480 * 3, 640u * 480 * 3},
        {11, false, 640u * 480 * 3, 0},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "format " << c.format << " compressed " << c.compressed);
        startStream(c.format, c.compressed);
        const auto snap = Camera_Snapshot();
        EXPECT_EQ(snap.readSize, c.readSize);
        EXPECT_EQ(snap.outputFrameSize, c.outputSize);
        EXPECT_EQ(snap.decodeBufferSize, 640u * 480 * 2);
        EXPECT_EQ(device->reg(10), c.compressed || c.format == 11 ? 16 : 0);
        EXPECT_EQ(device->reg(6), 1);
        ASSERT_EQ(Set_CameraProperty(8, 0, 4), 0);
        EXPECT_EQ(device->reg(6), 0);
    }
}

// Streaming start selects the transfer first (register 10), then switches the stream on (6).
TEST_F(FrameRead, StreamingStartSetsTheTransferBeforeTheStream) {
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "uncompressed");
        startStream(2, compressed);
        ASSERT_EQ(Set_CameraProperty(8, 0, 4), 0);
        log->clear();
        ASSERT_EQ(Set_CameraProperty(8, 1, 4), 0);
        const auto writes = entries("write");
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0].reg, 10u);
        EXPECT_EQ(writes[0].value, compressed ? 16 : 0);
        EXPECT_EQ(writes[1].reg, 6u);
        EXPECT_EQ(writes[1].value, 1);
        ASSERT_EQ(Set_CameraProperty(8, 0, 4), 0);
    }
}

struct SmallBufferCase {
    const char* name;
    int startFormat;  // the format streaming started with
    int readFormat;   // the format asked for when reading
    bool compressed;
    std::size_t needed;
};

// A buffer smaller than the frame the read would write is refused with 8 before anything is read
// or written, and out_len tells the size needed; a buffer of that size takes the frame.
TEST_F(FrameRead, ABufferSmallerThanTheFrameIsRefusedUntouched) {
    const SmallBufferCase cases[] = {
        {"bgr24", 2, 2, false, 640 * 480 * 3},
        {"rgb565", 4, 4, false, 640 * 480 * 2},
        {"gray8", 6, 6, false, 640 * 480},
        {"bgr24_compressed", 2, 2, true, 640 * 480 * 3},
        // The format changes while streaming: the read writes the format asked for now, into a
        // buffer its caller sized for the format the stream started with.
        {"gray8_then_bgr24", 6, 2, false, 640 * 480 * 3},
        {"rgb565_then_bgr24", 4, 2, true, 640 * 480 * 3},
    };
    for (const SmallBufferCase& c : cases) {
        SCOPED_TRACE(c.name);
        startStream(c.startFormat, c.compressed);
        ASSERT_EQ(Set_CameraProperty(13, c.readFormat, 4), 0);
        log->clear();
        for (std::size_t size : {std::size_t{0}, std::size_t{640 * 480}, c.needed - 1}) {
            if (size >= c.needed) {
                continue;
            }
            std::vector<std::uint8_t> frame(size + 64, 0x5A);
            int len = -1;
            EXPECT_EQ(Read_CameraFrame(frame.data(), static_cast<unsigned>(size), &len), 8) << size;
            EXPECT_EQ(len, static_cast<int>(c.needed));
            EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](auto v) { return v == 0x5A; }));
        }
        EXPECT_TRUE(entries("frame").empty());  // nothing was read from the device either
        std::vector<std::uint8_t> frame(c.needed + 64, 0x5A);
        int len = -1;
        ASSERT_EQ(Read_CameraFrame(frame.data(), static_cast<unsigned>(c.needed), &len), 0);
        EXPECT_EQ(len, static_cast<int>(c.needed));
        EXPECT_TRUE(std::all_of(frame.end() - 64, frame.end(), [](auto v) { return v == 0x5A; }));
        ASSERT_EQ(Set_CameraProperty(8, 0, 4), 0);
    }
}

// Stopping the stream frees the compressed frame the decoder last parsed; the decoder forgets it,
// so a decode without a new parse has nothing to read.
TEST_F(FrameRead, StoppingTheStreamLeavesTheDecoderNothingToDecode) {
    startStream(2, true);
    std::vector<std::uint8_t> frame(640 * 480 * 3);
    int len = 0;
    ASSERT_EQ(Read_CameraFrame(frame.data(), sizeOf(frame), &len), 0);
    ASSERT_EQ(Set_CameraProperty(8, 0, 4), 0);
    ASSERT_NE(Camera_Decoder(), nullptr);
    std::vector<std::uint8_t> yuy2(640 * 480 * 2, 0x5A);
    EXPECT_EQ(Jpeg_DecodeFrame(Camera_Decoder(), yuy2.data()), 1);
    EXPECT_TRUE(std::all_of(yuy2.begin(), yuy2.end(), [](auto v) { return v == 0x5A; }));
    // The next stream parses its frames anew.
    startStream(2, true);
    ASSERT_EQ(Read_CameraFrame(frame.data(), sizeOf(frame), &len), 0);
    EXPECT_EQ(Jpeg_DecodeFrame(Camera_Decoder(), yuy2.data()), 0);
}

TEST_F(FrameRead, BuffersLiveFromTheFirstReadUntilStreamingStops) {
    startStream(2, true);
    EXPECT_EQ(Camera_Snapshot().decodeBufferAllocated, 0u);
    EXPECT_EQ(Camera_Snapshot().compressedCapacity, 0u);
    std::vector<std::uint8_t> frame(640 * 480 * 3);
    int len = 0;
    ASSERT_EQ(Read_CameraFrame(frame.data(), sizeOf(frame), &len), 0);
    EXPECT_EQ(len, 640 * 480 * 3);
    EXPECT_EQ(Camera_Snapshot().decodeBufferAllocated, 640u * 480 * 2);
    EXPECT_EQ(Camera_Snapshot().compressedCapacity, 640u * 480 * 3);
    ASSERT_EQ(Set_CameraProperty(8, 0, 4), 0);
    EXPECT_EQ(Camera_Snapshot().decodeBufferAllocated, 0u);
    EXPECT_EQ(Camera_Snapshot().compressedCapacity, 0u);
}

TEST_F(FrameRead, CompressedFlagChangeWaitsForTheNextStart) {
    startStream(2, true);
    ASSERT_EQ(Set_CameraProperty(9, 0, 4), 0);
    EXPECT_EQ(Camera_Snapshot().readSize, 640u * 480 * 3);
    ASSERT_EQ(Set_CameraProperty(8, 1, 4), 0);  // restarting resends and recomputes
    EXPECT_EQ(Camera_Snapshot().readSize, 640u * 480 * 2);
    EXPECT_EQ(device->reg(10), 0);
}

TEST_F(FrameRead, UncompressedFramesShowTheScene) {
    startStream(2, false);
    std::vector<std::uint8_t> frame(640 * 480 * 3, 0xAA);
    int len = 0;
    ASSERT_EQ(Read_CameraFrame(frame.data(), static_cast<unsigned>(frame.size()), &len), 0);
    EXPECT_EQ(len, 640 * 480 * 3);
    unsigned char count[4];
    ASSERT_EQ(Get_CameraProperty(48, count, 4, nullptr), 0);
    EXPECT_EQ(count[0] | (count[1] << 8) | (count[2] << 16), 640 * 480 * 2);
    // Only the frame's sensor noise tells the two apart.
    EXPECT_LT(meanAbsDiff(frame, renderedBgr(640, 480)), 4.0);
}

TEST_F(FrameRead, CompressedFramesDecodeToTheSceneWithinJpegError) {
    ASSERT_EQ(Set_CameraProperty(10, 100, 4), 0);
    startStream(2, true);
    std::vector<std::uint8_t> frame(640 * 480 * 3);
    int len = 0;
    ASSERT_EQ(Read_CameraFrame(frame.data(), sizeOf(frame), &len), 0);
    EXPECT_EQ(len, 640 * 480 * 3);
    EXPECT_LT(meanAbsDiff(frame, renderedBgr(640, 480)), 5.0);
    // Property 48 reports the compressed byte count, not the picture's size.
    unsigned char count[4];
    ASSERT_EQ(Get_CameraProperty(48, count, 4, nullptr), 0);
    const int bytes = count[0] | (count[1] << 8) | (count[2] << 16);
    EXPECT_GT(bytes, 1000);
    EXPECT_LT(bytes, 640 * 480 * 3);
}

TEST_F(FrameRead, FormatsAgreeOnTheSamePicture) {
    // 16-bit and 8-bit frames of the scene agree with the 24-bit one on every pixel within
    // what the sensor noise and the narrower formats allow.
    startStream(2, false);
    std::vector<std::uint8_t> bgr(640 * 480 * 3);
    int len = 0;
    ASSERT_EQ(Read_CameraFrame(bgr.data(), sizeOf(bgr), &len), 0);
    ASSERT_EQ(Set_CameraProperty(8, 0, 4), 0);

    startStream(6, false);
    std::vector<std::uint8_t> gray(640 * 480);
    ASSERT_EQ(Read_CameraFrame(gray.data(), sizeOf(gray), &len), 0);
    EXPECT_EQ(len, 640 * 480);
    ASSERT_EQ(Set_CameraProperty(8, 0, 4), 0);

    startStream(4, false);
    std::vector<std::uint8_t> rgb565(640 * 480 * 2);
    ASSERT_EQ(Read_CameraFrame(rgb565.data(), sizeOf(rgb565), &len), 0);
    EXPECT_EQ(len, 640 * 480 * 2);

    double grayDiff = 0;
    double redDiff = 0;
    for (int i = 0; i < 640 * 480; ++i) {
        const int b = bgr[3 * i], g = bgr[3 * i + 1], r = bgr[3 * i + 2];
        grayDiff += std::abs(gray[i] - (29 * b + 150 * g + 77 * r) / 256);
        const int word = rgb565[2 * i] | (rgb565[2 * i + 1] << 8);
        redDiff += std::abs(((word >> 11) << 3) - r);
    }
    EXPECT_LT(grayDiff / (640 * 480), 6.0);
    EXPECT_LT(redDiff / (640 * 480), 8.0);
}

// The preview's read: the same frame as a 24-bit read gives, kept and drawn as the display's
// 32-bit picture turned as asked (and, upright, the display's crop of it drawn alone), after the
// same requests of the same sizes. Each read runs on a fresh simulated
// camera of the same configuration, so both deliver the same first frame.
struct PictureCase {
    const char* name;
    bool compressed;
    PictureTurn turn;
};

class PictureRead : public FrameRead, public ::testing::WithParamInterface<PictureCase> {
  protected:
    // The requests of the last camera as its log lines, without their times.
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        for (sim::LogEntry e : log->entries()) {
            e.tMs = 0;
            out.push_back(e.toJson());
        }
        return out;
    }
};

TEST_P(PictureRead, IsTheTwentyFourBitFrameTurnedWithTheSameRequests) {
    const PictureCase& c = GetParam();
    startStream(2, c.compressed);
    std::vector<std::uint8_t> bgr(640 * 480 * 3);
    int len = 0;
    ASSERT_EQ(Read_CameraFrame(bgr.data(), sizeOf(bgr), &len), 0);
    const std::vector<std::string> frameRequests = requests();

    makeCamera(sim::Config{});
    openCamera();
    startStream(2, c.compressed);
    const int pw = turnedWidth(c.turn, 640, 480);
    std::vector<std::uint8_t> picture(640 * 480 * 4, 0x5A);
    camera::PictureFrame frame;
    ASSERT_EQ(Read_CameraPictureFrame(frame, &len), 0);
    EXPECT_EQ(len, 640 * 480 * 4);
    EXPECT_EQ(requests(), frameRequests);
    ASSERT_TRUE(frame.draw(picture.data(), static_cast<std::size_t>(pw) * 4, c.turn));
    EXPECT_EQ(requests(), frameRequests);  // drawing asks the device nothing

    if (c.turn == PictureTurn::kUpright) {
        const PictureWindow crop{8, 6, 624, 468};
        std::vector<std::uint8_t> window(624 * 468 * 4, 0x5A);
        ASSERT_TRUE(frame.drawWindow(window.data(), 624 * 4, crop));
        for (int r = 0; r < crop.height; ++r) {
            const auto from = picture.begin() + ((crop.top + r) * 640 + crop.left) * 4;
            ASSERT_TRUE(std::equal(from, from + 624 * 4, window.begin() + r * 624 * 4))
                << "crop row " << r;
        }
    }

    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const int px = c.turn == PictureTurn::kUpright     ? x
                           : c.turn == PictureTurn::kClockwise ? 479 - y
                                                               : y;
            const int py = c.turn == PictureTurn::kUpright     ? y
                           : c.turn == PictureTurn::kClockwise ? x
                                                               : 639 - x;
            const std::uint8_t* want =
                bgr.data() + (static_cast<std::size_t>(479 - y) * 640 + x) * 3;
            const std::uint8_t* got = picture.data() + (static_cast<std::size_t>(py) * pw + px) * 4;
            ASSERT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2] &&
                        got[3] == 0xFF)
                << "pixel " << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Turns, PictureRead,
    ::testing::Values(PictureCase{"compressed_upright", true, PictureTurn::kUpright},
                      PictureCase{"compressed_clockwise", true, PictureTurn::kClockwise},
                      PictureCase{"compressed_counter_clockwise", true,
                                  PictureTurn::kCounterClockwise},
                      PictureCase{"uncompressed_upright", false, PictureTurn::kUpright},
                      PictureCase{"uncompressed_clockwise", false, PictureTurn::kClockwise}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed read keeps the frame held before; draws refuse what does not fit and write nothing.
TEST_F(FrameRead, APictureReadKeepsTheHeldFrameOnFailureAndItsDrawsRefuseWhatDoesNotFit) {
    startStream(2, true);
    camera::PictureFrame frame;
    std::vector<std::uint8_t> picture(640 * 480 * 4, 0x5A);
    EXPECT_FALSE(frame.draw(picture.data(), 640 * 4, PictureTurn::kUpright));  // nothing held
    int len = -1;
    ASSERT_EQ(Read_CameraPictureFrame(frame, &len), 0);
    std::vector<std::uint8_t> first(640 * 480 * 4);
    ASSERT_TRUE(frame.draw(first.data(), 640 * 4, PictureTurn::kUpright));

    EXPECT_FALSE(frame.draw(picture.data(), 640 * 4 - 4, PictureTurn::kUpright));
    EXPECT_FALSE(frame.draw(picture.data(), 480 * 4 - 4, PictureTurn::kClockwise));
    EXPECT_FALSE(frame.draw(picture.data(), 640 * 4, static_cast<PictureTurn>(7)));
    const PictureWindow outside[] = {
        {-1, 0, 10, 10}, {0, 0, 641, 10}, {600, 470, 40, 11}, {0, 0, 0, 10}};
    for (const PictureWindow& w : outside) {
        EXPECT_FALSE(frame.drawWindow(picture.data(), 640 * 4, w)) << w.left << "," << w.top;
    }
    EXPECT_FALSE(frame.drawWindow(picture.data(), 9 * 4, {0, 0, 10, 10}));
    EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](auto v) { return v == 0x5A; }));

    device->faults().readsFail = true;
    len = -1;
    EXPECT_EQ(Read_CameraPictureFrame(frame, &len), 1);
    EXPECT_EQ(len, -1);
    device->faults().readsFail = false;
    device->faults().shortReadBytes = 10;  // cut inside the headers
    EXPECT_EQ(Read_CameraPictureFrame(frame, &len), 1);
    ASSERT_TRUE(frame.held());
    ASSERT_TRUE(frame.draw(picture.data(), 640 * 4, PictureTurn::kUpright));
    EXPECT_EQ(picture, first);
    ASSERT_EQ(Set_CameraProperty(8, 0, 4), 0);
    EXPECT_EQ(Read_CameraPictureFrame(frame, &len), 1);
}

TEST_F(FrameRead, Format11ReturnsTheCompressedBytes) {
    startStream(11, false);
    std::vector<std::uint8_t> jpeg(640 * 480 * 3);
    int len = 0;
    ASSERT_EQ(Read_CameraFrame(jpeg.data(), static_cast<unsigned>(jpeg.size()), &len), 0);
    ASSERT_GT(len, 4);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(jpeg[len - 2], 0xFF);
    EXPECT_EQ(jpeg[len - 1], 0xD9);
    unsigned char count[4];
    ASSERT_EQ(Get_CameraProperty(48, count, 4, nullptr), 0);
    EXPECT_EQ(count[0] | (count[1] << 8) | (count[2] << 16), len);
    // A smaller size reads fewer bytes.
    ASSERT_EQ(Read_CameraFrame(jpeg.data(), 100, &len), 0);
    EXPECT_EQ(len, 100);
}

TEST_F(FrameRead, FailedReadsLeaveTheCallersBufferAlone) {
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "uncompressed");
        startStream(2, compressed);
        device->faults().readsFail = true;
        std::vector<std::uint8_t> frame(640 * 480 * 3, 0x5A);
        int len = -1;
        EXPECT_EQ(Read_CameraFrame(frame.data(), sizeOf(frame), &len), 1);
        EXPECT_EQ(len, -1);
        EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](auto v) { return v == 0x5A; }));
        device->faults().readsFail = false;
        ASSERT_EQ(Set_CameraProperty(8, 0, 4), 0);
    }
}

TEST_F(FrameRead, DamagedCompressedFramesNeverFailTheReadButHeadersDo) {
    startStream(2, true);
    device->faults().corruptJpeg = true;
    std::vector<std::uint8_t> frame(640 * 480 * 3);
    int len = 0;
    EXPECT_EQ(Read_CameraFrame(frame.data(), sizeOf(frame), &len), 0);
    // A frame cut short inside its headers cannot be parsed.
    device->faults().corruptJpeg = false;
    device->faults().shortReadBytes = 10;
    std::fill(frame.begin(), frame.end(), 0x5A);
    EXPECT_EQ(Read_CameraFrame(frame.data(), sizeOf(frame), &len), 1);
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](auto v) { return v == 0x5A; }));
}

TEST_F(FrameRead, ShortUncompressedReadsAreFramesStill) {
    startStream(6, false);
    device->faults().shortReadBytes = 640 * 2 * 10;  // ten rows
    std::vector<std::uint8_t> gray(640 * 480, 0x5A);
    int len = 0;
    ASSERT_EQ(Read_CameraFrame(gray.data(), sizeOf(gray), &len), 0);
    EXPECT_EQ(len, 640 * 480);
    // The rows never delivered come from the cleared buffer, never from stale memory.
    EXPECT_TRUE(std::all_of(gray.begin(), gray.begin() + 640 * 470, [](auto v) { return v == 0; }));
}

TEST_F(FrameRead, AFrameOfAnotherSizeThanTheStreamIsRefused) {
    startStream(2, true);
    std::vector<std::uint8_t> frame(640 * 480 * 3, 0x5A);
    int len = 0;
    // The height changes on the camera while the stream runs (reported 7, but applied).
    ASSERT_EQ(Set_CameraProperty(32, 240, 4), 7);
    EXPECT_EQ(Read_CameraFrame(frame.data(), sizeOf(frame), &len), 1);
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](auto v) { return v == 0x5A; }));
    // Restarting the stream takes the new window.
    ASSERT_EQ(Set_CameraProperty(8, 1, 4), 0);
    ASSERT_EQ(Read_CameraFrame(frame.data(), sizeOf(frame), &len), 0);
    EXPECT_EQ(len, 640 * 240 * 3);
}

TEST_F(FrameRead, RestartWithATallerWindowGrowsTheDecodeBuffer) {
    startStream(6, false, 320, 240);
    std::vector<std::uint8_t> gray(320 * 480);
    int len = 0;
    ASSERT_EQ(Read_CameraFrame(gray.data(), sizeOf(gray), &len), 0);
    EXPECT_EQ(len, 320 * 240);
    // The height grows while streaming, and streaming is started again without a stop.
    ASSERT_EQ(Set_CameraProperty(32, 480, 4), 7);
    ASSERT_EQ(Set_CameraProperty(8, 1, 4), 0);
    ASSERT_EQ(Read_CameraFrame(gray.data(), sizeOf(gray), &len), 0);
    EXPECT_EQ(len, 320 * 480);
    EXPECT_EQ(Camera_Snapshot().decodeBufferAllocated, 320u * 480 * 2);
}

TEST_F(FrameRead, NoReadBeforeAStream) {
    std::vector<std::uint8_t> frame(640 * 480 * 3);
    int len = 0;
    EXPECT_EQ(Read_CameraFrame(frame.data(), sizeOf(frame), &len), 1);
}

TEST_F(FrameRead, DisconnectedCameraFailsReads) {
    startStream(2, true);
    std::vector<std::uint8_t> frame(640 * 480 * 3);
    int len = 0;
    ASSERT_EQ(Read_CameraFrame(frame.data(), sizeOf(frame), &len), 0);
    bus->disconnect();
    EXPECT_EQ(Read_CameraFrame(frame.data(), sizeOf(frame), &len), 1);
    EXPECT_EQ(Close_Camera(), 0);
}

}  // namespace
}  // namespace korvane
