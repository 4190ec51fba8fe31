// The capture sequence: stop the live picture, take the frame, process, review, output, resume.
#include "capture/capture_sequence.h"

#include "camera/camera_properties.h"

namespace korvane::capture {

namespace {

// Waits of the sequence, in milliseconds.
constexpr std::uint32_t kMedQualityWaitMs = 150;
constexpr std::uint32_t kBestQualityWaitMs = 100;
constexpr std::uint32_t kFlashIrisWaitMs = 600;
constexpr std::uint32_t kFlashOnWaitMs = 300;
constexpr std::uint32_t kStreamRunMs = 200;
constexpr std::uint32_t kAfterFrameWaitMs = 100;

// "Live Capture Speed/Quality" (m_LiveCapture).
constexpr int kLiveFastest = 0;
constexpr int kLiveMed = 1;
constexpr int kLiveBest = 2;
constexpr std::int32_t kStillQuality = 100;  // JPEG quality of a "Med" still

// Camera-module commands of a flash still.
constexpr std::int32_t kCmdFlashIrisBase = 100;  // 100 + level sets the flash iris level
constexpr std::int32_t kCmdFlashOn = 140;

constexpr int kReviewButtonHeight = 25;

// The controls the live layout shows and the review layout hides, in order, and for which
// layout (m_Interface) each is meant: -1 both.
struct LiveControl {
    int id;
    int layout;
};
constexpr LiveControl kLiveControls[] = {
    {ids::kHome, -1},
    {ids::kZoomControlGroup, 0},
    {ids::kPreset1, 0},
    {ids::kPreset2, 0},
    {ids::kPreset3, 0},
    {ids::kManualZoom, 0},
    {ids::kZoomIn, -1},
    {ids::kZoomOut, -1},
    {ids::kPanTiltGroup, 1},
    {ids::kPanLeft, 1},
    {ids::kPanRight, 1},
    {ids::kTiltUp, 1},
    {ids::kTiltDown, 1},
    {ids::kZoomGroup, 1},
    {ids::kBrightnessGroup, -1},
    {ids::kIris, -1},
    {ids::kDarker, -1},
    {ids::kSubjectDistanceLabel, -1},
    {ids::kSubjectDistance, -1},
    {ids::kCapture, -1},
    {ids::kUseFlashGroup, -1},
    {ids::kFlashOff, -1},
    {ids::kFlashOn, -1},
    {ids::kAdjust, -1},
    {ids::kPreviewCaptureGroup, -1},
    {ids::kPreviewNo, -1},
    {ids::kPreviewYes, -1},
};

// The colour-correction panel beside the still under review: x relative to the still's width,
// y absolute.
struct PanelPlace {
    int id;
    int dx;
    int y;
};
constexpr PanelPlace kColourPanel[] = {
    {ids::kColorCorrectionGroup, 22, 10},
    {ids::kRedLabel, 47, 36},
    {ids::kRedSlider, 45, 50},
    {ids::kRedValue, 40, 180},
    {ids::kBlueLabel, 47, 242},
    {ids::kBlueSlider, 45, 256},
    {ids::kBlueValue, 40, 386},
    {ids::kColorDefault, 30, 440},
};

}  // namespace

CaptureSequence::CaptureSequence(const Parts& parts)
    : s_(parts.settings),
      state_(parts.state),
      channel_(parts.channel),
      preview_(parts.preview),
      camera_(parts.camera),
      controls_(parts.controls),
      processor_(parts.processor),
      output_(parts.output),
      host_(parts.host),
      notice_(parts.notice),
      checker_(parts.checker) {}

void CaptureSequence::OnCapture() {
    // One capture at a time: a second one (a key, or a request that a dialog of the first let
    // in) would replace the still that the first is still saving.
    if (busy()) {
        return;
    }
    capturing_ = true;
    struct Done {
        bool& capturing;
        ~Done() { capturing = false; }
    } done{capturing_};
    controls_.takeFromControls();
    preview_.StopPreview();

    if (s_.m_FlashCapture == 0) {
        if (s_.m_LiveCapture == kLiveMed) {
            channel_.setProperty(camera::kPropCompressed, 1);
            channel_.setProperty(camera::kPropQuality, kStillQuality);
            channel_.wait(kMedQualityWaitMs);
        } else if (s_.m_LiveCapture == kLiveBest) {
            channel_.setProperty(camera::kPropCompressed, 0);
            channel_.wait(kBestQualityWaitMs);
        }
    }
    if (s_.m_FlashCapture == 1) {
        state_.m_IrisManual = 0;
        controls_.setEnabled(ids::kCapture, false);
        channel_.send(kCmdFlashIrisBase + s_.m_FlashIrisLevel);
        channel_.setProperty(camera::kPropCompressed, 0);
        channel_.wait(kFlashIrisWaitMs);
        camera_.Set_FlashColor();
        channel_.send(kCmdFlashOn);
        channel_.wait(kFlashOnWaitMs);
    }

    // No preview tick runs in between: the handler keeps the thread until the preview is
    // stopped again.
    preview_.StartPreview();
    channel_.wait(kStreamRunMs);
    const int read = preview_.ReadCaptureFrame();
    preview_.StopPreview();
    const bool flash = s_.m_FlashCapture != 0;

    if (read != camera::kDone) {
        // A failed read leaves the buffer as it was: no stale frame becomes a still. Live video
        // (or the reconnection, when the camera has gone) resumes at once; the operator's box
        // does not hold the station, nor a host's capture request, until it is closed.
        resumeLive(flash);
        notice_.showMessage(kNoPictureText, kCaption);
        return;
    }

    channel_.wait(kAfterFrameWaitMs);
    processor_.ProcessStill(preview_.captureFrame());

    if (s_.m_PreviewCapture != 0) {
        const int red =
            static_cast<std::int8_t>(flash ? s_.m_RedFlashCorrection : s_.m_RedLiveCorrection);
        const int blue =
            static_cast<std::int8_t>(flash ? s_.m_BlueFlashCorrection : s_.m_BlueLiveCorrection);
        controls_.setText(ids::kRedValue, std::to_string(red));
        controls_.setText(ids::kBlueValue, std::to_string(blue));
        controls_.setSliderPosition(ids::kRedSlider, -red);
        controls_.setSliderPosition(ids::kBlueSlider, -blue);
        ShowLiveControls(false);
    }
    preview_.StopPreview();
    processor_.ApplyColorCorrection();
    if (checker_ != nullptr && (s_.m_PortraitCheck == 0 || s_.m_PortraitCheck == 1)) {
        checker_->setThresholds(s_.m_PortraitCheck == 0 ? quality::Thresholds::passport()
                                                        : quality::Thresholds::badge());
        // The finished still, as it will be saved: cropped, turned and colour-corrected.
        const StillImage& still = processor_.still();
        lastQuality_ =
            checker_->check({still.row(0), still.width(), still.height(), still.rowBytes()});
        processor_.showQuality(*lastQuality_);
    } else {
        lastQuality_.reset();
    }

    if (s_.m_PreviewCapture == 0) {
        lastOutput_ = output_.OutputStill(processor_.still());
        preview_.StartPreview();
        host_.notifyHost(platform::WM_CAMERA_CAPTURED);
        if (flash) {
            camera_.Restore_LiveStream();
            controls_.setEnabled(ids::kCapture, true);
        }
    }
    if (s_.m_PreviewCapture != 0) {
        ShowReviewButtons();
    }
    if (s_.m_LiveCapture > kLiveFastest && !flash) {
        camera_.Restore_LiveStream();
    }
}

void CaptureSequence::resumeLive(bool flash) {
    preview_.StartPreview();
    if (flash) {
        camera_.Restore_LiveStream();
        controls_.setEnabled(ids::kCapture, true);
    }
    if (s_.m_LiveCapture > kLiveFastest && !flash) {
        camera_.Restore_LiveStream();
    }
}

void CaptureSequence::OnSave() {
    if (state_.m_Reviewing == 0) {
        return;
    }
    // Set up to ask: a still that fails the portrait check is saved only when the operator says
    // so; otherwise it stays under review.
    if (s_.m_PortraitConfirm == 1 && lastQuality_ &&
        lastQuality_->overall == quality::Verdict::kFail) {
        std::string text = kSaveFailedStillText;
        for (const std::string& reason : lastQuality_->reasons()) {
            text += "\n" + reason;
        }
        if (!notice_.askYesNo(text, kCaption)) {
            return;
        }
    }
    processor_.releaseCapturePixels();
    if (s_.m_FlashCapture != 0) {
        camera_.Restore_LiveStream();
    }
    lastOutput_ = output_.OutputStill(processor_.still());
    controls_.redrawNow();
    controls_.setVisible(ids::kDontSave, false);
    controls_.setVisible(ids::kSave, false);
    controls_.setVisible(ids::kCapture, true);
    host_.notifyHost(platform::WM_CAMERA_CAPTURED);
    controls_.setEnabled(ids::kFlashOff, true);
    controls_.setEnabled(ids::kFlashOn, true);
    controls_.setEnabled(ids::kCapture, true);
    ShowLiveControls(true);
    processor_.hideStill();
    preview_.StartPreview();
}

void CaptureSequence::OnDontSave() {
    if (state_.m_Reviewing == 0) {
        return;
    }
    processor_.releaseCapturePixels();
    if (s_.m_FlashCapture != 0) {
        camera_.Restore_LiveStream();
    }
    if (processor_.still().hasImage()) {
        processor_.still().free();
    }
    controls_.setVisible(ids::kDontSave, false);
    controls_.setVisible(ids::kSave, false);
    controls_.setVisible(ids::kCapture, true);
    controls_.setEnabled(ids::kFlashOff, true);
    controls_.setEnabled(ids::kFlashOn, true);
    controls_.setEnabled(ids::kCapture, true);
    ShowLiveControls(true);
    processor_.hideStill();
    preview_.StartPreview();
}

std::optional<OutputResult> CaptureSequence::keepStillForClose() {
    if (state_.m_Reviewing == 0) {
        return std::nullopt;
    }
    processor_.releaseCapturePixels();
    lastOutput_ = output_.keepForClose(processor_.still());
    state_.m_Reviewing = 0;
    host_.notifyHost(platform::WM_CAMERA_CAPTURED);
    return lastOutput_;
}

void CaptureSequence::OnPreviewCapture() {
    controls_.takeFromControls();
    controls_.setFocus(ids::kTiltUp);
}

void CaptureSequence::ShowReviewButtons() {
    const int w = s_.m_CropWidth;
    const int h = s_.m_CropHeight;
    controls_.setEnabled(ids::kFlashOff, false);
    controls_.setEnabled(ids::kFlashOn, false);
    controls_.setVisible(ids::kCapture, false);
    controls_.setGeometry(ids::kDontSave, w / 2, h, w / 2, kReviewButtonHeight);
    controls_.setVisible(ids::kDontSave, true);
    controls_.setGeometry(ids::kSave, 0, h, w / 2, kReviewButtonHeight);
    controls_.setVisible(ids::kSave, true);
}

void CaptureSequence::ShowLiveControls(bool live) {
    state_.m_Reviewing = live ? 0 : 1;
    for (const LiveControl& c : kLiveControls) {
        if (c.layout == -1 || c.layout == s_.m_Interface) {
            controls_.setVisible(c.id, live);
        }
    }
    if (live) {
        for (const PanelPlace& p : kColourPanel) {
            controls_.setVisible(p.id, false);
        }
        return;
    }
    const bool unlocked = s_.m_ColorCorrectionLock < 1;
    controls_.setEnabled(ids::kRedSlider, unlocked);
    controls_.setEnabled(ids::kBlueSlider, unlocked);
    controls_.setEnabled(ids::kColorDefault, unlocked);
    for (const PanelPlace& p : kColourPanel) {
        controls_.moveTo(p.id, s_.m_CropWidth + p.dx, p.y);
        controls_.setVisible(p.id, true);
    }
}

}  // namespace korvane::capture
