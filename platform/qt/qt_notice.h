// Message boxes and tones through Qt.
#pragma once

#include <QMessageBox>
#include <QPointer>

#include <memory>

#include "platform/notice.h"
#include "platform/qt/tone.h"

class QWidget;

namespace korvane::platform {

// Message boxes as Qt message boxes with one OK button, over `parent`. A tone plays at its pitch
// and length on the desktop's audio output; without one the desktop's bell sounds instead. Either
// way beep() returns after the tone's length (a wait on the station's clock), so the sequence
// around it keeps its timing.
class QtNotice final : public Notice {
  public:
    explicit QtNotice(QWidget* parent = nullptr);
    ~QtNotice() override;

    void setParent(QWidget* parent) { parent_ = parent; }
    // Plays tones on `player` instead of the audio output (nullptr: the audio output again).
    void setTonePlayer(TonePlayer* player) { player_ = player; }

    void messageBox(const std::string& text, const std::string& caption) override;
    // A window-modal box over the parent: the parent takes no input until it is closed, while
    // the event loop, and with it the station, goes on.
    void showMessage(const std::string& text, const std::string& caption) override;
    void beep(unsigned hz, unsigned ms) override;
    // A modal box with Yes and No, No the default.
    bool askYesNo(const std::string& text, const std::string& caption) override;

  private:
    QWidget* parent_;
    QPointer<QMessageBox> shown_;
    std::unique_ptr<TonePlayer> audio_;
    TonePlayer* player_ = nullptr;
};

}  // namespace korvane::platform
