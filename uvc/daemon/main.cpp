// korvane-uvc: a USB Video Class camera (V4L2) served in the device folder as the station's
// camera, with its pan, tilt, zoom, focus, exposure and colour controls behind the module's
// commands.

#include <signal.h>

#include <linux/videodev2.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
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
#include "uvc/camera_profile.h"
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

// The text repeats values that the code holds elsewhere, such as the five frames of
// Options::frames, the 640x480 picture and the exit codes, so a change to one of those needs a
// change here.
const char* const kUsage =
    R"(Usage: korvane-uvc [OPTION]...
Serves a USB Video Class camera (any V4L2 capture device) as the Korvane station's camera, in the
device folder where korvane-camsim serves the simulated one: the station finds it, opens it and
streams from it unchanged. The module's commands move the camera with its V4L2 controls.

Options (a value may also be given as --option=VALUE):
  --video DEV         the capture device: a path, or a name in /dev/v4l/by-id or
                      /dev/v4l/by-path (default: a camera with pan, tilt or zoom before one
                      without, 640x480 before a 16:9 mode to crop, then the lowest number)
  --replay FILE       serve a recorded camera (see --record) instead of a device: its controls
                      keep their values within their ranges, its frames loop
  --list              list the capture devices (or the --replay recording): card name, stable
                      name and bus, formats at 640x480, the station functions each one carries
                      with the control, range and step of each, and which is the default; exit
  --record FILE       write what the camera (--video, or the first one) is to FILE as JSON:
                      card name, formats and sizes, every control with its type, range, step,
                      default and value, and a few frames; then exit
  --frames N          frames a recording holds (default 5)
  --calibrate         walk through measuring the camera (--video, the default one, or a
                      --replay recording) for a camera profile: which ways it turns and its
                      field of view; writes the profile to $XDG_CONFIG_HOME/Korvane/cameras
  --device-dir DIR    directory of the device sockets; created with mode 0700 when missing.
                      Default: $KORVANE_DEVICE_DIR, else
                      $XDG_RUNTIME_DIR/korvane/{84DC854A-0A93-4557-BB17-71AB4B1A0CB9}
  --name NAME         socket file name inside the directory (default camera0)
  --name-by-camera    name the socket after the camera's stable identity instead: camera0-ID
                      for a camera with pan, tilt or zoom, camera1-ID for one without (the
                      station takes the first name, so a PTZ camera before a built-in webcam);
                      ID is the /dev/v4l/by-id name, else the card and bus (the recording's
                      file name with --replay)
  --log FILE          write every request, and every control written to the camera, as one
                      JSON line to FILE (replaced if it exists)
  --help              show this help and exit
  --version           show the version and exit

Frames: 640x480, 30 per second asked of the camera (the nearest rate it offers is announced);
the camera streams only while the station streams. Frames the driver marks damaged, empty
frames, JPEG frames cut short and those with decoder warnings are skipped, never served. An MJPEG frame the station's decoder takes (baseline,
4:2:2, the standard Huffman tables with no DHT segment, no restart markers) is passed through
untouched; any other frame (tables of its own, 4:2:0, another size, YUYV) is decoded and served
as YUV 4:2:2, or encoded as such a JPEG when the station asks for compressed frames. A 16:9
camera is cropped to 4:3 and scaled.

Camera profiles: a small JSON file a camera model (in $XDG_CONFIG_HOME/Korvane/cameras, then
/usr/share/korvane/cameras; see man korvane-uvc) gives the degrees one head step turns the
camera, the zoom map, Home and inversion, so that aiming by a click lands where it should.

Controls: every value is rounded to the control's step as the driver rounds it; a single step
moves at least one step of the camera, the remainder carried to the next; pan and tilt that
change together go in one request. Continuous pan and tilt by the speed controls (single steps
and positions by timed pulses when there is nothing else), else relative steps, else absolute
positions every 100 ms; zoom by the continuous control, else absolute positions every 100 ms;
positions (presets, Home, reads) by the absolute controls, the head's zoom 0..15100 spread over
the zoom control's range, pan -2400..2400 and tilt -1200..1200 over theirs; iris by the iris
control, else the exposure time (auto exposure switched to manual), half a stop a step;
brightness, contrast, colour level and sharpness by their controls; colour gains by the red and
blue balance, else the colour temperature; autofocus by the focus control. The camera has no
flash; it answers the type query as a "PTZ Rev 2" when it pans and tilts, else as a
"Zoom Rev 2". A command the camera cannot carry out does nothing; --list says what is missing.

Unplugged, the camera is let go at once and its socket leaves the device folder (the station
shows its notice); when the same camera (its /dev/v4l/by-id name, else its card and bus) is
plugged back in it returns and the station opens it again. Motion stops when the station closes
and when the bridge ends. SIGUSR1 unplugs a
--replay camera and plugs it back in, for tests.

Exit status: 0 after a clean stop (or a listing or recording made), 1 when it cannot serve,
2 for a wrong command line, 3 when there is no camera.
)";

// The optional members tell an option that was not given from one that was; main picks its mode
// and its camera source by testing them.
struct Options {
    korvane::platform::DeviceOptions device;
    std::optional<std::string> video, replay, record;
    int frames = 5;
    bool list = false;
    bool nameByCamera = false;
    bool calibrate = false;
    bool nameGiven = false;
};

using korvane::platform::Information;

// Gives nothing after printing the reason for a wrong command line. The information value is set
// before the error is looked at, and main tests it first, so a request for help or the version is
// answered ahead of a complaint.
std::optional<Options> parseOptions(int argc, char** argv, Information& information) {
    Options o;
    auto fail = [](const std::string& message) -> std::optional<Options> {
        std::cerr << "korvane-uvc: " << message << "\nTry 'korvane-uvc --help'.\n";
        return std::nullopt;
    };
    korvane::platform::OptionTable table;
    // The callbacks write into o by reference, so parse must run while o is still in scope.
    table.emptyValueIsMissing()
        .flag("--list", [&] { o.list = true; })
        .flag("--calibrate", [&] { o.calibrate = true; })
        .flag("--name-by-camera", [&] { o.nameByCamera = true; })
        .deviceOptions(o.device);
    for (auto [name, target] : {std::pair{"--video", &o.video}, std::pair{"--replay", &o.replay},
                                std::pair{"--record", &o.record}}) {
        // The pointer is copied into the callback because the loop's own variable is gone by the
        // time parse calls it.
        table.value(name, [target = target](const std::string& v, std::string&) {
            *target = v;
            return true;
        });
    }
    table.value("--frames", [&](const std::string& v, std::string& error) {
        const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), o.frames);
        // from_chars stops at the first character that is not a digit, so "5x" yields 5 with p
        // short of the end; the comparison with the end refuses it. A value out of int's range
        // comes back as an error code.
        if (ec != std::errc() || p != v.data() + v.size() || o.frames < 1 || o.frames > 100) {
            error = "--frames needs a count from 1 to 100, not '" + v + "'";
            return false;
        }
        return true;
    });
    const korvane::platform::ParsedCommandLine parsed = table.parse(argc, argv);
    information = parsed.information;
    if (parsed.error) {
        return fail(parsed.error->message);
    }
    // Help and version return before the checks for options that exclude each other, so they work
    // beside a clashing pair.
    if (information != Information::None) {
        return o;
    }
    o.nameGiven = o.device.nameGiven;
    if (o.nameByCamera && o.nameGiven) {
        return fail("--name and --name-by-camera exclude each other");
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

// The control behind each station function, with its range and step.
void describeControls(std::ostream& out, const std::vector<uvc::ControlInfo>& controls) {
    // One function can have several controls behind it, such as absolute, relative and speed for
    // pan. The listing follows the order of this table, and an entry the camera lacks prints
    // nothing.
    const std::pair<const char*, std::uint32_t> functions[] = {
        {"pan", V4L2_CID_PAN_ABSOLUTE},
        {"pan", V4L2_CID_PAN_RELATIVE},
        {"pan", V4L2_CID_PAN_SPEED},
        {"tilt", V4L2_CID_TILT_ABSOLUTE},
        {"tilt", V4L2_CID_TILT_RELATIVE},
        {"tilt", V4L2_CID_TILT_SPEED},
        {"zoom", V4L2_CID_ZOOM_ABSOLUTE},
        {"zoom", V4L2_CID_ZOOM_CONTINUOUS},
        {"focus", V4L2_CID_FOCUS_AUTO},
        {"iris", V4L2_CID_IRIS_ABSOLUTE},
        {"exposure", V4L2_CID_EXPOSURE_ABSOLUTE},
        {"colour", V4L2_CID_WHITE_BALANCE_TEMPERATURE},
        {"colour", V4L2_CID_RED_BALANCE},
        {"colour", V4L2_CID_BLUE_BALANCE},
    };
    for (const auto& [function, id] : functions) {
        for (const uvc::ControlInfo& c : controls) {
            if (c.id == id) {
                out << "  " << function << ": " << uvc::controlKey(c) << " " << c.minimum << ".."
                    << c.maximum << " step " << c.step
                    << (c.readOnly   ? " (read-only)"
                        : c.inactive ? " (inactive now)"
                                     : "")
                    << "\n";
            }
        }
    }
}

// The listing of one camera.
void describe(std::ostream& out, const std::string& where, uvc::VideoDevice& device,
              const std::string& stable = {}, bool isDefault = false) {
    out << where << ": " << device.card() << (isDefault ? " (the default)" : "") << "\n";
    if (!stable.empty()) {
        out << "  by-id: " << stable << "\n";
    }
    if (!device.busInfo().empty()) {
        out << "  bus: " << device.busInfo() << "\n";
    }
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
    // A fourcc of 0 stands for no usable mode; preference, serve and main test for it in the same
    // way.
    if (mode.fourcc == 0) {
        out << "  stream: none the bridge can use (it needs MJPEG or YUYV at 640x480 or 16:9)\n";
    } else {
        // Cross-multiplying compares the shape with 4:3 in whole numbers: 1280x720 gives 3840
        // against 2880 and is marked as cropped, while 640x480 gives 1920 on both sides.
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
    describeControls(out, device.controls());
}

// How much the bridge wants a camera as the default: one with pan, tilt or zoom before one
// without (a laptop's own webcam), 640x480 before a 16:9 mode to crop; 0 when it cannot stream.
int preference(uvc::VideoDevice& device) {
    const uvc::StreamMode m = uvc::chooseStreamMode(device.formats());
    if (m.fourcc == 0) {
        return 0;
    }
    const uvc::Functions f = uvc::cameraFunctions(device.controls());
    // Movement weighs more than size. A camera that moves but has only a 16:9 mode scores 3, a
    // fixed one at 640x480 scores 2, and one with both scores 4.
    return 1 + (m.width == 640 && m.height == 480 ? 1 : 0) + (f.pan || f.tilt || f.zoom ? 2 : 0);
}

// The default camera: the most wanted capture node, the lowest number among equals.
std::unique_ptr<uvc::KernelVideoDevice> defaultCamera(std::string& path, std::string& error) {
    std::unique_ptr<uvc::KernelVideoDevice> best;
    int bestScore = 0;
    for (const std::string& node : uvc::captureNodes()) {
        std::string why;
        auto d = uvc::KernelVideoDevice::open(node, why);
        if (!d) {
            // Only a refusal that names the video group is passed on; other nodes that fail to
            // open are skipped without a word. The test relies on the wording that
            // KernelVideoDevice::open puts in its message.
            if (why.find("video group") != std::string::npos) {
                error = why;
            }
            continue;
        }
        const int score = preference(*d);
        // Strictly greater, so an earlier node keeps its place among equals and a score of 0 is
        // not chosen. The path changes together with the device, and the device it replaces is
        // destroyed.
        if (score > bestScore) {
            bestScore = score;
            best = std::move(d);
            path = node;
        }
    }
    return best;
}

// What a camera is known by across an unplug: its /dev/v4l/by-id name (vendor, model and
// serial), else its card and bus.
struct Identity {
    std::string card, bus, stable;
    bool matches(const std::string& node, uvc::VideoDevice& device) const {
        // A stable name decides alone: another camera of the same model on the same bus position
        // does not pass for this one.
        if (!stable.empty()) {
            return uvc::stableName(node) == stable;
        }
        // Without a bus to compare, the card name has to do.
        return device.card() == card && (bus.empty() || device.busInfo() == bus);
    }
};

// The socket's name after the camera: camera0- before a PTZ camera's identity, camera1- before
// another's; characters other than letters, digits, '.', '_' and '-' become '_'.
std::string socketNameFor(uvc::VideoDevice& device, const std::string& identity) {
    // The prefix comes from what the camera can do now, by the same test for movement that
    // preference makes.
    const uvc::Functions f = uvc::cameraFunctions(device.controls());
    std::string name = (f.pan || f.tilt || f.zoom) ? "camera0-" : "camera1-";
    for (const char c : identity) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        name += plain ? c : '_';
    }
    // The prefix stands first, so the cut takes characters from the end of the identity.
    return name.substr(0, 100);
}

// The signal handlers take no context, so what they need is global. This flag is not cleared once
// set, and it also ends the wait for an unplugged camera, when no server exists.
std::atomic<bool> g_stopping{false};
// Set just while serve runs its server, and null otherwise.
std::atomic<Server*> g_server{nullptr};
// Stays null for a real camera, so SIGUSR1 then does nothing.
std::atomic<uvc::RecordedVideoDevice*> g_replayed{nullptr};

extern "C" void onStopSignal(int) {
    // The flag is set before the server is looked up, while serve publishes the server before it
    // reads the flag. Whichever comes first, a signal that arrives during startup is seen by one
    // side.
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

// Lists one recording, one named device or each node that opens. With --video the camera is called
// the default, as it is the one that would be served.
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
    if (o.video) {
        std::string error;
        const std::string node = uvc::videoPath(*o.video);
        auto d = uvc::KernelVideoDevice::open(node, error);
        if (!d) {
            std::cout << "No camera at " << *o.video << ": " << error << "\n";
            return kExitNoCamera;
        }
        describe(std::cout, node, *d, uvc::stableName(node), true);
        return kExitServed;
    }
    int shown = 0;
    std::string denied;
    std::string defaultPath;
    {
        std::string ignored;
        // This pass is for the path alone: the device it returns is destroyed at once, and the
        // loop below opens the nodes again.
        defaultCamera(defaultPath, ignored);
    }
    for (const std::string& node : uvc::captureNodes()) {
        std::string error;
        auto d = uvc::KernelVideoDevice::open(node, error);
        if (!d) {
            // Nodes refused for lack of rights are gathered and shown if nothing else can be
            // listed, so that the user learns why the list is empty.
            if (error.find("video group") != std::string::npos) {
                denied += "  " + error + "\n";
            }
            continue;
        }
        describe(std::cout, node, *d, uvc::stableName(node), node == defaultPath);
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

// Writes the recording as one JSON document. No camera gives kExitNoCamera, a file that cannot be
// written gives kExitCannotServe.
int recordCamera(const Options& o) {
    std::string error;
    std::string path;
    std::unique_ptr<uvc::KernelVideoDevice> d;
    if (o.video) {
        path = uvc::videoPath(*o.video);
        d = uvc::KernelVideoDevice::open(path, error);
    } else {
        d = defaultCamera(path, error);
    }
    if (!d) {
        std::cerr << "korvane-uvc: " << (error.empty() ? "no camera to record" : error) << "\n";
        return kExitNoCamera;
    }
    const uvc::Json recording = uvc::recordDevice(*d, o.frames, error);
    // An error here is reported but does not end the run: the recording is still written.
    if (!error.empty()) {
        std::cerr << "korvane-uvc: " << path << ": " << error << " (recorded without frames)\n";
    }
    std::ofstream out(*o.record, std::ios::binary | std::ios::trunc);
    out << uvc::dumpJson(recording) << "\n";
    // Closed before the test, because text still in the buffer can fail to reach the disk and
    // close is what brings that to light.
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

// Asks on the terminal; nothing when the input ended.
std::optional<std::string> ask(const std::string& question) {
    // The question ends without a newline, so it needs the flush to appear before the wait for
    // input.
    std::cout << question << std::flush;
    std::string answer;
    // The end of the input gives nothing, while a bare Enter gives an empty string, which
    // calibrateCamera takes as an answer.
    if (!std::getline(std::cin, answer)) {
        return std::nullopt;
    }
    return answer;
}

// Finds the turning directions first, because the sweep that measures the field of view must know
// which way is right. A profile is written once the measured angle passes its range check; input
// that ends early leaves no file.
int calibrateCamera(const Options& o) {
    std::string error;
    std::string source;
    std::unique_ptr<uvc::VideoDevice> d;
    if (o.replay) {
        source = *o.replay;
        d = uvc::RecordedVideoDevice::load(source, error);
    } else if (o.video) {
        source = uvc::videoPath(*o.video);
        d = uvc::KernelVideoDevice::open(source, error);
    } else {
        d = defaultCamera(source, error);
    }
    if (!d) {
        std::cerr << "korvane-uvc: " << (error.empty() ? "no camera to calibrate" : error) << "\n";
        return kExitNoCamera;
    }
    const std::vector<uvc::ControlInfo> controls = d->controls();
    // The pointer leads into the controls list above, which must stay unchanged while it is used.
    // A read-only control counts as absent, since calibration has to set it.
    auto control = [&](std::uint32_t id) -> const uvc::ControlInfo* {
        for (const uvc::ControlInfo& c : controls) {
            if (c.id == id && !c.readOnly) {
                return &c;
            }
        }
        return nullptr;
    };
    const uvc::ControlInfo* pan = control(V4L2_CID_PAN_ABSOLUTE);
    const uvc::ControlInfo* tilt = control(V4L2_CID_TILT_ABSOLUTE);
    if (pan == nullptr) {
        std::cerr << "korvane-uvc: " << d->card()
                  << " has no absolute pan control: there is nothing to calibrate\n";
        return kExitCannotServe;
    }
    // A recording has no sysfs entry to read, so its profile will match by card name alone.
    const std::string usb = o.replay ? std::string() : uvc::usbIdOf(source);
    // Returns the value as rounded by onStep, not the one asked for, so the sweep measures from
    // what was sent to the camera.
    auto go = [&](const uvc::ControlInfo& c, std::int64_t arcSeconds) {
        const std::int32_t v = uvc::onStep(c, arcSeconds);
        if (!d->setControl(c.id, v)) {
            std::cerr << "korvane-uvc: the camera refused " << uvc::controlKey(c) << " " << v
                      << ": " << d->lastError() << "\n";
        }
        return v;
    };
    std::cout << "Calibrating " << d->card() << " (" << source
              << "). Watch its picture in any camera viewer while this runs; answer each "
                 "question and press Enter.\n";
    // The steps per pixel used by measuredProfile hold at the widest zoom, so the angle has to be
    // measured there.
    if (const uvc::ControlInfo* zoom = control(V4L2_CID_ZOOM_ABSOLUTE)) {
        d->setControl(zoom->id, zoom->minimum);  // the widest view
    }
    go(*pan, 0);
    if (tilt != nullptr) {
        go(*tilt, 0);
    }
    constexpr std::int64_t kDegree = 3600;  // the controls count arc seconds
    // Five degrees are 18000 arc seconds.
    go(*pan, 5 * kDegree);
    const auto right =
        ask("The camera turned 5 degrees. Did it turn right (what was right of the "
            "centre came to it)? [y/n] ");
    go(*pan, 0);
    bool tiltInverted = false;
    // Tilt is not asked about once the input has ended; the missing pan answer is dealt with
    // below, after the pan has been centred again.
    if (tilt != nullptr && right) {
        go(*tilt, 5 * kDegree);
        const auto up = ask("It turned 5 degrees again. Did it turn up? [y/n] ");
        go(*tilt, 0);
        if (!up) {
            std::cerr << "korvane-uvc: calibration ended before it was done\n";
            return kExitCannotServe;
        }
        // A leading n or N means inverted. Other answers count as yes, an empty one among them.
        tiltInverted = !up->empty() && (up->front() == 'n' || up->front() == 'N');
    }
    if (!right) {
        std::cerr << "korvane-uvc: calibration ended before it was done\n";
        return kExitCannotServe;
    }
    const bool panInverted = !right->empty() && (right->front() == 'n' || right->front() == 'N');
    // The field of view: something at the right edge is brought to the left edge, a degree at a
    // time, from as far left as the camera turns.
    const int way = panInverted ? -1 : 1;
    // Far left is the minimum of a pan that rises to the right and the maximum of an inverted one.
    const std::int32_t start = go(*pan, way > 0 ? pan->minimum : pan->maximum);
    std::cout << "The camera turned as far left as it goes. Look at something at the right edge "
                 "of the picture.\n";
    double fieldOfView = 0;
    std::int32_t at = start;
    for (int degrees = 1;; ++degrees) {
        // Compares the position reached in the round before with the far end, so go must give back
        // exactly that end value when a target lies past it. The first round has not moved yet and
        // does not count as the end.
        const bool atEnd = at == (way > 0 ? pan->maximum : pan->minimum) && degrees > 1;
        const auto answer =
            atEnd ? ask("The camera turns no further. Its field of view in degrees (from its data "
                        "sheet): ")
                  : ask("Enter: one degree further right; done: that thing is at the left edge "
                        "now. ");
        if (!answer) {
            std::cerr << "korvane-uvc: calibration ended before it was done\n";
            return kExitCannotServe;
        }
        if (atEnd) {
            // Text that is no number becomes 0 here and is refused by the range check below.
            fieldOfView = std::atof(answer->c_str());
            break;
        }
        if (*answer == "done") {
            // The thing went from the right edge to the left, so the turn equals the width of the
            // view. From -180000 to 72000 is 252000 arc seconds, or 70 degrees. Entering done
            // before the first move gives 0, which the check refuses.
            fieldOfView = static_cast<double>(std::abs(at - start)) / kDegree;
            break;
        }
        // Worked out from the start and not from the last position, so rounding to the control's
        // step does not add up over the sweep.
        at = go(*pan, start + way * (degrees * kDegree));
    }
    go(*pan, 0);
    // The negated form refuses NaN too, which atof can return for typed text.
    if (!(fieldOfView >= 5 && fieldOfView <= 180)) {
        std::cerr << "korvane-uvc: a field of view of " << fieldOfView
                  << " degrees is not a camera's; nothing written\n";
        return kExitCannotServe;
    }
    const uvc::CameraProfile profile =
        uvc::measuredProfile(fieldOfView, panInverted, tiltInverted, usb, d->card());
    // The list has at least the shipped folder, so front exists. With XDG_CONFIG_HOME or HOME set
    // to a usable value it is the user's own folder.
    const std::string folder = uvc::profileFolders().front();
    std::string name;
    // The colon of a USB id and the spaces of a card name become underscores: "046d:0853" with
    // card "Cam X" gives "046d_0853-Cam_X".
    for (const char c : (usb.empty() ? d->card() : usb + "-" + d->card())) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' ? c : '_';
    }
    const std::string file = folder + "/" + name + ".json";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::ofstream out(file, std::ios::trunc);
    out << uvc::dumpJson(uvc::profileJson(profile)) << "\n";
    out.close();
    // A folder that could not be made and a failed write end in the same message. A folder that
    // already exists sets no error.
    if (ec || !out) {
        std::cerr << "korvane-uvc: cannot write " << file << "\n";
        return kExitCannotServe;
    }
    std::cout << "Field of view " << fieldOfView << " degrees: " << *profile.panDegreesPerStep
              << " degrees a head step" << (panInverted ? ", pan inverted" : "")
              << (tiltInverted ? ", tilt inverted" : "") << ". Written to " << file << "\n";
    return kExitServed;
}

// Works byte by byte, so a UTF-8 letter of two bytes becomes two question marks.
std::u16string wide(const std::string& s) {
    std::u16string out;
    for (const char c : s) {
        out += static_cast<char16_t>(static_cast<unsigned char>(c) < 0x80 ? c : '?');
    }
    return out;
}

// The camera's frames, with each start and end of its stream said on the output (the camera's
// light goes on and off with them).
class ReportedFrames final : public korvane::sim::FrameSource {
  public:
    explicit ReportedFrames(uvc::CameraFrames& frames) : frames_(frames) {}
    Form frame(const korvane::sim::View& view, int w, int h, bool compressed,
               std::span<std::uint8_t> picture, std::vector<std::uint8_t>& jpeg) override {
        const Form form = frames_.frame(view, w, h, compressed, picture, jpeg);
        // Looked at after the call, since asking for a frame can be what starts the stream.
        // streaming_ holds the state last reported, which keeps the line to one for each start.
        if (!streaming_ && frames_.streaming()) {
            streaming_ = true;
            std::cout << "korvane-uvc: the camera streams" << std::endl;
        }
        return form;
    }
    void stopped() override {
        frames_.stopped();
        end();
    }
    // Prints nothing unless a start was reported and the stream has really ended, so both stopped
    // and serve may call it without a second line appearing.
    void end() {
        if (streaming_ && !frames_.streaming()) {
            streaming_ = false;
            std::cout << "korvane-uvc: the camera's stream stopped" << std::endl;
        }
    }

  private:
    // Borrowed, not owned: the CameraFrames must outlive this object.
    uvc::CameraFrames& frames_;
    bool streaming_ = false;
};

// Negative so that it cannot be mistaken for an exit code; main handles it and does not return it.
constexpr int kServeLost = -1;
// Paces both the watch thread in serve and main's wait for the camera's return.
constexpr int kReplugPollMs = 200;

// Serves the camera until a stop signal (kExitServed), an error (kExitCannotServe) or the camera
// going away (kServeLost: the socket is removed again before this returns).
int serve(uvc::VideoDevice& camera, const std::string& source, const uvc::StreamMode& preferred,
          const Options& options, korvane::platform::Clock& clock, korvane::sim::RequestLog& log) {
    // Chosen anew on each call, because after an unplug the camera is a newly opened device. The
    // mode main found at the start is the fallback.
    uvc::StreamMode mode = uvc::chooseStreamMode(camera.formats());
    if (mode.fourcc == 0) {
        mode = preferred;
    }
    // The rate the camera gives in the mode is the one announced.
    if (!camera.setMode(mode.fourcc, mode.width, mode.height)) {
        // A refused mode is reported and serving goes on.
        std::cerr << "korvane-uvc: " << source << ": " << camera.lastError() << "\n";
    }
    korvane::sim::Config config;
    config.sensorWidth = 640;
    config.sensorHeight = 480;
    // Read after setMode, as the rate belongs to the mode just set.
    config.fps = camera.frameRate();
    config.model = wide(camera.card());
    config.serial = wide(source);
    config.firmware = wide(std::string("korvane-uvc ") + korvane::kVersion);
    // Made before the device, because the type answer in its configuration comes from the head.
    uvc::V4l2Head head(camera, clock, &log);
    config.typeAnswer = head.typeAnswer();
    // The model's geometry, when a profile names it.
    std::vector<std::string> warnings;
    if (const auto profile = uvc::findProfile(uvc::profileFolders(),
                                              options.replay ? std::string() : uvc::usbIdOf(source),
                                              camera.card(), warnings)) {
        head.setProfile(*profile);
        std::cout << "korvane-uvc: camera profile " << profile->file << std::endl;
    }
    for (const std::string& w : warnings) {
        std::cerr << "korvane-uvc: a camera profile was passed over: " << w << "\n";
    }
    korvane::sim::CameraDevice device(config, clock, &log);
    // The device gets plain pointers to the head and, below, to the frame source, so both must
    // stay alive for as long as the server runs.
    device.setControlModule(&head);
    uvc::CameraFrames frames(camera, mode);
    ReportedFrames reported(frames);
    device.setFrameSource(&reported);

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
              << uvc::fourccText(mode.fourcc) << " " << mode.width << "x" << mode.height << ", "
              << config.fps << " fps) on " << server.socketPath() << std::endl;
    // Whether the camera is still plugged in, looked at a few times a second whether or not a
    // station is streaming from it.
    std::atomic<bool> done{false};
    // Tells an unplug from an ordinary stop after run has returned, so it is set before the server
    // is told to stop.
    std::atomic<bool> lost{false};
    // The thread uses locals of serve by reference and therefore has to be joined before serve
    // returns. It looks at done again after its sleep, so a camera that goes away during shutdown
    // is not taken for lost.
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
    // A signal may have come before the server was published, when the handler had nothing to
    // stop. In that case run is told to stop before it begins.
    if (g_stopping) {
        server.stop();
    }
    server.run(&std::cerr);
    // Cleared before the server is destroyed at the end of this function, so that a later signal
    // finds no pointer to it.
    g_server = nullptr;
    done = true;
    // Can take up to one poll interval, as the thread may have just begun its sleep.
    watch.join();
    // The head stops and the camera's stream ends with the bridge (or the camera's going).
    head.stopAll();
    frames.stop();
    // Comes after frames.stop, since end reports the stop only once streaming has turned false.
    reported.end();
    // A stop signal outranks an unplug: if both happened, main is to exit and not wait for the
    // camera.
    return lost && !g_stopping ? kServeLost : kExitServed;
}

}  // namespace

// Listing, recording and calibrating return early, before a device folder is made or a handler
// installed. Otherwise one camera is opened and checked, and the loop at the end serves it, waits
// out an unplug and serves it again.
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
    // The modes are tried in this order, so --list wins when several are given.
    if (options->list) {
        return listCameras(*options);
    }
    if (options->record) {
        return recordCamera(*options);
    }
    if (options->calibrate) {
        return calibrateCamera(*options);
    }

    ::signal(SIGPIPE, SIG_IGN);
    std::string error;
    std::string source;
    std::unique_ptr<uvc::VideoDevice> camera;
    if (options->replay) {
        camera = uvc::RecordedVideoDevice::load(*options->replay, error);
        source = *options->replay;
    } else if (options->video) {
        source = uvc::videoPath(*options->video);
        camera = uvc::KernelVideoDevice::open(source, error);
    } else {
        camera = defaultCamera(source, error);
        // An empty error means that no node offered a usable mode; otherwise it holds the refusal
        // kept by defaultCamera, which is printed below.
        if (!camera && error.empty()) {
            std::cerr << "korvane-uvc: No camera found: there is no video capture device on this "
                         "machine that offers 640x480 or a 16:9 mode.\n";
            return kExitNoCamera;
        }
    }
    if (!camera) {
        std::cerr << "korvane-uvc: " << error << "\n";
        // A recording that will not load is a failure to serve, not a missing camera.
        return options->replay ? kExitCannotServe : kExitNoCamera;
    }
    // defaultCamera has already passed over cameras without a usable mode, but one named with
    // --video or --replay has not been checked until now. serve gets this mode as its fallback.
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
    // Made once, outside the loop, so the requests from before and after an unplug go to the same
    // log.
    korvane::sim::RequestLog log(clock, logFile.get(), false);

    // The empty braces leave sa_flags at 0, without SA_RESTART, so a blocking system call that can
    // be interrupted returns on a signal instead of being resumed.
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // Installed for real cameras too, because the default action of SIGUSR1 would end the process.
    struct sigaction plug {};
    plug.sa_handler = onPlugSignal;
    sigemptyset(&plug.sa_mask);
    ::sigaction(SIGUSR1, &plug, nullptr);
    if (options->replay) {
        // The cast holds because the --replay branch above creates no other type. Until this line
        // the handler sees null and does nothing.
        g_replayed = static_cast<uvc::RecordedVideoDevice*>(camera.get());
    }

    // Copied out, because the camera object is let go on an unplug while the messages still need
    // its name.
    const std::string card = camera->card();
    const Identity identity{card, camera->busInfo(),
                            options->replay ? std::string() : uvc::stableName(source)};
    // A copy that can be changed: the parsed options are const, and the socket name may be
    // replaced below.
    Options served = *options;
    if (options->nameByCamera) {
        std::string id = identity.stable;
        if (options->replay) {
            const std::size_t slash = source.rfind('/');
            // Takes the part after the last slash, so "/tmp/cam.json" gives "cam.json"; a path
            // without a slash is used whole.
            id = source.substr(slash == std::string::npos ? 0 : slash + 1);
        } else if (id.empty()) {
            id = card + "-" + camera->busInfo();
        }
        // Set once before the loop, so the camera comes back under the same socket name after an
        // unplug.
        served.device.name = socketNameFor(*camera, id);
    }
    while (true) {
        const int result = serve(*camera, source, mode, served, clock, log);
        // Both a clean stop and an error end the program here; a lost camera is the one result
        // that goes on to the wait.
        if (result != kServeLost) {
            return result;
        }
        // Unplugged: the socket has left the device folder; the same card is looked for again.
        std::cout << "korvane-uvc: " << card << " is gone; waiting for it to come back"
                  << std::endl;
        if (!options->replay) {
            camera.reset();  // the dead descriptor goes at once: the node can leave /dev
        }
        while (!g_stopping) {
            clock.sleep(kReplugPollMs);
            if (options->replay) {
                // The replayed device is kept through the unplug and has no node to look for; the
                // next SIGUSR1 makes it present again.
                if (camera->present()) {
                    break;
                }
                continue;
            }
            std::unique_ptr<uvc::KernelVideoDevice> found;
            for (const std::string& node : uvc::captureNodes()) {
                std::string why;
                auto d = uvc::KernelVideoDevice::open(node, why);
                // The camera must match and also offer a usable mode, because one camera can have
                // several video nodes. A device that fails either test is closed when d goes out
                // of scope.
                if (d && identity.matches(node, *d) &&
                    uvc::chooseStreamMode(d->formats()).fourcc != 0) {
                    found = std::move(d);
                    // The number may have changed, for example from /dev/video0 to /dev/video2,
                    // and serve looks up the USB id by this path.
                    source = node;
                    break;
                }
            }
            if (found) {
                camera = std::move(found);
                break;
            }
        }
        // The wait also ends on a stop signal, and then a real camera's pointer may still be null,
        // so this has to come before the next call of serve.
        if (g_stopping) {
            return kExitServed;
        }
        std::cout << "korvane-uvc: " << card << " is back (" << source << ")" << std::endl;
    }
}
