// korvane-uvc: a USB Video Class camera (V4L2) served in the device folder as the station's
// camera, with its pan, tilt, zoom, focus, exposure and colour controls behind the module's
// commands.

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "korvane_version.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/device_dir.h"
#include "platform/path.h"
#include "platform/socket_device.h"
#include "sim/camera_device.h"
#include "sim/daemon/server.h"
#include "sim/request_log.h"
#include "uvc/frame_bridge.h"
#include "uvc/kernel_video_device.h"
#include "uvc/recorded_video_device.h"
#include "uvc/v4l2_head.h"

namespace {

using korvane::sim::daemon::Server;
namespace uvc = korvane::uvc;

// Exit codes.
constexpr int kExitServed = 0;
constexpr int kExitCannotServe = 1;
constexpr int kExitCommandLine = 2;
constexpr int kExitNoCamera = 3;

const char* const kUsage =
    R"(Usage: korvane-uvc [OPTION]...
Serves a USB Video Class camera (any V4L2 capture device) as the Korvane station's camera, in the
device folder where korvane-camsim serves the simulated one: the station finds it, opens it and
streams from it unchanged. The module's commands move the camera with its V4L2 controls.

Options (a value may also be given as --option=VALUE):
  --video DEV         the capture device (default: the first /dev/videoN that offers 640x480,
                      else the first that offers a 16:9 mode to crop)
  --replay FILE       serve a recorded camera (see --record) instead of a device: its controls
                      keep their values within their ranges, its frames loop
  --list              list the capture devices (or the --replay recording): card name, formats
                      at 640x480 and the station functions each one carries, then exit
  --record FILE       write what the camera (--video, or the first one) is to FILE as JSON:
                      card name, formats and sizes, every control with its type, range, step,
                      default and value, and a few frames; then exit
  --frames N          frames a recording holds (default 5)
  --device-dir DIR    directory of the device sockets; created with mode 0700 when missing.
                      Default: $KORVANE_DEVICE_DIR, else
                      $XDG_RUNTIME_DIR/korvane/{84DC854A-0A93-4557-BB17-71AB4B1A0CB9}
  --name NAME         socket file name inside the directory (default camera0)
  --log FILE          write every request, and every control written to the camera, as one
                      JSON line to FILE (replaced if it exists)
  --help              show this help and exit
  --version           show the version and exit

Frames: 640x480 up to 30 per second. An MJPEG frame the station's decoder takes (baseline,
4:2:2, the standard Huffman tables with no DHT segment, no restart markers) is passed through
untouched; any other frame (tables of its own, 4:2:0, another size, YUYV) is decoded and served
as YUV 4:2:2, or encoded as such a JPEG when the station asks for compressed frames. A 16:9
camera is cropped to 4:3 and scaled.

Controls: continuous pan and tilt by the speed controls, else relative steps, else absolute
positions every 100 ms; zoom by the continuous control, else absolute positions every 100 ms;
positions (presets, Home, reads) by the absolute controls, the head's zoom 0..15100 spread over
the zoom control's range, pan -2400..2400 and tilt -1200..1200 over theirs; iris by the iris
control, else the exposure time (auto exposure switched to manual), half a stop a step;
brightness, contrast, colour level and sharpness by their controls; colour gains by the red and
blue balance, else the colour temperature; autofocus by the focus control. The camera has no
flash; it answers the type query as a "PTZ Rev 2" when it pans and tilts, else as a
"Zoom Rev 2". A command the camera cannot carry out does nothing; --list says what is missing.

Unplugged, the camera's socket leaves the device folder (the station shows its notice); when the
same card is plugged back in it returns and the station opens it again. SIGUSR1 unplugs a
--replay camera and plugs it back in, for tests.

Exit status: 0 after a clean stop (or a listing or recording made), 1 when it cannot serve,
2 for a wrong command line, 3 when there is no camera.
)";

struct Options {
    korvane::platform::DeviceOptions device;
    std::optional<std::string> video, replay, record;
    int frames = 5;
    bool list = false;
};

using korvane::platform::Information;

std::optional<Options> parseOptions(int argc, char** argv, Information& information) {
    Options o;
    auto fail = [](const std::string& message) -> std::optional<Options> {
        std::cerr << "korvane-uvc: " << message << "\nTry 'korvane-uvc --help'.\n";
        return std::nullopt;
    };
    korvane::platform::CommandLine line(argc, argv);
    while (line.next()) {
        const std::string& arg = line.option();
        if (const Information asked = korvane::platform::informationOption(arg);
            asked != Information::None) {
            information = asked;
            return o;
        }
        if (arg == "--list") {
            if (line.hasInlineValue()) {
                return fail("--list takes no value");
            }
            o.list = true;
            continue;
        }
        if (arg != "--video" && arg != "--replay" && arg != "--record" && arg != "--frames" &&
            !korvane::platform::isDeviceOption(arg)) {
            return fail("unknown option '" + arg + "'");
        }
        const std::string v = line.value().value_or("");
        if (v.empty()) {
            return fail(arg + " needs a value");
        }
        if (std::string error; korvane::platform::isDeviceOption(arg)) {
            if (!korvane::platform::setDeviceOption(arg, v, o.device, error)) {
                return fail(error);
            }
        } else if (arg == "--video") {
            o.video = v;
        } else if (arg == "--replay") {
            o.replay = v;
        } else if (arg == "--record") {
            o.record = v;
        } else {
            const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), o.frames);
            if (ec != std::errc() || p != v.data() + v.size() || o.frames < 1 || o.frames > 100) {
                return fail("--frames needs a count from 1 to 100, not '" + v + "'");
            }
        }
    }
    if (o.video && o.replay) {
        return fail("--video and --replay exclude each other");
    }
    if (o.record && o.replay) {
        return fail("--record reads a camera, not a recording");
    }
    return o;
}

std::string yesNo(bool v) {
    return v ? "yes" : "no";
}

// The listing of one camera.
void describe(std::ostream& out, const std::string& where, uvc::VideoDevice& device) {
    out << where << ": " << device.card() << "\n";
    const auto formats = device.formats();
    std::string at640;
    for (const uvc::FormatInfo& f : formats) {
        for (const auto& s : f.sizes) {
            if (s == std::make_pair(640, 480)) {
                at640 += (at640.empty() ? "" : ", ") + uvc::fourccText(f.fourcc);
            }
        }
    }
    out << "  formats at 640x480: " << (at640.empty() ? "none" : at640) << "\n";
    const uvc::StreamMode mode = uvc::chooseStreamMode(formats);
    if (mode.fourcc == 0) {
        out << "  stream: none the bridge can use (it needs MJPEG or YUYV at 640x480 or 16:9)\n";
    } else {
        out << "  stream: " << uvc::fourccText(mode.fourcc) << " " << mode.width << "x"
            << mode.height << (mode.width * 3 != mode.height * 4 ? ", cropped to 4:3" : "") << "\n";
    }
    const uvc::Functions f = uvc::cameraFunctions(device.controls());
    auto way = [](const std::string& by) { return by.empty() ? std::string("no") : by; };
    out << "  pan: " << way(f.panBy) << "; tilt: " << way(f.tiltBy) << "; zoom: " << way(f.zoomBy)
        << "\n  focus: " << yesNo(f.focus) << "; iris/exposure: " << yesNo(f.exposure)
        << "; white balance: " << yesNo(f.whiteBalance) << "; home: " << yesNo(f.home) << "\n";
    std::string missing;
    const std::pair<bool, const char*> all[] = {{f.pan, "pan"},
                                                {f.tilt, "tilt"},
                                                {f.zoom, "zoom"},
                                                {f.focus, "autofocus"},
                                                {f.exposure, "iris/exposure"},
                                                {f.whiteBalance, "white balance"},
                                                {f.home, "home"}};
    for (const auto& [has, name] : all) {
        if (!has) {
            missing += (missing.empty() ? "" : ", ") + std::string(name);
        }
    }
    out << "  station type: " << (uvc::typeAnswerFor(f) == 8 ? "PTZ Rev 2" : "Zoom Rev 2")
        << " without flash; missing: " << (missing.empty() ? "nothing" : missing) << "\n";
}

// The first capture node that offers a mode the bridge streams; 640x480 before 16:9.
std::unique_ptr<uvc::KernelVideoDevice> firstCamera(std::string& path, std::string& error) {
    std::unique_ptr<uvc::KernelVideoDevice> wide;
    std::string widePath;
    for (const std::string& node : uvc::captureNodes()) {
        std::string why;
        auto d = uvc::KernelVideoDevice::open(node, why);
        if (!d) {
            if (why.find("video group") != std::string::npos) {
                error = why;
            }
            continue;
        }
        const uvc::StreamMode m = uvc::chooseStreamMode(d->formats());
        if (m.fourcc != 0 && m.width == 640 && m.height == 480) {
            path = node;
            return d;
        }
        if (m.fourcc != 0 && !wide) {
            wide = std::move(d);
            widePath = node;
        }
    }
    path = widePath;
    return wide;
}

std::atomic<bool> g_stopping{false};
std::atomic<Server*> g_server{nullptr};
std::atomic<uvc::RecordedVideoDevice*> g_replayed{nullptr};

extern "C" void onStopSignal(int) {
    g_stopping = true;
    if (Server* server = g_server.load(); server != nullptr) {
        server->stop();
    }
}

// A replayed camera is unplugged by SIGUSR1 and plugged back by the next, as a cable would be.
extern "C" void onPlugSignal(int) {
    if (uvc::RecordedVideoDevice* camera = g_replayed.load(); camera != nullptr) {
        camera->setPlugged(!camera->present());
    }
}

int listCameras(const Options& o) {
    if (o.replay) {
        std::string error;
        auto d = uvc::RecordedVideoDevice::load(*o.replay, error);
        if (!d) {
            std::cerr << "korvane-uvc: " << error << "\n";
            return kExitCannotServe;
        }
        describe(std::cout, *o.replay + " (recording)", *d);
        return kExitServed;
    }
    int shown = 0;
    std::string denied;
    for (const std::string& node :
         o.video ? std::vector<std::string>{*o.video} : uvc::captureNodes()) {
        std::string error;
        auto d = uvc::KernelVideoDevice::open(node, error);
        if (!d) {
            if (o.video || error.find("video group") != std::string::npos) {
                denied += "  " + error + "\n";
            }
            continue;
        }
        describe(std::cout, node, *d);
        ++shown;
    }
    if (shown == 0) {
        std::cout << "No camera found: there is no video capture device on this machine"
                  << (denied.empty() ? "." : " that this user may open:") << "\n"
                  << denied;
        return kExitNoCamera;
    }
    return kExitServed;
}

int recordCamera(const Options& o) {
    std::string error;
    std::string path;
    std::unique_ptr<uvc::KernelVideoDevice> d;
    if (o.video) {
        path = *o.video;
        d = uvc::KernelVideoDevice::open(path, error);
    } else {
        d = firstCamera(path, error);
    }
    if (!d) {
        std::cerr << "korvane-uvc: " << (error.empty() ? "no camera to record" : error) << "\n";
        return kExitNoCamera;
    }
    const uvc::Json recording = uvc::recordDevice(*d, o.frames, error);
    if (!error.empty()) {
        std::cerr << "korvane-uvc: " << path << ": " << error << " (recorded without frames)\n";
    }
    std::ofstream out(*o.record, std::ios::binary | std::ios::trunc);
    out << recording.dump() << "\n";
    out.close();
    if (!out) {
        std::cerr << "korvane-uvc: cannot write " << *o.record << ": " << std::strerror(errno)
                  << "\n";
        return kExitCannotServe;
    }
    std::cout << "korvane-uvc: recorded " << path << " (" << d->card() << ") to " << *o.record
              << "\n";
    return kExitServed;
}

std::u16string wide(const std::string& s) {
    std::u16string out;
    for (const char c : s) {
        out += static_cast<char16_t>(static_cast<unsigned char>(c) < 0x80 ? c : '?');
    }
    return out;
}

constexpr int kServeLost = -1;
constexpr int kReplugPollMs = 200;

// Serves the camera until a stop signal (kExitServed), an error (kExitCannotServe) or the camera
// going away (kServeLost: the socket is removed again before this returns).
int serve(uvc::VideoDevice& camera, const std::string& source, const uvc::StreamMode& preferred,
          const Options& options, korvane::platform::Clock& clock, korvane::sim::RequestLog& log) {
    uvc::StreamMode mode = uvc::chooseStreamMode(camera.formats());
    if (mode.fourcc == 0) {
        mode = preferred;
    }
    korvane::sim::Config config;
    config.sensorWidth = 640;
    config.sensorHeight = 480;
    config.fps = 30.0;
    config.model = wide(camera.card());
    config.serial = wide(source);
    config.firmware = wide(std::string("korvane-uvc ") + korvane::kVersion);
    uvc::V4l2Head head(camera, clock, &log);
    config.typeAnswer = head.typeAnswer();
    korvane::sim::CameraDevice device(config, clock, &log);
    device.setControlModule(&head);
    uvc::CameraFrames frames(camera, mode);
    device.setFrameSource(&frames);

    korvane::sim::daemon::ServerOptions serverOptions;
    serverOptions.socketPath =
        korvane::platform::joinPath(options.device.deviceDir, options.device.name);
    Server server(device, serverOptions);
    std::string error;
    if (!server.listen(error)) {
        std::cerr << "korvane-uvc: " << error << "\n";
        return kExitCannotServe;
    }
    std::cout << "korvane-uvc: serving " << source << " (" << camera.card() << ", "
              << uvc::fourccText(mode.fourcc) << " " << mode.width << "x" << mode.height << ") on "
              << server.socketPath() << std::endl;
    // Whether the camera is still plugged in, looked at a few times a second whether or not a
    // station is streaming from it.
    std::atomic<bool> done{false};
    std::atomic<bool> lost{false};
    std::thread watch([&] {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kReplugPollMs));
            if (!done && !camera.present()) {
                lost = true;
                server.stop();
                return;
            }
        }
    });
    g_server = &server;
    if (g_stopping) {
        server.stop();
    }
    server.run(&std::cerr);
    g_server = nullptr;
    done = true;
    watch.join();
    return lost && !g_stopping ? kServeLost : kExitServed;
}

}  // namespace

int main(int argc, char** argv) {
    Information information = Information::None;
    const std::optional<Options> options = parseOptions(argc, argv, information);
    if (information == Information::Help) {
        std::cout << kUsage;
        return kExitServed;
    }
    if (information == Information::Version) {
        std::cout << "korvane-uvc " << korvane::kVersion << "\n";
        return kExitServed;
    }
    if (!options) {
        return kExitCommandLine;
    }
    if (options->list) {
        return listCameras(*options);
    }
    if (options->record) {
        return recordCamera(*options);
    }

    ::signal(SIGPIPE, SIG_IGN);
    std::string error;
    std::string source;
    std::unique_ptr<uvc::VideoDevice> camera;
    if (options->replay) {
        camera = uvc::RecordedVideoDevice::load(*options->replay, error);
        source = *options->replay;
    } else if (options->video) {
        camera = uvc::KernelVideoDevice::open(*options->video, error);
        source = *options->video;
    } else {
        camera = firstCamera(source, error);
        if (!camera && error.empty()) {
            std::cerr << "korvane-uvc: No camera found: there is no video capture device on this "
                         "machine that offers 640x480 or a 16:9 mode.\n";
            return kExitNoCamera;
        }
    }
    if (!camera) {
        std::cerr << "korvane-uvc: " << error << "\n";
        return options->replay ? kExitCannotServe : kExitNoCamera;
    }
    const uvc::StreamMode mode = uvc::chooseStreamMode(camera->formats());
    if (mode.fourcc == 0) {
        std::cerr << "korvane-uvc: " << source << " (" << camera->card()
                  << ") offers neither MJPEG nor YUYV at 640x480 or a 16:9 size\n";
        return kExitCannotServe;
    }
    if (!korvane::platform::makeDeviceDir(options->device.deviceDir, error)) {
        std::cerr << "korvane-uvc: " << error << "\n";
        return kExitCannotServe;
    }

    korvane::platform::RealClock clock;
    std::unique_ptr<std::ostream> logFile;
    if (!korvane::platform::openRequestLog(options->device, logFile, error)) {
        std::cerr << "korvane-uvc: " << error << "\n";
        return kExitCannotServe;
    }
    korvane::sim::RequestLog log(clock, logFile.get(), false);

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    struct sigaction plug {};
    plug.sa_handler = onPlugSignal;
    sigemptyset(&plug.sa_mask);
    ::sigaction(SIGUSR1, &plug, nullptr);
    if (options->replay) {
        g_replayed = static_cast<uvc::RecordedVideoDevice*>(camera.get());
    }

    const std::string card = camera->card();
    while (true) {
        const int served = serve(*camera, source, mode, *options, clock, log);
        if (served != kServeLost) {
            return served;
        }
        // Unplugged: the socket has left the device folder; the same card is looked for again.
        std::cout << "korvane-uvc: " << card << " is gone; waiting for it to come back"
                  << std::endl;
        while (!g_stopping) {
            clock.sleep(kReplugPollMs);
            if (options->replay) {
                if (camera->present()) {
                    break;
                }
                continue;
            }
            std::unique_ptr<uvc::KernelVideoDevice> found;
            for (const std::string& node : uvc::captureNodes()) {
                std::string why;
                auto d = uvc::KernelVideoDevice::open(node, why);
                if (d && d->card() == card && uvc::chooseStreamMode(d->formats()).fourcc != 0) {
                    found = std::move(d);
                    source = node;
                    break;
                }
            }
            if (found) {
                camera = std::move(found);
                break;
            }
        }
        if (g_stopping) {
            return kExitServed;
        }
        std::cout << "korvane-uvc: " << card << " is back (" << source << ")" << std::endl;
    }
}
