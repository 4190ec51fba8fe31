// korvane-camsim-pictures: saves frames of the simulated camera as BMP files, showing how the
// picture follows the head: pan, tilt, zoom, iris, gains, colour level, focus and a flash.
//
// Usage: korvane-camsim-pictures DIR [--scene FILE] [--seed N] [--type N]

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/little_endian.h"
#include "platform/path.h"
#include "sim/camera_device.h"
#include "sim/camera_head.h"
#include "sim/picture_file.h"

namespace {

using namespace korvane;
using Bytes = std::vector<std::uint8_t>;

// Saves one BMP for each head setting in a table of shots. For each shot, main builds a new
// Camera, lets the shot's function send commands as register writes, then moves a virtual clock
// forward, reads one YUY2 frame and converts it to RGB. The shots share only the parsed
// configuration, so no command carries over from one picture to the next. The frame size set here
// is written to the device by the Camera constructor and also sizes the read buffer and the BMP,
// so all three have to agree.
constexpr int kW = 640;
constexpr int kH = 480;

// Packs four little-endian 16-bit words: direction, kind, value, register. Writing 640 to register
// 29 gives the bytes 01 00 60 00 80 02 1D 00.
Bytes registerRequest(bool write, std::uint16_t value, std::uint16_t reg) {
    const std::uint16_t direction = write ? 1 : 0;
    const std::uint16_t kind = write ? 0x60 : 0x61;
    Bytes b(8);
    korvane::platform::storeLe16(&b[0], direction);
    korvane::platform::storeLe16(&b[2], kind);
    korvane::platform::storeLe16(&b[4], value);
    korvane::platform::storeLe16(&b[6], reg);
    return b;
}

// A 24-bit bottom-up BMP of a YUY2 frame (full-range BT.601, as the camera's JPEG path uses).
bool saveBmp(const std::string& path, const Bytes& yuy2) {
    // BMP rows must be a multiple of 4 bytes long. 640 * 3 = 1920 already is; a width for which
    // this fails would need padding here.
    const std::uint32_t stride = kW * 3;
    const std::uint32_t size = 54 + stride * kH;
    Bytes out(size, 0);
    // Storing byte by byte gives the little-endian order BMP needs on any host.
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    };
    // A 14-byte file header and a 40-byte info header make the 54 bytes before the pixels. The
    // one-byte stores at 26 and 28 are the low halves of 16-bit fields whose high bytes are
    // already zero.
    out[0] = 'B';
    out[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, kW);
    put32(22, kH);
    out[26] = 1;
    out[28] = 24;
    put32(34, stride * kH);
    put32(38, 3780);  // 96 dots per inch
    put32(42, 3780);
    const auto clamp = [](double v) {
        // Adding 0.5 before the cast rounds to nearest. The range check comes first, so the
        // largest sum is 255.5, which still truncates to 255.
        return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v + 0.5));
    };
    for (int y = 0; y < kH; ++y) {
        // A positive height in the header means the bottom row is stored first, so picture row 0
        // goes to the last stride.
        std::uint8_t* row = out.data() + 54 + static_cast<std::size_t>(kH - 1 - y) * stride;
        for (int x = 0; x < kW; ++x) {
            // Two neighbouring pixels share one U and one V. Pixel 5 belongs to the pair starting
            // at byte 8 of its row: its luma is byte 10, U byte 9 and V byte 11.
            const std::size_t pair = (static_cast<std::size_t>(y) * kW + (x & ~1)) * 2;
            const double luma = yuy2[pair + (x & 1) * 2];
            const double u = yuy2[pair + 1] - 128.0;
            const double v = yuy2[pair + 3] - 128.0;
            // BMP stores each pixel as blue, green, red.
            row[x * 3] = clamp(luma + 1.772 * u);
            row[x * 3 + 1] = clamp(luma - 0.344136 * u - 0.714136 * v);
            row[x * 3 + 2] = clamp(luma + 1.402 * v);
        }
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

class Camera {
  public:
    explicit Camera(const sim::Config& config)
        : device_(config, clock_), head_(clock_, device_.config(), device_.faults()) {
        // The head is attached before the device is opened, and the frame size is set only after
        // opening.
        device_.setControlModule(&head_);
        device_.open();
        clock_.advance(std::chrono::milliseconds(100));
        write(29, kW);
        write(30, kH);
        write(10, 0);
        write(6, 1);
    }

    void write(std::uint16_t reg, std::uint16_t value) {
        std::uint32_t returned = 0;
        device_.control(platform::kIoctlRegister, registerRequest(true, value, reg), {}, returned);
    }
    // Both arguments are written before the code, so they are in place when it arrives in register
    // 7. Omitted arguments are written as 0, which clears what an earlier command left there.
    void command(std::uint16_t code, int a = 0, int b = 0) {
        write(26, static_cast<std::uint16_t>(a));
        write(4, static_cast<std::uint16_t>(b));
        write(7, code);
    }
    // The first frame once every move has ended.
    Bytes settled() {
        // This is virtual time, so the run does not really wait five seconds.
        clock_.advance(std::chrono::seconds(5));
        Bytes f(static_cast<std::size_t>(kW) * kH * 2);
        std::uint32_t got = 0;
        device_.read(f, got);
        return f;
    }

  private:
    // The order of these members matters: the device is built with the clock, and the head with
    // the clock and the device's configuration and faults.
    platform::VirtualClock clock_;
    sim::CameraDevice device_;
    sim::CameraHead head_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        std::cout << "Usage: korvane-camsim-pictures DIR [--scene FILE] [--seed N] [--type N]\n"
                     "Saves 640 x 480 frames of the simulated camera as BMP files in DIR, one for\n"
                     "each head setting: centre, pan, tilt, zoom, iris, gains, colour level,\n"
                     "contrast, focus off and a flash frame (with its lit field).\n";
        return argc < 2 ? 2 : 0;
    }
    const std::string dir = argv[1];
    sim::Config config;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        const char* end = value.data() + value.size();
        // The numeric options are parsed straight into config inside the conditions, so their
        // branches are empty. The parse has to reach the end of the value: "12x" stops at the x
        // and ends in the error branch.
        if (option == "--scene") {
            std::string error;
            auto picture = sim::loadPicture(value, error);
            if (!picture) {
                std::cerr << "korvane-camsim-pictures: " << error << "\n";
                return 2;
            }
            config.subject = std::make_shared<const sim::Picture>(std::move(*picture));
        } else if (option == "--seed" &&
                   std::from_chars(value.data(), end, config.seed).ptr == end) {
        } else if (option == "--type" &&
                   std::from_chars(value.data(), end, config.typeAnswer).ptr == end) {
        } else {
            std::cerr << "korvane-camsim-pictures: wrong option " << option << " " << value << "\n";
            return 2;
        }
    }

    struct Shot {
        const char* name;
        std::function<void(Camera&)> setUp;
    };
    // Negative positions travel as 16-bit two's complement: -300 becomes 65236, which the cast in
    // command() leaves unchanged.
    const auto word = [](int v) { return static_cast<int>(static_cast<std::uint16_t>(v)); };
    const Shot shots[] = {
        {"01-centre", [](Camera&) {}},
        {"02-pan-left-300", [&](Camera& c) { c.command(160, word(-300), 0); }},
        {"03-pan-right-300", [&](Camera& c) { c.command(160, 300, 0); }},
        {"04-tilt-up-200", [&](Camera& c) { c.command(160, 0, 200); }},
        {"05-tilt-down-200", [&](Camera& c) { c.command(160, 0, word(-200)); }},
        {"06-zoom-4000", [](Camera& c) { c.command(157, 4000); }},
        {"07-zoom-9000", [](Camera& c) { c.command(157, 9000); }},
        {"08-zoom-15100", [](Camera& c) { c.command(157, 15100); }},
        {"09-iris-open-3-steps",
         [](Camera& c) {
             for (int i = 0; i < 3; ++i) {
                 c.command(6);
             }
         }},
        {"10-iris-closed-3-steps",
         [](Camera& c) {
             for (int i = 0; i < 3; ++i) {
                 c.command(5);
             }
         }},
        {"11-red-gain-250", [](Camera& c) { c.command(142, 250); }},
        {"12-blue-gain-210", [](Camera& c) { c.command(143, 0, 210); }},
        {"13-colour-level-20", [](Camera& c) { c.command(146, 20); }},
        {"14-colour-level-130", [](Camera& c) { c.command(146, 130); }},
        {"15-contrast-110", [](Camera& c) { c.command(148, 110); }},
        {"16-focus-off", [](Camera& c) { c.command(10); }},
        {"17-focus-off-zoom-9000",
         [](Camera& c) {
             c.command(157, 9000);
             c.command(10);
         }},
        {"18-flash-level-17",
         [](Camera& c) {
             c.command(117);
             // Gives the first command five seconds to take effect before the second is sent. The
             // frame it returns is dropped.
             c.settled();
             c.command(140);
         }},
    };
    for (const Shot& shot : shots) {
        Camera camera(config);
        shot.setUp(camera);
        const std::string path = korvane::platform::joinPath(dir, std::string(shot.name) + ".bmp");
        // The first file that cannot be written ends the run with status 1, and pictures saved
        // before it stay. Usage errors return 2 instead.
        if (!saveBmp(path, camera.settled())) {
            std::cerr << "korvane-camsim-pictures: cannot write " << path << "\n";
            return 1;
        }
        std::cout << path << "\n";
    }
    return 0;
}
