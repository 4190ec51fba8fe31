#pragma once

#include <QDialog>

#include <functional>
#include <map>
#include <memory>

#include "app/layout.h"
#include "control/camera_module.h"
#include "control/command_channel.h"
#include "control/dialog_data.h"
#include "control/station_state.h"
#include "platform/clock.h"
#include "platform/host_link.h"
#include "platform/notice.h"
#include "platform/registry.h"
#include "preview/display_picture.h"
#include "preview/display_window.h"
#include "preview/preview_loop.h"
#include "settings/settings_store.h"

class QButtonGroup;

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

// The station's main window: every control of the main dialog, the start-up and close sequences,
// the host's requests and one dispatcher that maps a command id (a click, or a host's command)
// to its handler.
class CTRENSILDlg final : public QDialog,
                          public platform::HostListener,
                          public control::DialogData {
    Q_OBJECT

  public:
    explicit CTRENSILDlg(StationServices& services, QWidget* parent = nullptr);
    ~CTRENSILDlg() override;

    // The start-up sequence. 0 when the station runs; otherwise the exit code the process must
    // end with at once (1: the camera could not be opened, 2: no known camera answered).
    int OnInitDialog();

    // Runs the handler of a command id; false when the id has none.
    bool OnCommand(int id);

    // The close sequence: zoom read-back, camera closed, settings saved, host told; then the
    // window ends.
    void OnClose();

    // HostListener.
    void hostSetHost() override;
    void hostHide() override;
    void hostShow() override;
    bool hostCommand(std::uint32_t id) override;
    void hostClose() override;

    // DialogData: the radio groups and the subject-distance box against their members.
    void takeFromControls() override;
    void showInControls() override;
    void setChecked(int controlId, bool checked) override;

    // For tests and tools.
    QWidget* control(int id) const;
    settings::SettingsRecord& settings() { return settings_; }
    control::StationState& state() { return state_; }
    preview::PreviewLoop& previewLoop() { return preview_; }
    bool closed() const { return closed_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void reject() override;
    void accept() override;

  private:
    void createControls();
    void showAbout();
    void saveSettings();
    void exchangeRadio(int firstId, int count, std::int32_t& member, bool take);

    // The window's controls as the layouts arrange them.
    class WidgetSurface final : public ControlSurface {
      public:
        explicit WidgetSurface(CTRENSILDlg& dialog) : dialog_(dialog) {}
        void place(int id, int x, int y, std::optional<Size> size) override;
        void move(int id, int x, int y, Size size) override;
        void setVisible(int id, bool visible) override;
        void setWindowOuterSize(Size size) override;
        void invalidate() override;

      private:
        CTRENSILDlg& dialog_;
    };

    StationServices& services_;
    settings::SettingsRecord settings_;
    control::StationState state_;
    control::CameraLinkPort port_;
    control::CommandChannel channel_;
    control::CameraModule module_;
    WidgetSurface surface_{*this};
    preview::DisplayPicture picture_;
    preview::QtDisplayWindowMaker windowMaker_;
    preview::QtPreviewTimer timer_;
    preview::PreviewLoop preview_;
    std::map<int, QWidget*> controls_;
    std::map<int, std::function<void()>> handlers_;
    int m_IrisManual = 0;
    bool cameraOpen_ = false;
    bool closed_ = false;
};

// The About box.
class CAboutDlg final : public QDialog {
    Q_OBJECT

  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// The application's icon, drawn for every size the desktop asks for.
QIcon stationIcon();

}  // namespace korvane::app
