// korvane: the station's operator program. Takes over from a running copy, then runs the main
// window modally; the process ends when the window does.

#include <malloc.h>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSessionManager>

#include <iostream>
#include <memory>

#include "app/command_line.h"
#include "app/main_dialog.h"
#include "app/station_simulator.h"
#include "korvane_version.h"
#include "platform/dbus/station_host_link.h"
#include "platform/dbus/station_takeover.h"
#include "platform/device_dir.h"
#include "platform/qt/qt_notice.h"
#include "platform/qt/termination_signals.h"
#include "platform/registry_file.h"
#include "platform/socket_device.h"
#include "settings/user_folders.h"

namespace {

// The application's profile name. Settings live in the station's registry key; the profile is
// named for compatibility and never read or written.
constexpr const char* kProfileName = "QORCam USB.ini";

// The exit code when there is no screen to show the station on.
constexpr int kNoScreen = 3;

// Passes notifications to the host link once it exists; before that, and without a session
// bus, they go nowhere.
class HostForwarder final : public korvane::platform::HostNotifier {
  public:
    bool notifyHost(std::uint32_t message) override {
        return target != nullptr && target->notifyHost(message);
    }
    korvane::platform::HostNotifier* target = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace korvane;
    // Frame-sized buffers (from 128 KiB) always come straight from the system and go back to it
    // when freed. The allocator would otherwise raise this bound to the largest buffer freed so
    // far and keep such buffers in its heap, where the ones a camera reconnection or a capture
    // frees and makes again leave the station a little larger each time.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    app::preferOffscreenForInformation(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvane"));
    QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.korvane.Station"));
    app.setProperty("profileName", QString::fromLatin1(kProfileName));
    const std::optional<app::StationCommandLine> commandLine = app::parseStationCommandLine(app);
    if (!commandLine) {
        return 1;
    }

    // Without a screen nothing can be shown (and the window position has no bounds): say so
    // and end, before a running copy is closed or the camera is touched.
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr) {
        std::cerr << "korvane: there is no screen to show the station on\n";
        return kNoScreen;
    }

    // --simulated-camera: korvane-camsim serves the camera in a private folder while the station
    // runs; it ends with the station (the object's destructor), also on a start-up failure.
    app::StationSimulator simulator;
    if (commandLine->simulatedCamera && !simulator.start(std::cerr)) {
        return 1;
    }

    // A running copy closes (its whole close sequence) before this one touches the camera.
    std::optional<QDBusConnection> bus = platform::dbus::connectStationBus(std::cerr);

    platform::QtNotice notice;
    platform::FileRegistryKey registry(commandLine->settingsPath);
    HostForwarder host;
    const QRect screen = primary->geometry();
    app::StationServices services{
        platform::systemClock(),           notice, registry, host, settings::userPlatformDefaults(),
        {screen.width(), screen.height()},
    };
    app::CTRENSILDlg dialog(services);
    notice.setParent(&dialog);

    std::unique_ptr<platform::dbus::StationHostLink> link;
    if (bus) {
        link = std::make_unique<platform::dbus::StationHostLink>(*bus, dialog);
        std::string error;
        if (link->exportObject(&error)) {
            host.target = link.get();
        } else {
            std::cerr << "korvane: the host interface is not available: " << error << "\n";
        }
    }

    // The camera link refuses a device directory that another user made or can write; say which.
    if (std::string error; !platform::checkDeviceDir(platform::defaultDeviceDir(), error)) {
        std::cerr << "korvane: " << error << "\n";
    }
    // The window runs modally, but in the application's own loop rather than QDialog::exec():
    // that loop ends as soon as the dialog is hidden, and a host's hide must leave the station
    // running. The process ends when the close sequence ends the dialog. Start-up shows the
    // window (the layout does), and a host's hide that waited for start-up may hide it again.
    dialog.setWindowModality(Qt::ApplicationModal);
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&dialog, &QDialog::finished, &app, &QCoreApplication::quit);
    // The station's own events run in QApplication::exec(); a deeper loop is a box or a dialog
    // of one of its sequences, during which the host's requests wait.
    dialog.setMainLoopLevel(1);
    // A signal to end, or the desktop session ending, closes the station as its close box does:
    // a still under review kept, settings saved and the host told. It does not wait for the
    // operator: open boxes and dialogs close as Cancel first.
    platform::TerminationSignals endSignals([&dialog](int) { dialog.closeRequested(); });
    if (!endSignals.active()) {
        std::cerr << "korvane: " << endSignals.lastError() << "\n";
    }
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &dialog,
                     [&dialog](QSessionManager&) { dialog.closeRequested(); });
    if (const int code = dialog.OnInitDialog(); code != 0) {
        return code;
    }
    if (dialog.closed()) {
        // A close that arrived during start-up has already run.
        return 0;
    }
    QApplication::exec();
    return 0;
}
