// main() of the D-Bus tests: a Qt application object and a private bus for the whole run.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/dbus/tests/dbus_test_support.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const auto bus = korvane::platform::dbus::testing::startPrivateBusFor(argc, argv);
    if (bus && bus->address().isEmpty()) {
        std::cerr << "no private D-Bus: " << bus->error().toStdString() << '\n';
        return 1;
    }
    return RUN_ALL_TESTS();
}
