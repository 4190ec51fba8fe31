// The station's commands on three recorded cameras: the control writes each gives, in order, on
// virtual time, and the answers it leaves in A and B.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/request_log.h"
#include "uvc/recorded_video_device.h"
#include "uvc/v4l2_head.h"

namespace korvane::uvc {
namespace {

std::unique_ptr<RecordedVideoDevice> loadCamera(const std::string& name) {
    std::string error;
    auto d = RecordedVideoDevice::load(std::string(KORVANE_UVC_RECORDINGS) + "/" + name, error);
    EXPECT_NE(d, nullptr) << error;
    return d;
}

struct Step {
    std::uint16_t code;
    std::int16_t a = 0;
    std::int16_t b = 0;
    int waitMs = 0;  // virtual time after the command, the head polled every 10 ms
    std::optional<std::int16_t> answerA = std::nullopt;
    std::optional<std::int16_t> answerB = std::nullopt;
};

struct Case {
    const char* name;
    const char* camera;
    std::vector<Step> steps;
    std::vector<std::string> writes;  // "control=value", in order
};

const Case kCases[] = {
    // Absolute pan, tilt and zoom only: pan -36000..36000 (15 a head step), tilt the same
    // (30 a head step), both in steps of 3600; zoom 100..1000 over the head's 0..15100. Values
    // are written on the camera's steps, and only when the step changes.
    {"AbsoluteHeldRightMovesOnTheTimerAndStops",
     "absolute_ptz.json",
     {{64, 0, 0, 450}, {65, 0, 0, 300}},
     {"pan_absolute=3600"}},
    {"AbsoluteFastLeftAndSlowDown",
     "absolute_ptz.json",
     {{75, 0, 0, 200}, {65}, {70, 0, 0, 800}, {65}},
     {"pan_absolute=-3600", "tilt_absolute=-3600"}},
    {"AbsoluteSingleStepsAndGoTo",
     "absolute_ptz.json",
     {{163}, {161}, {160, 1200, -600}, {156, 0, 0, 0, 1200, -600}},
     {"pan_absolute=3600", "tilt_absolute=3600", "pan_absolute=18000", "tilt_absolute=-18000"}},
    {"AbsoluteRelativeMoveIsTheDifference",
     "absolute_ptz.json",
     {{160, 100, 100}, {159, -300, 50}},
     {"pan_absolute=0", "tilt_absolute=3600", "pan_absolute=-3600"}},
    {"AbsoluteZoomPresetAndRead",
     "absolute_ptz.json",
     {{157, 7550}, {155, 0, 0, 0, 7550}, {157, 20000}, {155, 0, 0, 0, 15100}, {157, -5}},
     {"zoom_absolute=550", "zoom_absolute=1000", "zoom_absolute=100"}},
    {"AbsoluteZoomInOnTheTimer",
     "absolute_ptz.json",
     {{1, 0, 0, 250}, {3, 0, 0, 300}},
     {"zoom_absolute=118", "zoom_absolute=136"}},
    {"AbsoluteIrisByExposureTime",
     "absolute_ptz.json",
     {{6}, {6}, {5}, {5}, {5}},
     {"auto_exposure=1", "exposure_time_absolute=354", "exposure_time_absolute=500",
      "exposure_time_absolute=354", "exposure_time_absolute=250", "exposure_time_absolute=177"}},
    {"AbsoluteColourAndPicture",
     "absolute_ptz.json",
     {{142, 250},
      {143, 0, 150},
      {144, 0, 0, 0, 250},
      {7},
      {146, 72},
      {147, 255},
      {148, 0},
      {151, 144}},
     {"white_balance_automatic=0", "white_balance_temperature=4441", "white_balance_automatic=0",
      "white_balance_temperature=4441", "white_balance_automatic=1", "saturation=128",
      "brightness=255", "contrast=0", "sharpness=0"}},
    {"AbsoluteFocusTypeAndFlash",
     "absolute_ptz.json",
     {{10},
      {170, 0, 0, 0, 0},
      {9},
      {170, 0, 0, 0, 2},
      {152, 0, 0, 0, 8},
      {117},
      {140},
      {141},
      {137, 0, 0, 0, std::nullopt, 175}},
     {"focus_automatic_continuous=0", "focus_automatic_continuous=1"}},

    // Pan and tilt by speed (-24..24, -20..20), zoom 0..16384 absolute, an iris 0..10, 16:9.
    {"SpeedPanAndTiltAtTheThreeClasses",
     "speed_ptz.json",
     {{74, 0, 0, 500}, {65}, {64}, {76}, {61}, {65}},
     {"pan_speed=2", "pan_speed=0", "tilt_speed=0", "pan_speed=8", "pan_speed=24", "tilt_speed=7",
      "pan_speed=0", "tilt_speed=0"}},
    // A single step: the slow speed for as long as the head takes for its step (100 ms); a go-to:
    // the medium speed for as long as the head takes at it (400 steps a second), position kept.
    {"SpeedCameraStepsAndGoesToByTimedPulses",
     "speed_ptz.json",
     {{163, 0, 0, 200},
      {164, 0, 0, 200},
      {160, 400, 150, 1500},
      {156, 0, 0, 0, 400, 150},
      {159, -200, 0, 1000},
      {156, 0, 0, 0, 200, 150}},
     {"pan_speed=2", "pan_speed=0", "pan_speed=-2", "pan_speed=0", "pan_speed=8", "tilt_speed=7",
      "tilt_speed=0", "pan_speed=0", "pan_speed=-8", "pan_speed=0"}},
    {"SpeedZoomPresetsAndTimer",
     "speed_ptz.json",
     {{157, 15100}, {155, 0, 0, 0, 15100}, {157, 0}, {23, 0, 0, 200}, {3}},
     {"zoom_absolute=16384", "zoom_absolute=0", "zoom_absolute=819", "zoom_absolute=1638"}},
    {"SpeedIrisByTheIrisControl",
     "speed_ptz.json",
     {{6}, {5}, {5}},
     {"auto_exposure=1", "iris_absolute=6", "iris_absolute=5", "iris_absolute=4"}},

    // No pan, tilt or zoom; fixed focus; colour temperature 2800..10000.
    {"NoPtzMotionsDoNothing",
     "no_ptz.json",
     {{64, 0, 0, 500}, {65}, {1, 0, 0, 500}, {3}, {163}, {157, 4000}, {160, 1, 1}},
     {}},
    {"NoPtzAnswersAsAHeadAtRest",
     "no_ptz.json",
     {{155, 33, 0, 0, 0}, {156, 5, 6, 0, 0, 0}, {152, 0, 0, 0, 26}, {9}, {170, 0, 0, 0, 2}},
     {}},
    {"NoPtzExposureAndColour",
     "no_ptz.json",
     {{6}, {142, 250}, {12}, {148, 64}},
     {"auto_exposure=1", "exposure_time_absolute=354", "white_balance_automatic=0",
      "white_balance_temperature=4710", "white_balance_automatic=0", "contrast=128"}},
};

class HeadTable : public ::testing::TestWithParam<Case> {};

TEST_P(HeadTable, CommandsGiveTheseControlWrites) {
    const Case& c = GetParam();
    auto camera = loadCamera(c.camera);
    ASSERT_NE(camera, nullptr);
    platform::VirtualClock clock;
    sim::RequestLog log(clock);
    V4l2Head head(*camera, clock, &log);
    for (const Step& s : c.steps) {
        auto a = static_cast<std::uint16_t>(s.a);
        auto b = static_cast<std::uint16_t>(s.b);
        head.command(s.code, a, b);
        if (s.answerA) {
            EXPECT_EQ(static_cast<std::int16_t>(a), *s.answerA) << "A after " << s.code;
        }
        if (s.answerB) {
            EXPECT_EQ(static_cast<std::int16_t>(b), *s.answerB) << "B after " << s.code;
        }
        for (int t = 0; t < s.waitMs; t += 10) {
            clock.sleep(10);
            head.poll();
        }
    }
    std::vector<std::string> writes;
    for (const sim::LogEntry& e : log.entries()) {
        ASSERT_EQ(e.op, "control");
        EXPECT_TRUE(e.ok.value_or(false)) << e.toJson();
        const auto key = e.extra.substr(11, e.extra.find('"', 11) - 11);  // "control":"key"
        writes.push_back(key + "=" + std::to_string(*e.value));
    }
    EXPECT_EQ(writes, c.writes);
}

INSTANTIATE_TEST_SUITE_P(Cameras, HeadTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeadRelativeAndContinuous, RelativeStepsOnTheTimerAndAContinuousZoom) {
    // A camera with relative pan and tilt and a continuous zoom only, as some PTZ cameras give
    // through their extension units: its relative maximum spans the head's half range.
    std::string error;
    const auto json = parseJson(R"({"card":"relative","controls":[
        {"id":10094852,"type":1,"min":-4480,"max":4480,"step":1,"default":0,"write_only":true},
        {"id":10094853,"type":1,"min":-1920,"max":1920,"step":1,"default":0,"write_only":true},
        {"id":10094863,"type":1,"min":-1,"max":1,"step":1,"default":0}]})",
                                error);
    ASSERT_TRUE(json) << error;
    auto camera = RecordedVideoDevice::fromJson(*json, error);
    ASSERT_NE(camera, nullptr) << error;
    platform::VirtualClock clock;
    sim::RequestLog log(clock);
    V4l2Head head(*camera, clock, &log);
    const Step steps[] = {{64, 0, 0, 250},  {65}, {163}, {160, 100, 0}, {1}, {23}, {22}, {3},
                          {155, 7, 0, 0, 0}};
    for (const Step& s : steps) {
        auto a = static_cast<std::uint16_t>(s.a);
        auto b = static_cast<std::uint16_t>(s.b);
        head.command(s.code, a, b);
        if (s.answerA) {
            EXPECT_EQ(static_cast<std::int16_t>(a), *s.answerA);
        }
        for (int t = 0; t < s.waitMs; t += 10) {
            clock.sleep(10);
            head.poll();
        }
    }
    std::vector<std::string> writes;
    for (const sim::LogEntry& e : log.entries()) {
        writes.push_back(e.extra.substr(11, e.extra.find('"', 11) - 11) + "=" +
                         std::to_string(*e.value));
    }
    // 40 head steps a tick at medium (1.87 units a step, the remainder carried to the next
    // tick); a single step of 10; the go-to to 100 moves the 10 still missing; the zoom's speeds
    // all round to the control's one step.
    const std::vector<std::string> expected = {
        "pan_relative=75",   "pan_relative=74",   "pan_relative=19",    "pan_relative=19",
        "zoom_continuous=1", "zoom_continuous=1", "zoom_continuous=-1", "zoom_continuous=0"};
    EXPECT_EQ(writes, expected);
}

TEST(HeadTimer, WritesFallOnTicksWhenTheCamerasStepChanges) {
    auto camera = loadCamera("absolute_ptz.json");
    ASSERT_NE(camera, nullptr);
    platform::VirtualClock clock;
    sim::RequestLog log(clock);
    V4l2Head head(*camera, clock, &log);
    std::uint16_t a = 0;
    std::uint16_t b = 0;
    head.command(64, a, b);  // 400 head steps a second, 6000 a second of the control
    for (int t = 0; t < 1000; t += 5) {
        clock.sleep(5);
        head.poll();
    }
    head.command(65, a, b);
    clock.sleep(500);
    head.poll();
    // 1800 (t = 300 ms) rounds up to 3600, 5400 (t = 900 ms) to 7200.
    ASSERT_EQ(log.entries().size(), 2u);
    EXPECT_DOUBLE_EQ(log.entries()[0].tMs, 300.0);
    EXPECT_DOUBLE_EQ(log.entries()[1].tMs, 900.0);
    std::int32_t v = 0;
    ASSERT_TRUE(camera->getControl(0x009a0908, v));
    EXPECT_EQ(v, 7200);
}

TEST(HeadTimer, AMotionEndsAtTheLimit) {
    auto camera = loadCamera("absolute_ptz.json");
    ASSERT_NE(camera, nullptr);
    platform::VirtualClock clock;
    sim::RequestLog log(clock);
    V4l2Head head(*camera, clock, &log);
    std::uint16_t a = 0;
    std::uint16_t b = 0;
    head.command(76, a, b);  // fast right: 1200 steps a second, the limit 2400 after 2 s
    for (int t = 0; t < 4000; t += 10) {
        clock.sleep(10);
        head.poll();
    }
    ASSERT_FALSE(log.entries().empty());
    EXPECT_EQ(log.entries().back().value, 36000);
    EXPECT_LE(log.entries().back().tMs, 2000.0);
    EXPECT_EQ(log.entries().size(), 10u);  // one a step of the camera's
}

TEST(CameraFunctions, TheThreeRecordingsAndTheirTypes) {
    const struct {
        const char* camera;
        bool pan, zoom, focus, exposure, whiteBalance, home;
        const char* panBy;
        const char* zoomBy;
        std::uint16_t type;
    } rows[] = {
        {"absolute_ptz.json", true, true, true, true, true, true, "absolute on a timer",
         "absolute on a timer", 8},
        {"speed_ptz.json", true, true, true, true, true, false, "speed", "absolute on a timer", 8},
        {"no_ptz.json", false, false, false, true, true, false, "", "", 26},
    };
    for (const auto& r : rows) {
        auto camera = loadCamera(r.camera);
        ASSERT_NE(camera, nullptr);
        const Functions f = cameraFunctions(camera->controls());
        EXPECT_EQ(f.pan, r.pan) << r.camera;
        EXPECT_EQ(f.zoom, r.zoom) << r.camera;
        EXPECT_EQ(f.focus, r.focus) << r.camera;
        EXPECT_EQ(f.exposure, r.exposure) << r.camera;
        EXPECT_EQ(f.whiteBalance, r.whiteBalance) << r.camera;
        EXPECT_EQ(f.home, r.home) << r.camera;
        EXPECT_EQ(f.panBy, r.panBy) << r.camera;
        EXPECT_EQ(f.zoomBy, r.zoomBy) << r.camera;
        EXPECT_EQ(typeAnswerFor(f), r.type) << r.camera;
    }
}

TEST(HeadLog, ARefusedWriteIsLoggedWithItsReason) {
    // A camera whose recording lists a control the replay then cannot find is not possible, so
    // a device that refuses every write stands in: the kernel's answer to a busy camera.
    class Refusing final : public VideoDevice {
      public:
        std::string card() const override { return "refusing"; }
        std::vector<FormatInfo> formats() const override { return {}; }
        std::vector<ControlInfo> controls() const override {
            ControlInfo c;
            c.id = 0x009a0920;  // pan speed
            c.minimum = -10;
            c.maximum = 10;
            return {c};
        }
        bool getControl(std::uint32_t, std::int32_t&) override { return false; }
        bool setControl(std::uint32_t, std::int32_t) override {
            error_ = "VIDIOC_S_CTRL: Device or resource busy";
            return false;
        }
        bool startStream(std::uint32_t, int, int) override { return false; }
        bool readFrame(Frame&) override { return false; }
        void stopStream() override {}
        const std::string& lastError() const override { return error_; }
        bool present() const override { return true; }

      private:
        std::string error_;
    } device;
    platform::VirtualClock clock;
    sim::RequestLog log(clock);
    V4l2Head head(device, clock, &log);
    std::uint16_t a = 0;
    std::uint16_t b = 0;
    head.command(76, a, b);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(
        log.entries()[0].toJson(),
        "{\"t_ms\":0,\"op\":\"control\",\"id\":10094880,\"value\":10,\"control\":\"pan_speed\","
        "\"error\":\"VIDIOC_S_CTRL: Device or resource busy\",\"ok\":false}");
}

}  // namespace
}  // namespace korvane::uvc
