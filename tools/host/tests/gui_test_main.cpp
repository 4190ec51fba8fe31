// main() of the korvane-host tests: a GUI application on the offscreen platform (for its
// clipboard) and a private bus for the whole run.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "platform/dbus/tests/dbus_test_support.h"
#include "testsupport/offscreen_qt.h"

int main(int argc, char** argv) {
    korvane::testsupport::selectOffscreenPlatform();
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const auto bus = korvane::platform::dbus::testing::startPrivateBusFor(argc, argv);
    if (bus && bus->address().isEmpty()) {
        std::cerr << "no private D-Bus: " << bus->error().toStdString() << '\n';
        return 1;
    }
    return RUN_ALL_TESTS();
}
