// Feeds arbitrary bytes to the daemon's side of the device wire: the handshake and request
// parsing and the dispatch of each request to an in-process simulated camera, exactly as the
// daemon does for one connection.
//
// Input: byte 0 chooses how the bytes arrive (pieces of 1 to 256 bytes), the rest is what the
// client sends.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/clock.h"
#include "platform/device_wire.h"
#include "sim/camera_device.h"
#include "sim/daemon/server.h"
#include "sim/request_log.h"

namespace wire = korvane::platform::wire;
using korvane::sim::daemon::Session;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = static_cast<std::size_t>(data[0]) + 1;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);

    // The pure parsers on the raw bytes, as a peer would present them.
    (void)wire::parseHello(bytes);
    (void)wire::parseRequest(bytes);

    korvane::platform::VirtualClock clock;
    korvane::sim::RequestLog log(clock, nullptr, false);
    korvane::sim::Config config;
    // A small sensor keeps each frame cheap; windows beyond it are refused by the device.
    config.sensorWidth = 96;
    config.sensorHeight = 64;
    korvane::sim::CameraDevice device(config, clock, &log);
    Session session(device);
    std::vector<std::uint8_t> out;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = std::min(piece, bytes.size() - at);
        session.receive(bytes.subspan(at, n));
        at += n;
        for (;;) {
            out.clear();
            const Session::Step step = session.step(out);
            if (step == Session::Step::Drop) {
                if (!out.empty() || device.isOpen()) {
                    __builtin_trap();  // a dropped client gets no reply and leaves no open device
                }
                return 0;
            }
            if (step == Session::Step::Finish) {
                return 0;
            }
            if (step == Session::Step::Idle) {
                break;
            }
        }
    }
    session.end();
    if (device.isOpen()) {
        __builtin_trap();  // a lost connection must close the device
    }
    return 0;
}
