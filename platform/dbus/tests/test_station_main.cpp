// A stand-in for the station in tests: takes the station over like the real one, exports the host
// interface and prints every request it gets, one line each. Command 1023 (capture) notifies the
// host with 1324; ids outside 1000..1299 are unknown; Close notifies 1325 and ends the program.
//   korvane-test-station [--exit-when-ready]
#include <cstdint>
#include <cstring>
#include <iostream>

#include <QCoreApplication>
#include <QTimer>

#include "platform/dbus/station_host_link.h"
#include "platform/dbus/station_takeover.h"
#include "platform/host_link.h"

namespace {

using korvane::platform::HostListener;
using korvane::platform::HostNotifier;

class PrintingStation final : public HostListener {
  public:
    void setNotifier(HostNotifier* notifier) { notifier_ = notifier; }

    void hostSetHost() override { say("SetHost"); }
    void hostHide() override { say("Hide"); }
    void hostShow() override { say("Show"); }
    bool hostCommand(std::uint32_t id) override {
        if (id < 1000 || id > 1299) {
            say("Command " + std::to_string(id) + " unknown");
            return false;
        }
        say("Command " + std::to_string(id));
        if (id == 1023) {
            notify(korvane::platform::WM_CAMERA_CAPTURED);
        }
        return true;
    }
    void hostClose() override {
        say("Close begin");
        notify(korvane::platform::WM_CAMERA_CLOSED);
        say("Close end");
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    }

  private:
    static void say(const std::string& line) { std::cout << line << std::endl; }
    void notify(std::uint32_t message) {
        const bool taken = notifier_ && notifier_->notifyHost(message);
        say("notified " + std::to_string(message) + (taken ? " taken" : " not taken"));
    }

    HostNotifier* notifier_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool exitWhenReady = argc > 1 && std::strcmp(argv[1], "--exit-when-ready") == 0;

    PrintingStation station;
    auto bus = korvane::platform::dbus::connectStationBus(std::cerr);
    if (!bus) {
        std::cout << "ready without bus" << std::endl;
        return 0;
    }
    korvane::platform::dbus::StationHostLink link(*bus, station);
    station.setNotifier(&link);
    std::string error;
    if (!link.exportObject(&error)) {
        std::cerr << "korvane-test-station: " << error << '\n';
        return 1;
    }
    std::cout << "ready " << bus->baseService().toStdString() << std::endl;
    if (exitWhenReady) {
        return 0;
    }
    return app.exec();
}
