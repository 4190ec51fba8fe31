// A recorded camera for korvane-uvc --replay is outside bytes: the JSON, the recording's fields,
// and its frames through the pass-through check and the decoder.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "uvc/frame_bridge.h"
#include "uvc/json_io.h"
#include "uvc/recorded_video_device.h"
#include "uvc/v4l2_head.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvane::uvc;
    std::string error;
    const auto json = parseJson(std::string_view(reinterpret_cast<const char*>(data), size), error);
    if (!json) {
        return 0;
    }
    auto device = RecordedVideoDevice::fromJson(*json, error);
    if (!device) {
        return 0;
    }
    (void)cameraFunctions(device->controls());
    for (const ControlInfo& c : device->controls()) {
        device->setControl(c.id, c.maximum);
        std::int32_t v = 0;
        device->getControl(c.id, v);
    }
    FrameConverter converter;
    std::vector<std::uint8_t> out(640 * 480 * 2);
    for (const Frame& f : device->frames()) {
        (void)stationTakesJpeg(f.bytes, 640, 480);
        (void)converter.toYuy2(f, 640, 480, out, error);
    }
    (void)dumpJson(recordDevice(*device, 2, error));
    return 0;
}
