// The Auto Position tab (CAutoPosition).
#include "sheet/ui/auto_position_page.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "control/control_ids.h"

namespace korvane::sheet::ui {

namespace {

using namespace control::ids;
using K = PageControlKind;

// The instruction box on the left, the two groups on the right.
constexpr PageControl kControls[] = {
    {kInstructions, K::MultiLineEdit, "", 7, 7, 117, 131},
    {kNoId, K::GroupBox, "Pan/Tilt Direction", 130, 7, 74, 42},
    {kPanReverseCheck, K::Check, "Pan Reverse", 136, 19, 64, 10},
    {kTiltReverseCheck, K::Check, "Tilt Reverse", 136, 33, 64, 10},
    {kNoId, K::GroupBox, "Set Center Offset", 130, 56, 74, 82},
    {kNoId, K::Label, "X Offset", 136, 70, 30, 8},
    {kXOffsetEdit, K::ReadOnlyEdit, "", 170, 67, 28, 14},
    {kNoId, K::Label, "Y Offset", 136, 90, 30, 8},
    {kYOffsetEdit, K::ReadOnlyEdit, "", 170, 87, 28, 14},
    {kSetOffset, K::PushButton, "Set Offset", 136, 112, 62, 14},
};

}  // namespace

std::span<const PageControl> autoPositionTemplate() {
    return kControls;
}

// The logic object reads its own members rather than the widgets. Each check box handler therefore
// copies the box state into page_ as 1 or 0, then calls the logic, then redraws from page_.
// Calling the logic first would make it act on the previous state.
CAutoPosition::CAutoPosition(SheetServices& services, QWidget* parent)
    : SheetPageWidget(kAutoPositionCaption, kAutoPositionWidthDu, kAutoPositionHeightDu, kControls,
                      parent),
      page_(services.settings, services.autoPositioning) {
    auto* pan = controls_.as<QCheckBox>(kPanReverseCheck);
    connect(pan, &QCheckBox::clicked, this, [this, pan] {
        page_.m_PanReverseCheck = pan->isChecked() ? 1 : 0;
        page_.OnPanReverse();
        refresh();
    });
    auto* tilt = controls_.as<QCheckBox>(kTiltReverseCheck);
    connect(tilt, &QCheckBox::clicked, this, [this, tilt] {
        page_.m_TiltReverseCheck = tilt->isChecked() ? 1 : 0;
        page_.OnTiltReverse();
        refresh();
    });
    // Nothing is redrawn here. The logic can ask for a redraw later through the callback handed
    // over in initialise().
    connect(controls_.as<QPushButton>(kSetOffset), &QPushButton::clicked, this,
            [this] { page_.OnSetOffset(); });
}

// The callback captures this widget, and page_ is a member of it, so both end together.
void CAutoPosition::initialise() {
    page_.OnInitDialog([this] { refresh(); });
}

void CAutoPosition::refresh() {
    auto* text = controls_.as<QPlainTextEdit>(kInstructions);
    const QString instructions = QString::fromStdString(page_.m_Instructions);
    // setPlainText() resets the cursor, the scroll position and the undo history, so the text is
    // replaced only when it differs.
    if (text->toPlainText() != instructions) {
        text->setPlainText(instructions);
    }
    controls_.as<QLineEdit>(kXOffsetEdit)->setText(QString::number(page_.m_XOffset));
    controls_.as<QLineEdit>(kYOffsetEdit)->setText(QString::number(page_.m_YOffset));
    // Any non-zero state shows as checked.
    for (const auto& [id, state] : {std::pair{kPanReverseCheck, page_.m_PanReverseCheck},
                                    std::pair{kTiltReverseCheck, page_.m_TiltReverseCheck}}) {
        auto* box = controls_.as<QCheckBox>(id);
        // setChecked() emits toggled() but not clicked(), so the handlers above would not run in
        // any case. The blocker also silences toggled(), and it ends with each pass of the loop.
        const QSignalBlocker block(box);
        box->setChecked(state != 0);
    }
}

}  // namespace korvane::sheet::ui
