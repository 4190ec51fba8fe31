// The still path as a main window holds it, with the widgets it uses in the window.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "capture/capture_sequence.h"
#include "capture/review_sliders.h"
#include "capture/still_output.h"
#include "capture/still_processing.h"
#include "capture/ui/enter_file_name_dialog.h"
#include "capture/ui/still_view.h"
#include "platform/file_writer.h"
#include "platform/qt/qt_clipboard.h"
#include "platform/qt/qt_file_dialog.h"

namespace korvane::capture {

// The main window's controls by id as the capture sequence changes them.
class WidgetCaptureControls final : public CaptureControls {
  public:
    WidgetCaptureControls(QWidget& window, std::function<QWidget*(int)> control,
                          std::function<void()> takeFromControls)
        : window_(window), control_(std::move(control)), take_(std::move(takeFromControls)) {}

    void takeFromControls() override;
    void setEnabled(int id, bool enabled) override;
    void setVisible(int id, bool visible) override;
    void moveTo(int id, int x, int y) override;
    void setGeometry(int id, int x, int y, int width, int height) override;
    void setText(int id, const std::string& text) override;
    void setSliderPosition(int id, int position) override;
    void setFocus(int id) override;
    void redrawNow() override;

  private:
    QWidget& window_;
    std::function<QWidget*(int)> control_;
    std::function<void()> take_;
};

// What a main window hands over to take stills.
struct CaptureStationParts {
    settings::SettingsRecord& settings;
    control::StationState& state;
    control::CommandChannel& channel;
    CapturePreview& preview;
    CaptureCameraSteps& camera;
    control::ControlView& view;   // the review sliders' values and positions
    control::DialogData& dialog;  // the window's data exchange
    platform::HostNotifier& host;
    platform::Notice& notice;
    QWidget& window;                         // parent of the still's view and the dialogs
    std::function<QWidget*(int)> control;    // the window's controls by id
    std::function<void()> takeFromControls;  // its data exchange, controls to members
    settings::PlatformDefaults defaults;     // this user's pictures folder
    std::string recoveryFolder = defaultRecoveryFolder();
};

// The still path of a main window, composed: the processor, the output step with the desktop's
// clipboard, the disk and the name dialog, the capture sequence and the still's view over the
// display window, and the review sliders over the processor's still. The main window routes
// 1023, 1028, 1029, 1030 and 1031 to sequence(), and the sliders and 1171 to sliders().
class CaptureStation {
  public:
    explicit CaptureStation(const CaptureStationParts& parts);

    CaptureSequence& sequence() { return sequence_; }
    StillProcessor& processor() { return processor_; }
    StillOutput& output() { return output_; }
    StillView& view() { return *view_; }
    ReviewSliders& sliders() { return sliders_; }

    // The system's Save As dialog the still path offers, for the settings sheet's Capture Type
    // page.
    platform::SaveAsDialog& saveAsDialog() { return saveAs_; }

  private:
    WidgetCaptureControls controls_;
    platform::QtClipboard clipboard_;
    platform::AtomicFileWriter files_;
    platform::QtSaveAsDialog saveAs_;
    QtFileNameAsker names_;
    StillView* view_;
    StillProcessor processor_;
    StillOutput output_;
    quality::PortraitChecker checker_;
    CaptureSequence sequence_;
    ReviewSliders sliders_;
};

}  // namespace korvane::capture
