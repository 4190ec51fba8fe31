// libFuzzer target: the picture reader behind korvane-camsim --scene (BMP by our own code, JPEG
// and PNG through their libraries) takes any bytes without crashing, and what it returns is a
// whole picture.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "sim/picture_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const auto picture = korvane::sim::decodePicture(std::span(data, size), error);
    if (picture) {
        if (picture->width < 1 || picture->height < 1 ||
            picture->rgb.size() != static_cast<std::size_t>(picture->width) *
                                       static_cast<std::size_t>(picture->height) * 3) {
            std::abort();
        }
    } else if (error.empty()) {
        std::abort();  // every refusal says why
    }
    return 0;
}
