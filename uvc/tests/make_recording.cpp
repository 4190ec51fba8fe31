// uvc-test-recording IN OUT KIND [COUNT [damaged]]: a recording of a camera with frames made here
// (for the end-to-end test): KIND is station, dht422, 420 or yuyv; with "damaged", every sixth
// JPEG frame is damaged in turn as a USB transfer damages one: cut short, its entropy data
// corrupt, flagged by the driver; and one is padded after its end.

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "uvc/tests/test_frames.h"

int main(int argc, char** argv) {
    using namespace korvane::uvc;
    test::FrameKind kind{};
    if (argc < 4 || !test::parseKind(argv[3], kind)) {
        std::cerr << "usage: uvc-test-recording IN OUT station|dht422|420|yuyv [COUNT [damaged]]\n";
        return 2;
    }
    const int count = argc > 4 ? std::max(1, std::atoi(argv[4])) : 8;
    std::ifstream in(argv[1]);
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    const auto json = parseJson(text.str(), error);
    if (!json) {
        std::cerr << argv[1] << ": " << error << "\n";
        return 1;
    }
    Json recording = test::withFrames(*json, kind, count);
    if (argc > 5 && std::string(argv[5]) == "damaged") {
        recording = test::withDamage(recording);
    }
    std::ofstream out(argv[2], std::ios::trunc);
    out << dumpJson(recording) << "\n";
    return out ? 0 : 1;
}
