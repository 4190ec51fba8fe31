// The V4L2 seam: the kernel form's packing of the ioctl structures, a real device when there is
// one, the recorded form and its JSON.

#include <fcntl.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "uvc/base64.h"
#include "uvc/frame_bridge.h"
#include "uvc/json_io.h"
#include "uvc/kernel_video_device.h"
#include "uvc/recorded_video_device.h"
#include "uvc/tests/test_frames.h"

namespace korvane::uvc {
namespace {

// Checks the camera layer from the ioctl structures up to whole recordings. The packing tests fill
// kernel structures by hand and need no device; the KernelDevice tests open real nodes and skip
// the streaming part when no camera can be used. The rest follows a recording's path: text becomes
// Json, fromJson turns that into a device that plays frames and keeps control values, and
// recordDevice turns a device back into Json. The tests share no state, and each builds the input
// it needs.
TEST(V4l2Packing, CapabilitiesTakeTheNodesOwnAndAFullCardField) {
    v4l2_capability cap{};
    std::memset(cap.card, 'C', sizeof cap.card);  // 32 characters and no NUL
    // Nine bytes: the eight letters and the NUL.
    std::memcpy(cap.driver, "uvcvideo", 9);
    cap.capabilities =
        V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS | V4L2_CAP_META_CAPTURE;
    cap.device_caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;  // the metadata node
    v4l2::Capabilities c = v4l2::unpackCapabilities(cap);
    // Exactly 32 characters: the copy has to stop at the end of the field, as no NUL in it would
    // end the string.
    EXPECT_EQ(c.card, std::string(32, 'C'));
    EXPECT_EQ(c.driver, "uvcvideo");
    // The device as a whole can capture, but this node cannot, and the node decides.
    EXPECT_FALSE(c.capture);
    cap.device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    EXPECT_TRUE(v4l2::unpackCapabilities(cap).capture);
    // device_caps still holds capture and streaming from the step before, but without
    // V4L2_CAP_DEVICE_CAPS it does not count. What is left is capture without streaming, which is
    // not enough.
    cap.capabilities = V4L2_CAP_VIDEO_CAPTURE;  // no device caps, no streaming
    EXPECT_FALSE(v4l2::unpackCapabilities(cap).capture);
}

TEST(V4l2Packing, ControlQueriesAndTheirAnswers) {
    // With this flag the driver answers with the first control above the given id, so the id of
    // one answer is the start of the next query.
    const v4l2_queryctrl q = v4l2::packNextControlQuery(V4L2_CID_PAN_ABSOLUTE);
    EXPECT_EQ(q.id, V4L2_CID_PAN_ABSOLUTE | V4L2_CTRL_FLAG_NEXT_CTRL);

    v4l2_queryctrl a{};
    a.id = V4L2_CID_PAN_SPEED;
    a.type = V4L2_CTRL_TYPE_INTEGER;
    std::memcpy(a.name, "Pan, Speed", 11);
    a.minimum = -24;
    a.maximum = 24;
    a.step = 0;  // some drivers give 0: taken as 1
    a.default_value = 0;
    a.flags = V4L2_CTRL_FLAG_WRITE_ONLY;
    ControlInfo info;
    ASSERT_TRUE(v4l2::unpackControl(a, info));
    EXPECT_EQ(info.id, V4L2_CID_PAN_SPEED);
    EXPECT_EQ(info.name, "Pan, Speed");
    EXPECT_EQ(info.minimum, -24);
    EXPECT_EQ(info.maximum, 24);
    EXPECT_EQ(info.step, 1);
    EXPECT_TRUE(info.writeOnly);

    // A disabled control is not listed.
    a.flags = V4L2_CTRL_FLAG_DISABLED;
    EXPECT_FALSE(v4l2::unpackControl(a, info));
    // The flags are cleared first, so that the type alone is the reason for the next refusal: a
    // control class is a heading, not a control with a value.
    a.flags = 0;
    a.type = V4L2_CTRL_TYPE_CTRL_CLASS;
    EXPECT_FALSE(v4l2::unpackControl(a, info));
}

TEST(V4l2Packing, ControlAndFormat) {
    const v4l2_control c = v4l2::packControl(V4L2_CID_ZOOM_ABSOLUTE, -7);
    EXPECT_EQ(c.id, V4L2_CID_ZOOM_ABSOLUTE);
    // A negative value has to survive the packing, as pan, tilt and relative moves use both signs.
    EXPECT_EQ(c.value, -7);

    v4l2_format f = v4l2::packCaptureFormat(kFourccMjpeg, 640, 480);
    EXPECT_EQ(f.type, V4L2_BUF_TYPE_VIDEO_CAPTURE);
    EXPECT_EQ(f.fmt.pix.pixelformat, V4L2_PIX_FMT_MJPEG);
    EXPECT_EQ(f.fmt.pix.width, 640u);
    EXPECT_EQ(f.fmt.pix.height, 480u);
    EXPECT_EQ(f.fmt.pix.field, V4L2_FIELD_NONE);
    f.fmt.pix.width = 1280;  // the driver answers with what it set
    f.fmt.pix.height = 720;
    f.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    std::uint32_t code = 0;
    int w = 0;
    int h = 0;
    v4l2::unpackCaptureFormat(f, code, w, h);
    // All three values come from the driver's answer, not from the request, because a driver may
    // set another format or size than it was asked for.
    EXPECT_EQ(code, kFourccYuyv);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    // The project's codes equal the kernel's, so they can go into the structures without
    // translation.
    EXPECT_EQ(kFourccJpeg, V4L2_PIX_FMT_JPEG);
}

TEST(KernelDevice, ARealCameraWhenThereIsOne) {
    const auto nodes = captureNodes();
    std::unique_ptr<KernelVideoDevice> device;
    std::string reasons;
    // The first node that opens is used. The reasons of those that fail are gathered for the skip
    // message, as one camera can have several nodes and not all of them capture.
    for (const std::string& node : nodes) {
        std::string error;
        device = KernelVideoDevice::open(node, error);
        if (device) {
            break;
        }
        reasons += " " + error + ";";
    }
    if (!device) {
        GTEST_SKIP() << (nodes.empty() ? "no /dev/video* on this machine"
                                       : "no capture device could be opened:" + reasons);
    }
    EXPECT_FALSE(device->card().empty());
    const StreamMode mode = chooseStreamMode(device->formats());
    // A fourcc of 0 means that none of the camera's formats suits the bridge; that is a skip, not
    // a failure.
    if (mode.fourcc == 0) {
        GTEST_SKIP() << device->card() << " offers no mode the bridge streams";
    }
    ASSERT_TRUE(device->startStream(mode.fourcc, mode.width, mode.height)) << device->lastError();
    Frame frame;
    ASSERT_TRUE(device->readFrame(frame)) << device->lastError();
    EXPECT_FALSE(frame.bytes.empty());
    FrameConverter converter;
    // YUY2 takes two bytes a pixel, so this is 614400 bytes. The converter is asked for 640 x 480
    // whatever size the camera streams.
    std::vector<std::uint8_t> yuy2(640 * 480 * 2);
    std::string error;
    EXPECT_TRUE(converter.toYuy2(frame, 640, 480, yuy2, error)) << error;
    device->stopStream();
}

TEST(KernelDevice, ANodeThatIsNoCameraIsRefusedWithItsReason) {
    std::string error;
    // Can be opened like any file but does not answer V4L2 calls, so the refusal comes after the
    // open; the next path fails at the open itself.
    EXPECT_EQ(KernelVideoDevice::open("/dev/null", error), nullptr);
    EXPECT_NE(error.find("/dev/null"), std::string::npos) << error;
    EXPECT_EQ(KernelVideoDevice::open("/nonexistent/video0", error), nullptr);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(Json, ReadsWhatItWritesAndRefusesBrokenTextWithItsPlace) {
    Json o = Json::object();
    // Holds the characters that JSON must escape: quotes, a newline and a control character.
    o["name"] = "Pan \"Absolute\"\n\x01";
    o["min"] = -36000;
    o["ratio"] = 0.25;
    o["list"] = Json::array({true, nullptr});
    std::string error;
    const auto back = parseJson(dumpJson(o), error);
    ASSERT_TRUE(back) << error;
    // Compares the written texts, so a change in any value or in its type would show.
    EXPECT_EQ(dumpJson(*back), dumpJson(o));
    EXPECT_EQ(*textMember(*back, "name"), "Pan \"Absolute\"\n\x01");
    EXPECT_EQ(numberMember(*back, "min"), -36000);
    // A member of the wrong type is treated like a missing one: no text from a number here, and no
    // number from a text below.
    EXPECT_EQ(textMember(*back, "min"), nullptr);
    EXPECT_FALSE(numberMember(*back, "name"));
    EXPECT_EQ(member(back->at("list"), "name"), nullptr);  // a list has no members

    // The first escape becomes two bytes of UTF-8. The other two are a surrogate pair and join
    // into one character of four bytes.
    const auto u = parseJson(R"("caf\u00e9 \ud83d\ude00")", error);
    ASSERT_TRUE(u) << error;
    EXPECT_EQ(u->get<std::string>(), "caf\xc3\xa9 \xf0\x9f\x98\x80");

    // Besides broken structure, the list has a leading zero, text after the end of the value, an
    // unknown escape, half a surrogate pair and a byte that is not UTF-8.
    for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "\"open", "01x", "[1] 2", "nul",
                            "\"\\q\"", "\"\\ud800\"", "\"\xff\""}) {
        EXPECT_FALSE(parseJson(bad, error)) << bad;
        EXPECT_NE(error.find("JSON error at byte"), std::string::npos) << error;
        // The message is the project's own wording, without the library's exception prefix.
        EXPECT_EQ(error.find("json.exception"), std::string::npos) << error;
    }
    // Well formed, but larger than a double can hold; it is refused instead of turning into
    // infinity.
    EXPECT_FALSE(parseJson("1e999", error));
    EXPECT_NE(error.find("number overflow"), std::string::npos) << error;
    EXPECT_FALSE(parseJson(std::string(100, '['), error));
    // The brackets match, so depth is the only thing wrong with this text. The 60 levels further
    // down must still pass.
    EXPECT_FALSE(parseJson(std::string(100000, '[') + std::string(100000, ']'), error));
    EXPECT_NE(error.find("nested"), std::string::npos) << error;
    EXPECT_TRUE(parseJson(std::string(60, '[') + std::string(60, ']'), error)) << error;
}

TEST(Json, NumbersAndNamesWriteAsTheyReadBack) {
    const struct {
        double value;
        const char* text;
    } rows[] = {{100, "100"},         {-36000, "-36000"}, {0.25, "0.25"},
                {0.07657, "0.07657"}, {1e15, "1e+15"},    {-0.5, "-0.5"}};
    for (const auto& r : rows) {
        // Whole numbers are written without a fraction, 100 and not 100.0, yet 1e15 keeps its
        // exponent form.
        const std::string text = dumpJson(jsonNumber(r.value));
        EXPECT_EQ(text, r.text);
        std::string error;
        const auto back = parseJson(text, error);
        ASSERT_TRUE(back) << error;
        // Compared exactly: the digits written have to be enough to give the same double back.
        EXPECT_EQ(back->get<double>(), r.value);
    }
    // A camera's name in a code page other than UTF-8 is written, its odd bytes replaced.
    const std::string written = dumpJson(Json("Cam\xe9ra"));
    // The byte E9 followed by a plain letter is not valid UTF-8. It becomes the replacement
    // character U+FFFD, three bytes long, and the letters around it stay.
    EXPECT_EQ(written, "\"Cam\xef\xbf\xbdra\"");
}

TEST(Base64, BothWays) {
    // Lengths 0 to 7 cover the empty input and each remainder of a division by 3 at least twice,
    // so each form of padding occurs.
    for (std::size_t n = 0; n < 8; ++n) {
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < n; ++i) {
            // Starts high to use the top bits; from i = 3 the sum passes 255 and wraps: 240 + 21 =
            // 261 becomes 5.
            bytes.push_back(static_cast<std::uint8_t>(0xF0 + 7 * i));
        }
        std::vector<std::uint8_t> back;
        ASSERT_TRUE(base64Decode(base64Encode(bytes), back));
        EXPECT_EQ(back, bytes);
    }
    EXPECT_EQ(base64Encode({'M', 'a'}), "TWE=");
    std::vector<std::uint8_t> out;
    // The length and the padding are right, so the character outside the alphabet is what gets it
    // refused.
    EXPECT_FALSE(base64Decode("TW!=", out));
}

// Parses a literal of a test. A parse error is reported here, and the caller gets a null Json.
Json recordingText(const std::string& text) {
    std::string error;
    auto j = parseJson(text, error);
    EXPECT_TRUE(j) << error;
    return j ? *j : Json();
}

TEST(RecordedDevice, ControlsStayInTheirRangeOnTheirSteps) {
    const Json r = recordingText(R"({"card":"c","controls":[
        {"id":10094856,"name":"Pan, Absolute","type":1,"min":-36000,"max":36000,"step":3600,"default":0},
        {"id":10094852,"name":"Pan, Relative","type":1,"min":-4480,"max":4480,"step":1,"default":0,"write_only":true}]})");
    std::string error;
    auto d = RecordedVideoDevice::fromJson(r, error);
    ASSERT_NE(d, nullptr) << error;
    // The step is 3600. 1799 is just under half a step and goes to 0, while 1800 is exactly half
    // and goes up. -5000 is 1400 from -3600 and 2200 from -7200. Values past the ends are cut to
    // the ends, not refused.
    const struct {
        std::int32_t written, kept;
    } rows[] = {{1799, 0}, {1800, 3600}, {-5000, -3600}, {99999, 36000}, {-99999, -36000}};
    for (const auto& row : rows) {
        ASSERT_TRUE(d->setControl(10094856, row.written));
        // Starts at 1, which no row expects, so a read that succeeds without setting the value is
        // caught.
        std::int32_t v = 1;
        ASSERT_TRUE(d->getControl(10094856, v));
        EXPECT_EQ(v, row.kept) << row.written;
    }
    EXPECT_TRUE(d->setControl(10094852, 100));
    std::int32_t v = 0;
    // A write-only control takes the write above but has no value to read back.
    EXPECT_FALSE(d->getControl(10094852, v));
    EXPECT_FALSE(d->setControl(1234, 1));
    EXPECT_EQ(d->lastError(), "no such control");
}

TEST(RecordedDevice, FramesLoopAndOnlyRecordedModesStream) {
    Json r = recordingText(R"({"card":"c","formats":[{"fourcc":"MJPG","sizes":["640x480"]}]})");
    r = test::withFrames(r, test::FrameKind::Station, 3);
    std::string error;
    auto d = RecordedVideoDevice::fromJson(r, error);
    ASSERT_NE(d, nullptr) << error;
    EXPECT_FALSE(d->startStream(kFourccYuyv, 640, 480));
    EXPECT_EQ(d->lastError(), "the camera has no YUYV 640x480 mode");
    ASSERT_TRUE(d->startStream(kFourccMjpeg, 640, 480));
    // One more than the three recorded frames, so the fourth read has to come round to the first.
    Frame f[4];
    for (Frame& frame : f) {
        ASSERT_TRUE(d->readFrame(frame));
    }
    // The pattern's square moves between indexes 0 and 1, so equal bytes would mean the same frame
    // was played twice.
    EXPECT_NE(f[0].bytes, f[1].bytes);
    EXPECT_EQ(f[3].bytes, f[0].bytes);
}

TEST(RecordedDevice, AnUnpluggedCameraRefusesEverythingUntilItIsBack) {
    Json r = recordingText(R"({"card":"c","formats":[{"fourcc":"MJPG","sizes":["640x480"]}],
        "controls":[{"id":10094861,"type":1,"min":0,"max":10,"default":3}]})");
    r = test::withFrames(r, test::FrameKind::Station, 2);
    std::string error;
    auto d = RecordedVideoDevice::fromJson(r, error);
    ASSERT_NE(d, nullptr) << error;
    ASSERT_TRUE(d->startStream(kFourccMjpeg, 640, 480));
    // Pulled while the stream is running; from here on reads, both control calls and a new start
    // must fail.
    d->setPlugged(false);
    EXPECT_FALSE(d->present());
    Frame f;
    std::int32_t v = 0;
    EXPECT_FALSE(d->readFrame(f));
    EXPECT_EQ(d->lastError(), "the camera was unplugged");
    EXPECT_FALSE(d->setControl(10094861, 5));
    EXPECT_FALSE(d->getControl(10094861, v));
    EXPECT_FALSE(d->startStream(kFourccMjpeg, 640, 480));
    d->setPlugged(true);
    EXPECT_TRUE(d->present());
    ASSERT_TRUE(d->getControl(10094861, v));
    EXPECT_EQ(v, 3);  // the write while unplugged never arrived
    // The stream is started anew before frames are read again.
    EXPECT_TRUE(d->startStream(kFourccMjpeg, 640, 480));
    EXPECT_TRUE(d->readFrame(f));
}

TEST(RecordedDevice, BrokenRecordingsAreRefusedWithTheirFault) {
    // Each text is valid JSON with one thing wrong in it, so the refusal comes from fromJson and
    // not from the parser. The second column is a part of the message. One message can serve
    // several faults: a frame of width 0 with good data is reported in the same words as bad
    // base64.
    const struct {
        const char* text;
        const char* says;
    } rows[] = {
        {R"({"formats":[]})", "no \"card\""},
        {R"({"card":"c","formats":[{"fourcc":"MJPEG"}]})", "fourcc"},
        {R"({"card":"c","formats":[{"fourcc":"MJPG","sizes":["640by480"]}]})", "not WxH"},
        {R"({"card":"c","controls":[{"id":1,"type":1,"min":5,"max":1,"default":0}]})", "valid id"},
        {R"({"card":"c","controls":[{"id":1,"type":1,"min":0,"max":10,"default":0,"value":11}]})",
         "outside its range"},
        {R"({"card":"c","frames":[{"fourcc":"MJPG","width":640,"height":480,"data":"@@"}]})",
         "base64"},
        {R"({"card":"c","frames":[{"fourcc":"MJPG","width":0,"height":480,"data":"AAAA"}]})",
         "base64"},
        {R"({"card":7})", "no \"card\""},
        {R"({"card":"c","formats":{"fourcc":"MJPG"}})", "\"formats\" is not a list"},
        {R"({"card":"c","formats":[{"fourcc":1234}]})", "fourcc"},
        {R"({"card":"c","formats":[{"fourcc":"MJPG","sizes":"640x480"}]})", "\"sizes\" is not"},
        {R"({"card":"c","formats":[{"fourcc":"MJPG","sizes":[640]}]})", "not WxH: \"640\""},
        {R"({"card":"c","controls":[{"id":"1","type":1,"min":0,"max":1,"default":0}]})",
         "valid id"},
        {R"({"card":"c","controls":5})", "\"controls\" is not a list"},
        {R"({"card":"c","frames":[{"fourcc":"MJPG","width":640,"height":480,"data":[1]}]})",
         "base64"},
        {R"({"card":"c","frames":["MJPG"]})", "base64"},
    };
    for (const auto& row : rows) {
        std::string error;
        EXPECT_EQ(RecordedVideoDevice::fromJson(recordingText(row.text), error), nullptr)
            << row.text;
        EXPECT_NE(error.find(row.says), std::string::npos) << error;
    }
    std::string error;
    // A missing file is reported with its path, before there is any text to parse.
    EXPECT_EQ(RecordedVideoDevice::load("/nonexistent.json", error), nullptr);
    EXPECT_EQ(error, "cannot read the recording /nonexistent.json");
}

TEST(RecordedDevice, ARecordingOfARecordingIsTheSameCamera) {
    std::string error;
    auto d =
        RecordedVideoDevice::load(std::string(KORVANE_UVC_RECORDINGS) + "/speed_ptz.json", error);
    ASSERT_NE(d, nullptr) << error;
    // Recorded with 0 frames, then written and parsed again, so the controls and formats pass
    // through real text before the frames are added.
    const Json withFrames = test::withFrames(
        *parseJson(dumpJson(recordDevice(*d, 0, error)), error), test::FrameKind::Jpeg420, 2);
    auto d2 = RecordedVideoDevice::fromJson(withFrames, error);
    ASSERT_NE(d2, nullptr) << error;
    const Json again = recordDevice(*d2, 2, error);
    // recordDevice hands back a Json whether or not it succeeded, so the error text is what shows
    // a failure.
    EXPECT_TRUE(error.empty()) << error;
    auto d3 = RecordedVideoDevice::fromJson(again, error);
    ASSERT_NE(d3, nullptr) << error;
    EXPECT_EQ(d3->card(), "HD PTZ Camera");
    EXPECT_EQ(d3->controls().size(), d->controls().size());
    ASSERT_EQ(d3->frames().size(), 2u);
    // Comparing the second frame checks the order as well as the bytes, which have been through
    // base64 on the way.
    EXPECT_EQ(d3->frames()[1].bytes, d2->frames()[1].bytes);
    // Shows that the frames were made at the mode chosen from the recording's formats and not at
    // the 640 x 480 fallback.
    EXPECT_EQ(d3->frames()[0].width, 1280);
}

}  // namespace
}  // namespace korvane::uvc
