// The station's command line: --device-dir, --settings, --camera, --simulated-camera, --help and
// --version.
#pragma once

#include <optional>
#include <string>

class QCoreApplication;

namespace korvane::app {

// What the station's command line chose.
struct StationCommandLine {
    // The settings file: --settings, else $XDG_CONFIG_HOME/Korvane/Korvane.reg.
    std::string settingsPath;
    // --simulated-camera: the station starts korvane-camsim in a device folder of its own.
    bool simulatedCamera = false;
};

// Before the application object exists: when the command line only asks for --help or
// --version, the offscreen platform is chosen so that no display is needed to answer.
void preferOffscreenForInformation(int argc, char** argv);

// Reads the command line of `app` (Qt's own options already taken out): answers --help and
// --version and ends the process; refuses an unknown option or an empty value with a message
// (nothing returned). --device-dir overrides KORVANE_DEVICE_DIR for the camera link, --settings the
// default settings file, --camera NAME sets KORVANE_CAMERA (the socket the camera link takes
// among several); --simulated-camera, which names its own device folder, excludes
// --device-dir.
std::optional<StationCommandLine> parseStationCommandLine(QCoreApplication& app);

}  // namespace korvane::app
