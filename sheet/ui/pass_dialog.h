// The password dialog (CPass).
#pragma once

#include <QDialog>

#include <optional>
#include <span>
#include <string>

#include "sheet/ui/page_template.h"

namespace korvane::sheet::ui {

inline constexpr const char* kPassCaption = "Dialog";
inline constexpr int kPassWidthDu = 127;
inline constexpr int kPassHeightDu = 83;
std::span<const PageControl> passTemplate();

// The password dialog (template 198): "Enter Password", a hidden-text edit that has the focus
// when the dialog opens, and "OK". OK closes it with the typed text; Escape and the close box
// close it without.
class CPass final : public QDialog {
    Q_OBJECT

  public:
    explicit CPass(QWidget* parent = nullptr);

    QWidget* control(int id) const { return controls_.control(id); }
    // The text typed when OK closed the dialog; nothing when it was closed any other way or is
    // still open.
    const std::optional<std::string>& typed() const { return typed_; }

    void accept() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    PageControls controls_;
    std::optional<std::string> typed_;
};

}  // namespace korvane::sheet::ui
