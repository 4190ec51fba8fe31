// Camera profiles: reading and finding one, and the head's moves on a camera of another geometry.

#include <linux/videodev2.h>

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "sim/request_log.h"
#include "testsupport/temp_dir.h"
#include "uvc/camera_profile.h"
#include "uvc/kernel_video_device.h"
#include "uvc/tests/fake_uvc_kernel.h"
#include "uvc/v4l2_head.h"

namespace korvane::uvc {
namespace {

// Takes camera profiles from JSON text to the motion they cause. Texts pass through parseJson and
// then parseProfile; a refused one is known by a fragment of its error, and a lookup over two
// temporary directories shows which file wins. AxisMap is checked alone on plain numbers. The
// fixture then puts V4l2Head on a scripted kernel, so that a head command ends in pan, tilt and
// zoom values the kernel can be asked for.
CameraProfile profileFrom(const std::string& text) {
    std::string error;
    const auto json = parseJson(text, error);
    EXPECT_TRUE(json) << error;
    const auto p = parseProfile(*json, error);
    EXPECT_TRUE(p) << error;
    return p.value_or(CameraProfile{});
}

TEST(CameraProfile, BrokenProfilesAreRefusedWithTheirFault) {
    const struct {
        const char* text;
        // A fragment looked for in the error, so the rest of the wording may change without
        // breaking the row.
        const char* fault;
    } rows[] = {
        {R"({"pan_degrees_per_step":0.1})", "match"},
        {R"({"match":{}})", "neither"},
        {R"({"match":{"card":"x"},"pan_degrees_per_step":-1})", "between"},
        {R"({"match":{"card":"x"},"zoom":[[0,1,2]]})", "pairs"},
        {R"({"match":{"card":"x"},"zoom":[[0,100]]})", "two points"},
        {R"([{"match":{"card":"x"}}])", "match"},
        {R"({"match":"x"})", "match"},
        {R"({"match":{"card":7}})", "neither"},
        {R"({"match":{"card":"x"},"zoom":{"0":100}})", "pairs"},
        {R"({"match":{"card":"x"},"zoom":[[0,"100"],[1,2]]})", "pairs"},
        {R"({"match":{"card":"x"},"home":{"pan":1e300}})", "home"},
    };
    for (const auto& r : rows) {
        std::string error;
        const auto json = parseJson(r.text, error);
        // The texts are all well-formed JSON: a refusal must come from parseProfile and not from
        // the parser.
        ASSERT_TRUE(json) << r.text;
        EXPECT_FALSE(parseProfile(*json, error)) << r.text;
        EXPECT_NE(error.find(r.fault), std::string::npos) << r.text << ": " << error;
    }
}

TEST(CameraProfile, TheUsersProfileBeforeTheShippedOneByUsbIdOrCard) {
    testsupport::TempDir user;
    testsupport::TempDir shipped;
    // An unfinished object. The search must step over it, still find mine.json beside it, and
    // leave one warning naming it.
    std::ofstream(user.file("broken.json")) << "{";
    // The same USB id stands in both directories, so the order in which they are given decides.
    std::ofstream(user.file("mine.json"))
        << R"({"match":{"usb":"046d:0853"},"pan_degrees_per_step":0.05})";
    std::ofstream(shipped.file("pro.json"))
        << R"({"match":{"usb":"046d:0853","card":"PTZ Pro"},"pan_degrees_per_step":0.07})";
    std::vector<std::string> warnings;
    auto p = findProfile({user.path(), shipped.path()}, "046d:0853", "", warnings);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->file, user.file("mine.json"));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("broken.json"), std::string::npos);
    warnings.clear();
    // Without a USB id mine.json cannot match, as it names no card; the search goes on to the
    // second directory and the 0.07 found there.
    p = findProfile({user.path(), shipped.path()}, "", "PTZ Pro", warnings);
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(*p->panDegreesPerStep, 0.07);
    EXPECT_FALSE(findProfile({user.path(), shipped.path()}, "1234:5678", "Other", warnings));
}

TEST(CameraProfile, AMeasuredProfileIsWrittenAndReadBack) {
    // 70 degrees across 640 pixels at 1.4285 steps a pixel.
    const CameraProfile measured = measuredProfile(70.0, false, true, "046d:0853", "PTZ Pro 2");
    // 70 / 640 is 0.109375 degrees a pixel; divided by 1.4285 steps a pixel that makes 0.07657
    // degrees a step.
    EXPECT_NEAR(*measured.panDegreesPerStep, 0.07657, 1e-5);
    std::string error;
    const auto again = parseProfile(*parseJson(dumpJson(profileJson(measured)), error), error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->usb, "046d:0853");
    EXPECT_EQ(again->card, "PTZ Pro 2");
    // The tilt read back is held against the pan measured: one measurement serves both axes, and
    // only their inversions differ.
    EXPECT_NEAR(*again->tiltDegreesPerStep, *measured.panDegreesPerStep, 1e-9);
    EXPECT_FALSE(again->panInverted);
    EXPECT_TRUE(again->tiltInverted);
}

TEST(AxisMap, SpreadScaledAndByPoints) {
    AxisMap spread(-2400, 2400, -612000, 612000);
    // Without a scale or points the two ranges are laid over each other: 612000 / 2400 is 255
    // control units a head step, and 1200 * 255 is 306000.
    EXPECT_DOUBLE_EQ(spread.toControl(1200), 306000);
    EXPECT_DOUBLE_EQ(spread.toHead(-306000), -1200);
    AxisMap scaled(-2400, 2400, -612000, 612000);
    scaled.setScale(-0.05 * 3600, 3600);  // inverted, Home off centre
    // The scale is -180 units a head step, so 100 steps make -18000, counted from the 3600 where
    // Home lies.
    EXPECT_NEAR(scaled.toControl(100), 3600 - 18000, 1e-6);
    EXPECT_NEAR(scaled.toHead(3600 - 18000), 100, 1e-9);
    AxisMap zoom(0, 15100, 100, 400);
    zoom.setPoints({{0, 100}, {7550, 150}, {15100, 400}});
    // 3775 is halfway to the point at 7550, hence halfway from 100 to 150. Past the last point the
    // value stays at 400. Back again, 275 is halfway from 150 to 400, which gives 7550 + 3775.
    EXPECT_DOUBLE_EQ(zoom.toControl(3775), 125);
    EXPECT_DOUBLE_EQ(zoom.toControl(20000), 400);
    EXPECT_DOUBLE_EQ(zoom.toHead(275), 11325);
}

// On the scripted camera (pan in steps of 3600 arc seconds): 0.1 degree a head step, tilt
// inverted, the zoom's middle at 150.
class HeadWithProfile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        device = KernelVideoDevice::open("/dev/video0", error, kernel);
        ASSERT_NE(device, nullptr) << error;
        log = std::make_unique<sim::RequestLog>(clock);
        head = std::make_unique<V4l2Head>(*device, clock, log.get());
        head->setProfile(profileFrom(
            R"({"match":{"card":"PTZ Conference Cam"},"pan_degrees_per_step":0.1,
                "tilt_degrees_per_step":0.1,"tilt_inverted":true,
                "zoom":[[0,100],[7550,150],[15100,400]]})"));
    }
    // The command's two arguments are also its answer, so they are copied back after the call; the
    // casts keep the bits of negative values. The head's clock and the kernel's are separate and
    // both are moved on, the kernel by 500000 us, more than its settle time of 300000, so that
    // positions read afterwards are those reached.
    void send(std::uint16_t code, std::int16_t a = 0, std::int16_t b = 0) {
        auto ua = static_cast<std::uint16_t>(a);
        auto ub = static_cast<std::uint16_t>(b);
        head->command(code, ua, ub);
        lastA = static_cast<std::int16_t>(ua);
        lastB = static_cast<std::int16_t>(ub);
        clock.sleep(500);
        kernel.advance(500000);
    }

    // Members are destroyed from the last to the first: the head goes before the log and device it
    // was given, and the device before its kernel.
    test::FakeUvcKernel kernel;
    platform::VirtualClock clock;
    std::unique_ptr<KernelVideoDevice> device;
    std::unique_ptr<sim::RequestLog> log;
    std::unique_ptr<V4l2Head> head;
    std::int16_t lastA = 0, lastB = 0;
};

TEST_F(HeadWithProfile, AClickToAimMoveTurnsTheCameraByTheProfilesDegrees) {
    send(159, 100, 50);  // 10 degrees right, 5 up
    // 100 steps of 0.1 degree are 10 degrees, or 36000 arc seconds, a multiple of 3600 that the
    // kernel's rounding leaves alone.
    EXPECT_EQ(kernel.pan(), 36000);
    EXPECT_EQ(kernel.tilt(), -18000);  // inverted
    // The position comes back in head steps with the inversion undone: -18000 on the camera reads
    // as 50.
    send(156);
    EXPECT_EQ(lastA, 100);
    EXPECT_EQ(lastB, 50);
    send(157, 7550);
    // The plain spread over 0..15100 would give 250 here; 150 shows that the profile's points are
    // in use.
    EXPECT_EQ(kernel.control(V4L2_CID_ZOOM_ABSOLUTE), 150);
    send(155);
    EXPECT_EQ(lastA, 7550);
    send(163);  // one head step is 360 arc seconds: one camera step of 3600 at least
    // A write of 36360 would be rounded back to 36000 and the camera would not move at all.
    EXPECT_EQ(kernel.pan(), 39600);
}

}  // namespace
}  // namespace korvane::uvc
