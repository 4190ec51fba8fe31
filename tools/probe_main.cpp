// korvane-probe: a field technician's first look at a camera through the camera link. Opens the
// first camera, prints what it says about itself, streams 640 × 480 frames for a while, reports
// the frame rate and the bytes per frame, and writes the last frame to a BMP file.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "camera/camera_link.h"
#include "camera/camera_state.h"
#include "capture/bmp_writer.h"
#include "korvane_version.h"
#include "platform/command_line.h"
#include "platform/little_endian.h"
#include "platform/socket_device.h"

namespace {

using namespace korvane;

// The defaults are repeated as text in usage(), so a change here needs the same change there.
struct Options {
    platform::DeviceOptions device;
    bool compressed = true;
    int quality = 75;
    int frames = 30;
    std::string out = "korvane-probe.bmp";
};

void usage(std::FILE* to) {
    std::fprintf(to,
                 "Usage: korvane-probe [options]\n"
                 "Opens the first camera, prints its identity and sensor, streams 640 x 480\n"
                 "frames and writes the last one to a BMP file.\n\n"
                 "  --device-dir DIR  where the camera's device interfaces are (default %s)\n"
                 "  --format F        transfer: jpeg (compressed, the default) or yuy2\n"
                 "  --quality Q       JPEG quality 0..100 for the compressed transfer (75)\n"
                 "  --frames N        frames to read (30)\n"
                 "  --out FILE        the BMP file for the last frame (korvane-probe.bmp)\n"
                 "  --help            this text\n"
                 "  --version         the version\n",
                 platform::defaultDeviceDir().c_str());
}

// Reads a whole decimal number within low..high. Empty text leaves end at the start, and "12ab"
// leaves it at the 'a'; both give nothing. A number too large for long comes back from strtol as
// its largest or smallest value and so fails the range check.
std::optional<int> number(const char* text, int low, int high) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high) {
        return std::nullopt;
    }
    return static_cast<int>(v);
}

// Gives nothing after printing the reason when the command line is wrong; --help and --version
// print and end the process here. The handlers keep references to o, so the table has to be used
// before this function returns.
std::optional<Options> parse(int argc, char** argv) {
    Options o;
    platform::OptionTable table;
    table.deviceDir(o.device)
        .value("--format",
               [&](const std::string& v, std::string& error) {
                   if (v != "jpeg" && v != "yuy2") {
                       error = "--format takes jpeg or yuy2, not " + v;
                       return false;
                   }
                   o.compressed = v == "jpeg";
                   return true;
               })
        .value("--out", [&](const std::string& v, std::string&) {
            o.out = v;
            return true;
        });
    // Both tuples must deduce to the same type, or the braced list cannot be looped over; a
    // further option needs an int target and int limits.
    for (auto [name, target, low, high] : {std::tuple{"--quality", &o.quality, 0, 100},
                                           std::tuple{"--frames", &o.frames, 1, 100000}}) {
        // The handler runs later, in table.parse(), when the loop variables are gone, so it holds
        // copies of them. They are named anew because C++17 does not allow structured bindings to
        // be captured directly.
        table.value(name, [name = name, target = target, low = low, high = high](
                              const std::string& v, std::string& error) {
            const auto n = number(v.c_str(), low, high);
            if (!n) {
                error = std::string(name) + ": " + v + " is out of range";
                return false;
            }
            *target = *n;
            return true;
        });
    }
    const platform::ParsedCommandLine parsed = table.parse(argc, argv);
    if (parsed.information == platform::Information::Help) {
        usage(stdout);
        std::exit(0);
    }
    if (parsed.information == platform::Information::Version) {
        std::printf("korvane-probe %s\n", kVersion);
        std::exit(0);
    }
    if (parsed.error) {
        const std::string message =
            parsed.error->kind == platform::CommandLineError::Kind::UnknownOption
                ? "unknown option " + parsed.error->option + " (see --help)"
                : parsed.error->message;
        std::fprintf(stderr, "korvane-probe: %s\n", message.c_str());
        return std::nullopt;
    }
    return o;
}

// The buffer starts as zeros, so a property that writes nothing reads as 0. The four bytes are put
// together as little-endian, independent of the machine's own byte order.
unsigned property(unsigned id) {
    unsigned char b[4] = {};
    Get_CameraProperty(id, b, sizeof b, nullptr);
    return platform::loadLe32(b);
}

// Asks twice: first without a buffer for the length, then for the text. A property that gives no
// length yields an empty string, so its line is printed with nothing after the label.
std::string identityText(unsigned id) {
    unsigned needed = 0;
    if (Get_CameraProperty(id, nullptr, 0, &needed) != 0) {
        return {};
    }
    // A narrow character may take up to four bytes of UTF-8.
    std::vector<char> text(4 * needed + 1, '\0');
    if (Get_CameraProperty(id, text.data(), static_cast<unsigned>(text.size()), &needed) != 0) {
        return "(cannot be shown)";
    }
    return text.data();
}

std::string resolutionName(unsigned code) {
    for (const Resolution& r : kResolutions) {
        // Table entries with a width of 0 are passed over even when their code matches, so such a
        // code is shown as "none".
        if (r.width != 0 && r.code == code) {
            return std::to_string(r.width) + "x" + std::to_string(r.height);
        }
    }
    return "none";
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        // 2 means a wrong command line; failures with the camera or the output file return 1.
        return 2;
    }
    // The camera link is given a pointer to this object, so it has to live as long as the camera
    // is in use; as a local of main it does.
    platform::SocketDeviceBus bus(options->device.deviceDir);
    Camera_SetDeviceBus(&bus);
    if (Open_Camera() != 0) {
        // The bus says why: no directory, no interface, no answer, or a directory it refuses.
        const std::string why = bus.lastError().empty()
                                    ? "no device interface answers in " + options->device.deviceDir
                                    : bus.lastError();
        std::fprintf(stderr,
                     "korvane-probe: no camera found: %s\n"
                     "(is the camera attached, or korvane-camsim running?)\n",
                     why.c_str());
        return 1;
    }
    std::printf("Camera:        %s\n", identityText(21).c_str());
    std::printf("Serial:        %s\n", identityText(27).c_str());
    std::printf("Firmware:      %s\n", identityText(39).c_str());
    std::printf("Sensor:        %u x %u\n", property(36), property(37));
    const unsigned largest = property(35);
    std::printf("Largest mode:  code %u (%s)\n", largest, resolutionName(largest).c_str());

    // The station's own stream set-up: a 640 × 480 window, 24-bit pixels.
    Set_CameraProperty(31, 640, 4);
    Set_CameraProperty(32, 480, 4);
    Set_CameraProperty(33, 640, 4);
    Set_CameraProperty(34, 480, 4);
    Set_CameraProperty(2, 0, 4);
    Set_CameraProperty(3, 0, 4);
    Set_CameraProperty(13, 2, 4);
    Set_CameraProperty(9, options->compressed ? 1 : 0, 4);
    Set_CameraProperty(10, options->quality, 4);
    // Set to 1 only after all the other properties, and back to 0 once the last frame has been
    // read.
    Set_CameraProperty(8, 1, 4);

    // Room for one frame of 24-bit pixels, 921600 bytes, for both transfers. It is overwritten by
    // the next frame, so after the loop it holds the last one, which goes into the BMP file.
    std::vector<std::uint8_t> frame(640 * 480 * 3);
    // A double, because the sum can outgrow 32 bits: 100000 frames of 640 x 480 at two bytes a
    // pixel come to about 61 thousand million bytes.
    double deviceBytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < options->frames; ++i) {
        int len = 0;
        if (Read_CameraFrame(frame.data(), static_cast<unsigned>(frame.size()), &len) != 0) {
            std::fprintf(stderr, "korvane-probe: frame %d of %d could not be read\n", i + 1,
                         options->frames);
            Close_Camera();
            return 1;
        }
        deviceBytes += property(48);
    }
    // Taken before the stream is switched off, so closing the camera does not lower the frame
    // rate. The wait for the first frame is included.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Set_CameraProperty(8, 0, 4);
    Close_Camera();

    std::printf("Transfer:      %s\n",
                options->compressed ? "JPEG (compressed)" : "YUY2 (uncompressed)");
    std::printf("Frames:        %d in %.2f s, %.1f frames per second\n", options->frames, seconds,
                seconds > 0 ? options->frames / seconds : 0.0);
    // The division is sound because --frames accepts nothing below 1.
    std::printf("Bytes/frame:   %.0f from the camera, %d delivered\n",
                deviceBytes / options->frames, 640 * 480 * 3);
    std::string error;
    // A row takes 640 * 3 = 1920 bytes with no padding between rows. The camera is already closed
    // and the figures are printed, so a file that cannot be written costs only the picture and the
    // exit status.
    if (!writeBmp24(options->out, {640, 480, 640 * 3, frame}, 96, 96, &error)) {
        std::fprintf(stderr, "korvane-probe: the last frame was not saved: %s\n", error.c_str());
        return 1;
    }
    std::printf("Last frame:    %s\n", options->out.c_str());
    return 0;
}
