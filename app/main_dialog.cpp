// The station's main window: start-up, close, host requests and the window's own events.
#include "app/main_dialog.h"

#include <algorithm>
#include <iostream>
#include <iterator>

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QRadioButton>
#include <QShortcut>
#include <QSlider>
#include <QThread>

#include "app/about_box.h"
#include "app/button_art.h"
#include "app/dialog_template.h"
#include "app/layout.h"
#include "camera/camera_link.h"
#include "camera/camera_properties.h"
#include "control/control_ids.h"
#include "quality/quality_report.h"
#include "sheet/ui/capture_type_page.h"

namespace korvane::app {

namespace {

using namespace control::ids;

// The colour-correction sliders' range; they start in its middle.
constexpr int kSliderMin = -50;
constexpr int kSliderMax = 50;

// "&CAPTURE" before the first layout: just below the live picture, as wide as it.
constexpr int kCaptureHeight = 25;
constexpr int kCaptureGap = 2;

// How often waiting host requests are tried again while the station is busy.
constexpr int kRequestRetryMs = 50;

}  // namespace

CTRENSILDlg::CTRENSILDlg(StationServices& services, QWidget* parent)
    : QDialog(parent),
      services_(services),
      controls_(*this, [this](int id) { OnCommand(id); }),
      channel_(port_, services.clock),
      module_(channel_, services.notice, settings_, state_, &exchange_),
      stationCommands_(channel_),
      startUp_(module_, channel_, services.notice, state_, kMainCaption, camera::processLink()),
      ptz_(channel_, services.notice, settings_, state_, view_, kMainCaption),
      exposure_(channel_, services.notice, settings_, state_, module_, exchange_, view_),
      windowMaker_(*this),
      autoPositioning_(settings_, state_, channel_, module_, services.notice, &exchange_),
      timer_([this] {
          const SequenceScope tick(sequenceDepth_);
          preview_.PreviewTick();
      }),
      preview_(timer_, listeningMaker_, picture_, settings_, services.notice,
               preview::heapFrameMemory(), camera::processLink()),
      capture_({settings_, state_, channel_, capturePreview_, captureSteps_, view_, exchange_,
                services.host, services.notice, *this, [this](int id) { return control(id); },
                [this] { exchange_.takeFromControls(); }, services.defaults}),
      recovery_(services.clock, *this),
      face_({channel_, module_, services.notice, services.clock, settings_, state_, picture_,
             preview_,
             [this] {
                 if (auto* window = windowMaker_.window()) {
                     window->repaint();
                 }
             }}),
      adjust_(*this, {settings_, state_, channel_, sheetWindow_, autoPositioning_, colorGains_,
                      [this] {
                          return sheet::makeCaptureTypePage(settings_, capture_.saveAsDialog(),
                                                            services_.notice, services_.defaults)
                              .release();
                      },
                      [](bool zoomIn) {
                          return buttonArt(zoomIn ? ButtonArt::ZoomIn : ButtonArt::ZoomOut);
                      }}) {
    setWindowTitle(QString::fromLatin1(kMainCaption));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(stationIcon());
    setFont(dialogFont());
    resize(dialogUnitsToPixelsX(kMainWidthDu), dialogUnitsToPixelsY(kMainHeightDu));
    // The window manager owns this platform's window menu, so the About box is on the help key;
    // a right-click anywhere gets the default processing.
    auto* about = new QShortcut(QKeySequence::HelpContents, this);
    connect(about, &QShortcut::activated, this, &CTRENSILDlg::showAbout);
    addStationCommands(commands_,
                       {stationCommands_, module_, [this] { repaint(); }, exposure_, ptz_,
                        capture_.sequence(), capture_.sliders(), [this] { face_.OnFramingGuide(); },
                        [this] { face_.OnCentreFace(); }, [this] { adjust_.OnAdjust(); }});
    preview_.setRecovery(&recovery_);
    preview_.setCaptureBufferMaker(&captureBuffer_);
    windowMaker_.setOverlay(&face_);
    // Requests that wait are tried again from the application's loop until all have run.
    requestTimer_.setInterval(kRequestRetryMs);
    dismissTimer_.setInterval(kDismissRetryMs);
    connect(&dismissTimer_, &QTimer::timeout, this, [this] { dismissOpenBoxes(); });
    connect(&requestTimer_, &QTimer::timeout, this, [this] {
        requests_.drain();
        if (requests_.pending() == 0) {
            requestTimer_.stop();
        }
    });
}

CTRENSILDlg::~CTRENSILDlg() = default;

int CTRENSILDlg::OnInitDialog() {
    ptz_.clearHeld();
    state_.m_IrisManual = 0;
    for (int id : {kRedSlider, kBlueSlider}) {
        auto* slider = static_cast<QSlider*>(control(id));
        slider->setRange(kSliderMin, kSliderMax);
        slider->setValue(0);
    }
    settings::LoadSettings(services_.registry, settings_, services_.screen, services_.defaults,
                           this);
    QWidget::move(settings_.m_Left, settings_.m_Top);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    control(kCapture)->setGeometry(0, camera::kLiveHeight + kCaptureGap, camera::kLiveWidth,
                                   kCaptureHeight);

    // The camera link takes the camera to use from the environment, where --camera puts it; the
    // settings' choice counts when the command line made none.
    if (!settings_.m_Camera.empty() && qEnvironmentVariableIsEmpty("KORVANE_CAMERA")) {
        qputenv("KORVANE_CAMERA", QByteArray::fromStdString(settings_.m_Camera));
    }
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
    if (!settingsUnreadable_.empty()) {
        // A box that does not hold the station: it runs on its defaults meanwhile.
        services_.notice.showMessage(settingsUnreadable_, kMainCaption);
    }
    requests_.release();
    scheduleWaitingRequests();
    return 0;
}

void CTRENSILDlg::flashCaptureLoaded(const settings::SettingsRecord& record) {
    module_.Refresh_SubjectDistance();
    const std::string_view caption = settings::brightnessCaption(record);
    static_cast<QGroupBox*>(control(kBrightnessGroup))
        ->setTitle(QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size())));
}

void CTRENSILDlg::settingsUnreadable(const std::string& reason) {
    settings::LoadListener::settingsUnreadable(reason);
    settingsUnreadable_ =
        "The settings could not be read (" + reason +
        "). The station runs on its defaults, keeps the settings locked and does not write the "
        "settings file until it is started again.";
}

void CTRENSILDlg::rotationLoaded(const settings::SettingsRecord&) {
    exchange_.showInControls();
}

bool CTRENSILDlg::OnCommand(int id) {
    bool known = true;
    {
        const SequenceScope command(sequenceDepth_);
        if (refusedWhileAway(id)) {
            services_.notice.messageBox(kCameraAwayRefusal, kMainCaption);
        } else {
            known = commands_.run(id);
        }
    }
    scheduleWaitingRequests();
    return known;
}

bool CTRENSILDlg::busy() const {
    return sequenceDepth_ > 0 || QThread::currentThread()->loopLevel() > mainLoopLevel_;
}

bool CTRENSILDlg::submitRequest(HostRequestQueue::Request request) {
    const bool taken = requests_.submit(std::move(request));
    scheduleWaitingRequests();
    return taken;
}

void CTRENSILDlg::scheduleWaitingRequests() {
    if (requests_.pending() > 0 && !requests_.holding() && !requestTimer_.isActive()) {
        requestTimer_.start();
    }
}

bool CTRENSILDlg::refusedWhileAway(int id) const {
    // What works without the camera: the commands that do nothing, a repaint, the settings
    // sheet and the review choice.
    static constexpr int kWithoutCamera[] = {
        kCmdNothing1015, kCmdNothing1016, kCmdNothing1017, kCmdNothing1054,
        kCmdRedraw,      kAdjust,         kPreviewNo,      kPreviewYes,
    };
    return recovery_.cameraAway() && commands_.contains(id) &&
           std::find(std::begin(kWithoutCamera), std::end(kWithoutCamera), id) ==
               std::end(kWithoutCamera);
}

// --- The camera going away and coming back

void CTRENSILDlg::cameraLost() {
    control(kCapture)->setEnabled(false);
}

bool CTRENSILDlg::deviceGone() {
    return Camera_IsDeviceLost();
}

bool CTRENSILDlg::restartCamera() {
    return startUp_.ReopenCamera();
}

void CTRENSILDlg::cameraBack() {
    control(kCapture)->setEnabled(true);
}

void CTRENSILDlg::saveSettings() {
    settings::SaveSettings(services_.registry, settings_, {x(), y()});
}

void CTRENSILDlg::OnClose() {
    if (closed_) {
        return;
    }
    closed_ = true;
    // Nothing the operator has not dropped is lost by a close: a still under review goes to the
    // recovery folder first. No box says so (the station is closing); the standard error does.
    keptAtClose_ = capture_.sequence().keepStillForClose();
    if (keptAtClose_) {
        if (keptAtClose_->kind == capture::OutputResult::Kind::Recovered) {
            std::cerr << "korvane: the still under review was kept in "
                      << keptAtClose_->recoveredPath << "\n";
        } else {
            std::cerr << "korvane: the still under review could not be kept: "
                      << keptAtClose_->error << "\n";
        }
    }
    startUp_.CloseCamera();
    saveSettings();
    services_.host.notifyHost(platform::WM_CAMERA_CLOSED);
    timer_.stop();
    done(QDialog::Rejected);
}

bool CTRENSILDlg::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
            // The window manager's frame becomes known (or changes) with these.
            surface_.refit();
            break;
        default:
            break;
    }
    return QDialog::event(event);
}

void CTRENSILDlg::requestClose(std::function<void()> finished, bool force) {
    if (closed_) {
        if (finished) {
            finished();
        }
        return;
    }
    if (finished && closeAnswers_.size() < kMaxCloseAnswers) {
        closeAnswers_.push_back(std::move(finished));
    }
    if (force) {
        // A still whose name dialog the close cancels is kept, not dropped.
        capture_.output().setClosing(true);
        if (!dismissTimer_.isActive()) {
            dismissTimer_.start();
        }
        dismissOpenBoxes();
    }
    if (closePending_) {
        // One close waits; this request is answered with it.
        return;
    }
    closePending_ = true;
    // A close is never refused, however many requests wait before it.
    if (force) {
        requests_.submitFirst([this] { runClose(); });
    } else {
        requests_.submit([this] { runClose(); }, true);
    }
    scheduleWaitingRequests();
}

void CTRENSILDlg::runClose() {
    closePending_ = false;
    dismissTimer_.stop();
    OnClose();
    for (const std::function<void()>& answer : std::exchange(closeAnswers_, {})) {
        answer();
    }
}

void CTRENSILDlg::dismissOpenBoxes() {
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == this) {
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
    } else {
        modal->close();
    }
}

void CTRENSILDlg::closeRequested() {
    requestClose({}, true);
}

void CTRENSILDlg::closeEvent(QCloseEvent* event) {
    if (closed_) {
        event->accept();
        return;
    }
    requestClose();
    // Accepted once the close sequence has run (it ends the window itself).
    event->setAccepted(closed_);
}

void CTRENSILDlg::reject() {
    // Escape leaves through the same sequence as the close box, so nothing is lost.
    requestClose();
}

void CTRENSILDlg::accept() {
    // Enter and the default button never close the window.
}

void CTRENSILDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    // The framing guide and face centring keys, without modifiers.
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !event->isAutoRepeat()) {
        if (event->key() == Qt::Key_G) {
            OnCommand(kCmdFramingGuide);
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_F) {
            OnCommand(kCmdCentreFace);
            event->accept();
            return;
        }
    }
    cameraWidgets_.windowKeyPress(*event);
    QDialog::keyPressEvent(event);
}

void CTRENSILDlg::showAbout() {
    CAboutDlg about(this);
    about.exec();
}

// --- Host

void CTRENSILDlg::hostSetHost() {
    submitRequest([this] { settings_.m_CaptureType = 0; });
}

void CTRENSILDlg::hostHide() {
    submitRequest([this] {
        const SequenceScope hiding(sequenceDepth_);
        if (closed_) {
            return;
        }
        settings_.m_CaptureType = 0;
        preview_.StopPreview();
        hide();
        module_.Read_ZoomPosition();
        saveSettings();
    });
}

void CTRENSILDlg::hostShow() {
    submitRequest([this] {
        if (closed_) {
            return;
        }
        settings_.m_CaptureType = 0;
        preview_.StartPreview();
        show();
    });
}

bool CTRENSILDlg::hostCommand(std::uint32_t id) {
    const int command = static_cast<int>(id);
    if (!commands_.contains(command)) {
        return false;
    }
    return submitRequest([this, command] {
        if (closed_) {
            return;
        }
        // As if the control had been used: a radio button is checked first, as a click checks it
        // before its handler reads the group.
        if (auto* radio = qobject_cast<QRadioButton*>(control(command))) {
            radio->setChecked(true);
        }
        OnCommand(command);
    });
}

std::string CTRENSILDlg::hostRequestRefused() {
    return requests_.full() ? kQueueFullRefusal : std::string();
}

std::string CTRENSILDlg::hostCommandRefused(std::uint32_t id) {
    return refusedWhileAway(static_cast<int>(id)) ? kCameraAwayRefusal : std::string();
}

void CTRENSILDlg::hostClose() {
    requestClose({}, true);
}

void CTRENSILDlg::hostCloseThen(std::function<void()> finished) {
    requestClose(std::move(finished), true);
}

std::string CTRENSILDlg::hostPinnedName() {
    return settings_.m_HostBusName;
}

void CTRENSILDlg::hostNameLost() {
    std::cerr << "korvane: " << kNameLostText << "\n";
    // The operator learns why the station goes; the close follows the box (or a signal's close
    // closes the box).
    requests_.submit([this] { services_.notice.messageBox(kNameLostText, kMainCaption); }, true);
    requestClose();
}

std::vector<platform::HostReportEntry> CTRENSILDlg::hostQuality() {
    const auto& last = capture_.sequence().lastQuality();
    return last ? quality::reportEntries(*last) : std::vector<platform::HostReportEntry>{};
}

}  // namespace korvane::app
