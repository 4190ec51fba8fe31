// korvane-bench-frames: writes the compressed frames a camera serves, exactly as it delivers
// them, one JPEG file each, for a peer program that shows the same frames (bench/station_cpu.sh
// runs a GStreamer pipeline on them beside the station). The stream is programmed as the
// station's live stream: a 640 × 480 window read out at 640 × 480, JPEG quality 75.
//
//   korvane-bench-frames OUT_DIR COUNT
//
// The camera is the first device in $KORVANE_DEVICE_DIR (else the default device folder), found
// as the station finds it. Files are OUT_DIR/frame0000.jpg, frame0001.jpg, ...
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "camera/camera_link.h"
#include "camera/camera_properties.h"

namespace {

using namespace korvane;

// The quality of the station's live stream.
constexpr int kLiveQuality = 75;

bool programLiveStream() {
    using namespace camera;
    const std::pair<unsigned, int> steps[] = {
        {kPropWindowWidth, kLiveWidth},
        {kPropWindowHeight, kLiveHeight},
        {kPropOutputWidth, kLiveWidth},
        {kPropOutputHeight, kLiveHeight},
        {kPropOffsetX, 0},
        {kPropOffsetY, 0},
        {kPropFormat, kFormatCompressed},
        {kPropCompressed, 1},
        {kPropQuality, kLiveQuality},
        {kPropStreaming, 1},
    };
    for (const auto& [id, value] : steps) {
        if (Set_CameraProperty(id, value, 4) != kDone) {
            std::fprintf(stderr, "korvane-bench-frames: the camera refused property %u := %d\n", id,
                         value);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: korvane-bench-frames OUT_DIR COUNT\n");
        return 2;
    }
    const std::string out = argv[1];
    const int count = std::atoi(argv[2]);
    if (count <= 0 || count > 10000) {
        std::fprintf(stderr, "korvane-bench-frames: COUNT must be 1 to 10000\n");
        return 2;
    }
    if (Open_Camera() != camera::kDone) {
        std::fprintf(stderr, "korvane-bench-frames: no camera could be opened\n");
        return 1;
    }
    int status = programLiveStream() ? 0 : 1;
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(camera::kLiveFrameBytes));
    for (int i = 0; status == 0 && i < count; ++i) {
        int length = 0;
        if (Read_CameraFrame(frame.data(), static_cast<unsigned>(frame.size()), &length) !=
                camera::kDone ||
            length <= 0) {
            std::fprintf(stderr, "korvane-bench-frames: frame %d could not be read\n", i);
            status = 1;
            break;
        }
        char name[32];
        std::snprintf(name, sizeof name, "/frame%04d.jpg", i);
        std::ofstream file(out + name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(frame.data()), length);
        if (!file) {
            std::fprintf(stderr, "korvane-bench-frames: cannot write %s%s\n", out.c_str(), name);
            status = 1;
        }
    }
    Set_CameraProperty(camera::kPropStreaming, 0, 4);
    Close_Camera();
    return status;
}
