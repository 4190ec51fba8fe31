// The password dialog (CPass).
#include "sheet/ui/pass_dialog.h"

#include <QLineEdit>
#include <QPushButton>

#include "control/control_ids.h"

namespace korvane::sheet::ui {

namespace {

using namespace control::ids;
using K = PageControlKind;

// Shows a one-field password prompt and hands the text over through typed(), which accept() fills
// before the dialog closes.
constexpr PageControl kControls[] = {
    {kNoId, K::Label, "Enter Password", 39, 17, 50, 8},
    {kPasswordEdit, K::PasswordEdit, "", 45, 33, 40, 14},
    {kPasswordOk, K::DefaultButton, "OK", 41, 54, 50, 14},
};

}  // namespace

std::span<const PageControl> passTemplate() {
    return kControls;
}

CPass::CPass(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(kPassCaption));
    setFont(dialogFont());
    setFixedSize(dialogUnitsToPixelsX(kPassWidthDu), dialogUnitsToPixelsY(kPassHeightDu));
    controls_.build(*this, kControls);
    auto* ok = controls_.as<QPushButton>(kPasswordOk);
    // PageControls::build() turns auto-default off for every push button, so it is turned on again
    // for OK.
    ok->setAutoDefault(true);
    connect(ok, &QPushButton::clicked, this, &CPass::accept);
}

void CPass::accept() {
    auto* edit = controls_.as<QLineEdit>(kPasswordEdit);
    // The text is taken before the edit is cleared. OK on an empty edit still stores a value, the
    // empty string, which callers can tell from the missing value of a dismissed dialog.
    typed_ = edit->text().toStdString();
    // The typed text is not kept in the widget once taken.
    edit->clear();
    QDialog::accept();
}

void CPass::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    controls_.control(kPasswordEdit)->setFocus(Qt::OtherFocusReason);
}

}  // namespace korvane::sheet::ui
