// Finding the face in a live frame: the station's finder (a coarse search on the picture at half
// size, the box measured again at full size, the eyes in its upper half) against a plain search
// of the whole frame at full size with the same face cascade, on the same frames in the same run,
// all on one thread. At the end the ratios (reference time / finder time; above 1 means the
// finder is faster) are printed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "bench/best_times.h"
#include "camera/camera_properties.h"
#include "control/face_finder.h"
#include "decode/pixel_convert.h"
#include "sim/scene.h"

namespace {

using namespace korvane;

constexpr int kWidth = camera::kLiveWidth;
constexpr int kHeight = camera::kLiveHeight;

// Views of the simulated scene: where the optics point (scene units) and how much they magnify.
struct Scene {
    const char* name;
    double panX, panY, zoom;
};
constexpr Scene kScenes[] = {
    {"widest", 0.0, 0.0, 1.0},        // the subject's head and shoulders, the face 160 px wide
    {"framed", 0.0, -0.06, 2.0},      // zoomed in on the face, about half the picture's width
    {"off_centre", 0.12, 0.05, 1.2},  // the face near the picture's corner
    {"no_face", -0.45, 0.35, 1.5},    // backdrop, height chart and jacket only
};

// One live frame of a scene as the preview holds it: 24-bit bottom-up rows.
const std::vector<std::uint8_t>& frameOf(int scene) {
    static std::map<int, std::vector<std::uint8_t>> frames;
    auto [it, made] = frames.try_emplace(scene);
    if (made) {
        std::array<std::uint8_t, 256> curve{};
        for (int i = 0; i < 256; ++i) {
            curve[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        }
        sim::View view;
        view.panX = kScenes[scene].panX;
        view.panY = kScenes[scene].panY;
        view.zoom = kScenes[scene].zoom;
        std::vector<std::uint8_t> yuy2(static_cast<std::size_t>(kWidth) * kHeight * 2);
        sim::renderSceneYuy2(yuy2, kWidth, kHeight, view, curve);
        it->second.resize(static_cast<std::size_t>(camera::kLiveFrameBytes));
        Convert_Yuy2ToBgr24(it->second.data(), kWidth, kHeight, yuy2.data());
    }
    return it->second;
}

void BM_Finder(benchmark::State& state) {
    const int scene = static_cast<int>(state.range(0));
    state.SetLabel(kScenes[scene].name);
    control::FaceFinder finder;
    if (!finder.loaded()) {
        state.SkipWithError("cascades missing");
        return;
    }
    const auto& frame = frameOf(scene);
    bool found = false;
    for (auto _ : state) {
        const auto face = finder.find(frame.data(), kWidth, kHeight, camera::kLiveRowBytes);
        found = face.has_value();
        benchmark::DoNotOptimize(face);
    }
    state.counters["found"] = found ? 1 : 0;
}

// Reference: the frame turned upright in grey and searched whole at full size with the face
// cascade's usual settings (scale step 1.1, three neighbours, faces from 40 pixels).
void BM_Reference_FullResolution(benchmark::State& state) {
    const int scene = static_cast<int>(state.range(0));
    state.SetLabel(kScenes[scene].name);
    cv::setNumThreads(1);
    cv::CascadeClassifier face;
    if (!face.load(control::defaultFaceCascadeFile())) {
        state.SkipWithError("cascade missing");
        return;
    }
    const auto& frame = frameOf(scene);
    const cv::Mat stored(kHeight, kWidth, CV_8UC3, const_cast<std::uint8_t*>(frame.data()),
                         camera::kLiveRowBytes);
    cv::Mat gray, upright;
    std::vector<cv::Rect> faces;
    for (auto _ : state) {
        cv::cvtColor(stored, gray, cv::COLOR_BGR2GRAY);
        cv::flip(gray, upright, 0);
        face.detectMultiScale(upright, faces, 1.1, 3, 0, cv::Size(40, 40));
        benchmark::DoNotOptimize(faces.data());
    }
    state.counters["found"] = faces.empty() ? 0 : 1;
}

BENCHMARK(BM_Finder)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_FullResolution)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return korvane::bench::runBenchmarks(argc, argv, [](const korvane::bench::BestTimes& times) {
        std::printf(
            "\nRatios (full-resolution search time / finder time; > 1: the finder is "
            "faster), CPU time:\n");
        for (int scene = 0; scene < static_cast<int>(std::size(kScenes)); ++scene) {
            const std::string arg = "/" + std::to_string(scene);
            times.printRatio(kScenes[scene].name, "BM_Reference_FullResolution" + arg,
                             "BM_Finder" + arg);
        }
    });
}
