// Camera frames to the station: which JPEGs pass through, the conversion of the others, damaged
// frames skipped, the station's own camera link reading every kind of camera frame through the
// bridge, and the camera's stream following the station's.

#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "camera/camera_link.h"
#include "camera/tests/link_fixture.h"
#include "decode/pixel_convert.h"
#include "uvc/frame_bridge.h"
#include "uvc/kernel_video_device.h"
#include "uvc/recorded_video_device.h"
#include "uvc/tests/fake_uvc_kernel.h"
#include "uvc/tests/test_frames.h"

namespace korvane::uvc {
namespace {

using test::FrameKind;
using test::makeFrame;

// A JPEG with a segment put in before its scan header.
std::vector<std::uint8_t> withSegment(std::vector<std::uint8_t> jpeg,
                                      std::vector<std::uint8_t> segment) {
    // The search starts behind the two-byte start marker and ends at the first scan header. Put in
    // later, the segment would lie within the entropy data; a JPEG without a scan header comes
    // back unchanged.
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
            jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(i), segment.begin(),
                        segment.end());
            break;
        }
    }
    return jpeg;
}

TEST(StationTakesJpeg, OnlyTheStationsOwnForm) {
    const auto station = makeFrame(FrameKind::Station, 640, 480, 0).bytes;
    // Both segments are inserted at the same place in the same picture, so the different answers
    // come from what they are: a comment is harmless to the station, a restart interval is not.
    const std::vector<std::uint8_t> dri = {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x10};
    const std::vector<std::uint8_t> comment = {0xFF, 0xFE, 0x00, 0x05, 'h', 'i', '!'};
    const struct {
        const char* what;
        std::vector<std::uint8_t> jpeg;
        int w, h;
        bool takes;
    } rows[] = {
        {"the station's form", station, 640, 480, true},
        {"a comment segment", withSegment(station, comment), 640, 480, true},
        {"another size than the window", station, 320, 240, false},
        {"4:2:2 with a DHT segment", makeFrame(FrameKind::Dht422, 640, 480, 0).bytes, 640, 480,
         false},
        {"4:2:0", makeFrame(FrameKind::Jpeg420, 640, 480, 0).bytes, 640, 480, false},
        {"a restart interval", withSegment(station, dri), 640, 480, false},
        {"cut inside its entropy data (no end of image)",
         std::vector<std::uint8_t>(station.begin(), station.end() - 2000), 640, 480, false},
        {"cut inside its headers",
         std::vector<std::uint8_t>(station.begin(), station.begin() + 100), 640, 480, false},
        {"no start of image", std::vector<std::uint8_t>(station.begin() + 2, station.end()), 640,
         480, false},
        {"nothing", {}, 640, 480, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(stationTakesJpeg(r.jpeg, r.w, r.h), r.takes) << r.what;
    }
}

TEST(StreamMode, 640By480FirstThenSixteenByNine) {
    // The size counts before the format: YUYV at 640 x 480 beats MJPEG at 1280 x 720. At equal
    // size MJPEG wins even when listed second. Without 640 x 480 the 1280 x 720 mode is taken over
    // the larger one listed before it, and a camera with no usable format gives zeros.
    const struct {
        std::vector<FormatInfo> formats;
        std::uint32_t fourcc;
        int w, h;
    } rows[] = {
        {{{kFourccYuyv, "", {{640, 480}}}, {kFourccMjpeg, "", {{640, 480}}}},
         kFourccMjpeg,
         640,
         480},
        {{{kFourccYuyv, "", {{640, 480}}}, {kFourccMjpeg, "", {{1280, 720}}}},
         kFourccYuyv,
         640,
         480},
        {{{kFourccMjpeg, "", {{1920, 1080}, {1280, 720}}}}, kFourccMjpeg, 1280, 720},
        {{{fourcc('H', '2', '6', '4'), "", {{640, 480}}}}, 0, 0, 0},
        {{}, 0, 0, 0},
    };
    for (const auto& r : rows) {
        const StreamMode m = chooseStreamMode(r.formats);
        EXPECT_EQ(m.fourcc, r.fourcc);
        EXPECT_EQ(m.width, r.w);
        EXPECT_EQ(m.height, r.h);
    }
}

// Mean absolute difference of two BGR pictures.
double meanDiff(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    // Runs over the length of a, so b must be at least as long, and a must not be empty because
    // its size is the divisor.
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(int(a[i]) - int(b[i]));
    }
    return sum / static_cast<double>(a.size());
}

// The test pattern as the station shows it: 24-bit rows bottom-up.
std::vector<std::uint8_t> patternBgrBottomUp(int w, int h, int index) {
    const auto rgb = test::patternRgb(w, h, index);
    std::vector<std::uint8_t> bgr(rgb.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Row y is taken from source row h - 1 - y: of 480 rows, the first one written is row
            // 479.
            const std::uint8_t* s = &rgb[(static_cast<std::size_t>(h - 1 - y) * w + x) * 3];
            std::uint8_t* d = &bgr[(static_cast<std::size_t>(y) * w + x) * 3];
            // Red and blue change places; green stays in the middle.
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    }
    return bgr;
}

// The name also becomes the test's name. Sizes other than 640 x 480 make the bridge scale, and
// passedThrough is expected of all three frames or of none.
struct LinkCase {
    const char* name;
    FrameKind kind;
    int w, h;  // the camera's size
    bool compressed;
    bool passedThrough;
};

class ThroughTheLink : public korvane::testing::LinkFixture,
                       public ::testing::WithParamInterface<LinkCase> {};

// Frames are made, written into a recording, read back as a camera and drawn through the station's
// own calls, so the file form, the choice of mode and the bridge are all on the path.
TEST_P(ThroughTheLink, TheStationReadsEveryFrameAndSeesThePicture) {
    const LinkCase& c = GetParam();
    sim::Config config;
    config.sensorWidth = 640;
    config.sensorHeight = 480;
    makeCamera(config);
    Json recording = Json::object();
    recording["card"] = "test";
    std::vector<Frame> frames;
    Json frameList = Json::array();
    for (int i = 0; i < 3; ++i) {
        // The index changes the picture, which lets the comparison below notice a frame repeated
        // or out of order.
        frames.push_back(makeFrame(c.kind, c.w, c.h, i));
        frameList.push_back(frameJson(frames.back()));
    }
    Json formats = Json::array();
    Json f = Json::object();
    f["fourcc"] = fourccText(frames[0].fourcc);
    Json sizes = Json::array();
    sizes.push_back(Json(std::to_string(c.w) + "x" + std::to_string(c.h)));
    f["sizes"] = std::move(sizes);
    formats.push_back(std::move(f));
    recording["formats"] = std::move(formats);
    recording["frames"] = std::move(frameList);
    std::string error;
    auto camera = RecordedVideoDevice::fromJson(recording, error);
    ASSERT_NE(camera, nullptr) << error;
    const StreamMode mode = chooseStreamMode(camera->formats());
    // Makes sure the camera's own size was chosen; in the wide case that is 1280, and the bridge
    // has to bring it to 640 x 480.
    ASSERT_EQ(mode.width, c.w);
    CameraFrames source(*camera, mode);
    device->setFrameSource(&source);

    openCamera();
    startStream(2, c.compressed);
    std::vector<std::uint8_t> bgr(640 * 480 * 3);
    for (int i = 0; i < 3; ++i) {
        int len = 0;
        ASSERT_EQ(Read_CameraFrame(bgr.data(), static_cast<unsigned>(bgr.size()), &len), 0)
            << "frame " << i << ": " << source.lastError();
        // The camera's picture (its centre 4:3 part, scaled, for a wide camera) is what shows.
        if (c.w * 3 == c.h * 4) {
            // 1280 x 720 does not get here, as 3840 is not 2880: the wide case is judged by its
            // reads and counts. A mean of 6 levels leaves room for the losses of JPEG and colour
            // conversion.
            EXPECT_LT(meanDiff(bgr, patternBgrBottomUp(640, 480, i)), 6.0) << "frame " << i;
        }
    }
    // The two counters must share the three frames between them, so a frame converted without need
    // fails the test even if its picture is right.
    EXPECT_EQ(source.passedThrough(), c.passedThrough ? 3u : 0u);
    EXPECT_EQ(source.converted(), c.passedThrough ? 0u : 3u);
    // The source is a local of this test, so the device must let go of it before it is destroyed.
    device->setFrameSource(nullptr);
}

// The station's form appears twice: it passes through only while the station asks for compressed
// frames, and is converted when it asks for uncompressed ones.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ThroughTheLink,
    ::testing::Values(
        LinkCase{"StationFormPassesThrough", FrameKind::Station, 640, 480, true, true},
        LinkCase{"DhtIsReencoded", FrameKind::Dht422, 640, 480, true, false},
        LinkCase{"Jpeg420IsReencoded", FrameKind::Jpeg420, 640, 480, true, false},
        LinkCase{"Jpeg420Uncompressed", FrameKind::Jpeg420, 640, 480, false, false},
        LinkCase{"StationFormUncompressed", FrameKind::Station, 640, 480, false, false},
        LinkCase{"YuyvAsItIs", FrameKind::Yuyv, 640, 480, false, false},
        LinkCase{"WideIsCroppedAndScaled", FrameKind::Jpeg420, 1280, 720, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameConverter, AWideFrameShowsItsCentre) {
    // A 1280 x 720 frame, black left and right of a centre 960 x 720 that is white: the 4:3
    // picture is all white.
    Frame f;
    f.fourcc = kFourccYuyv;
    f.width = 1280;
    f.height = 720;
    // 128 in every byte gives neutral colour; the loop then overwrites the even bytes, which carry
    // the brightness in YUYV.
    f.bytes.assign(1280 * 720 * 2, 128);
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280; ++x) {
            // The centre is 720 * 4 / 3 = 960 wide and leaves 160 on either side, hence columns
            // 160 to 1119. 235 and 16 are a camera's white and black.
            f.bytes[(static_cast<std::size_t>(y) * 1280 + x) * 2] =
                (x >= 160 && x < 1120) ? 235 : 16;
        }
    }
    FrameConverter converter;
    std::vector<std::uint8_t> out(640 * 480 * 2);
    std::string error;
    ASSERT_TRUE(converter.toYuy2(f, 640, 480, out, error)) << error;
    int darkest = 255;
    // Looks at brightness alone, which is in the even bytes of the output too.
    for (std::size_t i = 0; i < out.size(); i += 2) {
        darkest = std::min<int>(darkest, out[i]);
    }
    // Above 240 means two things: none of the black sides was scaled in, and the camera's 235 was
    // stretched towards 255.
    EXPECT_GT(darkest, 240);
}

TEST(FrameConverter, BrokenFramesFailWithTheirReason) {
    FrameConverter converter;
    std::vector<std::uint8_t> out(640 * 480 * 2);
    std::string error;
    Frame junk;
    junk.fourcc = kFourccMjpeg;
    // Begins as a JPEG does but holds no picture, so the refusal has to come from reading it.
    junk.bytes = {0xFF, 0xD8, 0x00, 0x01};
    EXPECT_FALSE(converter.toYuy2(junk, 640, 480, out, error));
    EXPECT_NE(error.find("JPEG"), std::string::npos) << error;
    Frame shortYuyv;
    shortYuyv.fourcc = kFourccYuyv;
    shortYuyv.width = 640;
    shortYuyv.height = 480;
    // 100 bytes where 640 x 480 needs 614400: the length must be checked before the rows are read.
    shortYuyv.bytes.assign(100, 0);
    EXPECT_FALSE(converter.toYuy2(shortYuyv, 640, 480, out, error));
    Frame other;
    other.fourcc = fourcc('H', '2', '6', '4');
    other.bytes.assign(100, 0);
    EXPECT_FALSE(converter.toYuy2(other, 640, 480, out, error));
    // The whole text is compared here, since the format has to appear by its four letters and not
    // as a number.
    EXPECT_EQ(error, "the camera's format H264 is not taken");
}

}  // namespace
}  // namespace korvane::uvc

namespace korvane::uvc {
namespace {

std::vector<std::uint8_t> damaged(const std::vector<std::uint8_t>& jpeg, const std::string& how) {
    return test::damageJpeg(jpeg, how);
}

TEST(JpegEnd, CutAtTheLastEndOfImage) {
    const auto station = makeFrame(FrameKind::Station, 640, 480, 0).bytes;
    // The result is a length, counted up to and including the last end marker, so an intact
    // picture gives its full size and 0 means there is no usable end.
    EXPECT_EQ(jpegEnd(station), station.size());
    // The padding is left out: the answer is the size from before it was added.
    EXPECT_EQ(jpegEnd(damaged(station, "padded")), station.size());
    EXPECT_EQ(jpegEnd(damaged(station, "cut")), 0u);
    EXPECT_EQ(jpegEnd(std::vector<std::uint8_t>{0xFF, 0xD9, 0xFF, 0xD9}), 0u);  // no start
    // The padded picture is refused as it stands. Whoever wants it passed through has to cut it at
    // jpegEnd() first.
    EXPECT_FALSE(stationTakesJpeg(damaged(station, "padded"), 640, 480));
}

TEST(FrameConverter, ADecoderWarningIsDamage) {
    FrameConverter converter;
    std::vector<std::uint8_t> out(640 * 480 * 2);
    std::string error;
    Frame f = makeFrame(FrameKind::Station, 640, 480, 0);
    // The intact frame decodes first, so the failures that follow can only come from the damage.
    ASSERT_TRUE(converter.decodes(f, error)) << error;
    f.bytes = damaged(f.bytes, "corrupt");
    // Both ways in must refuse it: the check used without converting, and the conversion itself.
    EXPECT_FALSE(converter.decodes(f, error));
    EXPECT_FALSE(converter.toYuy2(f, 640, 480, out, error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
}

TEST(FrameConverter, YuyvHasTheSameLevelsCopiedAndScaled) {
    // A camera's mid grey (Y 126 of 16..235) and its white (235): full range 128 and 255 on
    // both paths.
    for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1280, 960}}) {
        FrameConverter converter;
        Frame f;
        f.fourcc = kFourccYuyv;
        f.width = w;
        f.height = h;
        f.bytes.assign(static_cast<std::size_t>(w) * h * 2, 128);
        for (std::size_t i = 0; i < f.bytes.size(); i += 2) {
            // i / 2 is the pixel and its remainder by w the column, so the left half is grey and
            // the right half white. 640 x 480 already has the size wanted, 1280 x 960 must be
            // halved.
            f.bytes[i] = (i / 2 % w) < static_cast<std::size_t>(w / 2) ? 126 : 235;
        }
        std::vector<std::uint8_t> out(640 * 480 * 2);
        std::string error;
        ASSERT_TRUE(converter.toYuy2(f, 640, 480, out, error)) << error;
        // (126 - 16) * 255 / 219 is 128.1, and 235 gives 255 in the same way. Columns 100 and 500
        // of row 240 lie well away from the edge at 320, where scaling mixes the two.
        EXPECT_NEAR(out[2 * (240 * 640 + 100)], 128, 2) << w;
        EXPECT_NEAR(out[2 * (240 * 640 + 500)], 255, 2) << w;
    }
}

// Frames of a recording served through the station's link, every sixth one damaged.
class DamagedThroughTheLink : public korvane::testing::LinkFixture {};

TEST_F(DamagedThroughTheLink, EverySixthFrameDamagedThePictureFlows) {
    sim::Config config;
    config.sensorWidth = 640;
    config.sensorHeight = 480;
    makeCamera(config);
    Json recording = Json::object();
    recording["card"] = "test";
    Json formats = Json::array();
    Json f = Json::object();
    f["fourcc"] = "MJPG";
    Json sizes = Json::array();
    sizes.push_back(Json("640x480"));
    f["sizes"] = std::move(sizes);
    formats.push_back(std::move(f));
    recording["formats"] = std::move(formats);
    // The frames must be in the recording before the damage is put on them.
    recording = test::withDamage(test::withFrames(recording, FrameKind::Station, 24));
    std::string error;
    auto camera = RecordedVideoDevice::fromJson(recording, error);
    ASSERT_NE(camera, nullptr) << error;
    CameraFrames source(*camera, chooseStreamMode(camera->formats()));
    device->setFrameSource(&source);
    openCamera();
    startStream(2, true);
    std::vector<std::uint8_t> bgr(640 * 480 * 3);
    // 48 good reads from 24 recorded frames make the recording start over, so the damaged frames
    // are met more than once.
    for (int i = 0; i < 48; ++i) {
        int len = 0;
        // A damaged frame must not reach the station as a failed read; the bridge goes on to a
        // later one within the same call.
        ASSERT_EQ(Read_CameraFrame(bgr.data(), static_cast<unsigned>(bgr.size()), &len), 0)
            << "frame " << i << ": " << source.lastError();
    }
    // Cut and corrupt frames were skipped here, flagged ones by the device; the padded frame
    // passed through without its padding.
    EXPECT_GE(source.damaged(), 4u);
    // Nothing may be re-encoded: the good frames are in the station's form, and a padded one only
    // has to be cut.
    EXPECT_EQ(source.converted(), 0u);
    device->setFrameSource(nullptr);
}

}  // namespace
}  // namespace korvane::uvc

namespace korvane::uvc {
namespace {

// The camera's stream follows the station's: on with its stream, off with its stream-off and
// its close.
class StreamLife : public korvane::testing::LinkFixture {
  protected:
    void SetUp() override {
        LinkFixture::SetUp();
        sim::Config config;
        config.sensorWidth = 640;
        config.sensorHeight = 480;
        makeCamera(config);
        kernel.frames = [](std::uint64_t n) {
            test::FakeUvcKernel::FrameScript f;
            f.bytes = makeFrame(FrameKind::Station, 640, 480, static_cast<int>(n % 3)).bytes;
            // Frames 5, 11, 17 and so on carry the flag, although their bytes are intact: skipping
            // them rests on the flag alone.
            f.error = n % 6 == 5;
            return f;
        };
        std::string error;
        camera = KernelVideoDevice::open("/dev/video0", error, kernel);
        ASSERT_NE(camera, nullptr) << error;
        source = std::make_unique<CameraFrames>(*camera, chooseStreamMode(camera->formats()));
        device->setFrameSource(source.get());
    }
    void TearDown() override {
        // The link must drop the source before the fixture's own teardown, and before the members
        // here are destroyed.
        device->setFrameSource(nullptr);
        LinkFixture::TearDown();
    }
    // A failed assertion leaves only this helper; the test that called it carries on with its next
    // line.
    void readFrames(int n) {
        std::vector<std::uint8_t> bgr(640 * 480 * 3);
        for (int i = 0; i < n; ++i) {
            int len = 0;
            ASSERT_EQ(Read_CameraFrame(bgr.data(), static_cast<unsigned>(bgr.size()), &len), 0)
                << "frame " << i << ": " << source->lastError();
        }
    }

    // The order matters on destruction: the source goes first, then the camera it reads, and last
    // the kernel beneath the camera.
    test::FakeUvcKernel kernel;
    std::unique_ptr<KernelVideoDevice> camera;
    std::unique_ptr<CameraFrames> source;
};

TEST_F(StreamLife, TheStationsStreamOffStopsTheCamerasStream) {
    openCamera();
    // Opening the link may query the camera but must not start its stream.
    EXPECT_FALSE(kernel.streaming()) << "the camera streams before the station asks";
    startStream(2, true);
    readFrames(12);  // every sixth frame flagged ERROR by the driver: skipped
    EXPECT_TRUE(kernel.streaming());
    // Twelve good frames need numbers 0 to 13, among which 5 and 11 are flagged: exactly two.
    EXPECT_EQ(camera->damagedFrames(), 2u);
    // The same call with 0 turns the station's stream off and with 1 turns it on again.
    ASSERT_EQ(Set_CameraProperty(8, 0, 4), 0);
    EXPECT_FALSE(kernel.streaming());
    ASSERT_EQ(Set_CameraProperty(8, 1, 4), 0);
    // The camera's stream is checked after a read, so it may start again as late as the first
    // frame asked for.
    readFrames(1);
    EXPECT_TRUE(kernel.streaming());
    // One start for each time the station's stream went on; a restart in between, after a skipped
    // frame for example, would show here.
    EXPECT_EQ(kernel.streamOns, 2);
}

TEST_F(StreamLife, TheStationsCloseStopsTheCamerasStream) {
    openCamera();
    startStream(2, true);
    readFrames(3);
    EXPECT_TRUE(kernel.streaming());
    ASSERT_EQ(Close_Camera(), 0);
    EXPECT_FALSE(kernel.streaming());
    // Closing has to release the buffers as well as stop the stream: the count rises only when
    // REQBUFS 0 finds buffers to free.
    EXPECT_EQ(kernel.freedBuffers, 1);
}

}  // namespace
}  // namespace korvane::uvc
