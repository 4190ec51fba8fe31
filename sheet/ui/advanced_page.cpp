// The Advanced tab (CPropAdvanced).
#include "sheet/ui/advanced_page.h"

#include <QCheckBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

#include "control/control_ids.h"

namespace korvane::sheet::ui {

namespace {

using namespace control::ids;
using K = PageControlKind;

// Describes the Advanced tab as a table of controls and connects the resulting Qt widgets to
// page_, which holds the logic. A click first writes the widget's new state into page_.controls()
// and then calls the matching handler, both inside act(); typing in an edit only records the text.
// In the other direction refresh() copies controls() into the widgets. Connections are made in the
// constructor, while initialise() loads the page's values and puts the pictures on the zoom
// buttons.
constexpr PageControl kControls[] = {
    {kNoId, K::GroupBox, "Sharpness", 34, 0, 129, 38},
    {kNoId, K::Label, "After Capture", 44, 8, 42, 8},
    {kAfterCaptureEdit, K::Edit, "", 47, 19, 24, 14},
    {kAfterCaptureSpin, K::Spin, "", 72, 19, 11, 14},
    {kNoId, K::Label, "Before Capture", 99, 8, 48, 8},
    {kBeforeCaptureEdit, K::Edit, "", 104, 19, 24, 14},
    {kBeforeCaptureSpin, K::Spin, "", 129, 19, 11, 14},
    {kNoId, K::GroupBox, "Zoom, Iris, Color Lock", 11, 40, 160, 31},
    {kLockZoomCheck, K::Check, "Lock Zoom", 21, 51, 52, 10},
    {kLockIrisCheck, K::Check, "Lock Iris", 74, 51, 43, 10},
    {kLockColorCheck, K::Check, "Lock Color", 118, 51, 50, 10},
    {kNoId, K::GroupBox, "Static", 16, 70, 146, 27},
    {kStorePreset1, K::PushButton, "Preset 1", 26, 80, 38, 11},
    {kStorePreset2, K::PushButton, "Preset 2", 70, 80, 38, 11},
    {kStorePreset3, K::PushButton, "Preset 3", 115, 80, 38, 11},
    {kNoId, K::GroupBox, "Fine Zoom Control", 54, 97, 73, 32},
    // The main window's zoom pictures, under the names its zoom buttons carry.
    {kFineZoomIn, K::PictureButton, "ZOOMIN", 66, 108, 15, 15},
    {kFineZoomOut, K::PictureButton, "ZOOM OUT", 97, 108, 15, 15},
    {kNoId, K::GroupBox, "User Interface", 15, 132, 150, 28},
    {kLawEnforcement, K::Radio, "Law Enforcement", 19, 143, 71, 10, true},
    {kStandard, K::Radio, "Standard", 103, 143, 45, 10},
    {kNoId, K::GroupBox, "Live Capture Speed/Quality", 32, 174, 129, 29},
    {kLiveFastest, K::Radio, "Fastest", 40, 187, 39, 10, true},
    {kLiveMed, K::Radio, "Med", 84, 187, 30, 10},
    {kLiveBest, K::Radio, "Best", 120, 187, 30, 10},
    {kAdvancedDefaults, K::PushButton, "Page Defaults", 41, 205, 107, 14},
};

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole run. It is the
// same table the constructor passes to its base.
std::span<const PageControl> advancedTemplate() {
    return kControls;
}

CPropAdvanced::CPropAdvanced(SheetServices& services, QWidget* parent)
    : LogicPageWidget(kAdvancedCaption, kAdvancedWidthDu, kAdvancedHeightDu, kControls, parent,
                      services.settings, services.channel, services.window),
      zoomPicture_(services.zoomPicture) {
    // Looks widgets up by id in controls_, a base class member, so it can only run once the base
    // is constructed.
    connectControls();
}

// Connections use `this` as their context object, so Qt drops them when the page is destroyed and
// no lambda runs on a dead page.
void CPropAdvanced::connectControls() {
    // Typing is limited to a step of the spin's range; it changes no setting, and the next step
    // starts from it.
    const std::pair<int, AdvancedPage::Spin> edits[] = {
        {kAfterCaptureEdit, AdvancedPage::kAfterCapture},
        {kBeforeCaptureEdit, AdvancedPage::kBeforeCapture},
    };
    for (const auto& [id, spin] : edits) {
        auto* edit = controls_.as<QLineEdit>(id);
        // After Capture takes 0 to 3, Before Capture 0 to 4. The validator belongs to the edit and
        // is deleted with it. An emptied edit still passes as unfinished input, so the recorded
        // text can be empty.
        edit->setValidator(new QIntValidator(0, spin == AdvancedPage::kAfterCapture ? 3 : 4, edit));
        const AdvancedPage::Spin which = spin;  // a lambda cannot capture a structured binding
        // textEdited fires for typing but not for setText(), so refresh() writing the edit does
        // not come back here. It also bypasses act(), since typing alone is not an action for the
        // logic.
        connect(edit, &QLineEdit::textEdited, this, [this, which](const QString& text) {
            page_.controls().edits[which] = text.toStdString();
        });
    }
    controls_.as<SpinButton>(kAfterCaptureSpin)->onStep = [this](int direction) {
        act([&] { page_.OnSpinStep(AdvancedPage::kAfterCapture, direction); });
    };
    controls_.as<SpinButton>(kBeforeCaptureSpin)->onStep = [this](int direction) {
        act([&] { page_.OnSpinStep(AdvancedPage::kBeforeCapture, direction); });
    };

    // Member pointers let one helper serve three boxes. The state is stored before the handler
    // runs, so the handler finds the new value. Using clicked means that setChecked() in refresh()
    // does not trigger it.
    auto check = [this](int id, int AdvancedPage::Controls::*state,
                        void (AdvancedPage::*handler)()) {
        auto* box = controls_.as<QCheckBox>(id);
        connect(box, &QCheckBox::clicked, this, [this, box, state, handler] {
            act([&] {
                page_.controls().*state = box->isChecked() ? 1 : 0;
                (page_.*handler)();
            });
        });
    };
    check(kLockZoomCheck, &AdvancedPage::Controls::lockZoom, &AdvancedPage::OnLockZoom);
    check(kLockIrisCheck, &AdvancedPage::Controls::lockIris, &AdvancedPage::OnLockIris);
    check(kLockColorCheck, &AdvancedPage::Controls::lockColor, &AdvancedPage::OnLockColor);

    // The handler is captured by value because the connection outlives this call. Picture buttons
    // go through here too, as they are also looked up as QPushButton.
    auto button = [this](int id, auto handler) {
        connect(controls_.as<QPushButton>(id), &QPushButton::clicked, this,
                [this, handler] { act([&] { handler(); }); });
    };
    button(kStorePreset1, [this] { page_.OnStorePreset(1); });
    button(kStorePreset2, [this] { page_.OnStorePreset(2); });
    button(kStorePreset3, [this] { page_.OnStorePreset(3); });
    button(kFineZoomIn, [this] { page_.OnFineZoom(+1); });
    button(kFineZoomOut, [this] { page_.OnFineZoom(-1); });
    button(kAdvancedDefaults, [this] { page_.OnPageDefaults(); });

    // The numbers are positions within the radio group, the same ones refresh() passes to
    // setRadioChoice().
    const std::pair<int, int> interfaces[] = {{kLawEnforcement, 0}, {kStandard, 1}};
    for (const auto& [id, choice] : interfaces) {
        connect(controls_.as<QRadioButton>(id), &QRadioButton::clicked, this, [this, c = choice] {
            act([&] {
                page_.controls().interfaceChoice = c;
                page_.OnInterface(c);
            });
        });
    }
    const std::pair<int, int> qualities[] = {{kLiveFastest, 0}, {kLiveMed, 1}, {kLiveBest, 2}};
    for (const auto& [id, choice] : qualities) {
        // clicked also fires for the button that is already selected, so OnLiveCapture() can run
        // with an unchanged choice.
        connect(controls_.as<QRadioButton>(id), &QRadioButton::clicked, this, [this, c = choice] {
            act([&] {
                page_.controls().liveCaptureChoice = c;
                page_.OnLiveCapture(c);
            });
        });
    }
}

void CPropAdvanced::initialise() {
    page_.OnInitDialog();
    // The picture source is optional; without it the zoom buttons get no icon here.
    if (zoomPicture_) {
        for (const auto& [id, zoomIn] :
             {std::pair{kFineZoomIn, true}, std::pair{kFineZoomOut, false}}) {
            auto* button = controls_.as<QPushButton>(id);
            button->setIcon(zoomPicture_(zoomIn));
            // The icon is a square of three quarters of the button's shorter side: a 24 by 20
            // button gets 15 by 15. The button therefore needs its final size by now.
            const int side = std::min(button->width(), button->height());
            button->setIconSize(QSize(side, side) * 3 / 4);
        }
    }
}

// Index i selects both the widget pair and the entries in c.spins and c.edits, so the pairs must
// stay in the order of AdvancedPage::Spin. The logic's values win over whatever the widgets show.
void CPropAdvanced::refresh() {
    const auto& c = page_.controls();
    const std::pair<int, int> spins[] = {{kAfterCaptureEdit, kAfterCaptureSpin},
                                         {kBeforeCaptureEdit, kBeforeCaptureSpin}};
    for (std::size_t i = 0; i < 2; ++i) {
        auto* spin = controls_.as<SpinButton>(spins[i].second);
        // Keeps the spin's signals quiet while it is being filled, so that the copy is not taken
        // for a user's change.
        const QSignalBlocker block(spin);
        spin->setRange(c.spins[i].lower(), c.spins[i].upper());
        spin->setValue(c.spins[i].position());
        spin->setEnabled(c.spins[i].enabled());
        auto* edit = controls_.as<QLineEdit>(spins[i].first);
        // setText() moves the cursor to the end and drops the undo history, so an edit that
        // already shows the right text is left alone.
        if (edit->text().toStdString() != c.edits[i]) {
            edit->setText(QString::fromStdString(c.edits[i]));
        }
    }
    const std::pair<int, int> checks[] = {
        {kLockZoomCheck, c.lockZoom}, {kLockIrisCheck, c.lockIris}, {kLockColorCheck, c.lockColor}};
    for (const auto& [id, state] : checks) {
        auto* box = controls_.as<QCheckBox>(id);
        const QSignalBlocker block(box);
        box->setChecked(state != 0);
    }
    // Takes the first radio of the group, whose table row ends in true, and a position counted
    // from it: 0 is Law Enforcement and 1 Standard. The quality group below works the same way,
    // from 0 for Fastest to 2 for Best.
    controls_.setRadioChoice(kLawEnforcement, c.interfaceChoice);
    controls_.setRadioChoice(kLiveFastest, c.liveCaptureChoice);
}

}  // namespace korvane::sheet::ui
