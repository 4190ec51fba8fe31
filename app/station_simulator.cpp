// `korvane --simulated-camera`: the simulator's places from the environment, the device folder
// handed to the camera link, a failure told to the operator.
#include "app/station_simulator.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <cstdlib>
#include <ostream>

namespace korvane::app {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

bool StationSimulator::start(std::ostream& errors) {
    SimulatorPlaces places;
    places.ownFolder = QCoreApplication::applicationDirPath().toStdString();
    places.pathVariable = environment("PATH");
    places.runtimeDir = environment("XDG_RUNTIME_DIR");
    places.tempDir = environment("TMPDIR");
    std::string error;
    if (!camera_.start(places, error)) {
        errors << "korvane: " << error << "\n";
        QMessageBox::critical(nullptr, QCoreApplication::applicationName(),
                              QString::fromStdString(error));
        return false;
    }
    // The camera link finds its device folder through the environment.
    qputenv("KORVANE_DEVICE_DIR", QByteArray::fromStdString(camera_.deviceDir()));
    return true;
}

}  // namespace korvane::app
