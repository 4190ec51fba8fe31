// The capture sequence and what it needs of the main window, the preview and the camera.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "capture/still_output.h"
#include "capture/still_processing.h"
#include "control/command_channel.h"
#include "control/control_ids.h"
#include "control/station_state.h"
#include "platform/host_link.h"
#include "platform/notice.h"
#include "quality/portrait_quality.h"
#include "settings/settings_store.h"

namespace korvane::capture {

namespace ids = control::ids;

// The main window's controls as the capture sequence uses them. Coordinates are client pixels
// of the main window.
class CaptureControls {
  public:
    virtual ~CaptureControls() = default;
    // Takes the controls' values into their members (the radio groups "Preview Capture", "Zoom
    // Control" and "Use Flash", and the subject-distance text).
    virtual void takeFromControls() = 0;
    virtual void setEnabled(int id, bool enabled) = 0;
    virtual void setVisible(int id, bool visible) = 0;
    // Moves a control, keeping its size.
    virtual void moveTo(int id, int x, int y) = 0;
    // Moves and sizes a control, and repaints it.
    virtual void setGeometry(int id, int x, int y, int width, int height) = 0;
    virtual void setText(int id, const std::string& text) = 0;
    // Sets a slider's position and redraws it.
    virtual void setSliderPosition(int id, int position) = 0;
    virtual void setFocus(int id) = 0;
    // Invalidates, erases and repaints the whole window at once.
    virtual void redrawNow() = 0;
};

// The live preview as the capture uses it: start and stop around the still, and the read of one
// frame into the capture frame buffer.
class CapturePreview {
  public:
    virtual ~CapturePreview() = default;
    virtual int StartPreview() = 0;
    virtual int StopPreview() = 0;
    // The camera link's result: 0 when a whole frame is in the capture frame buffer.
    virtual int ReadCaptureFrame() = 0;
    // The capture frame buffer (no pixels while it does not exist).
    virtual CaptureFrame captureFrame() = 0;
};

// The camera sequences of the other parts of the station that a capture runs.
class CaptureCameraSteps {
  public:
    virtual ~CaptureCameraSteps() = default;
    // The flash colour program sent before a flash still (exposure controls).
    virtual void Set_FlashColor() = 0;
    // Back to the live stream after a still (camera module).
    virtual void Restore_LiveStream() = 0;
};

// The "&CAPTURE" button's sequence, the review with "Save" and "Don't Save", and the "Preview
// Capture" radios: the camera prepared for the still (better transfer, or the flash), one frame
// read, the still processed, then reviewed or output at once, the host told, the live stream
// restored and the preview restarted. Every wait is a blocking wait on the channel's clock. The
// station's m_Reviewing says while a still is under review; a flash capture clears its
// m_IrisManual.
//
// A frame read that fails makes no still: the operator is told, nothing is output, the host is not
// told and live video resumes. "Save" and "Don't Save" act only while a still is under review,
// and "&CAPTURE" does nothing while one is (its button is hidden then; a host's command would
// otherwise throw the reviewed still away unsaved).
class CaptureSequence {
  public:
    struct Parts {
        settings::SettingsRecord& settings;
        control::StationState& state;
        control::CommandChannel& channel;
        CapturePreview& preview;
        CaptureCameraSteps& camera;
        CaptureControls& controls;
        StillProcessor& processor;
        StillOutput& output;
        platform::HostNotifier& host;
        platform::Notice& notice;
        // Checks every processed still against the portrait rules (nullptr: no check).
        quality::PortraitChecker* checker = nullptr;
    };

    explicit CaptureSequence(const Parts& parts);

    void OnCapture();  // 1023
    // 1029; with m_PortraitConfirm 1, a still whose portrait check fails asks first.
    void OnSave();
    void OnDontSave();        // 1028
    void OnPreviewCapture();  // 1030, 1031
    // The station closes: a still under review is kept in the recovery folder (see
    // StillOutput::keepForClose) and the host is told as for a save. Returns what was done with
    // it; nothing when no still was under review.
    std::optional<OutputResult> keepStillForClose();
    // The live layout (true) or the review layout (false).
    void ShowLiveControls(bool live);
    void ShowReviewButtons();

    bool reviewing() const { return state_.m_Reviewing != 0; }
    // Whether a capture is under way (inside OnCapture) or its still is under review: a further
    // "&CAPTURE" then does nothing.
    bool busy() const { return capturing_ || reviewing(); }
    // What the last output (at once or by "Save") did.
    const OutputResult& lastOutput() const { return lastOutput_; }
    // The portrait check of the last still processed, with the thresholds m_PortraitCheck chooses
    // (0 passport, 1 badge; any other value: no check); nothing before the first still checked or
    // without a checker. It advises only: it never stops a still from being output.
    const std::optional<quality::Assessment>& lastQuality() const { return lastQuality_; }

    static constexpr const char* kNoPictureText =
        "The camera did not deliver a picture. Nothing was saved.";
    static constexpr const char* kCaption = "Korvane";
    static constexpr const char* kSaveFailedStillText =
        "The photo does not meet the portrait rules. Save it anyway?";

  private:
    void resumeLive(bool flash);

    settings::SettingsRecord& s_;
    control::StationState& state_;
    control::CommandChannel& channel_;
    CapturePreview& preview_;
    CaptureCameraSteps& camera_;
    CaptureControls& controls_;
    StillProcessor& processor_;
    StillOutput& output_;
    platform::HostNotifier& host_;
    platform::Notice& notice_;
    quality::PortraitChecker* checker_;
    OutputResult lastOutput_;
    bool capturing_ = false;
    std::optional<quality::Assessment> lastQuality_;
};

}  // namespace korvane::capture
