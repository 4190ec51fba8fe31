// The station's main window: composes the camera control, the preview, the settings and the
// controls, and runs the start-up and close sequences and the host's requests.
#pragma once

#include <QDialog>
#include <QTimer>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "app/camera_widgets.h"
#include "app/command_table.h"
#include "app/dialog_controls.h"
#include "app/face_keys.h"
#include "app/host_requests.h"
#include "app/sheet_glue.h"
#include "app/widget_control_view.h"
#include "capture/capture_buffer.h"
#include "capture/capture_links.h"
#include "capture/ui/capture_station.h"
#include "control/auto_position.h"
#include "control/camera_module.h"
#include "control/command_channel.h"
#include "control/exposure_control.h"
#include "control/ptz_control.h"
#include "control/start_up.h"
#include "control/station_commands.h"
#include "control/station_state.h"
#include "platform/clock.h"
#include "platform/host_link.h"
#include "platform/notice.h"
#include "platform/registry.h"
#include "preview/camera_recovery.h"
#include "preview/display_picture.h"
#include "preview/display_window.h"
#include "preview/preview_loop.h"
#include "settings/settings_store.h"
#include "sheet/color_gains.h"
#include "sheet/ui/adjust_sheet.h"

namespace korvane::app {

// What the main window works with from outside: time, the operator's notices, the settings key
// and the host.
struct StationServices {
    platform::Clock& clock;
    platform::Notice& notice;
    platform::RegistryKey& registry;
    platform::HostNotifier& host;
    settings::PlatformDefaults defaults;
    settings::ScreenSize screen;
};

// The main window. Every command id (a click, a key or a host's command) goes through one table.
//
// When the camera goes away the display window shows a notice instead of the last frame,
// "&CAPTURE" is disabled and every command that needs the camera is refused with a message; the
// preview keeps trying to open the camera and reruns the camera's part of start-up when it is back.
class CTRENSILDlg final : public QDialog,
                          public platform::HostListener,
                          private settings::LoadListener,
                          private preview::CameraRecoveryActions {
    Q_OBJECT

  public:
    explicit CTRENSILDlg(StationServices& services, QWidget* parent = nullptr);
    ~CTRENSILDlg() override;

    // The start-up sequence. 0 when the station runs; otherwise the exit code the process must
    // end with at once (1: the camera could not be opened, 2: no known camera answered). The
    // host's requests, and a close of the window, that arrive before it has finished wait and
    // run, in order, at its end; closed() tells whether one of them has closed the station.
    int OnInitDialog();

    // Runs the handler of a command id; false when the id has none.
    bool OnCommand(int id);

    // The close sequence: a still under review kept in the recovery folder (the host told as for
    // a save), zoom read-back, camera closed, settings saved, host told; then the window ends.
    void OnClose();
    // What the close did with the still under review; nothing when there was none.
    const std::optional<capture::OutputResult>& keptAtClose() const { return keptAtClose_; }

    // Close calls answered when one close sequence has run; later ones are not kept.
    static constexpr std::size_t kMaxCloseAnswers = 16;
    // How often open boxes and dialogs are closed while a close waits for them.
    static constexpr int kDismissRetryMs = 50;
    static constexpr const char* kNameLostText =
        "Another program has taken the station's name on the session bus, so hosts can no longer "
        "reach the station. The station closes.";

    // HostListener.
    void hostSetHost() override;
    void hostHide() override;
    void hostShow() override;
    bool hostCommand(std::uint32_t id) override;
    std::string hostCommandRefused(std::uint32_t id) override;
    void hostClose() override;
    void hostCloseThen(std::function<void()> finished) override;
    std::string hostRequestRefused() override;
    std::string hostPinnedName() override;
    void hostNameLost() override;

    // A signal to end (TERM, INT, HUP) or the session's logout: the close sequence, as the close
    // box runs it. Like a host's Close, it does not wait for the operator: open boxes and dialogs
    // are closed as Cancel, so an unattended desk closes too.
    void closeRequested();

    // The event loop level at which the station's own loop runs its events: a deeper loop is a
    // message box or dialog inside one of the station's sequences. 0 (the default) when nothing
    // runs the application's loop, as in tests; 1 under QApplication::exec().
    void setMainLoopLevel(int level) { mainLoopLevel_ = level; }
    // Whether one of the station's sequences runs now, so that a host's request must wait.
    bool busy() const;
    // The host's requests waiting for the station to be free.
    std::size_t waitingRequests() const { return requests_.pending(); }
    // Runs the waiting requests now if the station is free (the loop does so by itself).
    void runWaitingRequests() { requests_.drain(); }
    std::vector<platform::HostReportEntry> hostQuality() override;

    // The message for a command refused while the camera is away.
    static constexpr const char* kQueueFullRefusal =
        "The station has too many requests waiting; try again once it has run them.";
    static constexpr const char* kCameraAwayRefusal =
        "The camera is not connected. The station is reconnecting to it; try again when the live "
        "picture is back.";

    // For tests and tools.
    QWidget* control(int id) const { return controls_.control(id); }
    CommandTable& commands() { return commands_; }
    settings::SettingsRecord& settings() { return settings_; }
    control::StationState& state() { return state_; }
    preview::PreviewLoop& previewLoop() { return preview_; }
    capture::CaptureStation& capture() { return capture_; }
    preview::DisplayPicture& displayPicture() { return picture_; }
    ControlSurface& surface() { return surface_; }
    const preview::CameraRecovery& recovery() const { return recovery_; }
    FaceKeys& faceKeys() { return face_; }
    control::PtzControl& ptz() { return ptz_; }
    sheet::ui::AdjustSheet& adjustSheet() { return adjust_; }
    bool closed() const { return closed_; }

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;
    void accept() override;

  private:
    // LoadListener: the window's own work in the middle of loading the settings.
    void flashCaptureLoaded(const settings::SettingsRecord& record) override;
    void rotationLoaded(const settings::SettingsRecord& record) override;
    void settingsUnreadable(const std::string& reason) override;

    void showAbout();
    void saveSettings();
    // The close sequence, at once or, while the station starts or is busy, once it is free. One
    // close waits at a time; `finished` of each request is called once it has run. `force`: the
    // close does not wait for the operator (a host's Close, a signal, a logout): it goes ahead of
    // the waiting requests, and open boxes and dialogs are closed as Cancel until it has run.
    void requestClose(std::function<void()> finished = {}, bool force = false);
    // Runs the waiting close and answers its requests.
    void runClose();
    // Closes the box or dialog the operator has open, as its Cancel would.
    void dismissOpenBoxes();
    // Keeps or runs a host's request; false when it was refused (too many wait).
    bool submitRequest(HostRequestQueue::Request request);
    // Runs the waiting requests from the application's loop once the station is free.
    void scheduleWaitingRequests();

    // Whether command `id` cannot run because the camera it needs is away.
    bool refusedWhileAway(int id) const;

    // CameraRecoveryActions.
    void cameraLost() override;
    bool deviceGone() override;
    bool restartCamera() override;
    void cameraBack() override;

    StationServices& services_;
    settings::SettingsRecord settings_;
    control::StationState state_;
    ControlRegistry controls_;
    ControlExchange exchange_{controls_, settings_, state_};
    WidgetSurface surface_{*this, controls_};
    control::CameraLinkPort port_;
    control::CommandChannel channel_;
    control::CameraModule module_;
    control::StationCommands stationCommands_;
    control::CameraStartUp startUp_;
    WidgetControlView view_{[this](int id) { return control(id); }};
    control::PtzControl ptz_;
    control::ExposureControl exposure_;
    preview::DisplayPicture picture_;
    preview::QtDisplayWindowMaker windowMaker_;
    control::AutoPositioning autoPositioning_;
    AutoPositionMouse mouse_{picture_, autoPositioning_};
    ListeningWindowMaker listeningMaker_{windowMaker_, mouse_};
    preview::QtPreviewTimer timer_;
    preview::PreviewLoop preview_;
    // Made by the preview loop's first tick, read through the same camera link.
    capture::CaptureBuffer captureBuffer_{settings_, services_.notice, preview::heapFrameMemory(),
                                          camera::processLink()};
    capture::PreviewForCapture capturePreview_{preview_, captureBuffer_};
    capture::CameraStepsForCapture captureSteps_{module_, exposure_};
    capture::CaptureStation capture_;
    preview::CameraRecovery recovery_;
    FaceKeys face_;
    sheet::ExposureColorGains colorGains_{exposure_, state_};
    StationSheetWindow sheetWindow_{settings_, surface_, windowMaker_};
    // After everything its pages work on, so that an open sheet goes first.
    sheet::ui::AdjustSheet adjust_;
    CommandTable commands_;
    CameraControlWidgets cameraWidgets_{*this, [this](int id) { return control(id); }, ptz_,
                                        capture_.sliders()};
    // Why the settings file could not be read at start; told once the station runs.
    std::string settingsUnreadable_;
    int sequenceDepth_ = 0;
    int mainLoopLevel_ = 0;
    HostRequestQueue requests_{[this] { return busy(); }};
    QTimer requestTimer_;
    QTimer dismissTimer_;
    bool closed_ = false;
    bool closePending_ = false;
    std::vector<std::function<void()>> closeAnswers_;
    std::optional<capture::OutputResult> keptAtClose_;
};

}  // namespace korvane::app
