// The station's main window: start-up, close, host requests and the window's own events.
#include "app/main_dialog.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QSlider>

#include "app/about_box.h"
#include "app/dialog_template.h"
#include "app/layout.h"
#include "camera/camera_properties.h"
#include "control/control_ids.h"

namespace korvane::app {

namespace {

using namespace control::ids;

constexpr const char* kAboutItemText = "&Korvane";

// The colour-correction sliders' range; they start in its middle.
constexpr int kSliderMin = -50;
constexpr int kSliderMax = 50;

// "&CAPTURE" before the first layout: just below the live picture, as wide as it.
constexpr int kCaptureHeight = 25;
constexpr int kCaptureGap = 2;

}  // namespace

CTRENSILDlg::CTRENSILDlg(StationServices& services, QWidget* parent)
    : QDialog(parent),
      services_(services),
      controls_(*this, [this](int id) { OnCommand(id); }),
      channel_(port_, services.clock),
      module_(channel_, services.notice, settings_, state_, &exchange_),
      stationCommands_(channel_, module_, settings_, state_, &exchange_),
      startUp_(module_, channel_, services.notice, state_, kMainCaption),
      windowMaker_(*this),
      autoPositioning_(settings_, state_, channel_, module_, services.notice, &exchange_),
      timer_([this] { preview_.PreviewTick(); }),
      preview_(timer_, listeningMaker_, picture_, settings_, services.notice),
      adjust_(*this,
              {settings_, state_, channel_, sheetWindow_, autoPositioning_, colorGains_, {}}) {
    setWindowTitle(QString::fromLatin1(kMainCaption));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(stationIcon());
    setFont(dialogFont());
    resize(dialogUnitsToPixelsX(kMainWidthDu), dialogUnitsToPixelsY(kMainHeightDu));
    addStationCommands(commands_, {stationCommands_, module_, [this] { repaint(); },
                                   [this] { adjust_.OnAdjust(); }});
}

CTRENSILDlg::~CTRENSILDlg() = default;

int CTRENSILDlg::OnInitDialog() {
    for (int id : {kRedSlider, kBlueSlider}) {
        auto* slider = static_cast<QSlider*>(control(id));
        slider->setRange(kSliderMin, kSliderMax);
        slider->setValue(0);
    }
    settings::LoadSettings(services_.registry, settings_, services_.screen, services_.defaults);
    QWidget::move(settings_.m_Left, settings_.m_Top);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    control(kCapture)->setGeometry(0, camera::kLiveHeight + kCaptureGap, camera::kLiveWidth,
                                   kCaptureHeight);

    if (const int code = startUp_.OpenCamera(); code != 0) {
        return code;
    }
    preview_.clearDisplayWindow();
    ApplyLayout(settings_, surface_);
    if (const int code = startUp_.IdentifyCamera(); code != 0) {
        return code;
    }
    exchange_.showInControls();
    preview_.ScheduleFirstTick();
    return 0;
}

bool CTRENSILDlg::OnCommand(int id) {
    return commands_.run(id);
}

void CTRENSILDlg::saveSettings() {
    settings::SaveSettings(services_.registry, settings_, {x(), y()});
}

void CTRENSILDlg::OnClose() {
    if (closed_) {
        return;
    }
    closed_ = true;
    startUp_.CloseCamera();
    saveSettings();
    services_.host.notifyHost(platform::WM_CAMERA_CLOSED);
    timer_.stop();
    done(QDialog::Rejected);
}

void CTRENSILDlg::closeEvent(QCloseEvent* event) {
    OnClose();
    event->accept();
}

void CTRENSILDlg::reject() {
    // Escape leaves through the same sequence as the close box, so nothing is lost.
    OnClose();
}

void CTRENSILDlg::accept() {
    // Enter and the default button never close the window.
}

void CTRENSILDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CTRENSILDlg::contextMenuEvent(QContextMenuEvent* event) {
    // The window menu of this platform belongs to the window manager; the About item lives in
    // the window's own context menu instead.
    QMenu menu(this);
    menu.addAction(QString::fromLatin1(kAboutItemText), this, &CTRENSILDlg::showAbout);
    menu.exec(event->globalPos());
}

void CTRENSILDlg::showAbout() {
    CAboutDlg about(this);
    about.exec();
}

// --- Host

void CTRENSILDlg::hostSetHost() {
    settings_.m_CaptureType = 0;
}

void CTRENSILDlg::hostHide() {
    settings_.m_CaptureType = 0;
    preview_.StopPreview();
    hide();
    module_.Read_ZoomPosition();
    saveSettings();
}

void CTRENSILDlg::hostShow() {
    settings_.m_CaptureType = 0;
    preview_.StartPreview();
    show();
}

bool CTRENSILDlg::hostCommand(std::uint32_t id) {
    return OnCommand(static_cast<int>(id));
}

void CTRENSILDlg::hostClose() {
    OnClose();
}

}  // namespace korvane::app
