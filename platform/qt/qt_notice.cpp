// Message boxes and tones through Qt.
#include "platform/qt/qt_notice.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/clock.h"

namespace korvane::platform {

void QtNotice::messageBox(const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok, parent_);
    box.exec();
}

void QtNotice::beep(unsigned /*hz*/, unsigned ms) {
    // The desktop offers one bell sound; its pitch is the desktop's own.
    QApplication::beep();
    systemClock().sleep(ms);
}

}  // namespace korvane::platform
