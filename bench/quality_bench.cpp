// The portrait check's cost: the whole set of measures on a processed still, the live subset
// that the framing guide's indicator runs a few times a second, and their face searches' share,
// against the station's live face finder on the same picture. At the end the times, the live
// indicator's share of a core at its rate and the face search's share are printed.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "bench/best_times.h"
#include "camera/camera_properties.h"
#include "control/face_finder.h"
#include "decode/pixel_convert.h"
#include "quality/portrait_quality.h"
#include "sim/scene.h"

namespace {

using namespace korvane;

constexpr int kWidth = camera::kLiveWidth;
constexpr int kHeight = camera::kLiveHeight;
// A passport still: the middle 364 × 468 of the frame.
constexpr int kStillWidth = 364;
constexpr int kStillHeight = 468;
// How often the live indicator checks the preview, per second.
constexpr double kLiveRate = 1.0;

// The simulated subject framed for a passport photo, as 24-bit bottom-up rows (the live frame)
// and as the still cut from it (top-down rows).
struct Pictures {
    std::vector<std::uint8_t> frame;  // bottom-up, as the preview holds it
    std::vector<std::uint8_t> still;  // top-down, kStillWidth × kStillHeight
};

const Pictures& pictures() {
    static const Pictures p = [] {
        Pictures out;
        std::array<std::uint8_t, 256> curve{};
        for (int i = 0; i < 256; ++i) {
            curve[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        }
        sim::View view;
        view.zoom = 1.6;
        view.panY = -0.03;
        std::vector<std::uint8_t> yuy2(static_cast<std::size_t>(kWidth) * kHeight * 2);
        sim::renderSceneYuy2(yuy2, kWidth, kHeight, view, curve);
        out.frame.resize(static_cast<std::size_t>(camera::kLiveFrameBytes));
        Convert_Yuy2ToBgr24(out.frame.data(), kWidth, kHeight, yuy2.data());
        out.still.resize(static_cast<std::size_t>(kStillWidth) * kStillHeight * 3);
        const int left = (kWidth - kStillWidth) / 2;
        const int top = (kHeight - kStillHeight) / 2;
        for (int r = 0; r < kStillHeight; ++r) {
            // Row r from the top is stored kHeight - 1 - (top + r) rows up from the buffer start.
            const std::uint8_t* src =
                out.frame.data() +
                static_cast<std::size_t>(kHeight - 1 - (top + r)) * camera::kLiveRowBytes +
                static_cast<std::size_t>(left) * 3;
            std::copy(src, src + kStillWidth * 3,
                      out.still.begin() + static_cast<std::ptrdiff_t>(r) * kStillWidth * 3);
        }
        return out;
    }();
    return p;
}

quality::ImageView stillView() {
    const Pictures& p = pictures();
    return {p.still.data(), kStillWidth, kStillHeight, static_cast<std::size_t>(kStillWidth) * 3};
}

void check(benchmark::State& state, quality::Scope scope) {
    quality::PortraitChecker checker;
    if (!checker.ready()) {
        state.SkipWithError("cascades missing");
        return;
    }
    quality::Verdict overall = quality::Verdict::kCheck;
    for (auto _ : state) {
        const quality::Assessment a = checker.check(stillView(), scope);
        overall = a.overall;
        benchmark::DoNotOptimize(a);
    }
    state.counters["pass"] = overall == quality::Verdict::kPass ? 1 : 0;
}

void BM_FullCheck(benchmark::State& state) {
    check(state, quality::Scope::kFull);
}

void BM_LiveCheck(benchmark::State& state) {
    check(state, quality::Scope::kLive);
}

// The face search within the check: the still in grey at 0.4 of its size, searched with the face
// cascade as the check searches it.
void BM_CheckFaceSearch(benchmark::State& state) {
    cv::setNumThreads(1);
    cv::CascadeClassifier face;
    if (!face.load(quality::faceCascadeFile())) {
        state.SkipWithError("cascade missing");
        return;
    }
    const quality::ImageView v = stillView();
    const cv::Mat bgr(v.height, v.width, CV_8UC3, const_cast<std::uint8_t*>(v.bgr), v.rowBytes);
    cv::Mat gray, reduced;
    std::vector<cv::Rect> faces;
    for (auto _ : state) {
        cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
        cv::resize(gray, reduced, cv::Size(v.width * 2 / 5, v.height * 2 / 5), 0, 0,
                   cv::INTER_AREA);
        face.detectMultiScale(reduced, faces, 1.1, 3, 0, cv::Size(24, 24));
        benchmark::DoNotOptimize(faces.data());
    }
    state.counters["faces"] = static_cast<double>(faces.size());
}

// The station's live face finder (key F) on the whole live frame, for comparison.
void BM_LiveFaceFinder(benchmark::State& state) {
    control::FaceFinder finder;
    if (!finder.loaded()) {
        state.SkipWithError("cascades missing");
        return;
    }
    const Pictures& p = pictures();
    bool found = false;
    for (auto _ : state) {
        const auto face = finder.find(p.frame.data(), kWidth, kHeight, camera::kLiveRowBytes);
        found = face.has_value();
        benchmark::DoNotOptimize(face);
    }
    state.counters["found"] = found ? 1 : 0;
}

BENCHMARK(BM_FullCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckFaceSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveFaceFinder)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return korvane::bench::runBenchmarks(argc, argv, [](const korvane::bench::BestTimes& times) {
        const double full = times.seconds("BM_FullCheck");
        const double live = times.seconds("BM_LiveCheck");
        const double search = times.seconds("BM_CheckFaceSearch");
        const double finder = times.seconds("BM_LiveFaceFinder");
        std::printf("\nPortrait check, CPU time:\n");
        std::printf("  whole check of a still      %8.2f ms (target under 20 ms)\n", full * 1e3);
        std::printf("  its face search             %8.2f ms (%.0f %% of the check)\n", search * 1e3,
                    full > 0 ? 100.0 * search / full : 0.0);
        std::printf("  live check                  %8.2f ms\n", live * 1e3);
        std::printf("  live indicator at %.0f per s  %8.2f %% of a core (target under 1 %%)\n",
                    kLiveRate, 100.0 * live * kLiveRate);
        std::printf("  live face finder (key F)    %8.2f ms; check / finder %.2f\n", finder * 1e3,
                    finder > 0 ? full / finder : 0.0);
    });
}
