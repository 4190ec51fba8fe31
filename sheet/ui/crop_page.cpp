// The Crop tab (CPropPageCrop).
#include "sheet/ui/crop_page.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "control/control_ids.h"

namespace korvane::sheet::ui {

namespace {

using namespace control::ids;
using K = PageControlKind;

// The trailing true stands on the first radio button of each run, "No Cropping" and "0", and
// refresh() passes these same two ids to setRadioChoice(). The radio buttons are listed in the
// order of kCropButtons and kRotationButtons; change the table and the arrays together.
constexpr PageControl kControls[] = {
    {kNoId, K::GroupBox, "Croping Select", 11, 14, 82, 101},
    {kNoCroppingButton, K::Radio, "No Cropping", 33, 25, 55, 10, true},
    {kCrop4x5Button, K::Radio, "4/5", 33, 39, 27, 10},
    {kCrop3x4Button, K::Radio, "3/4", 33, 53, 27, 10},
    {kCrop2x3Button, K::Radio, "2/3", 33, 67, 27, 10},
    {kCrop1x1Button, K::Radio, "1/1", 33, 81, 27, 10},
    {kCustomButton, K::Radio, "Custom", 33, 95, 39, 10},
    {kNoId, K::Label, "Horizonal", 101, 15, 30, 8},
    {kCropWidthEdit, K::Edit, "", 99, 25, 40, 14},
    {kNoId, K::Label, "Vertical", 105, 46, 24, 8},
    {kCropHeightEdit, K::Edit, "", 99, 57, 40, 14},
    {kResize, K::PushButton, "Resize", 98, 81, 50, 14},
    {kNoId, K::GroupBox, "Video Rotation", 42, 126, 96, 22},
    {kRotate0Button, K::Radio, "0", 45, 134, 26, 10, true},
    {kRotate90Button, K::Radio, "90", 74, 134, 27, 10},
    {kRotate270Button, K::Radio, "270", 104, 134, 28, 10},
    {kNoId, K::Label, "Camera Type", 61, 151, 43, 8},
    {kCameraTypeEdit, K::ReadOnlyEdit, "", 60, 162, 44, 13},
};

// The crop buttons in the order of their numbers 0 to 5.
constexpr int kCropButtons[] = {kNoCroppingButton, kCrop4x5Button, kCrop3x4Button,
                                kCrop2x3Button,    kCrop1x1Button, kCustomButton};
// The position is the rotation choice handed to the logic: 0, 1 and 2 stand for 0, 90 and 270
// degrees.
constexpr int kRotationButtons[] = {kRotate0Button, kRotate90Button, kRotate270Button};

}  // namespace

std::span<const PageControl> cropTemplate() {
    return kControls;
}

CPropPageCrop::CPropPageCrop(SheetServices& services, QWidget* parent)
    : SheetPageWidget(kCropCaption, kCropWidthDu, kCropHeightDu, kControls, parent),
      page_(services.settings, services.state.m_CameraType, services.window,
            services.channel.clock()) {
    connectControls();
}

// Every button of the page comes through here. The id is looked up in the two button arrays, then
// in the switch; a handled id ends with a refresh, while an unknown one returns false and changes
// nothing. For kCrop2x3Button the first loop stops at position 3, stores cropChoice 3 and calls
// OnCropButton(3).
bool CPropPageCrop::OnCommand(int id) {
    // The limit is the length of kCropButtons, so a button added there needs it raised; the
    // rotation loop below has the same tie to its array.
    for (int choice = 0; choice < 6; ++choice) {
        if (id == kCropButtons[choice]) {
            // The choice is stored first, as a click on the radio button would otherwise not yet
            // show in the page's control values when the logic runs.
            page_.controls().cropChoice = choice;
            page_.OnCropButton(choice);
            refresh();
            return true;
        }
    }
    for (int choice = 0; choice < 3; ++choice) {
        if (id == kRotationButtons[choice]) {
            page_.controls().rotationChoice = choice;
            page_.OnRotation(choice);
            refresh();
            return true;
        }
    }
    switch (id) {
        case kResize:
            page_.OnResize();
            break;
        // The two live capture commands have no control in this page's table, so they arrive only
        // through a direct call of OnCommand().
        case kCropLiveCaptureFastest:
            page_.OnLiveCaptureFastest();
            break;
        case kCropLiveCaptureBest:
            page_.OnLiveCaptureBest();
            break;
        default:
            return false;
    }
    refresh();
    return true;
}

void CPropPageCrop::connectControls() {
    for (int id : kCropButtons) {
        // The id is captured by value, because the loop variable is gone when the click comes.
        connect(controls_.as<QRadioButton>(id), &QRadioButton::clicked, this,
                [this, id] { OnCommand(id); });
    }
    for (int id : kRotationButtons) {
        connect(controls_.as<QRadioButton>(id), &QRadioButton::clicked, this,
                [this, id] { OnCommand(id); });
    }
    connect(controls_.as<QPushButton>(kResize), &QPushButton::clicked, this,
            [this] { OnCommand(kResize); });
    // Typing only updates the text held by the logic object; no handler of the logic runs for it.
    // textEdited() is not emitted by setText(), so refresh() does not feed its own text back.
    connect(controls_.as<QLineEdit>(kCropWidthEdit), &QLineEdit::textEdited, this,
            [this](const QString& text) { page_.controls().widthText = text.toStdString(); });
    connect(controls_.as<QLineEdit>(kCropHeightEdit), &QLineEdit::textEdited, this,
            [this](const QString& text) { page_.controls().heightText = text.toStdString(); });
}

void CPropPageCrop::initialise() {
    page_.OnInitDialog();
}

void CPropPageCrop::refresh() {
    const auto& c = page_.controls();
    // Writes only a text that differs, since setText() would move the cursor to the end of a field
    // the user is editing.
    auto setText = [this](int id, const std::string& text) {
        auto* edit = controls_.as<QLineEdit>(id);
        if (edit->text().toStdString() != text) {
            edit->setText(QString::fromStdString(text));
        }
    };
    setText(kCropWidthEdit, c.widthText);
    setText(kCropHeightEdit, c.heightText);
    setText(kCameraTypeEdit, c.cameraTypeText);
    controls_.as<QLineEdit>(kCropWidthEdit)->setReadOnly(c.widthReadOnly);
    controls_.as<QLineEdit>(kCropHeightEdit)->setReadOnly(c.heightReadOnly);
    // The preset constants double as positions in kCropButtons, so their numbers and the array's
    // order must agree. "No Cropping" and "Custom" lie outside this range and are never disabled
    // here.
    for (int choice = sheet::kCrop4x5; choice <= sheet::kCrop1x1; ++choice) {
        controls_.control(kCropButtons[choice])->setEnabled(c.presetIsEnabled(choice));
    }
    // A choice is given as the group's first button plus a position counted from it, so cropChoice
    // 0 is "No Cropping" itself.
    controls_.setRadioChoice(kNoCroppingButton, c.cropChoice);
    controls_.setRadioChoice(kRotate0Button, c.rotationChoice);
}

}  // namespace korvane::sheet::ui
