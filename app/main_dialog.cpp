#include "app/main_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>

#include "app/dialog_template.h"
#include "camera/camera_link.h"
#include "camera/camera_properties.h"
#include "control/command_codes.h"
#include "control/control_ids.h"

namespace korvane::app {

namespace {

namespace cmd = control::cmd;
using namespace control::ids;

constexpr int kStartUpWaitMs = 500;  // after the state word is set at start-up
constexpr const char* kAboutItemText = "&Korvane";

QRect pixelRect(int x, int y, int w, int h) {
    return {dialogUnitsToPixelsX(x), dialogUnitsToPixelsY(y), dialogUnitsToPixelsX(w),
            dialogUnitsToPixelsY(h)};
}

// The template's 8-point dialog font, with a metric-compatible sans where MS Sans Serif is
// not installed.
QFont dialogFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial")});
    return font;
}

}  // namespace

QIcon stationIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal s = size / 32.0;
        // A camera head: dark body, a lens with a light ring, a red tally light.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2b, 0x3a, 0x4a));
        p.drawRoundedRect(QRectF(2 * s, 8 * s, 28 * s, 19 * s), 4 * s, 4 * s);
        p.drawRect(QRectF(10 * s, 4 * s, 12 * s, 5 * s));
        p.setBrush(QColor(0xcf, 0xe3, 0xf5));
        p.drawEllipse(QPointF(16 * s, 17.5 * s), 7.5 * s, 7.5 * s);
        p.setBrush(QColor(0x10, 0x18, 0x22));
        p.drawEllipse(QPointF(16 * s, 17.5 * s), 5 * s, 5 * s);
        p.setBrush(QColor(0x6a, 0x9c, 0xd0));
        p.drawEllipse(QPointF(14.5 * s, 16 * s), 1.6 * s, 1.6 * s);
        p.setBrush(QColor(0xe0, 0x30, 0x30));
        p.drawEllipse(QPointF(26 * s, 11.5 * s), 1.5 * s, 1.5 * s);
        icon.addPixmap(pixmap);
    }
    return icon;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(kAboutCaption));
    setFont(dialogFont());
    setFixedSize(dialogUnitsToPixelsX(kAboutWidthDu), dialogUnitsToPixelsY(kAboutHeightDu));
    auto* icon = new QLabel(this);
    icon->setPixmap(stationIcon().pixmap(32, 32));
    icon->setGeometry(pixelRect(11, 17, 21, 20));
    auto* name = new QLabel(QStringLiteral("Korvane"), this);
    name->setGeometry(pixelRect(40, 16, 119, 8));
    auto* line = new QLabel(QStringLiteral("Photo-identification camera station"), this);
    line->setGeometry(pixelRect(40, 29, 130, 8));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setGeometry(pixelRect(178, 7, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

CTRENSILDlg::CTRENSILDlg(StationServices& services, QWidget* parent)
    : QDialog(parent),
      services_(services),
      channel_(port_, services.clock),
      module_(channel_, services.notice, settings_, state_),
      windowMaker_(*this),
      timer_([this] { preview_.PreviewTick(); }),
      preview_(timer_, windowMaker_, picture_, settings_, services.notice) {
    setWindowTitle(QString::fromLatin1(kMainCaption));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(stationIcon());
    setFont(dialogFont());
    resize(dialogUnitsToPixelsX(kMainWidthDu), dialogUnitsToPixelsY(kMainHeightDu));
    createControls();
    module_.setDialogData(this);

    // Commands that no control carries; a host reaches them by id.
    auto command = [this](std::int32_t code) { return [this, code] { channel_.send(code); }; };
    handlers_ = {
        {kCmdWhiteBalanceOnce,
         [this] {
             channel_.send(cmd::kAutoWhiteOn);
             channel_.wait(250);
             channel_.send(cmd::kHoldWhiteBalance);
             channel_.wait(20);
         }},
        {kCmdCommand8, command(8)},
        {kCmdReadA, [this] { channel_.readA(); }},
        {kCmdAutofocusOn, command(cmd::kAutoFocusOn)},
        {kCmdAutofocusOff, command(cmd::kAutoFocusOff)},
        {kCmdNothing1015, [] {}},
        {kCmdNothing1016, [] {}},
        {kCmdNothing1017, [] {}},
        {kCmdFlashOn, command(cmd::kFlashOn)},
        {kCmdFlashOff, command(cmd::kFlashOff)},
        {kCmdRedraw, [this] { repaint(); }},
        {kCmdReadyQuery, command(cmd::kReadyQuery)},
        {kCmdIrisBrighter,
         [this] {
             if (settings_.m_FlashCapture == 1) {
                 if (settings_.m_FlashIrisLevel < cmd::kFlashIrisMaxLevel) {
                     ++settings_.m_FlashIrisLevel;
                 }
                 state_.m_SubjectDistance = std::to_string(settings_.m_FlashIrisLevel);
                 showInControls();
             } else {
                 channel_.send(cmd::kIrisBrighter);
             }
         }},
        {kCmdIrisDarker,
         [this] {
             if (settings_.m_FlashCapture == 1) {
                 if (settings_.m_FlashIrisLevel > 0) {
                     --settings_.m_FlashIrisLevel;
                 }
                 module_.Update_SubjectDistance();
             } else {
                 channel_.send(cmd::kIrisDarker);
             }
         }},
        {kCmdSetRedGain, command(cmd::kSetRedGain)},
        {kCmdReadRedGain,
         [this] {
             channel_.send(cmd::kReadRedGain);
             channel_.readA();
         }},
        {kCmdNothing1054, [] {}},
        {kPreset1, [this] { module_.OnZoomPreset1(); }},
        {kPreset2, [this] { module_.OnZoomPreset2(); }},
        {kPreset3, [this] { module_.OnZoomPreset3(); }},
    };
}

CTRENSILDlg::~CTRENSILDlg() = default;

void CTRENSILDlg::createControls() {
    QButtonGroup* group = nullptr;
    for (const TemplateControl& c : mainDialogTemplate()) {
        const QString caption = QString::fromLatin1(c.caption);
        QWidget* w = nullptr;
        switch (c.kind) {
            case ControlKind::BitmapButton:
            case ControlKind::PushButton:
            case ControlKind::DefaultButton: {
                auto* b = new QPushButton(caption, this);
                // Enter never presses a button of this window.
                b->setAutoDefault(false);
                connect(b, &QPushButton::clicked, this, [this, id = c.id] { OnCommand(id); });
                w = b;
                break;
            }
            case ControlKind::GroupBox:
                w = new QGroupBox(caption, this);
                break;
            case ControlKind::RadioButton: {
                auto* r = new QRadioButton(caption, this);
                if (c.groupStart || group == nullptr) {
                    group = new QButtonGroup(this);
                }
                r->setAutoExclusive(false);
                group->addButton(r, c.id);
                connect(r, &QRadioButton::clicked, this, [this, id = c.id] { OnCommand(id); });
                w = r;
                break;
            }
            case ControlKind::ReadOnlyEdit: {
                auto* e = new QLineEdit(this);
                e->setReadOnly(true);
                w = e;
                break;
            }
            case ControlKind::StaticText:
                w = new QLabel(caption, this);
                break;
            case ControlKind::VerticalSlider: {
                auto* s = new QSlider(Qt::Vertical, this);
                s->setTickPosition(QSlider::NoTicks);
                w = s;
                break;
            }
        }
        if (c.kind != ControlKind::RadioButton) {
            group = nullptr;
        }
        w->setObjectName(QString::number(c.id));
        w->setGeometry(pixelRect(c.x, c.y, c.width, c.height));
        w->setVisible(c.visible);
        controls_[c.id] = w;
    }
    // The group boxes lie behind the controls they frame.
    for (const TemplateControl& c : mainDialogTemplate()) {
        if (c.kind == ControlKind::GroupBox) {
            controls_[c.id]->lower();
        }
    }
}

QWidget* CTRENSILDlg::control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

int CTRENSILDlg::OnInitDialog() {
    // Preview start and the display window follow; the zoom and pan/tilt hold state starts
    // clear.
    m_IrisManual = 0;
    for (int id : {kRedSlider, kBlueSlider}) {
        auto* slider = static_cast<QSlider*>(control(id));
        slider->setRange(-50, 50);
        slider->setValue(0);
    }
    settings::LoadSettings(services_.registry, settings_, services_.screen, services_.defaults);
    QWidget::move(settings_.m_Left, settings_.m_Top);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    static_cast<QPushButton*>(control(kCapture))
        ->setGeometry(0, camera::kLiveHeight + 2, camera::kLiveWidth, 25);

    state_.m_CameraType = 0;
    if (Open_Camera() != camera::kDone) {
        services_.notice.messageBox("Failure to start device", "Error 0");
        return 1;
    }
    cameraOpen_ = true;
    Set_CameraProperty(camera::kPropStateWord, 1, 4);
    services_.clock.sleep(kStartUpWaitMs);
    module_.Setup_Stream();
    module_.Init_Camera();
    preview_.clearDisplayWindow();
    ApplyLayout(settings_, surface_);
    if (!module_.detectCameraTypeForStartUp()) {
        services_.notice.messageBox("Camera not found, Close and restart application ",
                                    kMainCaption);
        return 2;
    }
    module_.Set_FlashDistanceBand();
    showInControls();
    preview_.ScheduleFirstTick();
    return 0;
}

bool CTRENSILDlg::OnCommand(int id) {
    const auto it = handlers_.find(id);
    if (it == handlers_.end()) {
        return false;
    }
    it->second();
    return true;
}

void CTRENSILDlg::saveSettings() {
    settings::SaveSettings(services_.registry, settings_, {x(), y()});
}

void CTRENSILDlg::OnClose() {
    if (closed_) {
        return;
    }
    closed_ = true;
    module_.Read_ZoomPosition();
    Close_Camera();
    cameraOpen_ = false;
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
// ------------------------------------------------------------------------------------------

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

// --- Data exchange
// ----------------------------------------------------------------------------------

void CTRENSILDlg::exchangeRadio(int firstId, int count, std::int32_t& member, bool take) {
    auto* first = static_cast<QRadioButton*>(control(firstId));
    QButtonGroup* group = first->group();
    const QList<QAbstractButton*> buttons = group->buttons();
    if (take) {
        member = -1;
        for (int i = 0; i < count && i < buttons.size(); ++i) {
            if (buttons[i]->isChecked()) {
                member = i;
            }
        }
        return;
    }
    group->setExclusive(false);
    for (int i = 0; i < count && i < buttons.size(); ++i) {
        buttons[i]->setChecked(i == member);
    }
    group->setExclusive(true);
}

void CTRENSILDlg::takeFromControls() {
    exchangeRadio(kPreviewNo, 2, settings_.m_PreviewCapture, true);
    exchangeRadio(kPreset1, 4, settings_.m_ZoomPreset, true);
    state_.m_SubjectDistance =
        static_cast<QLineEdit*>(control(kSubjectDistance))->text().toStdString();
    exchangeRadio(kFlashOff, 2, settings_.m_FlashCapture, true);
}

void CTRENSILDlg::showInControls() {
    exchangeRadio(kPreviewNo, 2, settings_.m_PreviewCapture, false);
    exchangeRadio(kPreset1, 4, settings_.m_ZoomPreset, false);
    static_cast<QLineEdit*>(control(kSubjectDistance))
        ->setText(QString::fromStdString(state_.m_SubjectDistance));
    exchangeRadio(kFlashOff, 2, settings_.m_FlashCapture, false);
}

void CTRENSILDlg::setChecked(int controlId, bool checked) {
    if (auto* r = qobject_cast<QRadioButton*>(control(controlId))) {
        QButtonGroup* group = r->group();
        group->setExclusive(false);
        r->setChecked(checked);
        group->setExclusive(true);
    }
}

// --- Layout surface
// -------------------------------------------------------------------------------

void CTRENSILDlg::WidgetSurface::place(int id, int x, int y, std::optional<Size> size) {
    QWidget* w = dialog_.control(id);
    if (size) {
        w->setGeometry(x, y, size->width, size->height);
    } else {
        w->move(x, y);
    }
    w->raise();
}

void CTRENSILDlg::WidgetSurface::move(int id, int x, int y, Size size) {
    QWidget* w = dialog_.control(id);
    w->setGeometry(x, y, size.width, size.height);
    w->update();
}

void CTRENSILDlg::WidgetSurface::setVisible(int id, bool visible) {
    dialog_.control(id)->setVisible(visible);
}

void CTRENSILDlg::WidgetSurface::setWindowOuterSize(Size size) {
    // The frame the window manager adds is known once the window has been shown; before that
    // the outer size is taken as the client size.
    const QSize frame = dialog_.frameGeometry().size() - dialog_.geometry().size();
    dialog_.resize(size.width - frame.width(), size.height - frame.height());
    dialog_.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    dialog_.show();
}

void CTRENSILDlg::WidgetSurface::invalidate() {
    dialog_.update();
}

}  // namespace korvane::app
