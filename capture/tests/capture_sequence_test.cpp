// Tests of the capture sequence on the in-process simulator: requests, review, output, failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera/camera_link.h"
#include "camera/tests/link_fixture.h"
#include "camera/tests/recording_link.h"
#include "capture/capture_buffer.h"
#include "capture/capture_sequence.h"
#include "capture/still_files.h"
#include "capture/still_output.h"
#include "capture/still_processing.h"
#include "capture/tests/capture_fakes.h"
#include "control/camera_module.h"
#include "control/command_channel.h"
#include "control/station_state.h"
#include "platform/host_link.h"
#include "platform/notice.h"
#include "preview/preview_loop.h"
#include "preview/tests/preview_fakes.h"
#include "settings/settings_store.h"
#include "sim/camera_head.h"
#include "testsupport/temp_dir.h"

namespace korvane::capture {
namespace {

namespace fs = std::filesystem;

// The preview loop and the capture buffer as the capture uses them; each frame read is noted.
class PreviewPort final : public CapturePreview {
  public:
    PreviewPort(preview::PreviewLoop& loop, CaptureBuffer& buffer, std::vector<std::string>& trace)
        : loop_(loop), buffer_(buffer), trace_(trace) {}
    int StartPreview() override { return loop_.StartPreview(); }
    int StopPreview() override { return loop_.StopPreview(); }
    int ReadCaptureFrame() override {
        trace_.push_back("read frame");
        return buffer_.ReadCaptureFrame();
    }
    CaptureFrame captureFrame() override { return buffer_.captureFrame(); }

  private:
    preview::PreviewLoop& loop_;
    CaptureBuffer& buffer_;
    std::vector<std::string>& trace_;
};

// Passes every property write on to the camera link and notes it ("set 10 100").
class TracingPort final : public control::PropertyPort {
  public:
    TracingPort(control::PropertyPort& inner, std::vector<std::string>& trace)
        : inner_(inner), trace_(trace) {}
    int get(unsigned id, std::int32_t& value) override { return inner_.get(id, value); }
    int set(unsigned id, std::int32_t value) override {
        trace_.push_back("set " + std::to_string(id) + " " + std::to_string(value));
        return inner_.set(id, value);
    }

  private:
    control::PropertyPort& inner_;
    std::vector<std::string>& trace_;
};

// The device requests a capture is expected to make, with their times from its start: property
// 8 is register 6, the transfer (property 9) reaches register 10 when streaming starts (16:
// compressed, 0: uncompressed), the JPEG quality (property 10) is the upload of table 25, a
// command N is a write of N to register 7.
class Expect {
  public:
    Expect& wait(double ms) {
        t_ += ms;
        return *this;
    }
    Expect& add(const std::string& what) {
        char t[32];
        std::snprintf(t, sizeof t, "t=%.0f ", t_);
        lines.push_back(t + what);
        return *this;
    }
    Expect& stopPreview() { return add("write 6=0"); }
    Expect& startPreview(bool compressed) {
        add(compressed ? "write 10=16" : "write 10=0");
        return add("write 6=1");
    }
    Expect& cmd(int code) {
        add("write 7=" + std::to_string(code));
        return add("command " + std::to_string(code));
    }
    Expect& quality() { return add("upload 25"); }
    Expect& frame() { return add("frame"); }
    // Restore_LiveStream: stream stopped, compressed at quality 75, started; after a flash also
    // the flash off and the live white balance (automatic, colour level 72).
    Expect& restoreLiveStream(bool flash) {
        if (flash) {
            cmd(137).wait(100).cmd(141);
        }
        stopPreview().quality().add("write 10=16").add("write 6=1");
        if (flash) {
            wait(100).cmd(12).wait(200).cmd(7).wait(150).add("write 26=72").cmd(146);
        }
        return *this;
    }

    std::vector<std::string> lines;

  private:
    double t_ = 0;
};

// The camera steps: the camera module's own return to live video; the flash colour program is
// the exposure controls' and is only marked here (where, and at which virtual time).
class CameraSteps final : public CaptureCameraSteps {
  public:
    CameraSteps(control::CameraModule& module, std::function<std::size_t()> requestCount,
                const platform::Clock& clock)
        : module_(module), requestCount_(std::move(requestCount)), clock_(clock) {}
    void Set_FlashColor() override {
        flashColorAt.push_back(requestCount_());
        flashColorMs.push_back(static_cast<double>(clock_.now().count()) / 1000.0);
    }
    void Restore_LiveStream() override {
        restoreAt.push_back(requestCount_());
        module_.Restore_LiveStream();
    }

    std::vector<std::size_t> flashColorAt;
    std::vector<double> flashColorMs;
    std::vector<std::size_t> restoreAt;

  private:
    control::CameraModule& module_;
    std::function<std::size_t()> requestCount_;
    const platform::Clock& clock_;
};

// The main window's controls: every change in order, and the state they are left in.
class RecordingControls final : public CaptureControls {
  public:
    void takeFromControls() override { events.push_back("take"); }
    void setEnabled(int id, bool on) override {
        events.push_back((on ? "enable " : "disable ") + std::to_string(id));
        disabled[id] = !on;
    }
    void setVisible(int id, bool on) override {
        events.push_back((on ? "show " : "hide ") + std::to_string(id));
        hidden[id] = !on;
    }
    void moveTo(int id, int x, int y) override {
        events.push_back("move " + std::to_string(id) + " " + std::to_string(x) + "," +
                         std::to_string(y));
    }
    void setGeometry(int id, int x, int y, int w, int h) override {
        events.push_back("place " + std::to_string(id) + " " + std::to_string(x) + "," +
                         std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h));
    }
    void setText(int id, const std::string& text) override {
        events.push_back("text " + std::to_string(id) + " " + text);
    }
    void setSliderPosition(int id, int position) override {
        events.push_back("slider " + std::to_string(id) + " " + std::to_string(position));
    }
    void setFocus(int id) override { events.push_back("focus " + std::to_string(id)); }
    void redrawNow() override { events.push_back("redraw"); }

    bool has(const std::string& e) const {
        return std::find(events.begin(), events.end(), e) != events.end();
    }

    std::vector<std::string> events;
    std::map<int, bool> disabled;
    std::map<int, bool> hidden;
};

class ScriptedNames final : public FileNameAsker {
  public:
    std::optional<std::string> askFileName(int, const std::string&) override {
        ++asked;
        return answer;
    }
    std::optional<std::string> answer;
    int asked = 0;
};

// One log entry as the tests compare them: "t=… what". Command writes to register 7 show as
// "command N"; the frame read as "frame".
std::string describe(const sim::LogEntry& e) {
    char t[32];
    std::snprintf(t, sizeof t, "t=%.0f ", e.tMs);
    std::string what = e.op;
    if (e.op == "write" || e.op == "read") {
        what += " " + std::to_string(e.reg.value_or(0));
        if (e.op == "write") {
            what += "=" + std::to_string(e.value.value_or(0));
        }
    } else if (e.op == "command") {
        const auto pos = e.extra.find("\"code\":");
        what += " " + std::to_string(std::stol(e.extra.substr(pos + 7)));
    } else if (e.op == "upload") {
        what += " " + std::to_string(e.sel.value_or(0));
    }
    if (e.ok && !*e.ok) {
        what += " (refused)";
    }
    return t + what;
}

// A capture on the in-process simulated camera with its real head and a virtual clock: the
// station's preview loop and camera module, a real processor and output step writing into a
// temporary folder, the host and the controls recorded.
class CaptureSequenceTest : public korvane::testing::LinkFixture {
  protected:
    void SetUp() override {
        LinkFixture::SetUp();
        head = std::make_unique<sim::CameraHead>(clock, device->config(), device->faults());
        device->setControlModule(head.get());
        openCamera();
        dir = tmp.path();
        settings.m_Path = dir + "/";
        settings.m_JpgFileName = dir + "/Korvane.JPG";
        settings.m_CaptureType = kCaptureJpeg;
        settings.m_SaveFileType = 0;
        settings.m_PreviewCapture = 0;
        settings.m_FlashCapture = 0;
        settings.m_LiveCapture = 0;
        settings.m_CropWidth = 624;
        settings.m_CropHeight = 468;
        module.Setup_Stream();
        loop.setCaptureBufferMaker(&buffer);
        loop.ScheduleFirstTick();
        loop.PreviewTick();  // the set-up tick: the display window and both buffers
        loop.StartPreview();
        clock.advance(std::chrono::milliseconds(500));
        loop.PreviewTick();
        processor.setDisplay(&display);
        output = std::make_unique<StillOutput>(settings, notice, files_, clipboard, names,
                                               settings::PlatformDefaults::forPicturesFolder(dir),
                                               dir + "/recovered");
        sequence = std::make_unique<CaptureSequence>(
            CaptureSequence::Parts{settings, state, channel, previewPort, steps, controls,
                                   processor, *output, host, notice});
        log->clear();
        trace.clear();
        startMs = nowMs();
    }
    void TearDown() override {
        LinkFixture::TearDown();
        device->setControlModule(nullptr);
    }

    double nowMs() const { return static_cast<double>(clock.now().count()) / 1000.0; }

    // The requests since the capture began, described, with times relative to its start.
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        for (sim::LogEntry e : log->entries()) {
            e.tMs -= startMs;
            out.push_back(describe(e));
        }
        return out;
    }
    std::string dump() const {
        std::string s;
        for (const auto& r : requests()) {
            s += r + "\n";
        }
        return s;
    }
    std::size_t indexOf(const std::string& what, std::size_t from = 0) const {
        const auto r = requests();
        for (std::size_t i = from; i < r.size(); ++i) {
            if (r[i].find(what) != std::string::npos) {
                return i;
            }
        }
        return SIZE_MAX;
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<sim::CameraHead> head;
    testsupport::TempDir tmp{"korvane-capture"};
    std::string dir;
    double startMs = 0;
    settings::SettingsRecord settings;
    control::StationState state;
    std::vector<std::string> trace;
    control::CameraLinkPort link;
    TracingPort port{link, trace};
    control::CommandChannel channel{port, clock};
    platform::RecordingNotice notice;
    control::CameraModule module{channel, notice, settings, state};
    preview::FakeTimer timer;
    preview::FakeWindowMaker windows;
    preview::DisplayPicture picture;
    preview::PreviewLoop loop{timer, windows, picture, settings, notice};
    CaptureBuffer buffer{settings, notice};
    PreviewPort previewPort{loop, buffer, trace};
    CameraSteps steps{module, [this] { return log->entries().size(); }, clock};
    RecordingControls controls;
    testing::RecordingClipboard clipboard;
    testing::RecordingDisplay display;
    testing::FullDiskWriter files_;
    ScriptedNames names;
    platform::RecordingHostNotifier host;
    StillProcessor processor{settings, clock, notice, clipboard};
    std::unique_ptr<StillOutput> output;
    std::unique_ptr<CaptureSequence> sequence;
};

// --- the sequence at each quality, with and without flash ------------------------------------

struct SequenceCase {
    const char* name;
    int flash;
    int liveCapture;
    std::vector<std::string> propertiesBeforeTheFrame;  // writes through the command channel
};
void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << c.name;
}

class CaptureRequestsTest : public CaptureSequenceTest,
                            public ::testing::WithParamInterface<SequenceCase> {
  protected:
    // The requests of one capture with "Preview Capture" at "No".
    static Expect expected(const SequenceCase& c) {
        Expect e;
        const bool flash = c.flash == 1;
        e.stopPreview();
        bool compressed = true;
        if (!flash && c.liveCapture == 1) {
            e.quality().wait(150);
        } else if (!flash && c.liveCapture == 2) {
            e.wait(100);
            compressed = false;
        }
        if (flash) {
            e.cmd(117).wait(600).cmd(140).wait(300);  // flash iris level 17, flash on
            compressed = false;
        }
        e.startPreview(compressed).wait(200).frame().stopPreview();
        e.wait(100).wait(125);  // after the frame, then ProcessStill's own wait
        e.stopPreview();
        e.startPreview(compressed);  // after the output
        if (flash || c.liveCapture > 0) {
            e.restoreLiveStream(flash);
        }
        return e;
    }
};

TEST_P(CaptureRequestsTest, SendsTheRequestsAndWaitsInOrderAndOutputsAtOnce) {
    const SequenceCase& c = GetParam();
    settings.m_FlashCapture = c.flash;
    settings.m_LiveCapture = c.liveCapture;
    state.m_IrisManual = 1;
    sequence->OnCapture();

    EXPECT_EQ(requests(), expected(c).lines) << dump();
    // The property values behind those requests, up to the frame read.
    std::vector<std::string> before;
    for (const std::string& t : trace) {
        if (t == "read frame") {
            break;
        }
        before.push_back(t);
    }
    EXPECT_EQ(before, c.propertiesBeforeTheFrame);

    if (c.flash == 1) {
        // The flash colour program between the flash iris command and the flash-on command,
        // after the 600 ms wait; "&CAPTURE" disabled around the still, the iris left to the
        // camera again.
        EXPECT_EQ(steps.flashColorAt, std::vector<std::size_t>{3});
        EXPECT_EQ(steps.flashColorMs, std::vector<double>{startMs + 600});
        EXPECT_EQ(state.m_IrisManual, 0);
        EXPECT_TRUE(controls.has("disable 1023"));
        EXPECT_FALSE(controls.disabled[ids::kCapture]);
    } else {
        EXPECT_TRUE(steps.flashColorAt.empty());
        EXPECT_EQ(state.m_IrisManual, 1);
        EXPECT_FALSE(controls.has("disable 1023"));
    }
    EXPECT_EQ(controls.events.front(), "take");
    // Output at once: the file of the crop size, the host told once, no review.
    EXPECT_EQ(files(), std::vector<std::string>{"Korvane.JPG"});
    EXPECT_EQ(sequence->lastOutput().kind, OutputResult::Kind::Saved);
    EXPECT_EQ(host.messages, std::vector<std::uint32_t>{platform::WM_CAMERA_CAPTURED});
    EXPECT_FALSE(sequence->reviewing());
    EXPECT_TRUE(display.shown.empty());
    EXPECT_FALSE(processor.still().hasImage());
    EXPECT_TRUE(notice.entries.empty());
    EXPECT_TRUE(loop.previewOn());
}

INSTANTIATE_TEST_SUITE_P(
    FlashAndQuality, CaptureRequestsTest,
    ::testing::Values(SequenceCase{"NoFlashFastest", 0, 0, {}},
                      SequenceCase{"NoFlashMed", 0, 1, {"set 9 1", "set 10 100"}},
                      SequenceCase{"NoFlashBest", 0, 2, {"set 9 0"}},
                      SequenceCase{"FlashFastest", 1, 0, {"set 11 117", "set 9 0", "set 11 140"}},
                      SequenceCase{"FlashMed", 1, 1, {"set 11 117", "set 9 0", "set 11 140"}},
                      SequenceCase{"FlashBest", 1, 2, {"set 11 117", "set 9 0", "set 11 140"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- what the still looks like ---------------------------------------------------------------

// The mean difference between the even and the odd picture rows of a 24-bit picture.
double fieldDifference(const std::uint8_t* rows, int width, int height, std::size_t stride) {
    double even = 0, odd = 0;
    for (int r = 0; r + 1 < height; r += 2) {
        for (int i = 0; i < width * 3; ++i) {
            even += rows[stride * static_cast<std::size_t>(r) + static_cast<std::size_t>(i)];
            odd += rows[stride * static_cast<std::size_t>(r + 1) + static_cast<std::size_t>(i)];
        }
    }
    return std::abs(even - odd) / (double(width) * 3 * (height / 2));
}

TEST_F(CaptureSequenceTest, AFlashStillShowsOneFieldsBrightnessNotStripes) {
    settings.m_FlashCapture = 1;
    settings.m_PreviewCapture = 1;
    sequence->OnCapture();
    const StillImage& still = processor.still();
    ASSERT_EQ(still.width(), 624);
    ASSERT_EQ(still.height(), 468);
    // The frame as read: one field lit by the flash.
    const double frameStripes =
        fieldDifference(buffer.bits(), 640, 480, buffer.buffer().rowBytes());
    const double stillStripes = fieldDifference(still.row(0), 624, 468, still.rowBytes());
    EXPECT_GT(frameStripes, 10.0);
    EXPECT_LT(stillStripes, 1.5) << "frame " << frameStripes;
    // ... and it is the lit field's brightness: the still's mean lies near the brighter field's.
    const auto fieldMean = [&](int parity) {
        double sum = 0;
        const std::size_t stride = buffer.buffer().rowBytes();
        for (int r = parity; r < 480; r += 2) {
            for (std::size_t i = 0; i < 1920; ++i) {
                sum += buffer.bits()[stride * static_cast<std::size_t>(r) + i];
            }
        }
        return sum / (240.0 * 1920);
    };
    double stillSum = 0;
    for (std::uint8_t b : still.bytes()) {
        stillSum += b;
    }
    const double stillMean = stillSum / double(still.bytes().size());
    const double lit = std::max(fieldMean(0), fieldMean(1));
    const double dark = std::min(fieldMean(0), fieldMean(1));
    EXPECT_LT(std::abs(stillMean - lit), std::abs(stillMean - dark) / 4)
        << "still " << stillMean << ", lit field " << lit << ", other field " << dark;
}

TEST_F(CaptureSequenceTest, AStillWithoutFlashIsTheUprightCropSharpenedAndWithTheDpi) {
    settings.m_HorizontalDpi = 120;
    settings.m_VerticalDpi = 120;
    // The capture buffer is made from the DPI settings at the first tick; make it anew.
    preview::PreviewLoop fresh{timer, windows, picture, settings, notice};
    CaptureBuffer freshBuffer{settings, notice};
    PreviewPort port2{fresh, freshBuffer, trace};
    CaptureSequence seq{
        {settings, state, channel, port2, steps, controls, processor, *output, host, notice}};
    freshBuffer.CreateCaptureBuffer();
    seq.OnCapture();
    const auto bytes = [&] {
        std::ifstream in(dir + "/Korvane.JPG", std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    ASSERT_GT(bytes.size(), 20u);
    EXPECT_EQ(bytes[13], 1);                       // dots per inch
    EXPECT_EQ((bytes[14] << 8) | bytes[15], 120);  // from the header's 4728 pixels per metre
    // The frame's size in the SOF0 segment: 468 rows of 624.
    for (std::size_t i = 2; i + 8 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            EXPECT_EQ((bytes[i + 5] << 8) | bytes[i + 6], 468);
            EXPECT_EQ((bytes[i + 7] << 8) | bytes[i + 8], 624);
            break;
        }
    }
}

// --- the review ------------------------------------------------------------------------------

TEST_F(CaptureSequenceTest, AReviewShowsTheStillWithItsButtonsAndTheColourPanel) {
    settings.m_PreviewCapture = 1;
    settings.m_CropWidth = 468;
    settings.m_CropHeight = 468;
    settings.m_RedLiveCorrection = 5;
    settings.m_BlueLiveCorrection = static_cast<std::uint8_t>(-3);
    sequence->OnCapture();
    EXPECT_TRUE(sequence->reviewing());
    for (const char* e :
         {"text 1201 5", "text 1202 -3", "slider 1198 -5", "slider 1199 3",
          "place 1028 234,468 234x25", "place 1029 0,468 234x25", "move 1200 490,10",
          "move 1203 515,36", "move 1198 513,50", "move 1201 508,180", "move 1204 515,242",
          "move 1199 513,256", "move 1202 508,386", "move 1171 498,440", "enable 1198",
          "enable 1199", "enable 1171", "disable 1026", "disable 1027"}) {
        EXPECT_TRUE(controls.has(e)) << e;
    }
    for (int id : {ids::kCapture, ids::kHome, ids::kAdjust, ids::kFlashOff, ids::kPreviewYes}) {
        EXPECT_TRUE(controls.hidden[id]) << id;
    }
    for (int id : {ids::kSave, ids::kDontSave, ids::kRedSlider, ids::kColorCorrectionGroup}) {
        EXPECT_FALSE(controls.hidden[id]) << id;
    }
    // The still, corrected, is shown; nothing is written and the host is not told yet.
    ASSERT_EQ(display.shown.size(), 1u);
    EXPECT_EQ(display.shown[0].width(), 468);
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_FALSE(loop.previewOn());
    // The review's buttons after the still, in that order.
    const auto at = [&](const std::string& e) {
        return std::find(controls.events.begin(), controls.events.end(), e) -
               controls.events.begin();
    };
    EXPECT_LT(at("move 1171 498,440"), at("place 1028 234,468 234x25"));
}

TEST_F(CaptureSequenceTest, ALockedCorrectionShowsThePanelWithTheSlidersDisabled) {
    settings.m_PreviewCapture = 1;
    settings.m_ColorCorrectionLock = 1;
    sequence->OnCapture();
    for (const char* e : {"disable 1198", "disable 1199", "disable 1171", "show 1198"}) {
        EXPECT_TRUE(controls.has(e)) << e;
    }
}

TEST_F(CaptureSequenceTest, TheLayoutsControlsFollowTheInterface) {
    for (int layout : {0, 1}) {
        controls.events.clear();
        settings.m_Interface = layout;
        sequence->ShowLiveControls(false);
        EXPECT_EQ(controls.has("hide 1207"), layout == 0) << layout;
        EXPECT_EQ(controls.has("hide 1213"), layout == 0) << layout;
        EXPECT_EQ(controls.has("hide 1039"), layout == 1) << layout;
        EXPECT_EQ(controls.has("hide 1093"), layout == 1) << layout;
        EXPECT_TRUE(controls.has("hide 1004"));
        EXPECT_TRUE(controls.has("hide 1031"));
        sequence->ShowLiveControls(true);
        EXPECT_TRUE(controls.has("show 1079"));
        EXPECT_TRUE(controls.has("hide 1200"));  // the colour panel goes with the review
        EXPECT_FALSE(sequence->reviewing());
    }
}

TEST_F(CaptureSequenceTest, DontSaveAfterAFlashReviewWritesNothingAndReenablesTheControls) {
    settings.m_FlashCapture = 1;
    settings.m_PreviewCapture = 1;
    sequence->OnCapture();
    // Under review after a flash: "&CAPTURE" hidden and disabled, both flash radios disabled,
    // the live stream not yet restored.
    EXPECT_TRUE(controls.hidden[ids::kCapture]);
    EXPECT_TRUE(controls.disabled[ids::kCapture]);
    EXPECT_TRUE(controls.disabled[ids::kFlashOff]);
    EXPECT_TRUE(controls.disabled[ids::kFlashOn]);
    EXPECT_TRUE(steps.restoreAt.empty());
    const std::size_t before = log->entries().size();

    sequence->OnDontSave();
    EXPECT_EQ(steps.restoreAt, std::vector<std::size_t>{before});
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(clipboard.copies, 0);
    EXPECT_FALSE(processor.still().hasImage());
    EXPECT_EQ(processor.capturePixels(), nullptr);
    EXPECT_FALSE(controls.hidden[ids::kCapture]);
    for (int id : {ids::kCapture, ids::kFlashOff, ids::kFlashOn}) {
        EXPECT_FALSE(controls.disabled[id]) << id;
    }
    EXPECT_TRUE(controls.hidden[ids::kSave]);
    EXPECT_TRUE(controls.hidden[ids::kDontSave]);
    EXPECT_FALSE(sequence->reviewing());
    EXPECT_FALSE(display.visible);
    EXPECT_TRUE(loop.previewOn());
    EXPECT_EQ(requests().back(), "t=" + std::to_string(int(nowMs() - startMs)) + " write 6=1");
}

TEST_F(CaptureSequenceTest, SaveAfterAReviewWritesTheCorrectedStillAndTellsTheHost) {
    settings.m_FlashCapture = 1;
    settings.m_PreviewCapture = 1;
    settings.m_CaptureType = kCaptureBmp;
    sequence->OnCapture();
    // The operator moves the red slider: +10, then back to 0, then +4.
    for (int red : {10, 0, 4}) {
        settings.m_RedFlashCorrection = static_cast<std::uint8_t>(red);
        processor.ApplyColorCorrection();
    }
    const StillImage reviewed = processor.still();
    sequence->OnSave();
    EXPECT_EQ(files(), std::vector<std::string>{"Korvane.BMP"});
    std::ifstream in(dir + "/Korvane.BMP", std::ios::binary);
    const std::vector<std::uint8_t> bmp(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(bmp, encodeBmp(reviewed));
    EXPECT_EQ(host.messages, std::vector<std::uint32_t>{platform::WM_CAMERA_CAPTURED});
    EXPECT_EQ(steps.restoreAt.size(), 1u);
    EXPECT_TRUE(controls.has("redraw"));
    EXPECT_FALSE(controls.disabled[ids::kCapture]);
    EXPECT_FALSE(sequence->reviewing());
    EXPECT_TRUE(loop.previewOn());
}

TEST_F(CaptureSequenceTest, SaveWithACancelledNameWritesNothingYetTellsTheHost) {
    settings.m_PreviewCapture = 1;
    settings.m_SaveFileType = 1;
    sequence->OnCapture();
    sequence->OnSave();  // the name dialog is cancelled
    EXPECT_EQ(names.asked, 1);
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(sequence->lastOutput().kind, OutputResult::Kind::Cancelled);
    EXPECT_EQ(host.messages, std::vector<std::uint32_t>{platform::WM_CAMERA_CAPTURED});
    EXPECT_TRUE(loop.previewOn());
}

TEST_F(CaptureSequenceTest, SaveAndDontSaveActOnlyUnderReviewAndCaptureWaitsForTheReview) {
    sequence->OnSave();
    sequence->OnDontSave();
    EXPECT_TRUE(log->entries().empty());
    EXPECT_TRUE(controls.events.empty());
    EXPECT_TRUE(host.messages.empty());

    settings.m_PreviewCapture = 1;
    sequence->OnCapture();
    const std::size_t requestsAfterCapture = log->entries().size();
    sequence->OnCapture();  // a host's command while the still is under review
    EXPECT_EQ(log->entries().size(), requestsAfterCapture);
    EXPECT_TRUE(processor.still().hasImage());
}

TEST_F(CaptureSequenceTest, PreviewCaptureTakesTheChoiceAndFocusesTheUpButton) {
    sequence->OnPreviewCapture();
    EXPECT_EQ(controls.events, (std::vector<std::string>{"take", "focus 1037"}));
    EXPECT_TRUE(log->entries().empty());
}

// --- failures --------------------------------------------------------------------------------

TEST_F(CaptureSequenceTest, AFailedFrameReadOutputsNothingTellsTheOperatorAndResumesLive) {
    for (int flash : {0, 1}) {
        SCOPED_TRACE(flash);
        settings.m_FlashCapture = flash;
        settings.m_LiveCapture = 1;
        settings.m_PreviewCapture = 1;  // even a review is not offered
        device->faults().readsFail = true;
        notice.entries.clear();
        steps.restoreAt.clear();
        sequence->OnCapture();
        ASSERT_EQ(notice.entries.size(), 1u);
        EXPECT_EQ(notice.entries[0].kind, platform::RecordingNotice::Entry::Kind::ShownMessage);
        EXPECT_EQ(notice.entries[0].text,
                  "The camera did not deliver a picture. Nothing was saved.");
        EXPECT_TRUE(files().empty());
        EXPECT_EQ(clipboard.copies, 0);
        EXPECT_TRUE(host.messages.empty());
        EXPECT_FALSE(sequence->reviewing());
        EXPECT_FALSE(processor.still().hasImage());
        EXPECT_TRUE(display.shown.empty());
        EXPECT_TRUE(loop.previewOn());
        EXPECT_EQ(steps.restoreAt.size(), 1u);
        EXPECT_FALSE(controls.disabled[ids::kCapture]);
        EXPECT_FALSE(controls.hidden[ids::kCapture]);
    }
}

// The still's frame is read through the link the station hands the preview and the capture
// buffer: a read that fails there (the camera itself would have delivered) makes no still, and
// the camera is not asked.
TEST_F(CaptureSequenceTest, AFrameReadFailingOnTheGivenLinkMakesNoStill) {
    korvane::testing::RecordingLink given;
    preview::PreviewLoop givenLoop{
        timer, windows, picture, settings, notice, preview::heapFrameMemory(), given};
    CaptureBuffer givenBuffer{settings, notice, preview::heapFrameMemory(), given};
    givenLoop.setCaptureBufferMaker(&givenBuffer);
    givenLoop.ScheduleFirstTick();
    givenLoop.PreviewTick();
    PreviewPort givenPort{givenLoop, givenBuffer, trace};
    CaptureSequence givenSequence(
        {settings, state, channel, givenPort, steps, controls, processor, *output, host, notice});
    given.readsFail = true;
    log->clear();
    givenSequence.OnCapture();
    EXPECT_EQ(given.count("frame"), 1);
    EXPECT_TRUE(entries("frame").empty());
    ASSERT_EQ(notice.entries.size(), 1u);
    EXPECT_EQ(notice.entries[0].text, CaptureSequence::kNoPictureText);
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_FALSE(processor.still().hasImage());
    EXPECT_TRUE(givenLoop.previewOn());

    // The same capture with the link's read let through makes the still.
    given.readsFail = false;
    notice.entries.clear();
    givenSequence.OnCapture();
    EXPECT_EQ(given.count("frame"), 2);
    EXPECT_EQ(entries("frame").size(), 1u);
    EXPECT_EQ(files(), std::vector<std::string>{"Korvane.JPG"});
    EXPECT_TRUE(notice.entries.empty());
}

TEST_F(CaptureSequenceTest, AStillWhoseSaveFailsIsKeptAndTheHostIsToldAsAfterASave) {
    settings.m_JpgFileName = dir + "/vanished/Korvane.JPG";
    sequence->OnCapture();
    EXPECT_EQ(sequence->lastOutput().kind, OutputResult::Kind::Recovered);
    const std::string kept = dir + "/recovered/Korvane.JPG";
    EXPECT_TRUE(fs::exists(kept));
    ASSERT_EQ(notice.entries.size(), 2u);
    EXPECT_EQ(notice.entries[0].text, "Error in JPG file save");
    EXPECT_NE(notice.entries[1].text.find(kept), std::string::npos);
    EXPECT_EQ(host.messages, std::vector<std::uint32_t>{platform::WM_CAMERA_CAPTURED});
}

}  // namespace
}  // namespace korvane::capture
