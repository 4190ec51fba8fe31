// Qt for tests on the offscreen platform.
#include "testsupport/offscreen_qt.h"

#include <QByteArray>
#include <QtGlobal>

namespace korvane::testsupport {

void selectOffscreenPlatform() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace korvane::testsupport
