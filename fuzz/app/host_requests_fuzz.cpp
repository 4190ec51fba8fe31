// Host requests in any order and at any moment: the station on the simulated camera in this
// process takes SetHost, Hide, Show, Command and Close as its host link delivers them, also while
// a capture or a start-up message box holds it, and never loses its footing: every kept request
// runs once the station is free, the close runs once and tells the host once. Each run ends with a
// close (a host's Close, a signal or the close box) from whatever state the requests left: a
// still under review is then kept in the recovery folder and the host told of it.
#include <QApplication>
#include <QCoreApplication>

#include <stdlib.h>
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_dialog.h"
#include "camera/camera_link.h"
#include "capture/still_output.h"
#include "control/control_ids.h"
#include "platform/clock.h"
#include "platform/host_link.h"
#include "platform/notice.h"
#include "platform/registry_file.h"
#include "settings/settings_store.h"
#include "sim/camera_device.h"
#include "sim/camera_head.h"
#include "sim/request_log.h"

namespace {

using namespace korvane;

// Message boxes return at once; while one is up, `whileBoxUp` delivers host requests, as the
// box's event loop would.
class FuzzNotice final : public platform::Notice {
  public:
    void messageBox(const std::string&, const std::string&) override {
        ++boxes;
        if (whileBoxUp && !insideBox_) {
            insideBox_ = true;
            whileBoxUp();
            insideBox_ = false;
        }
    }
    void beep(unsigned, unsigned) override {}

    std::function<void()> whileBoxUp;
    int boxes = 0;

  private:
    bool insideBox_ = false;
};

// The ids a host may send: every command of the station and a few it does not know.
constexpr int kIds[] = {
    control::ids::kCapture,
    control::ids::kSave,
    control::ids::kDontSave,
    control::ids::kPreviewNo,
    control::ids::kPreviewYes,
    control::ids::kPreset1,
    control::ids::kPreset2,
    control::ids::kPreset3,
    control::ids::kHome,
    control::ids::kFlashOn,
    control::ids::kFlashOff,
    control::ids::kIris,
    control::ids::kDarker,
    control::ids::kColorDefault,
    control::ids::kCmdFlashOn,
    control::ids::kCmdRedraw,
    control::ids::kCmdNothing1015,
    control::ids::kCmdFramingGuide,
    4242,
    0,
};

struct World {
    World() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::string pattern =
            std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
            "/korvane-fuzz-host-requests-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        folder = pattern;
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        // Kept for the process's life: Qt's own globals go before a static application would.
        app = new QApplication(argc, argv);
    }
    int argc = 1;
    char name[16] = "fuzz";
    char* argv[2] = {name, nullptr};
    std::string folder;
    QApplication* app = nullptr;
};

World& world() {
    static World w;
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    platform::VirtualClock clock;
    sim::RequestLog log(clock, nullptr, false);
    sim::CameraDevice device(sim::Config{}, clock, &log);
    sim::CameraHead head(clock, device.config(), device.faults());
    device.setControlModule(&head);
    sim::InProcessBus bus(device);
    Camera_SetDeviceBus(&bus);

    FuzzNotice notice;
    platform::RecordingHostNotifier host;
    platform::FileRegistryKey key(w.folder + "/Korvane.reg");
    app::StationServices services{
        clock,       notice, key, host, settings::PlatformDefaults::forPicturesFolder(w.folder),
        {1920, 1080}};
    auto dialog = std::make_unique<app::CTRENSILDlg>(services);

    std::size_t at = 0;
    auto next = [&]() -> int { return at < size ? data[at++] : -1; };
    // Runs requests from the input until it ends or `budget` bytes have been used. Inside a box
    // only the host's requests come: the operator cannot reach the window behind it.
    std::function<void(std::size_t, bool)> deliver = [&](std::size_t budget, bool operatorToo) {
        const std::size_t end = at + budget;
        while (at < size && at < end) {
            int op = next() % 8;
            if (op == 5 && !operatorToo) {
                op = 6;
            }
            switch (op) {
                case 0:
                    dialog->hostSetHost();
                    break;
                case 1:
                    dialog->hostHide();
                    break;
                case 2:
                    dialog->hostShow();
                    break;
                case 3: {
                    const int pick = next();
                    const int id = kIds[(pick < 0 ? 0 : pick) % std::size(kIds)];
                    if (dialog->hostRequestRefused().empty()) {
                        dialog->hostCommand(static_cast<std::uint32_t>(id));
                    }
                    break;
                }
                case 4:
                    dialog->hostCloseThen([] {});
                    break;
                case 5: {
                    // The operator's own command: a capture, whose boxes let requests in.
                    const int pick = next();
                    dialog->OnCommand(kIds[(pick < 0 ? 0 : pick) % std::size(kIds)]);
                    break;
                }
                case 6:
                    QCoreApplication::processEvents();
                    dialog->runWaitingRequests();
                    break;
                default:
                    dialog->closeRequested();
                    break;
            }
        }
    };
    // Requests while start-up's boxes are up, then at any time, then inside later boxes.
    notice.whileBoxUp = [&] { deliver(4, false); };
    if (dialog->OnInitDialog() == 0) {
        deliver(size, true);
        notice.whileBoxUp = nullptr;
        for (int i = 0; i < 8 && dialog->waitingRequests() > 0 && !dialog->closed(); ++i) {
            dialog->runWaitingRequests();
        }
        if (!dialog->closed() && dialog->waitingRequests() != 0) {
            std::abort();  // a kept request never ran although the station is free
        }
        // The close from the state the requests left, in one of its three ways.
        const bool reviewing = !dialog->closed() && dialog->capture().sequence().reviewing();
        const std::size_t toldBefore = host.messages.size();
        if (!dialog->closed()) {
            switch (size > 0 ? data[0] % 3 : 0) {
                case 0:
                    dialog->hostCloseThen([] {});
                    break;
                case 1:
                    dialog->closeRequested();
                    break;
                default:
                    dialog->close();
                    break;
            }
            dialog->runWaitingRequests();
            if (!dialog->closed()) {
                std::abort();  // a free station did not close
            }
        }
        if (reviewing) {
            const auto& kept = dialog->keptAtClose();
            if (!kept || kept->kind != capture::OutputResult::Kind::Recovered ||
                ::unlink(kept->recoveredPath.c_str()) != 0) {
                std::abort();  // the still under review was lost by the close
            }
            if (host.messages.size() < toldBefore + 2 ||
                host.messages[toldBefore] != platform::WM_CAMERA_CAPTURED) {
                std::abort();  // the host was not told of the kept still before the close
            }
        }
        int closedTold = 0;
        for (std::uint32_t message : host.messages) {
            closedTold += message == platform::WM_CAMERA_CLOSED ? 1 : 0;
        }
        if (closedTold != 1) {
            std::abort();  // the host must hear of the close exactly once
        }
    }
    dialog.reset();
    Close_Camera();
    Camera_SetDeviceBus(nullptr);
    return 0;
}
