// Message boxes and tones through Qt.
#pragma once

#include "platform/notice.h"

class QWidget;

namespace korvane::platform {

// Message boxes as Qt message boxes with one OK button, over `parent`; the tone as the desktop's
// bell, held for its length so the sequence around it keeps its timing.
class QtNotice final : public Notice {
  public:
    explicit QtNotice(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    void messageBox(const std::string& text, const std::string& caption) override;
    void beep(unsigned hz, unsigned ms) override;

  private:
    QWidget* parent_;
};

}  // namespace korvane::platform
