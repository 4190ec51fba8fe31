// Message boxes and tones through Qt.
#include "platform/qt/qt_notice.h"

#include <QApplication>
#include <QMessageBox>

#include <algorithm>
#include <chrono>

#include "platform/clock.h"

namespace korvane::platform {

namespace {
// How often the output is fed while a tone plays.
constexpr std::chrono::milliseconds kFeedSlice{10};
}  // namespace

QtNotice::QtNotice(QWidget* parent) : parent_(parent) {}

QtNotice::~QtNotice() = default;

void QtNotice::messageBox(const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok, parent_);
    box.exec();
}

bool QtNotice::askYesNo(const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::Question, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No, parent_);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QtNotice::showMessage(const std::string& text, const std::string& caption) {
    if (!shown_) {
        shown_ =
            new QMessageBox(QMessageBox::NoIcon, QString(), QString(), QMessageBox::Ok, parent_);
        shown_->setAttribute(Qt::WA_DeleteOnClose);
    }
    shown_->setWindowTitle(QString::fromStdString(caption));
    shown_->setText(QString::fromStdString(text));
    shown_->open();
}

void QtNotice::beep(unsigned hz, unsigned ms) {
    TonePlayer* player = player_;
    if (player == nullptr) {
        if (!audio_) {
            audio_ = makeAudioTonePlayer();
        }
        player = audio_.get();
    }
    if (!player->play(hz, ms)) {
        // No audio output: the desktop's one bell sound, whose pitch is the desktop's own.
        QApplication::beep();
    }
    // The tone's length is a wait the sequences rely on: it is kept in full, in short slices
    // between which the output gets the rest of the tone.
    Clock& clock = systemClock();
    const Clock::Duration end = clock.now() + std::chrono::milliseconds(ms);
    for (Clock::Duration now = clock.now(); now < end; now = clock.now()) {
        player->feed();
        clock.sleepFor(std::min<Clock::Duration>(end - now, kFeedSlice));
    }
}

}  // namespace korvane::platform
