// Camera frames to the station: which JPEGs pass through, the conversion of the others, and the
// station's own camera link reading every kind of camera frame through the bridge.

#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <cmath>

#include "camera/camera_link.h"
#include "camera/tests/link_fixture.h"
#include "decode/pixel_convert.h"
#include "uvc/frame_bridge.h"
#include "uvc/recorded_video_device.h"
#include "uvc/tests/test_frames.h"

namespace korvane::uvc {
namespace {

using test::FrameKind;
using test::makeFrame;

// A JPEG with a segment put in before its scan header.
std::vector<std::uint8_t> withSegment(std::vector<std::uint8_t> jpeg,
                                      std::vector<std::uint8_t> segment) {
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
            const std::uint8_t* s = &rgb[(static_cast<std::size_t>(h - 1 - y) * w + x) * 3];
            std::uint8_t* d = &bgr[(static_cast<std::size_t>(y) * w + x) * 3];
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    }
    return bgr;
}

struct LinkCase {
    const char* name;
    FrameKind kind;
    int w, h;  // the camera's size
    bool compressed;
    bool passedThrough;
};

class ThroughTheLink : public korvane::testing::LinkFixture,
                       public ::testing::WithParamInterface<LinkCase> {};

TEST_P(ThroughTheLink, TheStationReadsEveryFrameAndSeesThePicture) {
    const LinkCase& c = GetParam();
    sim::Config config;
    config.sensorWidth = 640;
    config.sensorHeight = 480;
    makeCamera(config);
    Json recording = Json::object();
    recording.set("card", Json::string("test"));
    std::vector<Frame> frames;
    Json frameList = Json::array();
    for (int i = 0; i < 3; ++i) {
        frames.push_back(makeFrame(c.kind, c.w, c.h, i));
        frameList.push(frameJson(frames.back()));
    }
    Json formats = Json::array();
    Json f = Json::object();
    f.set("fourcc", Json::string(fourccText(frames[0].fourcc)));
    Json sizes = Json::array();
    sizes.push(Json::string(std::to_string(c.w) + "x" + std::to_string(c.h)));
    f.set("sizes", std::move(sizes));
    formats.push(std::move(f));
    recording.set("formats", std::move(formats));
    recording.set("frames", std::move(frameList));
    std::string error;
    auto camera = RecordedVideoDevice::fromJson(recording, error);
    ASSERT_NE(camera, nullptr) << error;
    const StreamMode mode = chooseStreamMode(camera->formats());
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
            EXPECT_LT(meanDiff(bgr, patternBgrBottomUp(640, 480, i)), 6.0) << "frame " << i;
        }
    }
    EXPECT_EQ(source.passedThrough(), c.passedThrough ? 3u : 0u);
    EXPECT_EQ(source.converted(), c.passedThrough ? 0u : 3u);
    device->setFrameSource(nullptr);
}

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
    f.bytes.assign(1280 * 720 * 2, 128);
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280; ++x) {
            f.bytes[(static_cast<std::size_t>(y) * 1280 + x) * 2] =
                (x >= 160 && x < 1120) ? 235 : 16;
        }
    }
    FrameConverter converter;
    std::vector<std::uint8_t> out(640 * 480 * 2);
    std::string error;
    ASSERT_TRUE(converter.toYuy2(f, 640, 480, out, error)) << error;
    int darkest = 255;
    for (std::size_t i = 0; i < out.size(); i += 2) {
        darkest = std::min<int>(darkest, out[i]);
    }
    EXPECT_GT(darkest, 240);
}

TEST(FrameConverter, BrokenFramesFailWithTheirReason) {
    FrameConverter converter;
    std::vector<std::uint8_t> out(640 * 480 * 2);
    std::string error;
    Frame junk;
    junk.fourcc = kFourccMjpeg;
    junk.bytes = {0xFF, 0xD8, 0x00, 0x01};
    EXPECT_FALSE(converter.toYuy2(junk, 640, 480, out, error));
    EXPECT_NE(error.find("JPEG"), std::string::npos) << error;
    Frame shortYuyv;
    shortYuyv.fourcc = kFourccYuyv;
    shortYuyv.width = 640;
    shortYuyv.height = 480;
    shortYuyv.bytes.assign(100, 0);
    EXPECT_FALSE(converter.toYuy2(shortYuyv, 640, 480, out, error));
    Frame other;
    other.fourcc = fourcc('H', '2', '6', '4');
    other.bytes.assign(100, 0);
    EXPECT_FALSE(converter.toYuy2(other, 640, 480, out, error));
    EXPECT_EQ(error, "the camera's format H264 is not taken");
}

}  // namespace
}  // namespace korvane::uvc
