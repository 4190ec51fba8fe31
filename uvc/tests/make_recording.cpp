// uvc-test-recording IN OUT KIND [COUNT]: a recording of a camera with frames made here (for the
// end-to-end test): KIND is station, dht422, 420 or yuyv.

#include <fstream>
#include <iostream>
#include <sstream>

#include "uvc/tests/test_frames.h"

int main(int argc, char** argv) {
    using namespace korvane::uvc;
    test::FrameKind kind{};
    if (argc < 4 || !test::parseKind(argv[3], kind)) {
        std::cerr << "usage: uvc-test-recording IN OUT station|dht422|420|yuyv [COUNT]\n";
        return 2;
    }
    const int count = argc > 4 ? std::max(1, std::atoi(argv[4])) : 8;
    std::ifstream in(argv[1]);
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    const auto json = Json::parse(text.str(), error);
    if (!json) {
        std::cerr << argv[1] << ": " << error << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::trunc);
    out << test::withFrames(*json, kind, count).dump() << "\n";
    return out ? 0 : 1;
}
