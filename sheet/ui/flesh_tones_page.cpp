// The Flesh Tones tab (CPropAdjust).
#include "sheet/ui/flesh_tones_page.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <array>

#include "control/control_ids.h"

namespace korvane::sheet::ui {

namespace {

using namespace control::ids;
using K = PageControlKind;

// Six spin and edit pairs, three radio groups and a defaults button are wired here to a
// FleshTonesPage logic object. A click or step runs through act(), which calls the page handler
// and then refresh(), so the widgets show what the logic holds afterwards. Wiring happens in the
// constructor, while initialise() waits for the base class to run it once, before the first
// refresh. The table's order matters: a spin attaches to the edit listed before it, and a radio
// joins the group opened by the last entry with the group flag set.
constexpr PageControl kControls[] = {
    {kNoId, K::GroupBox, "Live Adjustments", 14, 0, 168, 65},
    {kNoId, K::Label, "Live Red", 26, 9, 30, 8},
    {kLiveRedEdit, K::ReadOnlyEdit, "", 25, 19, 18, 14},
    {kLiveRedSpin, K::Spin, "", 46, 19, 11, 16},
    {kNoId, K::Label, "Live Blue", 83, 9, 30, 8},
    {kLiveBlueEdit, K::ReadOnlyEdit, "", 86, 19, 18, 14},
    {kLiveBlueSpin, K::Spin, "", 104, 19, 11, 16},
    {kNoId, K::Label, "Live Color", 141, 9, 32, 8},
    {kLiveColorEdit, K::ReadOnlyEdit, "", 144, 19, 18, 14},
    {kLiveColorSpin, K::Spin, "", 165, 19, 11, 16},
    {kNoId, K::GroupBox, "Auto White Balance ", 16, 35, 161, 26},
    {kAutoWhite, K::Radio, "Auto White", 19, 48, 51, 10, true},
    {kAccurate, K::PushButton, "Accurate", 82, 48, 39, 10, false, false},
    {kManualWhite, K::Radio, "Manual", 135, 47, 39, 10},
    {kNoId, K::GroupBox, "Flash Adjustments", 15, 72, 168, 65},
    {kNoId, K::Label, "Flash Red", 19, 81, 33, 8},
    {kFlashRedEdit, K::ReadOnlyEdit, "", 24, 92, 18, 14},
    {kFlashRedSpin, K::Spin, "", 44, 90, 11, 16},
    {kNoId, K::Label, "Flash Blue", 79, 81, 34, 8},
    {kFlashBlueEdit, K::ReadOnlyEdit, "", 86, 92, 18, 14},
    {kFlashBlueSpin, K::Spin, "", 104, 90, 11, 16},
    {kNoId, K::Label, "Flash Color", 133, 81, 36, 8},
    {kFlashColorEdit, K::ReadOnlyEdit, "", 144, 92, 18, 14},
    {kFlashColorSpin, K::Spin, "", 165, 90, 11, 16},
    {kNoId, K::GroupBox, "Flash Color Correction", 41, 108, 120, 23},
    {kFlashCorrectionDefault, K::Radio, "Default", 49, 118, 51, 10, true},
    {kFlashCorrectionFluorescent, K::Radio, "Fluorescent", 101, 118, 51, 10},
    {kNoId, K::GroupBox, "Pan/Tilt/Zoom Speed", 15, 145, 168, 26},
    {kSpeedSlow, K::Radio, "Slow", 35, 155, 31, 10, true},
    {kSpeedMed, K::Radio, "Med", 87, 155, 32, 10},
    {kSpeedFast, K::Radio, "Fast", 139, 155, 37, 10},
    {kNoId, K::Label, "Flash Delay", 19, 166, 53, 8, false, true, false},
    {kFleshTonesDefaults, K::PushButton, "Page Defaults", 73, 179, 49, 14},
};

// Edit and spin of each of the page's spins, in the logic's order.
struct SpinIds {
    int edit, spin;
};
// The index into this array is cast to FleshTonesPage::Spin and also indexes the logic's spins and
// edits, so rows must keep that order. Swapping two rows would make one control step and show
// another's value.
constexpr std::array<SpinIds, FleshTonesPage::kSpinCount> kSpins{{
    {kLiveRedEdit, kLiveRedSpin},
    {kLiveBlueEdit, kLiveBlueSpin},
    {kLiveColorEdit, kLiveColorSpin},
    {kFlashRedEdit, kFlashRedSpin},
    {kFlashBlueEdit, kFlashBlueSpin},
    {kFlashColorEdit, kFlashColorSpin},
}};

}  // namespace

std::span<const PageControl> fleshTonesTemplate() {
    return kControls;
}

CPropAdjust::CPropAdjust(SheetServices& services, QWidget* parent)
    : LogicPageWidget(kFleshTonesCaption, kFleshTonesWidthDu, kFleshTonesHeightDu, kControls,
                      parent, services.settings, services.state, services.channel,
                      services.colorGains) {
    // The base constructor has already built the widgets from the template, so the lookups by id
    // find them here.
    connectControls();
}

void CPropAdjust::connectControls() {
    for (std::size_t i = 0; i < kSpins.size(); ++i) {
        const auto spin = static_cast<FleshTonesPage::Spin>(i);
        // The spin number is captured by value because the callback outlives the loop. It arrives
        // once per single step, with direction -1 or +1.
        controls_.as<SpinButton>(kSpins[i].spin)->onStep = [this, spin](int direction) {
            act([&] { page_.OnSpinStep(spin, direction); });
        };
    }
    // The handler is copied into the connection, since the local it comes from is gone when this
    // method returns. The clicked signal answers to the user and not to setChecked(), so refresh()
    // cannot set off a handler again.
    auto radio = [this](int id, auto handler) {
        connect(controls_.as<QRadioButton>(id), &QRadioButton::clicked, this,
                [this, handler] { act([&] { handler(); }); });
    };
    radio(kAutoWhite, [this] {
        // The choice is stored before the handler runs because refresh() checks the button this
        // member names. Left at its old value, it would move the mark back to the previous button.
        page_.controls().whiteBalanceChoice = 0;
        page_.OnAutoWhite();
    });
    radio(kManualWhite, [this] {
        page_.controls().whiteBalanceChoice = 1;
        page_.OnManual();
    });
    for (int choice = 0; choice < 2; ++choice) {
        // Adding the choice to the first id needs the group's ids to be consecutive and in
        // template order: choice 1 has to give the Fluorescent button.
        radio(kFlashCorrectionDefault + choice, [this, choice] {
            page_.controls().flashCorrectionChoice = choice;
            page_.OnFlashCorrection(choice);
        });
    }
    for (int choice = 0; choice < 3; ++choice) {
        // The same rule holds for the speeds: choices 0, 1 and 2 have to give Slow, Med and Fast.
        radio(kSpeedSlow + choice, [this, choice] {
            page_.controls().speedChoice = choice;
            page_.OnSpeed(choice);
        });
    }
    connect(controls_.as<QPushButton>(kFleshTonesDefaults), &QPushButton::clicked, this,
            [this] { act([&] { page_.OnPageDefaults(); }); });
}

void CPropAdjust::initialise() {
    page_.OnInitDialog();
}

void CPropAdjust::refresh() {
    const auto& c = page_.controls();
    for (std::size_t i = 0; i < kSpins.size(); ++i) {
        auto* spin = controls_.as<SpinButton>(kSpins[i].spin);
        const QSignalBlocker block(spin);
        // The range goes in before the value, because a spin box clamps a value to the range it
        // has at that moment. With Qt's initial range of 0 to 99, a position of 150 set first
        // would end as 99.
        spin->setRange(c.spins[i].lower(), c.spins[i].upper());
        spin->setValue(c.spins[i].position());
        spin->setEnabled(c.spins[i].enabled());
        controls_.as<QLineEdit>(kSpins[i].edit)->setText(QString::fromStdString(c.edits[i]));
    }
    // Choices count radio buttons only, so 1 is Manual although a push button stands between the
    // two in the template.
    controls_.setRadioChoice(kAutoWhite, c.whiteBalanceChoice);
    controls_.setRadioChoice(kFlashCorrectionDefault, c.flashCorrectionChoice);
    controls_.setRadioChoice(kSpeedSlow, c.speedChoice);
}

}  // namespace korvane::sheet::ui
