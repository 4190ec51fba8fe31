// The Save As dialog through Qt's file dialog.
#pragma once

#include "platform/file_dialog.h"

class QWidget;

namespace korvane::platform {

// The Save As dialog as Qt's file dialog over `parent`: no file-type filter, a prompt before an
// existing file is chosen when asked, the default extension appended to a name typed without one.
class QtSaveAsDialog final : public SaveAsDialog {
  public:
    explicit QtSaveAsDialog(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    std::optional<std::string> askSaveAs(const SaveAsRequest& request) override;

  private:
    QWidget* parent_;
};

}  // namespace korvane::platform
