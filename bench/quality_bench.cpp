// The portrait check's cost: the whole set of measures on a passport still of a real face and of
// the simulated one, the live subset that the framing guide's indicator runs once a second, and
// the shares of the face search and of the landmark fit, against the station's live face finder
// on the same picture. Before the runs, the landmark model's reading is timed (from the module's
// opening to the first check's end) with the memory it takes; at the end the times, the live
// indicator's share of a core at its rate and the shares are printed.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/opencv/cv_image.h>
#include <dlib/serialize.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "bench/best_times.h"
#include "camera/camera_properties.h"
#include "control/face_finder.h"
#include "decode/pixel_convert.h"
#include "quality/portrait_quality.h"
#include "quality/tests/real_face_stills.h"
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

quality::ImageView simView() {
    const Pictures& p = pictures();
    return {p.still.data(), kStillWidth, kStillHeight, static_cast<std::size_t>(kStillWidth) * 3};
}

// The real face framed as a passport still (quality/tests/fixture).
const cv::Mat& realStill() {
    static const cv::Mat still = quality::testing::realFaceStill(quality::testing::Framing{});
    return still;
}

quality::ImageView realView() {
    return quality::testing::viewOf(realStill());
}

void check(benchmark::State& state, const quality::ImageView& still, quality::Scope scope) {
    quality::PortraitChecker checker;
    if (!checker.ready() || still.bgr == nullptr) {
        state.SkipWithError("module, cascades, landmark model or fixture missing");
        return;
    }
    std::size_t found = 0;
    for (auto _ : state) {
        const quality::Assessment a = checker.check(still, scope);
        found = a.reasons(true).size();
        benchmark::DoNotOptimize(a);
    }
    state.counters["reasons"] = static_cast<double>(found);
}

void BM_FullCheckRealFace(benchmark::State& state) {
    check(state, realView(), quality::Scope::kFull);
}

void BM_FullCheckSimulated(benchmark::State& state) {
    check(state, simView(), quality::Scope::kFull);
}

void BM_LiveCheck(benchmark::State& state) {
    check(state, realView(), quality::Scope::kLive);
}

// The landmark fit within the check: dlib's 68-point model on the real face, seeded with a box.
void BM_LandmarkFit(benchmark::State& state) {
    static dlib::shape_predictor model;
    static const bool read = [] {
        try {
            dlib::deserialize(quality::landmarkModelFile()) >> model;
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }();
    if (!read || realStill().empty()) {
        state.SkipWithError("landmark model or fixture missing");
        return;
    }
    cv::Mat gray;
    cv::cvtColor(realStill(), gray, cv::COLOR_BGR2GRAY);
    const dlib::cv_image<unsigned char> image(gray);
    const dlib::rectangle face(95, 190, 275, 370);
    for (auto _ : state) {
        const dlib::full_object_detection points = model(image, face);
        benchmark::DoNotOptimize(points.part(8));
    }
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
    const quality::ImageView v = realView();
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

BENCHMARK(BM_FullCheckRealFace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullCheckSimulated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckFaceSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LandmarkFit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveFaceFinder)->Unit(benchmark::kMillisecond);

// The process's resident memory, in megabytes.
double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0.0;
}

// The landmark model's reading as the station meets it: the module and the cascades opened (the
// model's reading then begins on its own thread), then the first check, which waits for the
// model; and the memory each step adds.
struct ModelCost {
    double openMs = 0, firstCheckMs = 0, secondCheckMs = 0;
    double openMb = 0, modelMb = 0;
};

ModelCost modelCost() {
    ModelCost cost;
    using Clock = std::chrono::steady_clock;
    const double before = residentMegabytes();
    quality::PortraitChecker checker;
    const auto t0 = Clock::now();
    if (!checker.ready() || realStill().empty()) {
        return cost;
    }
    const auto t1 = Clock::now();
    const double opened = residentMegabytes();
    checker.check(realView());
    const auto t2 = Clock::now();
    checker.check(realView());
    const auto t3 = Clock::now();
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    cost.openMs = ms(t1 - t0);
    cost.firstCheckMs = ms(t2 - t1);
    cost.secondCheckMs = ms(t3 - t2);
    cost.openMb = opened - before;
    cost.modelMb = residentMegabytes() - opened;
    return cost;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything else maps the model or OpenCV.
    realStill();
    const ModelCost cost = modelCost();
    return korvane::bench::runBenchmarks(argc, argv, [&](const korvane::bench::BestTimes& times) {
        const double real = times.seconds("BM_FullCheckRealFace");
        const double simulated = times.seconds("BM_FullCheckSimulated");
        const double live = times.seconds("BM_LiveCheck");
        const double search = times.seconds("BM_CheckFaceSearch");
        const double fit = times.seconds("BM_LandmarkFit");
        const double finder = times.seconds("BM_LiveFaceFinder");
        std::printf("\nPortrait check, CPU time:\n");
        std::printf("  whole check, real face      %8.2f ms (target under 25 ms)\n", real * 1e3);
        std::printf("  whole check, simulated face %8.2f ms\n", simulated * 1e3);
        std::printf("  its face search             %8.2f ms (%.0f %% of the check)\n", search * 1e3,
                    real > 0 ? 100.0 * search / real : 0.0);
        std::printf("  its landmark fit            %8.2f ms (%.0f %% of the check)\n", fit * 1e3,
                    real > 0 ? 100.0 * fit / real : 0.0);
        std::printf("  live check                  %8.2f ms\n", live * 1e3);
        std::printf("  live indicator at %.0f per s  %8.2f %% of a core (target under 1 %%)\n",
                    kLiveRate, 100.0 * live * kLiveRate);
        std::printf("  live face finder (key F)    %8.2f ms; check / finder %.2f\n", finder * 1e3,
                    finder > 0 ? real / finder : 0.0);
        std::printf("Landmark model, wall time and resident memory:\n");
        std::printf("  module and cascades opened  %8.0f ms, %+6.1f MB\n", cost.openMs,
                    cost.openMb);
        std::printf("  first check (reads model)   %8.0f ms, %+6.1f MB\n", cost.firstCheckMs,
                    cost.modelMb);
        std::printf("  second check                %8.0f ms\n", cost.secondCheckMs);
    });
}
