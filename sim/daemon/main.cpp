// korvane-camsim: the simulated camera (driver and head) served on a Unix-domain socket.

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_version.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/device_dir.h"
#include "platform/path.h"
#include "platform/socket_device.h"
#include "sim/camera_device.h"
#include "sim/camera_head.h"
#include "sim/daemon/server.h"
#include "sim/picture_file.h"
#include "sim/request_log.h"
#include "sim/scene_pose.h"

namespace {

using korvane::sim::daemon::Server;

// Turns the command line into a device configuration, a pose and a set of faults, then builds the
// simulated camera from them and serves it until a signal stops it. parseOptions() registers
// options with callbacks that write into one Options value, and main() leaves before creating the
// socket directory when help, the version or an error came out of it. The objects in main() are
// built in order of need, from clock and log through device, head and posed module to the server,
// because later ones are given earlier ones. Signal handlers reach the server through g_server,
// which is set only while it exists.
constexpr int kMaxSensorWidth = 2560;
constexpr int kMaxSensorHeight = 1920;
// One hour, the upper bound for --ready-delay; the refusal message is built from this constant.
constexpr std::uint32_t kMaxReadyDelayMs = 3'600'000;

// The limits in this text are typed by hand. A change to the sensor maximum or to a range checked
// in parseOptions() has to be repeated here.
const char* const kUsage =
    R"(Usage: korvane-camsim [OPTION]...
Serves a simulated Korvane camera (driver and camera head) on a Unix-domain socket, so that the
station and its tools reach it exactly as they would reach the camera's driver. One client is
served at a time; another client that connects meanwhile is told the device is busy.

Options (a value may also be given as --option=VALUE):
  --device-dir DIR    directory of the device sockets; created with mode 0700 when missing.
                      Default: $KORVANE_DEVICE_DIR, else
                      $XDG_RUNTIME_DIR/korvane/{84DC854A-0A93-4557-BB17-71AB4B1A0CB9}
  --name NAME         socket file name inside the directory (default camera0)
  --sensor WxH        sensor size in pixels, read by the station from registers 33 and 34
                      (default 1280x1024; width even, at most 2560x1920)
  --fps N             frame rate: a frame read blocks until the next frame is due (default 30;
                      the station gives up on a read after 5 s, so keep N above 0.2)
  --log FILE          write every request as one JSON line to FILE (replaced if it exists)
  --seed N            seed of the rendered scene (default 1)
  --help              show this help and exit
  --version           show the version and exit

Faults, all off by default:
  --open-fails        every open of the device is refused
  --identity-fails    the identity request (0x22E004) is refused
  --refuse-write REG  writes of register REG are refused (may be repeated)
  --refuse-read REG   reads of register REG are refused (may be repeated)
  --reads-fail        every frame read fails
  --short-reads N     a frame read delivers at most N bytes
  --corrupt-jpeg      compressed frames carry damaged entropy data
  --report-sensor WxH registers 33 and 34 report this sensor size (each side 1 to 65535), while
                      frames are still read out of the --sensor size: a sensor that lies
  --frame-size WxH    every frame is read out at this size (even width, within --sensor),
                      whatever window the station programmed: a hostile window
  --drop-after-frames N
                      the device disappears once, right after delivering its Nth frame to a
                      client: that client's connection is closed (its requests fail as with a
                      pulled cable); the daemon keeps serving and the next connection finds the
                      device back
  SIGUSR1             sent to the daemon, the device disappears for the present client the same
                      way, at any moment (as often as it is sent)

The camera head (its control module, driven by commands written to register 7):
  --type N            the answer to the type query, command 152 (0 to 65535; default 8, a
                      "PTZ Rev 2"; 14 gives a "PTZ Rev 3" head with its 10x lens; 64 and values
                      the station does not know are answered as given)
  --ready-delay MS    warm-up after the daemon starts before the ready query, command 137,
                      answers 175 (default 20; the station asks first 50 ms into its start-up)
  --never-ready       the ready query never answers 175
  --autofocus-fails   the autofocus state, command 170, never reaches 2 (it stays 1)
  --scene FILE        show the picture in FILE (JPEG, PNG or BMP) in place of the rendered
                      subject, in front of the backdrop and the height chart

The subject's pose and the room, to show an identity photo's faults on purpose (the drawn
subject only; all are off by default):
  --roll DEGREES      head tilted, clockwise as the picture shows it (-45 to 45)
  --yaw DEGREES       head turned, positive toward the picture's right (-60 to 60)
  --distance SHARE    the subject further (above 1) or nearer (below 1) than usual, as a share of
                      the usual distance (0.25 to 4; 2 shows the subject at half the size)
  --offset CM[,CM]    the subject moved right (and down) by so many centimetres (-50 to 50)
  --exposure STOPS    the picture darker (negative) or brighter (positive) by so many stops on
                      top of the iris and brightness (-6 to 6)
  --side-light SHARE  light from the picture's left: the face's near side brighter and its far
                      side darker by this share (0 to 0.9)
  --background KIND   plain (the default), cluttered (posters, a shelf and a plant beside the
                      head) or coloured (a saturated orange backdrop)
  --defocus PIXELS    the picture out of focus by at least so many pixels, autofocus or not
                      (0 to 20)
  --second-face       a second, smaller person peeking over the subject's shoulder
  --eyes-closed       the subject's eyes closed
  --mouth-open        the subject's mouth open
  --glasses           the subject wears glasses with dark rims
  --hair COLOUR       the hair black, dark-brown, brown, light-brown, blond, red or grey (by
                      default a colour of the seed's choosing)
The head: zoom 0 (widest) to 15100; pan -2400 to 2400 and tilt -1200 to 1200 steps, centre 0,
negative to the left and downwards (answered as 16-bit two's complement). Speeds per second,
slow / medium / fast: zoom 1000 / 3000 / 7550, pan 100 / 400 / 1200, tilt 80 / 300 / 900;
single steps move 10; go-to and relative moves run at the fast speeds. The README's section
"The simulated camera" gives every command and answer.

When it is ready it prints "korvane-camsim: serving <socket path>" on standard output.
SIGINT or SIGTERM stops it; the socket file is removed. It refuses to start when another daemon
serves the same socket, and replaces a stale socket file that nobody answers on.
Exit status: 0 after a clean stop, 1 when it cannot serve, 2 for a wrong command line (a
--scene file that cannot be read included).
)";

// What the command line can set; options that are not given keep the defaults. dropAfterFrames is
// 0 when no drop was asked for, which is why the option itself refuses 0.
struct Options {
    korvane::platform::DeviceOptions device;
    korvane::sim::Config config;
    korvane::sim::Pose pose;
    std::uint64_t dropAfterFrames = 0;
};

// Accepts a decimal number only when it fills the whole text and fits T. For a 16-bit register,
// 70000 is out of range, and "12x" and "0x1A" stop early at the x. A refused text can still have
// changed out ("12x" leaves 12 there), so callers must go by the result.
template <class T>
bool parseNumber(std::string_view text, T& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && !text.empty();
}

bool parseFps(std::string_view text, double& out) {
    // from_chars for double is not in every standard library this builds with; strtod in the
    // "C" locale of a fresh process does the same.
    const std::string s(text);
    // strtod reports where it stopped, and anything left over, as in "30fps", is refused. The
    // range test also turns away "inf" and "nan", which strtod accepts: a comparison with nan is
    // false. As in parseNumber, out is written even when the text is refused.
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return !s.empty() && end == s.c_str() + s.size() && out > 0 && out <= 1000;
}

// WxH with each side from 1 to the maximum given, and an even width when asked.
bool parseSize(std::string_view text, int maxWidth, int maxHeight, bool evenWidth,
               std::uint16_t& width, std::uint16_t& height) {
    // Splits at the first x. In "640x480x2" the second part is "480x2", which parseNumber then
    // refuses.
    const auto x = text.find('x');
    if (x == std::string_view::npos) {
        return false;
    }
    // Parsed as int, so zero and negative sides reach the range test below as ordinary numbers.
    int w = 0;
    int h = 0;
    if (!parseNumber(text.substr(0, x), w) || !parseNumber(text.substr(x + 1), h)) {
        return false;
    }
    if (w < 1 || h < 1 || w > maxWidth || h > maxHeight || (evenWidth && w % 2 != 0)) {
        return false;
    }
    // The casts lose nothing as long as callers pass maxima of at most 65535. Both outputs are
    // written only after every check, so a refused size leaves the earlier one whole.
    width = static_cast<std::uint16_t>(w);
    height = static_cast<std::uint16_t>(h);
    return true;
}

// 1280x1024 passes; 1281x1024 fails for its odd width and 2562x1920 for being too wide.
bool parseSensor(std::string_view text, std::uint16_t& width, std::uint16_t& height) {
    return parseSize(text, kMaxSensorWidth, kMaxSensorHeight, true, width, height);
}

using korvane::platform::Information;

// Parses the command line; on an error prints it and returns nothing.
std::optional<Options> parseOptions(int argc, char** argv, Information& information) {
    Options options;
    // These references, and the callbacks below, point into the local options, which therefore has
    // to stay in place until table.parse() has run.
    auto& config = options.config;
    auto& faults = options.config.faults;
    korvane::platform::OptionTable table;
    table.deviceOptions(options.device);

    const std::pair<const char*, bool*> faultFlags[] = {
        {"--open-fails", &faults.openFails},
        {"--identity-fails", &faults.identityFails},
        {"--reads-fail", &faults.readsFail},
        {"--corrupt-jpeg", &faults.corruptJpeg},
        {"--never-ready", &faults.moduleNeverReady},
        {"--autofocus-fails", &faults.autofocusNeverOn},
    };
    for (const auto& [name, set] : faultFlags) {
        // The init-capture copies the pointer into the callback, which runs long after this loop
        // variable is gone. A structured binding also cannot be captured by plain name in every
        // C++ standard that has them.
        table.flag(name, [set = set] { *set = true; });
    }

    // A register whose reads or writes are refused, as often as the option is given.
    auto refuse = [](std::vector<std::uint16_t>& registers) {
        // Captures the vector itself, not the parameter's name for it, so the callback remains
        // valid after refuse() returns. Each use of the option adds one entry, and a repeated
        // register is simply listed twice.
        return [&registers](const std::string& v) {
            std::uint16_t reg = 0;
            if (!parseNumber(v, reg)) {
                return false;
            }
            registers.push_back(reg);
            return true;
        };
    };
    // Options whose value is checked as it is taken, with what each needs when it is refused.
    const struct {
        const char* name;
        // std::function lets lambdas of different types share one array.
        std::function<bool(const std::string&)> take;
        // A std::string rather than a literal, because the entry for --ready-delay is put together
        // at run time.
        std::string needs;
    } checkedValues[] = {
        {"--sensor",
         [&](const std::string& v) {
             return parseSensor(v, config.sensorWidth, config.sensorHeight);
         },
         "WxH with an even width, at most 2560x1920"},
        {"--report-sensor",
         [&](const std::string& v) {
             // Up to the full 16-bit range and with odd widths allowed, unlike --sensor, since
             // this size is only reported.
             return parseSize(v, 65535, 65535, false, faults.reportedSensorWidth,
                              faults.reportedSensorHeight);
         },
         "WxH, each from 1 to 65535"},
        {"--frame-size",
         [&](const std::string& v) {
             return parseSize(v, kMaxSensorWidth, kMaxSensorHeight, true, faults.frameWidth,
                              faults.frameHeight);
         },
         "WxH with an even width, at most 2560x1920"},
        {"--fps", [&](const std::string& v) { return parseFps(v, config.fps); },
         "a number above 0 and at most 1000"},
        {"--seed", [&](const std::string& v) { return parseNumber(v, config.seed); },
         "a number from 0 to 4294967295"},
        {"--refuse-write", refuse(faults.refusedWrites), "a register number from 0 to 65535"},
        {"--refuse-read", refuse(faults.refusedReads), "a register number from 0 to 65535"},
        {"--short-reads",
         [&](const std::string& v) {
             // The number is stored first and compared with 0 afterwards, so the order of the two
             // conditions matters.
             return parseNumber(v, faults.shortReadBytes) && faults.shortReadBytes != 0;
         },
         "a byte count above 0"},
        {"--drop-after-frames",
         [&](const std::string& v) {
             return parseNumber(v, options.dropAfterFrames) && options.dropAfterFrames != 0;
         },
         "a frame count above 0"},
        {"--type", [&](const std::string& v) { return parseNumber(v, config.typeAnswer); },
         "a number from 0 to 65535"},
        {"--ready-delay",
         [&](const std::string& v) {
             // parseNumber has to come first: the limit is tested on the value it has just stored.
             return parseNumber(v, config.readyDelayMs) && config.readyDelayMs <= kMaxReadyDelayMs;
         },
         "milliseconds from 0 to " + std::to_string(kMaxReadyDelayMs)},
    };
    // The callback keeps a reference to the array element, which lives until this function
    // returns. Taking option by value in the loop would leave it pointing at a dead copy.
    for (const auto& option : checkedValues) {
        table.value(option.name, [&option](const std::string& v, std::string& error) {
            if (!option.take(v)) {
                // For --fps 0 this reads: --fps needs a number above 0 and at most 1000, not '0'.
                error = std::string(option.name) + " needs " + option.needs + ", not '" + v + "'";
                return false;
            }
            return true;
        });
    }
    table.value("--scene", [&](const std::string& v, std::string& error) {
        // The picture is loaded while the command line is parsed, so an unreadable file counts as
        // a wrong command line and ends with status 2, before any socket exists.
        auto picture = korvane::sim::loadPicture(v, error);
        if (!picture) {
            error = "--scene: " + error;
            return false;
        }
        // Held through a shared pointer to const, so copying the configuration shares the picture
        // instead of duplicating its pixels.
        config.subject = std::make_shared<const korvane::sim::Picture>(std::move(*picture));
        return true;
    });

    // The subject's pose: options with a value, then flags.
    for (const char* name : {"--roll", "--yaw", "--distance", "--offset", "--exposure",
                             "--side-light", "--background", "--defocus", "--hair"}) {
        // name is captured by value because the loop variable changes; the string literal it
        // points to lasts for the whole program.
        table.value(name, [&options, name](const std::string& v, std::string& error) {
            return korvane::sim::parsePoseOption(name, v, options.pose, error);
        });
    }
    for (const char* name : {"--second-face", "--eyes-closed", "--mouth-open", "--glasses"}) {
        table.flag(name, [&options, name] {
            // A flag carries no value that a user could mistype, so neither the result nor this
            // message is looked at.
            std::string unused;
            korvane::sim::parsePoseOption(name, "", options.pose, unused);
        });
    }

    // The callbacks registered above run in here, so every option has to be in the table by now.
    const korvane::platform::ParsedCommandLine parsed = table.parse(argc, argv);
    // Passed on before the error check, so the caller learns of a help or version request whether
    // or not options are returned.
    information = parsed.information;
    if (parsed.error) {
        std::cerr << "korvane-camsim: " << parsed.error->message
                  << "\nTry 'korvane-camsim --help'.\n";
        return std::nullopt;
    }
    return options;
}

// A signal handler receives nothing but the signal number, so the server has to be reachable from
// a global. It is null before the server is built and after it has finished.
Server* g_server = nullptr;

// Runs in the middle of whatever the process was doing, so stop() must keep to operations that are
// allowed inside a signal handler. The daemon does not exit here: run() returns and main() ends
// normally.
extern "C" void onStopSignal(int) {
    if (g_server != nullptr) {
        g_server->stop();
    }
}

// Bound by the same restriction as onStopSignal, but it drops only the present client and leaves
// the daemon running.
extern "C" void onPullSignal(int) {
    if (g_server != nullptr) {
        g_server->pullClient();
    }
}

}  // namespace

int main(int argc, char** argv) {
    Information information = Information::None;
    const std::optional<Options> options = parseOptions(argc, argv, information);
    // Help and version are handled before the options are looked at, so they succeed with status 0
    // even when no options came back.
    if (information == Information::Help) {
        std::cout << kUsage;
        return 0;
    }
    if (information == Information::Version) {
        std::cout << "korvane-camsim " << korvane::kVersion << "\n";
        return 0;
    }
    // parseOptions() has already printed the reason.
    if (!options) {
        return 2;
    }

    // A client that vanishes must not take the daemon with it; every send also says so itself.
    ::signal(SIGPIPE, SIG_IGN);

    std::string error;
    // A device directory someone else made (or can write) is refused: the station would take
    // whatever serves there for the camera.
    if (!korvane::platform::makeDeviceDir(options->device.deviceDir, error)) {
        std::cerr << "korvane-camsim: " << error << "\n";
        return 1;
    }

    // Declared before everything that is given a reference to it. Locals are destroyed in reverse
    // order, so the clock outlives the log, the device and the head.
    korvane::platform::RealClock clock;
    // Owns the stream for the rest of main(); the log below is handed only a plain pointer to it.
    std::unique_ptr<std::ostream> logFile;
    if (!korvane::platform::openRequestLog(options->device, logFile, error)) {
        std::cerr << "korvane-camsim: " << error << "\n";
        return 1;
    }
    // The daemon runs for as long as it is wanted: the log goes to the file only, not to memory.
    korvane::sim::RequestLog log(clock, logFile.get(), false);
    // Has to exist before the head, which keeps references to this device's configuration and
    // faults instead of copies.
    korvane::sim::CameraDevice device(options->config, clock, &log);
    // The head powers on with the daemon: its warm-up runs from now.
    korvane::sim::CameraHead head(clock, device.config(), device.faults());
    // Every frame the head forms shows the subject as the pose options put it.
    korvane::sim::PosedModule posed(head, options->pose);
    // The device is given the posed module, not the head, so what it asks of its control module
    // passes through the pose first.
    device.setControlModule(&posed);

    korvane::sim::daemon::ServerOptions serverOptions;
    serverOptions.socketPath =
        korvane::platform::joinPath(options->device.deviceDir, options->device.name);
    serverOptions.dropAfterFrames = options->dropAfterFrames;
    Server server(device, serverOptions);
    // From here a stop signal ends the daemon through run(), which removes the socket file.
    g_server = &server;
    // The braces zero sa_flags, so SA_RESTART is not set: a blocking call such as accept or read
    // that a stop signal interrupts returns with EINTR instead of carrying on.
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // Without a handler SIGUSR1 would end the process by default. It is in place before the
    // serving line is printed, so a script that waits for that line can send the signal at once.
    struct sigaction pull {};
    pull.sa_handler = onPullSignal;
    sigemptyset(&pull.sa_mask);
    ::sigaction(SIGUSR1, &pull, nullptr);
    // Comes after the handlers are installed, so a stop signal that arrives while the socket is
    // being set up goes to the server instead of killing the process halfway.
    if (!server.listen(error)) {
        // The handlers stay installed after this return, and the server is about to be destroyed,
        // so they must find null.
        g_server = nullptr;
        std::cerr << "korvane-camsim: " << error << "\n";
        return 1;
    }

    // Printed only once listen() has succeeded. std::endl flushes, so a program reading this
    // through a pipe sees the line immediately and not when the buffer fills.
    std::cout << "korvane-camsim: serving " << server.socketPath() << std::endl;
    // Blocks here for the daemon's whole life.
    server.run(&std::cerr);
    // Cleared before the server goes out of scope: a second Ctrl+C during the clean-up then does
    // nothing.
    g_server = nullptr;
    return 0;
}
